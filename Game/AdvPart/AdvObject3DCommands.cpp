/*
 * Runs the script commands for the adventure's one wed object, which lives in a fixed stage slot.
 * A handler typically fetches the context, reads a fixed number of parameters, acts on the object
 * and moves on with StepOn. What is shown and which animation is set are also recorded in the
 * adventure, so handlers that change them update both the task and that record. Waiting is done by
 * returning S_OK without StepOn, which brings the handler or its step back on a later frame.
 */
#include "Game/AdvPart/AdvObject3DCommands.h"

#include <new>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvPartWedObject.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/KymWorks.h"
#include "Game/CdReader/ParamAccess3.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kLayerCount = 5;
// A sub-priority fits in the low 24 bits; the byte above belongs to the layer.
constexpr DWORD kSubPriorityMost = 0x00FFFFFFu;
constexpr BYTE kDefaultLayer = 1;

HRESULT Context(CTaskInfo* task, SAdvScriptContext* context) {
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, context));
  return S_OK;
}

// Reads the slot at the time of the call, so it should be asked again after anything that can
// replace the object.
CTaskInfo* Wed(const SAdvScriptContext& context) {
  return context.faces.stage.Slot(AdvPart::ADV_SLOT_WED_OBJECT);
}

// A handler's opening: the context, then the command's fixed number of
// parameter records.
HRESULT Begin(CTaskInfo* task, SAdvScriptContext* context, CParamCtrl3* params, LONG count) {
  // The context comes first, so a missing context fails the command before any parameter is read.
  KP_RETURN_IF_FAILED(Context(task, context));
  KP_RETURN_IF_FAILED(params->Setup(count));
  return S_OK;
}

// The three camera commands: x, y, z (or one value) handed on as floats.
template <class Apply>
HRESULT CameraCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG count, Apply apply) {
  SAdvScriptContext context;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(Begin(task, &context, &params, count));
  // Holds three values, so count must not exceed 3. Entries that are not read stay 0.
  float v[3] = {};
  // Script integers are converted as they are, with no scaling: 45 becomes 45.0f.
  for (LONG i = 0; i < count; ++i) v[i] = static_cast<float>(params.GetInt(i));
  KP_RETURN_IF_FAILED(apply(Wed(context), v));
  return AdvCommand::StepOn(task, flag);
}

// Waits while the sub-animation plays; a skippable wait ends it at its final
// values on a skip.
HRESULT WaitAnimationStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // The skip state is refreshed before it is tested below, so a skip made in this frame already
  // counts.
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  AdvPart::CKymWork_Object3DSubAnimWait* wait = nullptr;
  KP_RETURN_IF_FAILED(AdvPart::GetCommandWorkAs(work->GetCommandWork(), &wait));
  CTaskInfo* wed = Wed(context);
  // A skip stops the animation and clears it from the adventure's record, the same pair that
  // KymObject3DStopAnimation performs. The playing test below then decides whether the step can
  // move on in this run.
  if (wait->skippable && (IsSkipping() || IsSkipInput())) {
    KP_RETURN_IF_FAILED(WedObject_StopAnimation(wed));
    context.adventure->ClearWedObjectAnimation();
  }
  // Keeps the step in place for another run while the animation still plays.
  if (WedObject_IsAnimationPlaying(wed)) return S_OK;
  return AdvCommand::StepOn(task, flag);
}

// Binds command numbers to handlers declared in the header. Numbers 163 and 164 share one handler
// that does nothing.
constexpr SAdvCommandBinding kRows[] = {
    {154, &KymObject3DShow, "Object3DShow"},
    {155, &KymObject3DWaitLoad, "Object3DWaitLoad"},
    {156, &KymObject3DSetVisible, "Object3DSetVisible"},
    {157, &KymObject3DEnd, "Object3DEnd"},
    {158, &KymObject3DSetCameraPosition, "Object3DSetCameraPosition"},
    {159, &KymObject3DSetCameraLookAt, "Object3DSetCameraLookAt"},
    {160, &KymObject3DSetCameraFov, "Object3DSetCameraFov"},
    {161, &KymObject3DPlayAnimation, "Object3DPlayAnimation"},
    {162, &KymObject3DWaitAnimation, "Object3DWaitAnimation"},
    {163, &KymObject3DReserved, "Object3DReserved1"},
    {164, &KymObject3DReserved, "Object3DReserved2"},
    {165, &KymObject3DStopAnimation, "Object3DStopAnimation"},
};

}  // namespace

AdvCommandRows AdvObject3DCommandRows() { return kRows; }

