/*
 * Runs the script commands that start, stop and await the screen effects. A command reads its
 * integers, and a Start helper shared by the simple and the full form creates the task in that
 * effect's slot of the adventure stage. A timed effect then leaves the command to EffectWaitStep,
 * which holds the script until the slot's task is over. An endless effect, and the smooth blur, is
 * written to its restore record and the command ends at once. Stop commands clear that record, so
 * slot and record must be changed together. kRows binds the script codes to the functions.
 */
#include "Game/AdvPart/AdvScreenEffectCommands.h"

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/EffectControl/ScreenEffect/Flash.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/Shake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/EffectControl/ScreenEffect/Vibrate.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvStageSteps.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

using AdvCommand::ClampScriptTime;
using AdvCommand::ReadInts;
using AdvCommand::SInts;
using AdvPart::EAdvTaskSlot;
using AdvPart::SAdvFaces;

namespace {

constexpr DWORD kLastLayer = 4;
// A script priority fits the low 24 bits; it is ORed with the base of its layer to give the draw
// priority.
constexpr DWORD kLastPriority = 0xFFFFFF;
// Stands in for script layer 0, and is the layer of the starting commands that take none.
constexpr BYTE kDefaultLayer = 3;
constexpr DWORD kEffectMovePriority = 10;
constexpr BYTE kCheckSettings = 1;
constexpr DWORD kMostOpacity = 255;
constexpr DWORD kLastSurprisePreset = 8;
constexpr DWORD kLastFocusLinePreset = 11;
// Steps run from 1 to 10: StartSmooth refuses 0 as well.
constexpr DWORD kLastSmoothSteps = 10;

// FlashSimple: hold 100 ms, one flash, additive, half opacity.
constexpr DWORD kSimpleFlashHold = 100;
constexpr DWORD kSimpleFlashBlend = 1;
constexpr DWORD kSimpleFlashPeak = 128;
// SmoothSimple: five steps of one pixel, opaque.
constexpr DWORD kSimpleSmoothSteps = 5;
constexpr LONG kSimpleSmoothRadius = 1;
constexpr DWORD kSimpleSmoothOpacity = 255;

// The draw base of a script layer (0: layer 3); a layer past the last takes
// the layer function's fallback.
DWORD LayerBase(DWORD layer) {
  // Capped before the cast to BYTE, which keeps only the low 8 bits: 256 would turn into 0 and
  // draw on layer 3 instead of taking the fallback. A negative script layer arrives here as a huge
  // DWORD and becomes 255 too.
  return GetAdvObjectLayerPriority(static_cast<BYTE>(layer > 0xFF ? 0xFF : layer), kDefaultLayer);
}

// The layer and priority checks of the full commands: each fault is logged
// and the command goes on.
DWORD CheckedDrawPriority(LONG layer, LONG priority) {
  // The casts to DWORD let one comparison catch negative values too: -1 becomes 0xFFFFFFFF, which
  // is past either limit.
  if (static_cast<DWORD>(layer) > kLastLayer) LOG_ERROR("error : layer=%d", layer);
  if (static_cast<DWORD>(priority) > kLastPriority) LOG_ERROR("error : priority=0x%08x", priority);
  return static_cast<DWORD>(priority) | LayerBase(static_cast<DWORD>(layer));
}

// The layer-3 base on the active screen of the multi-screen.
DWORD ActiveScreenBase(const SAdvFaces& adventure) {
  // Worked out at each call and not stored, because the active screen can change between two
  // commands.
  DWORD priority = LayerBase(kDefaultLayer);
  AddActiveScreenPriority(AdvStage::MultiScreen(&adventure), &priority);
  return priority;
}

// Timed effects start only while effects are on and nothing is skipped.
bool TimedEffectsRun() { return AdvStage::ScreenEffectsOn() && !IsSkipping(); }

// Called only once the task exists, so a failed start leaves no record for a load to bring back.
// The draw priority is stored with its layer base already in it, so the layer needs no field of
// its own.
template <class Params>
void Remember(AdvPart::SEffectRecord<Params>& record, DWORD drawPriority, const Params& params) {
  record.active = 1;
  record.drawPriority = static_cast<LONG>(drawPriority);
  record.params = params;
}
// Puts the whole record back to its initial state, draw priority and parameters included, not just
// the active mark.
template <class Params>
void Forget(AdvPart::SEffectRecord<Params>& record) {
  record = AdvPart::SEffectRecord<Params>{};
}

// Once a frame: a skip input or skipping stops the slot's effect, a skip
// input also marks the skip wait; the command ends once the effect has.
template <EAdvTaskSlot Slot>
HRESULT EffectWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  // Comes before IsSkipInput and IsSkipping so that both answer for this frame.
  UpdateSkipState();
  CTaskInfo* effect = context.faces.stage.Slot(Slot);
  const bool skipInput = IsSkipInput();
  if (skipInput || IsSkipping()) {
    StopTaskIfAny(effect);
    if (skipInput) SetSkipWaitFlag(1);
  }
  // Tested after the stop above: an effect that stops at once lets the command end in this same
  // frame, and one that needs time to wind down is still waited for.
  if (IsTaskActive(effect)) return S_OK;
  // Only the vibrate wait passes the flag on; the other slots end their command with null.
  return AdvStage::EndCommand(task, 0, Slot == AdvPart::ADV_SLOT_VIBRATE ? flag : nullptr);
}

