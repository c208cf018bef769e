#include "Game/AdvPart/AdvScriptContext.h"

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT GetAdvScriptContext(CTaskInfo* scenarioTask, SAdvScriptContext* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  CTWork_Scenario* scenario = nullptr;
  HRESULT hr = GetTaskWork(scenarioTask, &scenario);
  if (FAILED(hr)) return LOG_HR(hr);
  auto* adventure = static_cast<AdvPart::CTWork_Adventure*>(scenario->GetHostContext());
  KP_FAIL_IF(adventure == nullptr, E_FAIL);
  out->scenario = scenario;
  out->reader = scenario->GetReader();
  out->adventure = adventure;
  return S_OK;
}
