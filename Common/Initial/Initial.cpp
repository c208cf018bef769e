/*
 * Runs program start-up and the beginning of a game as two chains of task procedures, each doing
 * one step and naming the one that follows. Start-up creates textures, shaders and the sound stack
 * on the task, lets the worker thread run the skin job and then CThreadJob_Initial, and holds the
 * logo back for a minimum time. CTWork_Initial carries the job handle and the start time between
 * those steps. Beginning a game clears the previous game's state, then starts afresh or restores a
 * slot. Both chains end by handing the task to a replaceable procedure.
 */
#include "Common/Initial/Initial.h"

#include <new>

#include "Common/AdvObject/Manager.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/DialogResources.h"
#include "Common/WindowControl/SkinImages.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/LogoPart/Logo.h"
#include "Game/LogoPart/LogoPart.h"
#include "Game/TitlePart/TitlePart.h"
#include "Game/TitlePart/TitleScreen.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kStartupJobLimitMs = 1000;
constexpr DWORD kLogoDelayMs = 1000;

CVTexture* g_captureTexture = nullptr;
CVTexture* g_secondCaptureTexture = nullptr;
// These three can be replaced through the setters below, and passing null to a setter brings the
// default back, so they are never null when called.
TaskProcedure g_logoPartStart = &LogoPartStart;
TaskProcedure g_adventurePartStart = &AdvPartEntry;
SlotFileLoader g_slotLoader = &LoadSlotFile;

// Reports the failure as the run's exit error and ends the chain.
TaskResult Fail(const SourceLocation* location, HRESULT hr) {
  ReportError(location, hr);
  return TaskResult::Error;
}

// Goes on with procedure from the next frame.
TaskResult Next(CTaskInfo* task, TaskProcedure procedure) {
  // The null third argument means that no procedure is saved to follow this one.
  SetTaskProcedure(task, procedure, nullptr);
  return TaskResult::Continue;
}

// Waits for the work's job, then goes on with next.
TaskResult WaitForJob(CTaskInfo* task, TaskProcedure next) {
  // The third argument is the saved procedure: it gets its turn when InitialWaitJob sets the
  // current one to null.
  SetTaskProcedure(task, InitialWaitJob, next);
  return TaskResult::Continue;
}

bool WorkIsSet(CTaskInfo* task) {
  if (!task->GetWork()) return false;
  LOG_ERROR("タスクのワークが設定されたままです。");
  return true;
}

// The job's steps stop at the next boundary once a cancel was asked for.
bool Cancelled(IThreadJobHandlerInterface* handler, const CThreadJob_Initial* job) {
  // A cancel can come from the worker's handler or from the job object itself; either one is
  // enough.
  if (!handler->IsCancelled() && !job->IsCancelRequested()) return false;
  LOG_TRACE("cancel");
  return true;
}

DWORD JobFailed(IThreadJobHandlerInterface* handler, HRESULT hr) {
  LOG_HR(hr);
  // The return value only says that the job failed. The HRESULT travels through the handler, and
  // InitialWaitJob gets it back from GetJobResult for the error report.
  handler->SetResult(hr);
  return TWR_JOB_FAILED;
}

}  // namespace

CTWork_Initial::~CTWork_Initial() {
  // InitialWaitJob zeroes the handle when a job succeeds, so one still set here belongs to a job
  // that was not finished or that failed, as when the chain ends on an error. Resume is called in
  // either case.
  if (jobHandle) g_ThreadWorker.CloseJob(jobHandle);
  g_ThreadWorker.Resume();
  jobHandle = 0;
}