// Leaves the command open: the script goes on only when the step calls EndCommand. If the slot's
// task is already inactive, that happens at the step's first run, so callers need not test for it.
template <EAdvTaskSlot Slot>
HRESULT WaitFor(CTWork_Scenario* work) {
  work->SetStep(&EffectWaitStep<Slot>, nullptr);
  return S_OK;
}

// --- vibrate ------------------------------------------------------------------------------

struct SVibrateCommand {
  // Both vibrate commands fill this struct by position, so the field order must match their
  // initialisers.
  DWORD drawPriority;
  // 0 means endless.
  DWORD duration;
  DWORD speed;
  LONG amplitudeX, amplitudeY;
  LONG scaleX, scaleY, rotation;
};

// A timed vibrate is dropped when effects are off or the game is skipping. An endless one is
// created even then, since it outlasts its command and would otherwise be absent after the skip.
HRESULT StartVibrate(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, const SVibrateCommand& c) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  if (c.duration != 0 && !TimedEffectsRun()) return AdvStage::EndCommand(task, 0, flag);
  const SVibrateParams params = MakeVibrateParams(c.duration, c.speed, c.amplitudeX, c.amplitudeY,
                                                  c.scaleX, c.scaleY, c.rotation);
  KP_RETURN_IF_FAILED(CreateVibrateTask(&stage.Slot(AdvPart::ADV_SLOT_VIBRATE), stage.Parent(),
                                        &params, kEffectMovePriority, c.drawPriority,
                                        kCheckSettings));
  // Waiting for an endless vibrate would hold the script until a skip input, so the command ends
  // now and the record notes what is running.
  if (c.duration == 0) {
    Remember(stage.VibrateRecord(), c.drawPriority, params);
    return AdvStage::EndCommand(task, 0, flag);
  }
  return WaitFor<AdvPart::ADV_SLOT_VIBRATE>(work);
}

// --- shake --------------------------------------------------------------------------------

HRESULT StartShake(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, DWORD drawPriority,
                   const LONG* v) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  const SShakeParams params = MakeShakeParams(v[0], v[1], static_cast<DWORD>(v[2]), v[3],
                                              static_cast<DWORD>(v[4]), static_cast<DWORD>(v[5]));
  // The six script values carry no duration; a half-cycle count of 0 in the built parameters is
  // what makes a shake endless.
  const bool endless = params.halfCycles == 0;
  // A dropped shake ends without the flag, while the endless branch below passes it.
  if (!endless && !TimedEffectsRun()) return AdvStage::EndCommand(task, 0, nullptr);
  KP_RETURN_IF_FAILED(CreateShakeTask(&stage.Slot(AdvPart::ADV_SLOT_SHAKE), stage.Parent(), &params,
                                      0, drawPriority, kCheckSettings));
  if (endless) {
    Remember(stage.ShakeRecord(), drawPriority, params);
    return AdvStage::EndCommand(task, 0, flag);
  }
  return WaitFor<AdvPart::ADV_SLOT_SHAKE>(work);
}

