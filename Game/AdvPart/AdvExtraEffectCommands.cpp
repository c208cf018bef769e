/*
 * Script commands that start, wait for and stop whatever occupies the adventure's extra-effect
 * slot. A handler either acts on the slot itself or hands an act function to RunGameCommand. A
 * command that has to wait stores a step function in the scenario work; the step polls the effect
 * until it reports done and then moves the scenario on. Slot and kind are shared by these
 * commands, so acts and steps reach them through a short-lived CExtraEffect, which loads the kind
 * on Open and stores it back on destruction. The table at the end ties command numbers to
 * handlers.
 */
#include "Game/AdvPart/AdvExtraEffectCommands.h"

#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace {

// The extra-effect slot and kind of the adventure that runs the scenario
// task; the kind is written back when the command is done with it.
class CExtraEffect {
 public:
  // Must succeed before slot or kind is used. m_adventure is set only once the context lookup has
  // succeeded, so after a failed Open the destructor writes nothing back.
  HRESULT Open(CTaskInfo* task) {
    SAdvScriptContext context;
    KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
    m_adventure = context.adventure;
    // Keeps the address of the adventure's slot rather than the task in it, so that the effect
    // calls can fill or clear the slot itself.
    slot = &context.faces.stage.Slot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
    // A working copy: changes made through &kind reach the adventure only when this object is
    // destroyed.
    kind = m_adventure->GetExtraEffectKind();
    return S_OK;
  }
  // Runs on every way out after a successful Open, failures included, so a kind changed before an
  // error is still stored. With two live objects on one adventure, the one destroyed last wins.
  ~CExtraEffect() {
    if (m_adventure != nullptr) m_adventure->SetExtraEffectKind(kind);
  }
  CTaskInfo** slot = nullptr;
  LONG kind = 0;

 private:
  AdvPart::CTWork_Adventure* m_adventure = nullptr;
};

// Fast-forward held, or skip mode on: nothing is played.
bool FastOrSkipMode() { return g_InputPlus.IsHeld(kActionFastForwardHeld) != 0 || IsSkipMode(); }
// The skip condition of the waits: also a click or decide this frame.
bool SkipCondition() { return FastOrSkipMode() || g_InputPlus.IsPressed(kActionAdvance) != 0; }

// The command's sub-mode: the 16-bit word 2 of its record.
DWORD SubMode(CTWork_Scenario* work) {
  // The cast keeps the low 16 bits and zero-extends them: 0xFFFF arrives as 65535, not as
  // 0xFFFFFFFF.
  return static_cast<WORD>(work->GetReader()->GetCommandWord(2));
}

// Moves the scenario past this command. Without a flag argument the handler's own flag stays as it
// was; with one it is set before ScenarioTaskNext, so it reads 1 even if that call fails.
HRESULT End(CTaskInfo* task, BYTE* flag = nullptr) {
  if (flag != nullptr) *flag = 1;
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  return S_OK;
}

// A wait step over the slot (and the kind where the wait changes it).
template <void (*Wait)(CTaskInfo**, bool*)>
HRESULT SlotWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  // Opened anew on each call, since the step keeps nothing between frames. While the wait is not
  // done the step returns S_OK without advancing, and so stays the current step.
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool done = false;
  Wait(effect.slot, &done);
  return done ? End(task) : S_OK;
}
// Differs from SlotWaitStep in handing Wait the local kind; a value stored there reaches the
// adventure when effect is destroyed, which is after End has run.
template <void (*Wait)(CTaskInfo**, LONG*, bool*)>
HRESULT KindWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool done = false;
  Wait(effect.slot, &effect.kind, &done);
  return done ? End(task) : S_OK;
}
// PlayWait and FadeOutWait fit the effect calls to the signatures of the step templates. They
// sample SkipCondition on every poll, so a click in the middle of the wait still counts.
void PlayWait(CTaskInfo** slot, bool* done) { ExtraEffectPlayWait(slot, SkipCondition(), done); }
void FadeOutWait(CTaskInfo** slot, LONG* kind, bool* done) {
  ExtraEffectFadeOutWait(slot, kind, SkipCondition(), done);
}
// Ends the command on the frame after its start.
HRESULT NextFrameStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) { return End(task); }

// Starts an effect through start (started false: the command ends at once)
// and waits with step.
HRESULT StartAndWait(CTaskInfo* task, CTWork_Scenario* work, HRESULT hr, bool started,
                     ScenarioStepFunc step) {
  // Tested before started, so that a failed start, which also leaves started false, is logged and
  // returned instead of ending the command as if there had been nothing to do.
  if (FAILED(hr)) return LOG_HR(hr);
  if (!started) return End(task);
  // The step is only stored, not run, so the first poll happens on a later call.
  work->SetStep(step, nullptr);
  return S_OK;
}

