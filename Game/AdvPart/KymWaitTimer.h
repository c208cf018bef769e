// A command work that measures a wait on the game clock: it runs while
// now - start < duration.
#pragma once

#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "win32/Win32Types.h"

class CKymWaitTimer : public IScriptCommandWork {
 public:
  CKymWaitTimer(DWORD start, DWORD duration) : m_start(start), m_duration(duration) {}
  const char* GetName() const override { return "CKymWaitTimer"; }
  bool IsRunning(DWORD now) const { return now - m_start < m_duration; }

 private:
  DWORD m_start;
  DWORD m_duration;
};