// --- focus lines --------------------------------------------------------------------------

HRESULT StartFocusLines(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, DWORD duration,
                        DWORD drawPriority, const SFocusLineParams& params) {
  // There is no test for skipping here: both callers have already ended the command for a timed
  // effect that must not run, and a new caller has to do the same before building its parameters.
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  KP_RETURN_IF_FAILED(CreateFocusLineTask(&stage.Slot(AdvPart::ADV_SLOT_CONCENTRATED_LINE),
                                          stage.Parent(), duration, &params, 0, drawPriority,
                                          kCheckSettings));
  // As with vibrate, a duration of 0 is endless: it is recorded and not waited for.
  if (duration == 0) {
    Remember(stage.FocusLineRecord(), drawPriority, params);
    return AdvStage::EndCommand(task, 0, flag);
  }
  return WaitFor<AdvPart::ADV_SLOT_CONCENTRATED_LINE>(work);
}

// --- smooth -------------------------------------------------------------------------------

// A time past the script's longest is logged and cut (not a fault).
void CheckSmoothTime(LONG time) {
  // Only the clipped mark is used, so the caller's time stays as given and the command goes on.
  bool clipped = false;
  ClampScriptTime(time, &clipped);
  if (clipped) LOG_ERROR("時間指定が不正です。時間は 30000 msec 以内で指定してください。");
}
// The radius is the blur's step: at most 100 either way.
bool SmoothRadiusOk(LONG radius) {
  if (IsSmoothStepInRange(radius)) return true;
  LOG_ERROR("半径が不正です。");
  return false;
}

// Unlike vibrate and flash, a layer or priority out of range prevents the effect here instead of
// only being logged. TimedEffectsRun is not asked, so the blur is also created while skipping.
HRESULT StartSmooth(CTaskInfo* task, BYTE* flag, LONG layer, LONG priority, LONG time,
                    const SSmoothParams& params) {
  // Faults are gathered instead of returning at the first: a script with layer 5 and 11 steps gets
  // both messages in one run.
  bool fault = false;
  if (static_cast<DWORD>(layer) > kLastLayer) {
    LOG_ERROR("レイヤー指定が不正です。");
    fault = true;
  }
  if (static_cast<DWORD>(priority) > kLastPriority) {
    LOG_ERROR("優先度指定が不正です。");
    fault = true;
  }
  if (params.strength == 0 || params.strength > kLastSmoothSteps) {
    LOG_ERROR("ステップ数が不正です。");
    fault = true;
  }
  if (!SmoothRadiusOk(params.step)) fault = true;
  CheckSmoothTime(time);
  // Bad parameters end the command in the normal way, so the script continues without the new
  // blur, and slot and record stay as they were.
  if (fault) return AdvStage::EndCommand(task, 0, flag);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  const DWORD drawPriority = static_cast<DWORD>(priority) | LayerBase(static_cast<DWORD>(layer));
  KP_RETURN_IF_FAILED(CreateSmoothTask(&stage.Slot(AdvPart::ADV_SLOT_SMOOTH), stage.Parent(), 0,
                                       drawPriority, &params));
  // Recorded without a condition, because the task is given no duration and the command does not
  // wait for it; SmoothStop is what ends it.
  Remember(stage.SmoothRecord(), drawPriority, params);
  return AdvStage::EndCommand(task, 0, flag);
}

// --- flash --------------------------------------------------------------------------------

struct SFlashCommand {
  // Filled by position, like the vibrate struct. The order is not that of CreateFlashTask, which
  // takes the colour first and the count last.
  DWORD drawPriority;
  DWORD rise, hold, fall;
  DWORD count, blend, peak, colour;
};

