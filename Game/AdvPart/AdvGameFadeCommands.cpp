#include "Game/AdvPart/AdvGameFadeCommands.h"

#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The game-level slot of the adventure that runs the scenario task.
HRESULT GameLevelSlot(CTaskInfo* task, CTaskInfo*** slot) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  *slot = &context.faces.stage.Slot(AdvPart::ADV_SLOT_GAME_LEVEL_1);
  return S_OK;
}

// A wait step that ends the command once wait reports done; the next command
// runs in the same frame. A fade-in's wait stops its fade, which keeps the
// slot until the controller releases it after this frame's drawing: the next
// command, which may start another effect there, runs in the next frame.
template <void (*Wait)(CTaskInfo**, bool*), bool GoOn = true>
HRESULT WaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  CTaskInfo** slot = nullptr;
  KP_RETURN_IF_FAILED(GameLevelSlot(task, &slot));
  bool done = false;
  Wait(slot, &done);
  if (!done) return S_OK;
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  if (GoOn) *flag = 1;
  return S_OK;
}

template <bool FadeIn, bool Top>
HRESULT FadeAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  CTaskInfo** slot = nullptr;
  KP_RETURN_IF_FAILED(GameLevelSlot(task, &slot));
  const DWORD duration = params != nullptr ? static_cast<DWORD>(params->GetInt(0)) : 0;
  KP_RETURN_IF_FAILED(StartGameLevelFade(slot, task, duration, FadeIn, Top));
  return S_OK;
}

HRESULT MomentAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc* waitStep) {
  CTaskInfo** slot = nullptr;
  KP_RETURN_IF_FAILED(GameLevelSlot(task, &slot));
  const INT32 effect = params != nullptr ? params->GetInt(0) : 0;
  const INT32 value = params != nullptr ? params->GetInt(1) : 0;
  bool started = false;
  KP_RETURN_IF_FAILED(MomentEffectStart(slot, task, effect, value, &started));
  if (!started) *waitStep = nullptr;
  return S_OK;
}

// Ends the command over its records and goes on in the same frame.
HRESULT EndAndContinue(CTaskInfo* task, BYTE* flag) {
  *flag = 1;
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  return S_OK;
}

}  // namespace

HRESULT KymFadeIn(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &FadeAct<true, false>,
                        &WaitStep<&GameLevelFadeInWait, false>);
}
HRESULT KymFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &FadeAct<false, false>, &WaitStep<&GameLevelFadeOutWait>);
}
HRESULT KymFadeInTop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &FadeAct<true, true>,
                        &WaitStep<&GameLevelFadeInWait, false>);
}
HRESULT KymFadeOutTop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &FadeAct<false, true>, &WaitStep<&GameLevelFadeOutWait>);
}

HRESULT KymFadeClear(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  CTaskInfo** slot = nullptr;
  KP_RETURN_IF_FAILED(GameLevelSlot(task, &slot));
  ClearGameLevelFade(slot);
  // The command ends whatever the end of its records answers.
  *flag = 1;
  ScenarioTaskNext(task, nullptr, 0);
  return S_OK;
}

HRESULT KymMomentEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &MomentAct, &WaitStep<&MomentEffectWait>);
}

HRESULT KymMomentEffectStop(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  CTaskInfo** slot = nullptr;
  KP_RETURN_IF_FAILED(GameLevelSlot(task, &slot));
  MomentEffectStop(slot);
  return EndAndContinue(task, flag);
}

namespace {

constexpr SAdvCommandBinding kRows[] = {
    {336, &KymFadeIn, "FadeIn"},
    {337, &KymFadeOut, "FadeOut"},
    {338, &KymFadeClear, "FadeClear"},
    {347, &KymMomentEffect, "MomentEffect"},
    {348, &KymMomentEffectStop, "MomentEffectStop"},
    {371, &KymFadeInTop, "FadeInTop"},
    {372, &KymFadeOutTop, "FadeOutTop"},
    {373, &KymFadeClear, "FadeClear"},
};

}  // namespace

AdvCommandRows AdvGameFadeCommandRows() { return kRows; }
