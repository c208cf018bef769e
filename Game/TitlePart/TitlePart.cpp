/*
 * Runs the title as one stage of the root task: the start procedure creates the title's task, the
 * notify handler records which procedure comes next, and the switch installs it and drops this
 * stage's work. The wait procedure also goes to the switch when the title's task stops being
 * active. The resume slot is set before a game begins, so the procedure that follows can read it.
 */
#include "Game/TitlePart/TitlePart.h"

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/LogoPart/LogoPart.h"
#include "Game/TitlePart/TitleScreen.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
// Must be set before a game is requested: the switch treats a null next procedure as an error.
TaskProcedure g_beginGameProcedure = nullptr;
}  // namespace

void SetTitleBeginGameProcedure(TaskProcedure procedure) { g_beginGameProcedure = procedure; }
TaskProcedure GetTitleBeginGameProcedure() { return g_beginGameProcedure; }
DWORD GetTitleBeginGameSlot() { return GetResumeSlot(); }
void SetTitleBeginGameSlot(DWORD slot) { SetResumeSlot(slot); }

// Releasing the work ends the title's task with it, so the switch needs no separate call.
CTWork_TitlePart::~CTWork_TitlePart() { EndTask(titleTask); }

TaskResult TitlePartStart(CTaskInfo* root) {
  if (PartWorkStillSet(root)) return TaskResult::Error;
  if (GsUIF::CItem* item = g_UIControl.GetRootItem()) item->Enable(true);
  CTWork_TitlePart* work = AttachTaskWork<CTWork_TitlePart>(root, "CTWork_TitlePart");
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  root->SetNotifyHandler(&TitlePartNotify);
  const HRESULT hr = CreateTitleTask(&work->titleTask, root);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(root, &TitlePartWait, nullptr);
  return TaskResult::Continue;
}

TaskResult TitlePartWait(CTaskInfo* root) {
  CTWork_TitlePart* work = GetTaskWorkOrReport<CTWork_TitlePart>(root);
  if (work == nullptr) return TaskResult::Error;
  if (!IsTaskActive(work->titleTask)) SetTaskProcedure(root, &TitlePartSwitch, nullptr);
  return TaskResult::Continue;
}

TaskResult TitlePartSwitch(CTaskInfo* root) {
  CTWork_TitlePart* work = nullptr;
  KP_FAIL_IF(FAILED(GetTaskWork(root, &work)) || !work->next, TaskResult::Error);
  // The order matters: next lives in the work and is read before the release, and the notify
  // handler is removed first because it would look that work up.
  SetTaskProcedure(root, work->next, nullptr);
  root->SetNotifyHandler(nullptr);
  KP_FAIL_IF(!ReleaseTaskWorkNow(root), TaskResult::Error);
  return TaskResult::Continue;
}

INT_PTR TitlePartNotify(CTaskInfo* root, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_REQUEST) return 0;
  const STaskRequest* request = reinterpret_cast<const STaskRequest*>(argument);
  CTWork_TitlePart* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(root, &work), 0);
  if (!request || !request->source || request->source != work->titleTask) return 0;
  switch (request->kind) {
    case TITLE_REQUEST_NEW_GAME:
      SetResumeSlot(0);
      work->next = g_beginGameProcedure;
      break;
    case TITLE_REQUEST_LOAD:
      SetResumeSlot(static_cast<DWORD>(request->value));
      work->next = g_beginGameProcedure;
      break;
    case TITLE_REQUEST_LOGO: work->next = &LogoPartStart; break;
    default: return 0;
  }
  // The switch waits for the next move, so the title's task is not ended while its own request is
  // being handled.
  SetTaskProcedure(root, &TitlePartSwitch, nullptr);
  return 0;
}
