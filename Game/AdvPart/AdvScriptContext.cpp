/*
 * Resolves the objects a script command works with from its scenario task, and uses the same
 * lookup to record that the game was cleared.
 */
#include "Game/AdvPart/AdvScriptContext.h"

#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT GetAdvScriptContext(CTaskInfo* scenarioTask, SAdvScriptContext* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  CTWork_Scenario* scenario = nullptr;
  KP_RETURN_IF_FAILED(GetAdventureScenarioWork(scenarioTask, &scenario));
  // The context is filled only after the lookup has succeeded, so a failure leaves the caller's
  // copy untouched.
  out->scenario = scenario;
  out->reader = scenario->GetReader();
  out->adventure = static_cast<AdvPart::CTWork_Adventure*>(scenario->GetHostContext());
  out->faces = AdvPart::SAdvFaces(out->adventure);
  return S_OK;
}

HRESULT MarkGameCleared(CTaskInfo* scenarioTask) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(scenarioTask, &context));
  context.adventure->SetSceneResetRequest(true);
  SSlotHeader* header = GetSlotHeader();
  // A count already at kMaxClearCount stays there.
  if (header->clearCount < kMaxClearCount) ++header->clearCount;
  return S_OK;
}