CVTexture* GetCaptureTexture() { return g_captureTexture; }
CVTexture* GetSecondCaptureTexture() { return g_secondCaptureTexture; }
// The capture texture is the screen copy the screen effects draw back from;
// the second one is a plain render target of the same size.
void DeleteCaptureTexture() {
  ReleaseScreenCopyTexture(&g_Graphics);
  // This pointer only borrows the screen copy released above, so it is cleared and not deleted;
  // the second texture is our own and goes back to g_Graphics.
  g_captureTexture = nullptr;
  if (g_secondCaptureTexture) g_Graphics.DeleteTexture(g_secondCaptureTexture);
  g_secondCaptureTexture = nullptr;
}
void SetLogoPartStart(TaskProcedure procedure) {
  g_logoPartStart = procedure ? procedure : &LogoPartStart;
}
void SetAdventurePartStart(TaskProcedure procedure) {
  g_adventurePartStart = procedure ? procedure : &AdvPartEntry;
}
void SetSlotFileLoader(SlotFileLoader loader) { g_slotLoader = loader ? loader : &LoadSlotFile; }

void RegisterPartEntries() {
  // The title and the adventure part both begin a game through InitialBeginGame, and the adventure
  // part gets TitlePartStart as its way to the title.
  SetTitleBeginGameProcedure(&InitialBeginGame);
  RegisterAdvPartBeginGame(&InitialBeginGame);
  RegisterAdvPartTitleEntry(&TitlePartStart);
}

// --- the start-up chain --------------------------------------------------------------------

TaskResult InitialStart(CTaskInfo* task) {
  // State 1 lasts over the whole start-up chain; InitialToLogo sets it back to 0.
  SetCursorState(1);
  if (WorkIsSet(task)) return TaskResult::Error;
  CTWork_Initial* work = AttachTaskWork<CTWork_Initial>(task, "CTWork_Initial");
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  // Textures of an earlier start go first, since the pointers to them are overwritten below.
  DeleteCaptureTexture();
  HRESULT hr = CreateScreenCopyTexture(&g_Graphics);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  g_captureTexture = ScreenCopyTexture;
  hr = g_Graphics.CreateTexture(&g_secondCaptureTexture, kScreenCopyTextureEdge, 1, D3DFMT_UNKNOWN,
                                true, "");
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  hr = LoadPixelShaders(g_Graphics.GetDevice());
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  hr = InitTransitionManager();
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  // The logo's delay is counted from here, so the time taken by the jobs that follow is part of it
  // and not added to it.
  work->startTime = g_GameClock.GetRawTotal();
  return Next(task, InitialSoundStack);
}

TaskResult InitialSoundStack(CTaskInfo* task) {
  CTWork_Initial* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  // The stack is given the manager's address here; the manager's own Initialize call comes later,
  // in CThreadJob_Initial::Run.
  hr = AdvSound::g_SoundStack.Initialize(&AdvSound::g_SndManager);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  return Next(task, InitialSkinJob);
}

TaskResult InitialSkinJob(CTaskInfo* task) {
  CTWork_Initial* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  // The handle may stay 0 when there is nothing to load; InitialWaitJob then goes straight on.
  hr = StartWindowSkinJob(&work->jobHandle);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  return WaitForJob(task, InitialStartJob);
}

TaskResult InitialWaitJob(CTaskInfo* task) {
  // Polls the job once per call and never blocks, so frames go on while the worker is busy. It
  // serves both the skin job and the start-up job, which share the handle field one after the
  // other.
  CTWork_Initial* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  if (!work->jobHandle) {  // nothing queued (already loaded)
    SetTaskProcedure(task, nullptr, nullptr);
    return TaskResult::Continue;
  }
  DWORD state = 0;
  HRESULT result = S_OK;
  const DWORD code = g_ThreadWorker.GetJobResult(work->jobHandle, &state, &result);
  // The returned code tells whether the query itself worked; state tells how the job stands.
  if (code != TWR_OK) return Fail(KP_HERE, ErrorCodeToHResult(code));
  switch (state) {
    // The procedure is left as it is, so the same query is made again on the next call.
    case TWR_PENDING: return TaskResult::Continue;
    case TWR_OK:
      // Cleared so that the destructor does not close a finished job and the next job finds the
      // field free.
      work->jobHandle = 0;
      SetTaskProcedure(task, nullptr, nullptr);  // the saved procedure runs next
      return TaskResult::Continue;
    case TWR_JOB_FAILED: return Fail(KP_HERE, result);
    // A cancelled job ends up here too and stops the chain as an error.
    default: return Fail(KP_HERE, ErrorCodeToHResult(state));
  }
}