// Each flash is waited for, so there is no endless branch and no restore record.
HRESULT StartFlash(CTaskInfo* task, CTWork_Scenario* work, const SFlashCommand& c) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  // Holding fast-forward drops a flash as well; the other effects do not test for it when they
  // start.
  if (AdvText::IsFastForwardHeld() || !TimedEffectsRun())
    return AdvStage::EndCommand(task, 0, nullptr);
  KP_RETURN_IF_FAILED(CreateFlashTask(&stage.Slot(AdvPart::ADV_SLOT_FLASH), stage.Parent(),
                                      c.colour, c.peak, c.blend, c.rise, c.hold, c.fall, c.count,
                                      kEffectMovePriority, c.drawPriority));
  return WaitFor<AdvPart::ADV_SLOT_FLASH>(work);
}

// The comparison is unsigned, so a negative value becomes 255 and not 0: 300 and -1 both give 255,
// while 128 stays 128.
DWORD AtMost255(LONG value) {
  return static_cast<DWORD>(value) > kMostOpacity ? kMostOpacity : static_cast<DWORD>(value);
}

}  // namespace

// --- the commands -------------------------------------------------------------------------

HRESULT KymVibrateSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Duration, speed and the two amplitudes; scales and rotation stay 0.
  SInts<4> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  const SVibrateCommand c{LayerBase(kDefaultLayer),
                          static_cast<DWORD>(p.v[0]),
                          static_cast<DWORD>(p.v[1]),
                          p.v[2],
                          p.v[3],
                          0,
                          0,
                          0};
  return StartVibrate(task, work, flag, c);
}

// Layer and priority come first, then seven values in the field order of SVibrateCommand. A layer
// or priority fault is logged and the vibrate still starts.
HRESULT KymVibrate(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<9> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  const SVibrateCommand c{CheckedDrawPriority(p.v[0], p.v[1]),
                          static_cast<DWORD>(p.v[2]),
                          static_cast<DWORD>(p.v[3]),
                          p.v[4],
                          p.v[5],
                          p.v[6],
                          p.v[7],
                          p.v[8]};
  return StartVibrate(task, work, flag, c);
}

// Asks a running vibrate to stop, then waits in the same step as a timed one, so the script
// resumes only once the task is over.
HRESULT KymVibrateStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  CTaskInfo* vibrate = stage.Slot(AdvPart::ADV_SLOT_VIBRATE);
  if (IsTaskActive(vibrate)) {
    KP_RETURN_IF_FAILED(StopVibrateTask(vibrate));
  }
  // Cleared even when no task was active, and only after the stop has succeeded: a failure returns
  // above with the record intact.
  Forget(stage.VibrateRecord());
  *flag = 1;
  return WaitFor<AdvPart::ADV_SLOT_VIBRATE>(work);
}

// The single script value is the colour. The base follows the active screen, whereas the full
// Flash uses the script's layer without that adjustment.
HRESULT KymFlashSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SInts<1> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const SFlashCommand c{ActiveScreenBase(context.faces),
                        0,
                        kSimpleFlashHold,
                        0,
                        1,
                        kSimpleFlashBlend,
                        kSimpleFlashPeak,
                        static_cast<DWORD>(p.v[0])};
  return StartFlash(task, work, c);
}

// Of the nine values only the count and the peak are cut to 255; the three times, the blend and
// the colour go on as given.
HRESULT KymFlash(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SInts<9> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  const SFlashCommand c{CheckedDrawPriority(p.v[0], p.v[1]),
                        static_cast<DWORD>(p.v[2]),
                        static_cast<DWORD>(p.v[3]),
                        static_cast<DWORD>(p.v[4]),
                        AtMost255(p.v[5]),
                        static_cast<DWORD>(p.v[6]),
                        AtMost255(p.v[7]),
                        static_cast<DWORD>(p.v[8])};
  return StartFlash(task, work, c);
}

HRESULT KymSurprise(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SInts<2> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  // Preset 9, or a negative one, falls back to 0 with a warning. This comes before the test for
  // skipping, so a bad number is logged even when nothing is shown.
  DWORD preset = static_cast<DWORD>(p.v[1]);
  if (preset > kLastSurprisePreset) {
    LOG_WARNING("warning : surprise preset=%u", preset);
    preset = 0;
  }
  if (!TimedEffectsRun()) return AdvStage::EndCommand(task, 0, nullptr);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  KP_RETURN_IF_FAILED(CreateSurprisePresetTask(&stage.Slot(AdvPart::ADV_SLOT_SURPRISE),
                                               stage.Parent(), 0, ActiveScreenBase(context.faces),
                                               static_cast<DWORD>(p.v[0]), preset));
  return WaitFor<AdvPart::ADV_SLOT_SURPRISE>(work);
}

