#include "Game/AdvPart/AdvScreenCommands.h"

#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvMovieCommands.h"
#include "Game/AdvPart/AdvStageSteps.h"
#include "Lib/app/Guard.h"

namespace {

// The multi-screen task of the scenario task's adventure.
HRESULT ScreensOf(CTaskInfo* task, CMultiScreenTask** screens) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  *screens = AdvStage::MultiScreen(&context.faces);
  return S_OK;
}

HRESULT ScreenSwitchWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  CMultiScreenTask* screens = nullptr;
  const HRESULT hr = ScreensOf(task, &screens);
  if (FAILED(hr)) return hr;
  if (!IsMultiScreenFadeIdle(screens)) return S_OK;
  return AdvStage::EndCommand(task, 0, nullptr);
}

}  // namespace

HRESULT KymScreenSwap(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  CMultiScreenTask* screens = nullptr;
  const HRESULT hr = ScreensOf(task, &screens);
  if (FAILED(hr)) return hr;
  SwapMultiScreens(screens);
  return AdvStage::EndCommand(task, 0, nullptr);
}

// The record's value: the switch time in the low 16 bits, the wait flag in
// the high 16 bits. A time of 0 switches at once. A movie texture playing on
// the layer switched to becomes the movie mosaic's source.
HRESULT KymScreenSwitch(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  CMultiScreenTask* screens = AdvStage::MultiScreen(&context.faces);
  const DWORD value = AdvCommand::RecordValue(work);
  const DWORD time = value & 0xFFFF;
  const DWORD wait = value >> 16;
  // Chosen against the layer shown now, which a switch at once changes.
  TakeSwitchedLayerMovieAsMosaicSource(context.faces);
  KP_RETURN_IF_FAILED(StartMultiScreenFade(screens, time));
  if (time != 0 && wait != 0) {
    work->SetStep(&ScreenSwitchWaitStep, nullptr);
    return S_OK;
  }
  return AdvStage::EndCommand(task, 0, nullptr);
}

HRESULT KymScreenSwitchWait(CTaskInfo*, CTWork_Scenario* work, BYTE* flag) {
  work->SetStep(&ScreenSwitchWaitStep, nullptr);
  *flag = 1;
  return S_OK;
}