TaskResult InitialStartJob(CTaskInfo* task) {
  CTWork_Initial* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  auto* job = new (std::nothrow) CThreadJob_Initial;
  if (!job) return Fail(KP_HERE, E_OUTOFMEMORY);
  const DWORD code = g_ThreadWorker.AddJob(&work->jobHandle, job, kStartupJobLimitMs);
  if (code != TWR_OK) {
    // Only a job that AddJob refused is deleted here; an accepted one is left to the worker.
    delete job;
    return Fail(KP_HERE, ErrorCodeToHResult(code));
  }
  return WaitForJob(task, InitialMessageDialog);
}

TaskResult InitialMessageDialog(CTaskInfo* task) {
  // Must come after the job, whose Run sets up the message and query dialogs.
  const HRESULT hr = UploadDialogTextures();
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  return Next(task, InitialPause);
}

// Does no work of its own and only lets a frame pass.
TaskResult InitialPause(CTaskInfo* task) { return Next(task, InitialCleanFiles); }

TaskResult InitialCleanFiles(CTaskInfo* task) {
  DeleteTemporarySaveFile();
  // The logo's and the title's pictures are decoded on the worker while the
  // hold and the logo show.
  KP_LOG_IF_FAILED(PreloadLogoPictures());
  // A failed preload is logged and start-up goes on; it is not reported as an exit error.
  KP_LOG_IF_FAILED(PreloadTitlePictures());
  return Next(task, InitialToLogo);
}

TaskResult InitialToLogo(CTaskInfo* task) {
  CTWork_Initial* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return Fail(KP_HERE, hr);
  // The comparison is strict: with a start time of 5000 the logo is still held at 6000 and goes on
  // at 6001.
  if (!(work->startTime + kLogoDelayMs < g_GameClock.GetRawTotal())) {
    // The logo's and the title's pictures go into video memory as they
    // arrive, while the logo is held back, rather than when each starts.
    AdvancePreloadedLogoPictures();
    AdvancePreloadedTitlePictures();
    // Their first draws are made once off screen meanwhile, so that the
    // driver has built what they need before they show.
    RehearsePreloadedLogoDraw();
    RehearsePreloadedTitleDraws();
    return TaskResult::Continue;
  }
  SetTaskProcedure(task, g_logoPartStart, nullptr);
  // The work must not be used after this. It has to go before the next part takes the task,
  // because a start that checks WorkIsSet, as InitialBeginGame does, refuses a task that still
  // carries one.
  if (!ReleaseTaskWorkNow(task))
    return LogReturn(0, KP_HERE, LOG_LEVEL_ERROR, "error"), TaskResult::Error;
  SetCursorState(0);
  return TaskResult::Continue;
}

