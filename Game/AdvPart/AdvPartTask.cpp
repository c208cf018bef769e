// The part task: its entry, its notify handler and the switch to the next
// part; the globals the part keeps (resume slot, adventure-running byte).
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/MainWindow/RunState.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/Adventure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "window/MessageBox.h"

namespace {

BYTE g_adventureRunning = 0;
TaskProcedure g_titleEntry = nullptr;
TaskProcedure g_beginGame = nullptr;

constexpr DWORD kAdventureMovePriority = 100;

TaskResult PartIdle(CTaskInfo*) { return TaskResult::Continue; }

// Hands the part task over to the next part.
TaskResult PartSwitch(CTaskInfo* task) {
  g_adventureRunning = 0;
  SetPlayTimeFlag(false);
  CTWork_AdvPart* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) return TaskResult::Error;
  TaskProcedure next = work->nextProcedure;
  KP_FAIL_IF(next == nullptr, TaskResult::Error);
  SetTaskProcedure(task, next, nullptr);
  KP_FAIL_IF(!ReleaseTaskWorkNow(task) || task->GetWork() != nullptr, TaskResult::Error);
  task->SetNotifyHandler(nullptr);
  SetCursorState(0);
  return TaskResult::Continue;
}

INT_PTR PartNotify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  if (code == TASK_NOTIFY_BROADCAST_14 || code == TASK_NOTIFY_BROADCAST_15) {
    for (CTaskNode* node = task->GetChildRing()->Next(); node != task->GetChildRing();
         node = node->Next()) {
      CTaskInfo* child = node->GetObject();
      if (IsTaskActive(child)) child->Notify(code, argument);
    }
    return 0;
  }
  if (code != TASK_NOTIFY_REQUEST) return 0;
  const STaskRequest* request = reinterpret_cast<const STaskRequest*>(argument);
  CTWork_AdvPart* work = nullptr;
  if (request == nullptr || FAILED(GetTaskWork(task, &work))) return 0;
  if (request->source == nullptr && request->kind == 0) {
    const HRESULT hr =
        SaveAdventureState(work->adventureTask, reinterpret_cast<HANDLE>(request->value));
    if (FAILED(hr)) return static_cast<INT_PTR>(LOG_HR(hr));
    return 0;
  }
  if (request->source != work->adventureTask || work->adventureTask == nullptr) return 0;
  if (request->kind == 1) {
    work->nextProcedure = g_titleEntry;
  } else if (request->kind == 0) {
    SetResumeSlot(static_cast<DWORD>(request->value));
    work->nextProcedure = g_beginGame;
  } else {
    return 0;
  }
  SetTaskProcedure(task, &PartSwitch, nullptr);
  return 0;
}

void ShowErrorStyleBox(const char* text) {
  ShowMessageBox(nullptr, MB_ICONHAND, nullptr, "%s", text);
}

}  // namespace

CTWork_AdvPart::~CTWork_AdvPart() {
  // The back-log's captured background belongs to the back-log screen, which
  // resets it itself when it is built.
  // The adventure task outlives this work until the controller releases it:
  // it gives up its slot here, which goes with the work.
  EndTask(adventureTask);
  adventureTask = nullptr;
}

TaskResult AdvPartEntry(CTaskInfo* task) {
  SetCursorState(4);
  const DWORD title = GetGameMode();
  if (title != GAME_MODE_MAIN && title != GAME_MODE_QUIZ) {
    ShowErrorStyleBox(
        "アプリケーション・タイトル ID の指定が不正です。\n※　プログラムの修正が必要です。");
    return TaskResult::Error;
  }
  if (task->GetWork() != nullptr) {
    ShowErrorStyleBox("タスクのワークが設定されたままです。");
    return TaskResult::Error;
  }
  CTWork_AdvPart* work = AttachTaskWork<CTWork_AdvPart>(task, "CTWork_AdvPart");
  KP_FAIL_IF(work == nullptr, TaskResult::Error);
  task->SetNotifyHandler(&PartNotify);
  HANDLE file = INVALID_HANDLE_VALUE;
  const DWORD resumeSlot = GetResumeSlot();
  if (resumeSlot != 0) {
    // The slot is verified whole before its body is read.
    HRESULT hr = VerifySlotFile(resumeSlot);
    if (FAILED(hr)) hr = kSaveErrorDamaged;
    if (SUCCEEDED(hr)) hr = OpenSlotBody(resumeSlot, &file);
    if (FAILED(hr)) {
      ReportSaveDataError(KP_HERE, hr);
      return TaskResult::Error;
    }
  }
  {
    const HRESULT hr = AdvSound::CreateLowerVVTask(&AdvSound::g_LowerVVTask);
    if (FAILED(hr)) {
      LOG_HR(hr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      return TaskResult::Error;
    }
  }
  const HRESULT hr =
      CreateAdventureTask(&work->adventureTask, task, kAdventureMovePriority, file, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (FAILED(hr)) {
    // Without a slot no save is read: the failure is the installed data's.
    if (resumeSlot != 0)
      ReportSaveDataError(KP_HERE, hr);
    else
      ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  g_adventureRunning = 1;
  SetPlayTimeFlag(true);
  SetTaskProcedure(task, &PartIdle, nullptr);
  return TaskResult::Continue;
}

void RegisterAdvPartTitleEntry(TaskProcedure procedure) { g_titleEntry = procedure; }
void RegisterAdvPartBeginGame(TaskProcedure procedure) { g_beginGame = procedure; }

BYTE IsAdventureRunning() { return g_adventureRunning; }