// An effect made in the empty slot under the scenario task's parent, then
// waited for; an occupied slot ends the command.
template <HRESULT (*Start)(CTaskInfo**, CTaskInfo*, bool*), void (*Wait)(CTaskInfo**, bool*)>
HRESULT StartInEmptySlot(CTaskInfo* task, CTWork_Scenario* work) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool started = false;
  // Start does not get the kind, so the destructor stores back the value that Open read.
  const HRESULT hr = Start(effect.slot, task, &started);
  return StartAndWait(task, work, hr, started, &SlotWaitStep<Wait>);
}

HRESULT FadeOutAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  // Without parameters the time is 0. The cast makes a negative value huge: -1 becomes 4294967295.
  const DWORD time = params != nullptr ? static_cast<DWORD>(params->GetInt(0)) : 0;
  KP_RETURN_IF_FAILED(ExtraEffectFadeOut(effect.slot, &effect.kind, time, SkipCondition()));
  return S_OK;
}

HRESULT WaveStartAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc* waitStep) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  INT32 values[6] = {};
  // All six values stay 0 when there are no parameters.
  for (LONG i = 0; params != nullptr && i < 6; ++i) values[i] = params->GetInt(i);
  bool started = false;
  KP_RETURN_IF_FAILED(WaveStartCommand(effect.slot, &effect.kind, task, values, &started));
  // Nothing started means nothing to wait for, so the step that KymWaveStart passed to the runner
  // is withdrawn.
  if (!started) *waitStep = nullptr;
  return S_OK;
}

HRESULT AnimeStartAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  const INT32 number = params != nullptr ? params->GetInt(0) : 0;
  const HRESULT hr = AnimeStartCommand(effect.slot, &effect.kind, task, number);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT AnimeTriggerAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  // A quiet failure: the runner reports it.
  return AnimeTriggerCommand(effect.slot, effect.kind, params != nullptr ? params->GetInt(0) : 0);
}

HRESULT AnimeFadeOutAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  const DWORD time = params != nullptr ? static_cast<DWORD>(params->GetInt(0)) : 0;
  return AnimeFadeOutCommand(effect.slot, &effect.kind, time, SkipCondition());
}

// The animation's waits: each frame until done; a kind other than 10 fails.
template <HRESULT (*Wait)(CTaskInfo**, LONG*, bool*)>
HRESULT AnimeWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool done = false;
  // The result is checked before done, so a failed wait never advances the scenario.
  const HRESULT hr = Wait(effect.slot, &effect.kind, &done);
  if (FAILED(hr)) return LOG_HR(hr);
  return done ? End(task) : S_OK;
}
// Takes the kind by pointer only to match AnimeWaitStep; it passes the value on, so the ready wait
// cannot change the kind, while AnimeFadeWait can.
HRESULT ReadyWait(CTaskInfo** slot, LONG* kind, bool* done) {
  return AnimeWaitReadyStep(slot, *kind, done);
}
HRESULT AnimeFadeWait(CTaskInfo** slot, LONG* kind, bool* done) {
  return AnimeFadeOutWaitStep(slot, kind, SkipCondition(), done);
}

// Runs the wait step once now and from then on every frame.
HRESULT WaitFromNow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, ScenarioStepFunc step) {
  // Stored before the call because the step may end the command at once; storing it afterwards
  // would put this step back after the scenario had already moved on.
  work->SetStep(step, nullptr);
  return step(task, work, flag);
}

}  // namespace

// Passes no wait step; a script that needs the animation ready uses the separate
// KymAnimeWaitReady.
HRESULT KymAnimeStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &AnimeStartAct, nullptr);
}

HRESULT KymAnimeWaitReady(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return WaitFromNow(task, work, flag, &AnimeWaitStep<&ReadyWait>);
}

HRESULT KymAnimeTrigger(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &AnimeTriggerAct, nullptr);
}

HRESULT KymAnimeFadeOutWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return WaitFromNow(task, work, flag, &AnimeWaitStep<&AnimeFadeWait>);
}

// Only starts the fade; KymAnimeFadeOutWait is the command that polls it to its end.
HRESULT KymAnimeFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &AnimeFadeOutAct, nullptr);
}

HRESULT KymLeafPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return StartInEmptySlot<&LeafPlayStart, &LeafPlayWait>(task, work);
}

// Ends in the same call without waiting, and does so only if the start succeeded.
HRESULT KymEffectStart(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  KP_RETURN_IF_FAILED(ExtraEffectStart(effect.slot, &effect.kind, task, SubMode(work)));
  return End(task);
}

HRESULT KymEffectFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &FadeOutAct, nullptr);
}