// Runs on the worker thread, one step after another, and ends at the first failure. A cancel is
// noticed only between steps, so a step once begun is always completed.
DWORD CThreadJob_Initial::Run(IThreadJobHandlerInterface* handler) {
  // The save screen's slot information is loaded by the save screen itself
  // when it is part of the program.
  if (Cancelled(handler, this)) return TWR_CANCELLED;
  HRESULT hr = LoadMenuTextures();
  if (FAILED(hr)) return JobFailed(handler, hr);
  if (Cancelled(handler, this)) return TWR_CANCELLED;
  // This step gives only true or false, so its failure is passed on as E_FAIL.
  KP_FAIL_IF(!CreateSpriteResources(&g_Graphics), JobFailed(handler, E_FAIL));
  if (Cancelled(handler, this)) return TWR_CANCELLED;
  // The message and the query dialog: their layouts, frames and textures.
  hr = InitMessageDialogs(nullptr);
  // Skipped when the first call failed, so hr keeps the first error.
  if (SUCCEEDED(hr)) hr = InitQueryDialogs(nullptr);
  if (FAILED(hr)) return JobFailed(handler, hr);
  if (Cancelled(handler, this)) return TWR_CANCELLED;
  CTaskController* controller = GetTaskController();
  hr = AdvObject::g_AdvObjectManager.Initialize(
      1024, 576, controller ? controller->GetRoot() : nullptr, &g_Graphics, 10);
  if (FAILED(hr)) return JobFailed(handler, hr);
  if (Cancelled(handler, this)) return TWR_CANCELLED;
  hr = AdvSound::g_SndManager.Initialize(controller, true);
  if (FAILED(hr)) return JobFailed(handler, hr);
  // The types are registered with the manager initialised just above, so this order must stay. If
  // the first registration fails, the second is not tried.
  KP_FAIL_IF(!AdvSound::RegisterSoundTypes(&AdvSound::g_SndManager) ||
                 !AdvSound::RegisterScriptSoundTypes(&AdvSound::g_SndManager),
             JobFailed(handler, E_FAIL));
  if (Cancelled(handler, this)) return TWR_CANCELLED;
  // The history holds 500 texts' lines, each display line at most 72 bytes.
  hr = SetTextHistoryLimits();
  if (FAILED(hr)) return JobFailed(handler, hr);
  return TWR_OK;
}

// --- beginning a game ---------------------------------------------------------------------------

TaskResult InitialBeginGame(CTaskInfo* task) {
  SetCursorState(1);
  if (WorkIsSet(task)) return TaskResult::Error;
  // Everything the previous game left is cleared before a slot is loaded; done after the load,
  // these calls would wipe what it restored.
  ClearAutoSaveRing();
  ResetLocalGameState();
  ClearTextHistory();
  AdvObject::g_AdvObjectManager.DeleteAllObjects();
  AdvObject::g_AdvObjectManager.DeleteAllPresetModuleSets();
  AdvSound::g_SndManager.DeleteAllObjects();
  AdvSound::g_SndManager.DeleteAllPresetSets();
  AdvSound::g_SoundStack.ClearAll();
  ResetTextInfoPacks(-1);
  DeleteTemporarySaveFile();
  // Slot 0 leads to SaveDataNew; for example, slot 101 leads to SaveDataRestore.
  return Next(task, GetResumeSlot() ? SaveDataRestore : SaveDataNew);
}

TaskResult SaveDataNew(CTaskInfo* task) {
  ScenarioEventHook("SaveDataNew");
  DeleteSlotFile(kWorkingFile);
  return Next(task, InitialToAdventure);
}

TaskResult SaveDataRestore(CTaskInfo* task) {
  ScenarioEventHook("SaveDataRestore");
  const DWORD slot = GetResumeSlot();
  const HRESULT hr = g_slotLoader(slot);
  if (FAILED(hr)) {
    // Used in place of Fail so that missing or broken data counts as a damaged save: 0x80070002
    // gives EXIT_ERROR_SAVE_DAMAGED here, unless an installed data file was noted with the same
    // code.
    ReportSaveDataError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // Reached only after a successful load, so a slot that failed to load has no work files copied.
  CopySlotWorkFiles(slot);
  return Next(task, InitialRestorePause);
}

TaskResult InitialRestorePause(CTaskInfo* task) { return Next(task, InitialToAdventure); }

TaskResult InitialToAdventure(CTaskInfo* task) {
  // Ends the state 1 set by InitialBeginGame, for a new and a restored game alike.
  SetCursorState(0);
  SetTaskProcedure(task, g_adventurePartStart, nullptr);
  return TaskResult::Continue;
}
