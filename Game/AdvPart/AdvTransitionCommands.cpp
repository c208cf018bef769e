/*
 * Runs screen transitions, the wait for them, and scene resets that may fade the screen before
 * emptying it. KymTransition ends the task in the stage's transition slot and may put a new one
 * there; KymTransitionWait installs a step that polls the same slot until the task ends or
 * skipping cuts it. The three resets differ in the function that picks colour and blend:
 * StartSceneReset keeps the colour in a CKymWork_Fade, and SceneResetStep clears the scene once
 * the fade slot is done. While skipping, or with screen effects off, neither a transition nor a
 * fade is created.
 */
#include "Game/AdvPart/AdvTransitionCommands.h"

#include <new>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/Transition/TransMosaic.h"
#include "Common/EffectControl/Transition/TransRollFlip.h"
#include "Common/EffectControl/Transition/TransWipe.h"
#include "Common/EffectControl/Transition/TransZoom.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvStageSteps.h"
#include "Lib/app/Guard.h"
#include "Lib/app/ScriptFlags.h"

using AdvCommand::ClampScriptTime;
using AdvCommand::ReadInts;
using AdvCommand::SInts;
using AdvObject::g_AdvObjectManager;
using AdvPart::CKymWork_Fade;

namespace {

constexpr DWORD kLayerCount = 5;
constexpr BYTE kDefaultLayer = 3;
constexpr DWORD kEffectCount = 39;
constexpr DWORD kZoomFlag = 0x1000;
constexpr float kZoomFactor = 50.0f;
constexpr float kFarZoomFactor = 2.2f;
constexpr DWORD kWholeScreen = 0xFFFFFFFFu;
constexpr float kPi = 3.14159265358979f;
constexpr DWORD kFadeDrawPriority = 0x6000000u;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr BYTE kResetBackground = 1;

// Makes the transition of an effect number (0..38) in slot.
HRESULT CreateEffect(CTaskInfo** slot, CTaskInfo* parent, DWORD effect, DWORD edge, DWORD d,
                     DWORD p) {
  // The tests run in rising order and each relies on the ones before it, so a new effect must keep
  // the ranges adjoining. Within a range the first number is subtracted to give a variant from 0,
  // for example effects 2 to 5 become roll-flip variants 0 to 3.
  if (effect == 0) return CreateCrossFadeTask(slot, parent, d, p);
  if (effect == 1) return CreateDissolveTask(slot, parent, d, p);
  if (effect <= 5) return CreateRollFlipTask(slot, parent, d, effect - 2, p);
  if (effect <= 8) return CreateZoomTask(slot, parent, d, (effect - 6) | kZoomFlag, kZoomFactor, p);
  // Variant 3 of the zoom, apart from 6 to 8 because it takes the smaller factor of 2.2.
  if (effect == 9) return CreateZoomTask(slot, parent, d, 3 | kZoomFlag, kFarZoomFactor, p);
  if (effect <= 17) {
    // Eight directions in steps of 45 degrees: effect 10 gives -90, 12 gives 0 and 17 gives 225,
    // turned into radians for the call. The wipe is the one effect that uses edge.
    const float degrees = static_cast<float>(effect - 10) * 45.0f - 90.0f;
    return CreateWipeTask(slot, parent, d, degrees * kPi / 180.0f, edge, p);
  }
  if (effect <= 25) return CreateSlideInTask(slot, parent, d, effect - 18, p);
  if (effect <= 33) return CreateSlideOutTask(slot, parent, d, effect - 26, p);
  if (effect <= 37) return CreateScrollTask(slot, parent, d, effect - 34, kWholeScreen, p);
  // Reached by 38, and by anything larger, which is why KymTransition replaces numbers of 39 and
  // up beforehand.
  return CreateMosaicTask(slot, parent, d, p);
}

// Once the transition is over (or cut by skipping) the next command runs in
// the same frame, as after any wait that ends.
HRESULT TransitionWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  UpdateSkipState();
  // A reference to the slot itself, so EndTask works on the stage's own pointer and not on a copy.
  CTaskInfo*& transition = context.faces.stage.Slot(AdvPart::ADV_SLOT_TRANSITION);
  if (IsTaskActive(transition)) {
    // Still running and not skipped: the step stays installed and the flag is left alone, so the
    // test is repeated later.
    if (!IsSkipping()) return S_OK;
    EndTask(transition);
  }
  SetSkipWaitFlag(0);
  return AdvStage::EndCommand(task, 0, flag);
}

// The fade of a reset: its colour (0x00BBGGRR), blend mode, and the colour
// the reset leaves.
struct SResetLook {
  DWORD colour;
  DWORD blend;
};
// Turns the second script parameter of a reset into its look; each of the three commands passes
// its own function.
typedef SResetLook (*ResetLookFunc)(LONG value);

SResetLook FadeLook(LONG white) {
  return white == 0 ? SResetLook{0, kSpriteBlendNormal} : SResetLook{kWhite, kSpriteBlendSub};
}
SResetLook WhiteLook(LONG additive) {
  return SResetLook{kWhite, additive != 0 ? kSpriteBlendAdd : kSpriteBlendNormal};
}
// The parameter is the colour itself, in the order given above: 255 is 0x000000FF, pure red.
SResetLook ColourLook(LONG colour) {
  return SResetLook{static_cast<DWORD>(colour), kSpriteBlendNormal};
}