HRESULT KymEffectFadeOutWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  {
    // The inner scope matters: this object must be gone before KindWaitStep opens its own. If it
    // lived on, it would be destroyed last and write its old kind over the new one, for example 3
    // over a 0 set by the wait.
    CExtraEffect effect;
    KP_RETURN_IF_FAILED(effect.Open(task));
    if (*effect.slot == nullptr) return End(task);
  }
  work->SetStep(&KindWaitStep<&FadeOutWait>, nullptr);
  return KindWaitStep<&FadeOutWait>(task, work, flag);
}

// Passes the flag on, as KymEffectHalt does, unlike the handlers here that end through End(task)
// and leave it alone.
HRESULT KymEffectEnd(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  ExtraEffectEnd(effect.slot);
  return End(task, flag);
}

HRESULT KymEffectHalt(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  ExtraEffectHalt(effect.slot);
  return End(task, flag);
}

HRESULT KymEffectPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool started = false;
  // Uses FastOrSkipMode, not SkipCondition: a click in the starting frame does not suppress the
  // effect, but a click during PlayWait counts as a skip.
  const HRESULT hr = ExtraEffectPlay(effect.slot, task, SubMode(work), FastOrSkipMode(), &started);
  return StartAndWait(task, work, hr, started, &SlotWaitStep<&PlayWait>);
}

HRESULT KymPentagramPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  // Reports no started value, so true is passed below and any success leads to the wait.
  const HRESULT hr = PentagramPlayStart(effect.slot, task);
  *flag = 0;
  return StartAndWait(task, work, hr, true, &SlotWaitStep<&PentagramPlayWait>);
}

HRESULT KymBasinStart(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return StartInEmptySlot<&BasinStartCommand, &BasinStartWait>(task, work);
}

HRESULT KymLightBallStart(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return StartInEmptySlot<&LightBallStartCommand, &LightBallWait>(task, work);
}

HRESULT KymLightBallEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool started = false;
  // Ending is itself waited for, with the same LightBallWait as the start; if nothing was started,
  // the command ends at once.
  const HRESULT hr = LightBallEndCommand(effect.slot, &started);
  return StartAndWait(task, work, hr, started, &SlotWaitStep<&LightBallWait>);
}

HRESULT KymWaveStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &WaveStartAct, &NextFrameStep);
}

HRESULT KymWaveEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool started = false;
  // Gives no result code, hence the S_OK below; started alone decides between waiting and ending.
  // The wait gets the kind because it may change it.
  WaveEndCommand(effect.slot, &started);
  return StartAndWait(task, work, S_OK, started, &KindWaitStep<&WaveEndWait>);
}

HRESULT KymRasterStart(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool started = false;
  const HRESULT hr = RasterStartCommand(effect.slot, &effect.kind, task, &started);
  // A raster that started holds the command for one more frame through NextFrameStep; otherwise
  // the command ends in this call.
  return StartAndWait(task, work, hr, started, &NextFrameStep);
}

HRESULT KymRasterEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CExtraEffect effect;
  KP_RETURN_IF_FAILED(effect.Open(task));
  bool started = false;
  RasterEndCommand(effect.slot, &started);
  return StartAndWait(task, work, S_OK, started, &KindWaitStep<&RasterEndWait>);
}

namespace {

// Numbers must match the script's command numbers. The gaps at 347, 348 and 354 are bound in the
// tables of the game fade and full-screen commands.
constexpr SAdvCommandBinding kRows[] = {
    {342, &KymPentagramPlay, "PentagramPlay"},
    {343, &KymEffectFadeOutWait, "EffectFadeOutWait"},
    {344, &KymEffectFadeOut, "EffectFadeOut"},
    {345, &KymEffectStart, "EffectStart"},
    {346, &KymEffectPlay, "EffectPlay"},
    {349, &KymAnimeStart, "AnimeStart"},
    {350, &KymAnimeWaitReady, "AnimeWaitReady"},
    {351, &KymAnimeTrigger, "AnimeTrigger"},
    {352, &KymAnimeFadeOutWait, "AnimeFadeOutWait"},
    {353, &KymAnimeFadeOut, "AnimeFadeOut"},
    {355, &KymLightBallStart, "LightBallStart"},
    {356, &KymLightBallEnd, "LightBallEnd"},
    {357, &KymEffectHalt, "EffectHalt"},
    {358, &KymWaveStart, "WaveStart"},
    {359, &KymWaveEnd, "WaveEnd"},
    {360, &KymRasterStart, "RasterStart"},
    {361, &KymRasterEnd, "RasterEnd"},
    {362, &KymLeafPlay, "LeafPlay"},
    {363, &KymBasinStart, "BasinStart"},
    {364, &KymEffectEnd, "EffectEnd"},
};

}  // namespace

// kRows has static storage, so the rows stay valid after the return.
AdvCommandRows AdvExtraEffectCommandRows() { return kRows; }