HRESULT KymShakeSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<6> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  // The six values are already in the order that StartShake reads.
  return StartShake(task, work, flag, LayerBase(kDefaultLayer), p.v);
}

HRESULT KymShake(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<8> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  // A layer past 4 becomes 0 here, and so draws at the layer 3 base; CheckedDrawPriority would
  // send the same value to the layer function's fallback.
  DWORD layer = static_cast<DWORD>(p.v[0]);
  if (layer > kLastLayer) {
    LOG_WARNING("warning : layer=%d", p.v[0]);
    layer = 0;
  }
  // Skipping layer and priority leaves exactly the six values that StartShake reads from its
  // pointer.
  return StartShake(task, work, flag, static_cast<DWORD>(p.v[1]) | LayerBase(layer), p.v + 2);
}

// Gives a running shake a new count from the script instead of calling a stop function, then waits
// for the task to end. The record is cleared in either case, so a load will not start the shake
// again.
HRESULT KymShakeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SInts<1> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  CTaskInfo* shake = stage.Slot(AdvPart::ADV_SLOT_SHAKE);
  if (IsTaskActive(shake)) {
    KP_RETURN_IF_FAILED(SetShakeCount(shake, static_cast<DWORD>(p.v[0])));
  }
  Forget(stage.ShakeRecord());
  return WaitFor<AdvPart::ADV_SLOT_SHAKE>(work);
}

HRESULT KymConcentratedLinePreset(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<7> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  const DWORD duration = static_cast<DWORD>(p.v[0]);
  DWORD preset = static_cast<DWORD>(p.v[1]);
  if (preset > kLastFocusLinePreset) {
    LOG_ERROR("プリセット番号が不正です。");
    preset = 0;
  }
  // Tested before the preset is built; a duration of 0 passes, since an endless effect must exist
  // after a skip too.
  if (duration != 0 && !TimedEffectsRun()) return AdvStage::EndCommand(task, 0, nullptr);
  const POINT centre{p.v[2], p.v[3]};
  SFocusLineParams params{};
  // Value 6 counts only when value 5 is set: the pair (0, 1) gives 0 and 0, (1, 1) gives 1 and 1,
  // and (2, 0) gives 1 and 0.
  KP_RETURN_IF_FAILED(BuildFocusLinePreset(&params, preset, &centre, static_cast<DWORD>(p.v[4]),
                                           p.v[5] != 0 ? 1 : 0,
                                           p.v[5] != 0 && p.v[6] != 0 ? 1 : 0));
  return StartFocusLines(task, work, flag, duration, LayerBase(kDefaultLayer), params);
}

// Sixteen values: layer, priority and duration, then thirteen that go to MakeFocusLineParams in
// script order.
HRESULT KymConcentratedLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<16> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  // Worked out before the test for skipping, so a bad layer or priority is logged even if the
  // effect is then dropped.
  const DWORD drawPriority = CheckedDrawPriority(p.v[0], p.v[1]);
  const DWORD duration = static_cast<DWORD>(p.v[2]);
  if (duration != 0 && !TimedEffectsRun()) return AdvStage::EndCommand(task, 0, nullptr);
  const SFocusLineParams params = MakeFocusLineParams(
      p.v[3], p.v[4], static_cast<DWORD>(p.v[5]), static_cast<DWORD>(p.v[6]),
      static_cast<DWORD>(p.v[7]), p.v[8], p.v[9], p.v[10], p.v[11], static_cast<DWORD>(p.v[12]),
      static_cast<DWORD>(p.v[13]), static_cast<DWORD>(p.v[14]), static_cast<DWORD>(p.v[15]));
  return StartFocusLines(task, work, flag, duration, drawPriority, params);
}

