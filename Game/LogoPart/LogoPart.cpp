/*
 * Takes the root task through the logo part in three move procedures, each installing the next:
 * the first attaches the part's work and creates the logo task, the second polls that task, and
 * the last installs the title part's start. The part's state sits in the root task's one work, so
 * that work has to be gone before the title part begins.
 */
#include "Game/LogoPart/LogoPart.h"

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/LogoPart/Logo.h"
#include "Game/TitlePart/TitlePart.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
constexpr DWORD kLogoMovePriority = 100;
constexpr DWORD kLogoDrawPriority = 1000;
}  // namespace

const char kTaskWorkStillSet[] = "タスクのワークが設定されたままです。";

bool PartWorkStillSet(CTaskInfo* root) {
  if (root->GetWork() == nullptr) return false;
  LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "%s", kTaskWorkStillSet);
  return true;
}

CTWork_LogoPart::~CTWork_LogoPart() { EndTask(logoTask); }

TaskResult LogoPartStart(CTaskInfo* root) {
  if (PartWorkStillSet(root)) return TaskResult::Error;
  SetGameMode(GAME_MODE_MAIN);
  CTWork_LogoPart* work = AttachTaskWork<CTWork_LogoPart>(root, "CTWork_LogoPart");
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  const HRESULT hr = CreateLogoTask(&work->logoTask, root, kLogoMovePriority, kLogoDrawPriority);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(root, &LogoPartWait, nullptr);
  return TaskResult::Continue;
}

TaskResult LogoPartWait(CTaskInfo* root) {
  CTWork_LogoPart* work = GetTaskWorkOrReport<CTWork_LogoPart>(root);
  if (work == nullptr) return TaskResult::Error;
  // The logo task stops itself when the logo is over or skipped; that is what ends this wait.
  if (IsTaskActive(work->logoTask)) return TaskResult::Continue;
  work->next = &TitlePartStart;
  SetTaskProcedure(root, &LogoPartSwitch, nullptr);
  return TaskResult::Continue;
}

TaskResult LogoPartSwitch(CTaskInfo* root) {
  CTWork_LogoPart* work = nullptr;
  KP_FAIL_IF(FAILED(GetTaskWork(root, &work)) || !work->next, TaskResult::Error);
  SetTaskProcedure(root, work->next, nullptr);
  // Comes after work->next has been read, because the release destroys the work, and its
  // destructor ends the logo task.
  KP_FAIL_IF(!ReleaseTaskWorkNow(root), TaskResult::Error);
  return TaskResult::Continue;
}