HRESULT SceneResetStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  CKymWork_Fade* work = nullptr;
  HRESULT hr = AdvStage::ContextAndWork(task, &context, &work);
  if (FAILED(hr)) return hr;
  const AdvPart::SAdvFaces* adventure = &context.faces;
  UpdateSkipState();
  CTaskInfo*& fade = adventure->stage.Slot(AdvPart::ADV_SLOT_FADE);
  // Skipping breaks off a running fade. When no fade was started, the clearing below follows at
  // the first visit.
  if (!IsSkipping() && IsFadeRunning(fade)) return S_OK;
  EndTask(fade);
  g_AdvObjectManager.DeleteAllObjects();
  g_AdvObjectManager.DeleteAllPresetModuleSets();
  KP_RETURN_IF_FAILED(adventure->windows.Reset());
  KP_RETURN_IF_FAILED(adventure->stage.ClearScene());
  AdvSound::g_SndManager.DeleteAllObjects();
  AdvSound::g_SndManager.DeleteAllPresetSets();
  // Must come after DeleteAllObjects, which would otherwise remove the new background along with
  // the old scene.
  KP_RETURN_IF_FAILED(CreateBgObject(&g_AdvObjectManager, 1, kResetBackground, 0, 1, work->colour));
  SetSkipWaitFlag(0);
  return AdvStage::EndCommand(task, 0, nullptr);
}

HRESULT StartSceneReset(CTaskInfo* task, CTWork_Scenario* work, ResetLookFunc look) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::SAdvFaces* adventure = &context.faces;
  CKymWork_Fade* reset = new (std::nothrow) CKymWork_Fade;
  KP_FAIL_IF(reset == nullptr, E_OUTOFMEMORY);
  // Handed over before the parameters are read, so the error returns further down have no object
  // to delete. SceneResetStep fetches it again for the colour.
  work->SetCommandWork(reset);
  SInts<2> p;
  HRESULT hr = ReadInts(work, 2, &p);
  if (FAILED(hr)) return hr;
  const DWORD duration = static_cast<DWORD>(p.v[0]);
  const SResetLook chosen = look(p.v[1]);
  reset->colour = chosen.colour;
  // A duration of 0 asks for an immediate reset and makes no fade task.
  const bool fades = !IsSkipping() && duration != 0 && AdvStage::ScreenEffectsOn();
  if (fades) {
    KP_RETURN_IF_FAILED(CreateFadeTask(&adventure->stage.Slot(AdvPart::ADV_SLOT_FADE),
                                       adventure->stage.Parent(), duration, chosen.colour, 0,
                                       chosen.blend, 0, kFadeDrawPriority));
  }
  KP_RETURN_IF_FAILED(adventure->windows.Hide(fades));
  // Installed with or without a fade, so the clearing is done in one place only. The flag is not
  // set, so it does not run in this frame.
  work->SetStep(&SceneResetStep, nullptr);
  return S_OK;
}

}  // namespace

HRESULT KymTransition(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  SetSkipWaitFlag(0);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  SInts<5> p;
  HRESULT hr = ReadInts(work, 5, &p);
  if (FAILED(hr)) return hr;
  // Layer and effect are read as unsigned, so a negative number fails the range tests below as
  // well: -1 becomes 0xFFFFFFFF and is replaced by 0 after the message.
  DWORD layer = static_cast<DWORD>(p.v[0]);
  DWORD effect = static_cast<DWORD>(p.v[2]);
  const DWORD duration = ClampScriptTime(p.v[4]);
  if (layer >= kLayerCount) {
    LOG_ERROR("レイヤー番号が不正です。");
    layer = 0;
  }
  if (effect >= kEffectCount) {
    LOG_ERROR("効果番号が不正です。");
    effect = 0;
  }
  const AdvPart::SAdvFaces* adventure = &context.faces;
  CTaskInfo*& slot = adventure->stage.Slot(AdvPart::ADV_SLOT_TRANSITION);
  // Done even when no new transition follows, so that a later wait cannot be held up by an earlier
  // one.
  EndTask(slot);
  // The script's second parameter is combined by OR with the priority of the layer.
  const DWORD priority = static_cast<DWORD>(p.v[1]) |
                         GetAdvObjectLayerPriority(static_cast<BYTE>(layer), kDefaultLayer);
  if (!IsSkipping() && AdvStage::ScreenEffectsOn()) {
    KP_RETURN_IF_FAILED(CreateEffect(&slot, adventure->stage.Parent(), effect,
                                     static_cast<DWORD>(p.v[3]), duration, priority));
  }
  // The commands that build the new scene run from the next frame, after the
  // transition has taken its capture.
  return AdvStage::EndCommand(task, 0, nullptr);
}

HRESULT KymTransitionWait(CTaskInfo*, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SetSkipWaitFlag(0);
  // The waiting is left to the step. With the flag set it runs in the same frame, so a transition
  // already over costs no extra one.
  work->SetStep(&TransitionWaitStep, nullptr);
  *flag = 1;
  return S_OK;
}

HRESULT KymSceneResetFade(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return StartSceneReset(task, work, &FadeLook);
}

HRESULT KymSceneResetWhite(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return StartSceneReset(task, work, &WhiteLook);
}

HRESULT KymSceneResetColor(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return StartSceneReset(task, work, &ColourLook);
}

HRESULT KymSceneResetReserved(CTaskInfo*, CTWork_Scenario*, BYTE*) {
  LOG_ERROR_HERE();
  return E_NOTIMPL;
}