// Follows the same order as the vibrate stop: stop the task, clear the record, then wait for the
// slot.
HRESULT KymConcentratedLineStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  CTaskInfo* lines = stage.Slot(AdvPart::ADV_SLOT_CONCENTRATED_LINE);
  if (IsTaskActive(lines)) {
    KP_RETURN_IF_FAILED(StopFocusLineTask(lines));
  }
  Forget(stage.FocusLineRecord());
  *flag = 1;
  return WaitFor<AdvPart::ADV_SLOT_CONCENTRATED_LINE>(work);
}

HRESULT KymEffectWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  // The task is told to end first, so the wait below covers only its ending and not its full run.
  EndTask(context.faces.stage.Slot(AdvPart::ADV_SLOT_SPARE_EFFECT));
  *flag = 1;
  return WaitFor<AdvPart::ADV_SLOT_SPARE_EFFECT>(work);
}

// Layer, priority and time come from the script; steps, radius and opacity are the fixed values
// above, which pass the checks in StartSmooth.
HRESULT KymSmoothSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  return StartSmooth(
      task, flag, p.v[0], p.v[1], p.v[2],
      MakeSmoothParams(kSimpleSmoothSteps, kSimpleSmoothRadius, kSimpleSmoothOpacity));
}

// The last three values are steps, radius and opacity; StartSmooth checks the first two of them.
HRESULT KymSmooth(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<6> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  return StartSmooth(
      task, flag, p.v[0], p.v[1], p.v[2],
      MakeSmoothParams(static_cast<DWORD>(p.v[3]), p.v[4], static_cast<DWORD>(p.v[5])));
}

// Only checks and logs: no blur is started, changed or stopped, and the command ends in the same
// call.
HRESULT KymSmoothCheck(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  CheckSmoothTime(p.v[0]);
  const bool radiusOk = SmoothRadiusOk(p.v[1]);
  // The flag is passed on for a time of 0 or a bad radius; otherwise the command ends with null.
  return AdvStage::EndCommand(task, 0, p.v[0] == 0 || !radiusOk ? flag : nullptr);
}

HRESULT KymSmoothStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<1> p;
  KP_RETURN_IF_FAILED(AdvCommand::BeginCommand(work, &p));
  CheckSmoothTime(p.v[0]);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::CAdvStage& stage = context.faces.stage;
  // Ended without a wait step, unlike the other stops, so the script goes on in the same call.
  EndTask(stage.Slot(AdvPart::ADV_SLOT_SMOOTH));
  Forget(stage.SmoothRecord());
  return AdvStage::EndCommand(task, 0, flag);
}

HRESULT KymScreenEffectReserved(CTaskInfo*, CTWork_Scenario*, BYTE*) { return E_NOTIMPL; }

namespace {

// The codes here are what a script refers to, so a row must keep its number. Reserved codes have a
// function but no name.
constexpr SAdvCommandBinding kRows[] = {
    {108, &KymVibrateSimple, "VibrateSimple"},
    {109, &KymVibrate, "Vibrate"},
    {110, &KymVibrateStop, "VibrateStop"},
    {111, &KymFlashSimple, "FlashSimple"},
    {112, &KymFlash, "Flash"},
    {113, &KymSurprise, "Surprise"},
    {114, &KymScreenEffectReserved, nullptr},
    {115, &KymShakeSimple, "ShakeSimple"},
    {116, &KymShake, "Shake"},
    {117, &KymShakeStop, "ShakeStop"},
    {118, &KymConcentratedLinePreset, "ConcentratedLinePreset"},
    {119, &KymConcentratedLine, "ConcentratedLine"},
    {120, &KymConcentratedLineStop, "ConcentratedLineStop"},
    {121, &KymScreenEffectReserved, nullptr},
    {122, &KymScreenEffectReserved, nullptr},
    {123, &KymEffectWait, "EffectWait"},
    {268, &KymSmoothSimple, "SmoothSimple"},
    {269, &KymSmooth, "Smooth"},
    {270, &KymSmoothCheck, "SmoothCheck"},
    {271, &KymSmoothStop, "SmoothStop"},
};

}  // namespace

// kRows has static storage, so the rows stay valid after the call.
AdvCommandRows AdvScreenEffectCommandRows() { return kRows; }
