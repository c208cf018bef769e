// What every adventure script command handler obtains first: the scenario
// work, its parameter reader and the adventure work that runs the scenario.
#pragma once

#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CTWork_Scenario;
class CParamAccess3;

namespace AdvPart {

// The adventure part's work. It is handed to the interpreter as the host
// context of the scenario work.
class CTWork_Adventure : public ITaskWork {
 public:
  const char* GetName() const override { return "AdvPart::CTWork_Adventure"; }

  void SetGameCleared(bool cleared) { m_gameCleared = cleared; }
  bool IsGameCleared() const { return m_gameCleared; }

 private:
  bool m_gameCleared = false;
};

}  // namespace AdvPart

struct SAdvScriptContext {
  CTWork_Scenario* scenario = nullptr;
  CParamAccess3* reader = nullptr;
  AdvPart::CTWork_Adventure* adventure = nullptr;
};

// Fills the context from a scenario task: its work must be a scenario work
// (GetTaskWork's failures) whose host context is an adventure work (else
// "error", E_FAIL).
HRESULT GetAdvScriptContext(CTaskInfo* scenarioTask, SAdvScriptContext* out);
