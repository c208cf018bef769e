/*
 * Runs script commands whose work is done by a callback: the parameters are set up from the
 * command record, the callback acts, and the command then either ends at once or leaves a step
 * installed that is called until its wait is over. Boot commands take the second way: their
 * callback stores a booter in the adventure and starts it, and BootWaitStep holds the script while
 * the adventure is busy. The example sub-part is a chain of task procedures whose two fades use
 * the same pointer in the task's work.
 */
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/AdvPart/AdvCommandTable.h"

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kExampleFadeMs = 800;
constexpr DWORD kVirtualKeyLeftButton = 1;
constexpr DWORD kVirtualKeyReturn = 13;

// The command record's parameter count (word 1) and 32-bit operand.
void ReadCommandRecord(CTWork_Scenario* work, LONG* count, DWORD* operand) {
  CParamAccess3* reader = work->GetReader();
  *count = reader->GetCommandWord(1);
  *operand = reader->GetCursor().GetRecordDword(1);
}

}  // namespace

// A failure up to and including act returns with continueFlag and the installed step as they were.
HRESULT RunGameCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag,
                       GameCommandAct act, ScenarioStepFunc waitStep) {
  UpdateSkipState();
  KP_FAIL_IF(work == nullptr || continueFlag == nullptr || act == nullptr, E_INVALIDARG);
  LONG count = 0;
  DWORD operand = 0;
  ReadCommandRecord(work, &count, &operand);
  CParamCtrl3 params(work->GetReader());
  if (count > 0) {
    const HRESULT hr = params.Setup(count);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  // act gets the address of this copy, so it can choose another step, or clear it to end the
  // command at once, for this run only.
  ScenarioStepFunc step = waitStep;
  HRESULT hr = act(task, count > 0 ? &params : nullptr, operand, &step);
  if (FAILED(hr)) return LOG_HR(hr);
  if (step != nullptr) {
    *continueFlag = 0;
    work->SetStep(step, nullptr);
    return S_OK;
  }
  *continueFlag = 1;
  // This ends the command and deletes its command work, so nothing act kept there may be used
  // afterwards.
  hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// The scenario work and the reader come from the task's context; the work passed in is ignored.
HRESULT RunBootCommand(CTaskInfo* task, CTWork_Scenario*, BYTE* continueFlag,
                       BooterCreator creator) {
  UpdateSkipState();
  KP_FAIL_IF(continueFlag == nullptr || creator == nullptr, E_INVALIDARG);
  SAdvScriptContext context;
  HRESULT hr = GetAdvScriptContext(task, &context);
  if (FAILED(hr)) return LOG_HR(hr);
  LONG count = 0;
  DWORD operand = 0;
  ReadCommandRecord(context.scenario, &count, &operand);
  CParamCtrl3 params(context.reader);
  if (count > 0) {
    hr = params.Setup(count);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  hr = creator(task, count > 0 ? &params : nullptr, operand, &context.faces);
  if (FAILED(hr)) return LOG_HR(hr);
  *continueFlag = 0;
  // Installed only after the creator succeeded, so a boot that failed to start is never waited
  // for.
  context.scenario->SetStep(&BootWaitStep, nullptr);
  return S_OK;
}

HRESULT BootWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  HRESULT hr = GetAdvScriptContext(task, &context);
  if (FAILED(hr)) return LOG_HR(hr);
  // The step stays installed, so it is called again until the busy flag is cleared.
  if (context.faces.part.IsBusy()) return S_OK;
  hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CreateExampleBooter(CTaskInfo*, CParamCtrl3*, DWORD, const AdvPart::SAdvFaces* adventure) {
  KP_FAIL_IF(adventure == nullptr, E_INVALIDARG);
  CX* booter = new (std::nothrow) CX;
  if (booter == nullptr) return LOG_HR(E_OUTOFMEMORY);
  // The adventure takes the booter over here and deletes it after its Boot, so this function must
  // not delete it, even when BootSubPart fails.
  adventure->part.SetBootedSubPart(booter);
  const HRESULT hr = adventure->part.BootSubPart();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT BootExample(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag) {
  return RunBootCommand(task, work, continueFlag, &CreateExampleBooter);
}

// --- the example sub-part -------------------------------------------------------------

namespace {

TaskResult ExampleFadeIn(CTaskInfo* task);
TaskResult ExampleWaitFade(CTaskInfo* task);
TaskResult ExampleWaitClick(CTaskInfo* task);
TaskResult ExampleFadeOut(CTaskInfo* task);
TaskResult ExampleStop(CTaskInfo* task);

TWork_CSuspendAdventure* ExampleWork(CTaskInfo* task) {
  return GetTaskWorkOrReport<TWork_CSuspendAdventure>(task);
}

// next is passed on as the follow-up procedure and takes over once ExampleWaitFade clears the
// current one: ExampleWaitClick after the fade in, ExampleStop after the fade out.
TaskResult StartExampleFade(CTaskInfo* task, BYTE fadeIn, TaskProcedure next) {
  TWork_CSuspendAdventure* work = ExampleWork(task);
  if (work == nullptr) return TaskResult::Error;
  const HRESULT hr =
      CreateFadeTask(&work->fadeTask, task, kExampleFadeMs, 0, fadeIn, 0, 0, 0xFFFFFFFFu);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &ExampleWaitFade, next);
  return TaskResult::Continue;
}

TaskResult ExampleFadeIn(CTaskInfo* task) { return StartExampleFade(task, 1, &ExampleWaitClick); }

TaskResult ExampleWaitFade(CTaskInfo* task) {
  TWork_CSuspendAdventure* work = ExampleWork(task);
  if (work == nullptr) return TaskResult::Error;
  if (IsFadeRunning(work->fadeTask)) return TaskResult::Continue;
  // The work's destructor does not end the fade task, so it is ended here, and the pointer is
  // cleared before the fade out stores its own task in the same field.
  EndTask(work->fadeTask);
  work->fadeTask = nullptr;
  SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

TaskResult ExampleWaitClick(CTaskInfo* task) {
  // The keys are read only in this procedure, so neither fade can be cut short by a press.
  if (g_InputPlus.GetKeyByte(kVirtualKeyLeftButton) || g_InputPlus.GetKeyByte(kVirtualKeyReturn))
    SetTaskProcedure(task, &ExampleFadeOut, nullptr);
  return TaskResult::Continue;
}

TaskResult ExampleFadeOut(CTaskInfo* task) { return StartExampleFade(task, 0, &ExampleStop); }

TaskResult ExampleStop(CTaskInfo* task) {
  task->Stop();
  return TaskResult::Continue;
}

}  // namespace

HRESULT CX::CreateTask(CTaskInfo** out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  *out = nullptr;
  // The leading :: is needed: inside this class the plain name means the method itself, which
  // would hide the task system's function.
  CTaskInfo* task = ::CreateTask(KP_HERE, nullptr, "");
  if (task == nullptr) return LOG_HR(E_OUTOFMEMORY);
  CTaskWorkAlloc<TWork_CSuspendAdventure> allocator;
  if (SetupTaskWork(task, &ReleaseTaskWork, &allocator, "TWork_CSuspendAdventure") == nullptr) {
    // Without its work the task is useless to the procedures, so it is released here and the
    // caller keeps the null stored in out above.
    ReleaseTask(task, __FILE__, __LINE__);
    return LOG_HR(E_FAIL);
  }
  task->SetPriority(0);
  SetTaskDrawPriority(task, 0);
  // The chain starts with the fade in; each later procedure is installed by the one before it.
  SetTaskProcedure(task, &ExampleFadeIn, nullptr);
  *out = task;
  return S_OK;
}

namespace {
constexpr SAdvCommandBinding kRows[] = {
    {334, &BootExample, "BootExample"},
};
}  // namespace

AdvCommandRows AdvGameCommandRows() { return kRows; }