HRESULT KymObject3DShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // The skip state is brought up to date before the command does any work.
  UpdateSkipState();
  SAdvScriptContext context;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(Begin(task, &context, &params, 4));
  const DWORD layer = static_cast<DWORD>(params.GetInt(0));
  const DWORD subPriority = static_cast<DWORD>(params.GetInt(1));
  const char* name = params.GetString(2);
  const bool wait = params.GetInt(3) != 0;
  // Out-of-range values are reported, but the command carries on. Only the low byte of the layer
  // is used for the lookup, so layer 0x102 is looked up as 2.
  if (layer >= kLayerCount || subPriority > kSubPriorityMost)
    LOG_ERROR("error : layer=%u, priority=0x%08X", layer, subPriority);
  // The layer gives the base priority, with layer 1 as the fallback, and the sub-priority fills
  // the low bits. The active screen's part is added afterwards.
  DWORD priority =
      GetAdvObjectLayerPriority(static_cast<BYTE>(layer & 0xFF), kDefaultLayer) | subPriority;
  // On the screen that is shown, as backgrounds and movie textures are: the
  // other screen is drawn off the view.
  AddActiveScreenPriority(dynamic_cast<CMultiScreenTask*>(context.faces.stage.MultiScreen()),
                          &priority);
  KP_RETURN_IF_FAILED(context.adventure->ShowWedObject(static_cast<LONG>(priority), name));
  // The slot is read only after ShowWedObject, so the wait applies to the object that call left
  // there. This wait takes place inside the command, unlike KymObject3DWaitLoad, which checks once
  // a frame.
  if (wait) WedObject_WaitLoading(Wed(context));
  return AdvCommand::StepOn(task, flag);
}

HRESULT KymObject3DWaitLoad(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  // The result has three meanings: a failure code ends the command with that error, S_FALSE means
  // still loading, and any other success lets the script go on.
  const HRESULT loading = WedObject_IsLoading(Wed(context));
  if (FAILED(loading)) return LOG_HR(loading);
  if (loading == S_FALSE) return S_OK;  // again next frame
  return AdvCommand::StepOn(task, flag);
}

HRESULT KymObject3DSetVisible(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(Begin(task, &context, &params, 1));
  const bool visible = params.GetInt(0) != 0;
  // The adventure's record takes the wanted state first, so it holds even if applying it to the
  // task fails below.
  context.adventure->WedObjectRecord().shown = visible ? 1 : 0;
  CTaskInfo* wed = Wed(context);
  // Loading is completed before visibility is set, so the setting is applied to a loaded object
  // and not to one still on its way.
  if (WedObject_IsLoading(wed) == S_FALSE) WedObject_WaitLoading(wed);
  KP_RETURN_IF_FAILED(WedObject_SetVisible(wed, visible));
  return AdvCommand::StepOn(task, flag);
}

HRESULT KymObject3DEnd(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  context.adventure->EndWedObject();
  return AdvCommand::StepOn(task, flag);
}

HRESULT KymObject3DSetCameraPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // The lambda's v holds x, y and z in the order of the script's parameters.
  return CameraCommand(task, work, flag, 3, [](CTaskInfo* wed, const float* v) {
    return WedObject_SetCameraPosition(wed, v[0], v[1], v[2]);
  });
}

HRESULT KymObject3DSetCameraLookAt(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return CameraCommand(task, work, flag, 3, [](CTaskInfo* wed, const float* v) {
    return WedObject_SetCameraLookAt(wed, v[0], v[1], v[2]);
  });
}

HRESULT KymObject3DSetCameraFov(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Reads a single value, so only v[0] carries a parameter.
  return CameraCommand(task, work, flag, 1, [](CTaskInfo* wed, const float* v) {
    return WedObject_SetCameraFov(wed, v[0]);
  });
}

HRESULT KymObject3DPlayAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(Begin(task, &context, &params, 2));
  // The adventure records the animation's name and loop choice before playback is asked for. A
  // failure here ends the command, while a failed playback below is only logged.
  KP_RETURN_IF_FAILED(
      context.adventure->SetWedObjectAnimation(params.GetString(0), params.GetInt(1) != 0));
  const HRESULT played = WedObject_PlayAnimation(Wed(context));
  if (FAILED(played)) LOG_HR(played);  // the command goes on
  return AdvCommand::StepOn(task, flag);
}

HRESULT KymObject3DWaitAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(Begin(task, &context, &params, 1));
  // Read now and kept in the command work, because the step runs with the cursor past this record
  // and can no longer read it.
  const bool skippable = params.GetInt(0) != 0;
  // A looping animation never ends by itself: nothing to wait for.
  if (WedObject_IsAnimationLooping(Wed(context))) return AdvCommand::StepOn(task, flag);
  auto* wait = new (std::nothrow) AdvPart::CKymWork_Object3DSubAnimWait;
  if (wait == nullptr) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  wait->skippable = skippable ? 1 : 0;
  // WaitAnimationStep fetches this object on each run, so it has to be in place before the step
  // is.
  work->SetCommandWork(wait);
  work->SetStep(&WaitAnimationStep, nullptr);
  *flag = 1;
  return S_OK;
}

HRESULT KymObject3DReserved(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  // Takes no parameters and changes nothing; the script just goes on to the next command.
  return AdvCommand::StepOn(task, flag);
}

HRESULT KymObject3DStopAnimation(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  KP_RETURN_IF_FAILED(WedObject_StopAnimation(Wed(context)));
  // The record is cleared only once the stop has succeeded, so a failed stop leaves the animation
  // on record.
  context.adventure->ClearWedObjectAnimation();
  return AdvCommand::StepOn(task, flag);
}
