// Steps the choice, character-picture, transition and multi-screen commands
// share: the context with the running command's typed work, the end of a
// command over its parameter records, the adventure's multi-screen task and
// the screen-effect setting.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/KymWorks.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

namespace AdvStage {

// The context and the running command's work as T (0x80040204 for a work of
// another class or none); failures are logged.
template <class T>
HRESULT ContextAndWork(CTaskInfo* task, SAdvScriptContext* context, T** work) {
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, context));
  *work = dynamic_cast<T*>(context->scenario->GetCommandWork());
  KP_FAIL_IF(*work == nullptr, KP_E_BAD_CAST);
  return S_OK;
}

// Ends the command over its count parameter records (0: one record on);
// with flag the next command runs in the same frame.
inline HRESULT EndCommand(CTaskInfo* task, LONG count, BYTE* flag) {
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, count));
  if (flag != nullptr) *flag = 1;
  return S_OK;
}

inline CMultiScreenTask* MultiScreen(const AdvPart::SAdvFaces* adventure) {
  return dynamic_cast<CMultiScreenTask*>(adventure->stage.MultiScreen());
}

// Bit 0 of the screen-effect settings: timed effects and transitions run.
inline bool ScreenEffectsOn() { return (g_GameSystemInf.GetScreenEffectFlags() & 1) != 0; }

}  // namespace AdvStage
