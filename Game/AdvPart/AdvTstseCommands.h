// Sound-effect stream commands (374, 376-379) and their command works.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "Game/AdvPart/KymWaitTimer.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymTstseLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 374
HRESULT KymTstsePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 376
HRESULT KymTstseStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 377
HRESULT KymTstseWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 378
HRESULT KymTstseStopAll(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 379

// The wait for one stream: the handle it waits for, and whether a skip input
// ends it.
class CKymTSTSEWaitHandler : public CKymWaitTimer {
 public:
  CKymTSTSEWaitHandler(DWORD start, DWORD duration, DWORD streamHandle, bool canSkip)
      : CKymWaitTimer(start, duration), handle(streamHandle), skippable(canSkip ? 1 : 0) {}
  DWORD handle;
  LONG skippable;
};

// The 200 ms fade-out before streams are stopped.
class CKymTSTSEStopAllHandler : public IScriptCommandWork {
 public:
  static constexpr LONG kDuration = 200;
  explicit CKymTSTSEStopAllHandler(DWORD start);
  const char* GetName() const override { return "IScriptCommandWork"; }
  // Elapsed := now - start; true while below the duration (then clamped to it).
  bool Update(DWORD now);
  // level scaled by what is left of the fade.
  LONG Scale(LONG level) const;

 private:
  DWORD m_start;
  LONG m_elapsed = 0;
};
