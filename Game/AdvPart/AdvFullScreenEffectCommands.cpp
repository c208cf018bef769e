/*
 * Two script commands that run a full-screen show and then set the background. RunGameCommand
 * calls the act function, which creates the effect task and attaches a command work to the
 * scenario; the wait step then fetches that work each frame, applies a skip and checks whether the
 * show is over. The picture sequence keeps its task in its command work, whereas the scroll lives
 * in the adventure's extra-effect slot and its work holds only the background to show afterwards.
 * The act must therefore have attached the matching work before its wait step runs.
 */
#include "Game/AdvPart/AdvFullScreenEffectCommands.h"

#include <new>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/EffectControl/Effect/EffectFullAnm.h"
#include "Common/EffectControl/Effect/EffectScroll.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "Game/AdvPart/AdvBackgroundCommands.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace {

constexpr DWORD kKeepBackgrounds = 1;
constexpr DWORD kKeepPictures = 2;
// Object id is picture number plus 10: picture 1 is object 11 and picture 100 is object 110.
constexpr DWORD kFirstCharacterObject = 11;  // character pictures 1..100
constexpr DWORD kLastCharacterObject = 110;

// The skip condition of the waits: fast-forward held, a click or decide this
// frame, or skip mode.
bool SkipCondition() {
  return g_InputPlus.IsHeld(kActionFastForwardHeld) != 0 || IsSkipMode() ||
         g_InputPlus.IsPressed(kActionAdvance) != 0;
}

// Ends the command once its wait is over; the next one runs in the same frame.
HRESULT End(CTaskInfo* task, BYTE* flag) {
  // The flag is set only after this succeeds, so on failure it keeps its value.
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  *flag = 1;
  return S_OK;
}

// The full-screen sequence's command work: the keep flags and the task.
class CKymFeFullAnmHandler : public IScriptCommandWork {
 public:
  // Ties the task's life to the command work: deleting the work, even while the sequence is still
  // running, ends the task.
  ~CKymFeFullAnmHandler() override {
    if (animation != nullptr) EndTask(animation);
  }
  DWORD flags = 0;
  CTaskInfo* animation = nullptr;
};

// Does not own the scroll task, which stays in the slot; deleting this work leaves the scroll
// alone.
class CKymFeScrollHandler : public IScriptCommandWork {
 public:
  explicit CKymFeScrollHandler(INT32 picture) : picture(picture) {}
  INT32 picture;
};

template <class Work>
Work* CommandWork(CTWork_Scenario* work) {
  // Gives null when no work is attached or it is of another type; the wait steps turn that into
  // E_FAIL.
  return dynamic_cast<Work*>(work->GetCommandWork());
}

HRESULT EndNextFrame(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) { return End(task, flag); }

HRESULT FullAnmWait(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  auto* handler = CommandWork<CKymFeFullAnmHandler>(work);
  KP_FAIL_IF(handler == nullptr, E_FAIL);
  // The skip comes before the finished check, so a sequence that finishes on the skip is handled
  // in this same frame.
  if (SkipCondition()) SkipFullAnm(handler->animation);
  INT32 picture = 0;
  if (!IsFullAnmFinished(handler->animation, &picture)) return S_OK;
  // Old backgrounds go before the new one is shown further down; the other order would delete the
  // new one too. With flags 1 the backgrounds stay, objects 11 to 110 are deleted and the last
  // picture is not shown; with flags 3 nothing is touched.
  if (!(handler->flags & kKeepBackgrounds)) DeleteBgObjects(&AdvObject::g_AdvObjectManager);
  if (!(handler->flags & kKeepPictures))
    for (DWORD id = kFirstCharacterObject; id <= kLastCharacterObject; ++id)
      AdvObject::g_AdvObjectManager.DeleteObjectById(id);
  if (!(handler->flags & kKeepBackgrounds))
    KP_RETURN_IF_FAILED(ShowBackgroundOneAndLoad(static_cast<DWORD>(picture)));
  // Replaces this step so that the clean-up above runs once; the command itself ends on the next
  // call.
  work->SetStep(&EndNextFrame, nullptr);
  return S_OK;
}

// The stopped scroll keeps the extra effect slot until the controller releases
// it after this frame's drawing, so the next command runs in the next frame.
HRESULT ScrollWait(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  auto* handler = CommandWork<CKymFeScrollHandler>(work);
  KP_FAIL_IF(handler == nullptr, E_FAIL);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  CTaskInfo* scroll = context.faces.stage.Slot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
  if (SkipCondition()) SkipScrollEffect(scroll);
  // An empty slot counts as finished, so the command cannot hang if the scroll has already been
  // released.
  if (scroll != nullptr && !IsScrollEffectFinished(scroll)) return S_OK;
  KP_RETURN_IF_FAILED(ShowBackgroundOneAndLoad(static_cast<DWORD>(handler->picture)));
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

}  // namespace

namespace {

// A missing parameter block reads as zeros, so FullAnm then plays number 0 and keeps neither
// backgrounds nor pictures.
LONG Param(CParamCtrl3* params, LONG i) { return params != nullptr ? params->GetInt(i) : 0; }

HRESULT FullAnmAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc* waitStep) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  auto* handler = new (std::nothrow) CKymFeFullAnmHandler;
  KP_FAIL_IF(handler == nullptr, E_OUTOFMEMORY);
  const LONG number = Param(params, 0);
  const HRESULT hr = CreateFullAnmTask(&handler->animation, context.faces.stage.Parent(), number);
  if (FAILED(hr)) {
    // Not yet attached to the scenario, so it must be freed here; its destructor also ends a task
    // that was already stored.
    delete handler;
    LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(number), number);
    return hr;
  }
  // Any nonzero parameter sets its bit: parameters 1 and 2 of 5 and 0 give flags 1.
  handler->flags =
      (Param(params, 1) != 0 ? kKeepBackgrounds : 0) | (Param(params, 2) != 0 ? kKeepPictures : 0);
  // From here on the scenario holds the work, and FullAnmWait gets it back from there.
  context.scenario->SetCommandWork(handler);
  *waitStep = &FullAnmWait;
  return S_OK;
}

HRESULT ScrollAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc* waitStep) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  CTaskInfo** slot = &context.faces.stage.Slot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
  // The slot holds one effect at a time. If it is taken, no scroll is made, no work is attached
  // and the wait is dropped, so the final background is not shown either.
  if (*slot != nullptr) {
    *waitStep = nullptr;
    return S_OK;
  }
  // Parameter 3 is the background shown after the scroll; parameter 2, read below, is the picture
  // given to the scroll itself.
  auto* handler = new (std::nothrow) CKymFeScrollHandler(Param(params, 3));
  KP_FAIL_IF(handler == nullptr, E_OUTOFMEMORY);
  const LONG picture = Param(params, 2);
  const HRESULT hr = CreateScrollEffectTask(slot, context.faces.stage.Parent(), Param(params, 0),
                                            static_cast<DWORD>(Param(params, 1)), picture);
  if (FAILED(hr)) {
    delete handler;
    LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(picture), picture);
    return hr;
  }
  context.scenario->SetCommandWork(handler);
  *waitStep = &ScrollWait;
  return S_OK;
}

}  // namespace

HRESULT KymFullAnm(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &FullAnmAct, &FullAnmWait);
}

HRESULT KymFeScroll(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &ScrollAct, &ScrollWait);
}

namespace {

constexpr SAdvCommandBinding kRows[] = {
    {354, &KymFullAnm, "FullAnm"},
    {370, &KymFeScroll, "FeScroll"},
};

}  // namespace

AdvCommandRows AdvFullScreenEffectCommandRows() { return kRows; }
