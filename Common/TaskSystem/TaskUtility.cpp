/*
 * Provides the functions that carry a task through its life, with a shared controller pointer and
 * a recorded main-thread id behind them. A task is created unlinked, gets its work and release
 * procedure from SetupTaskWork, and can run once LinkTask has handed it to the controller. The
 * thread id has to be recorded before a task can be created, linked or released, and the
 * controller set before one can be linked. At the end the release procedure runs while the task
 * still exists, since it reaches the work through the task.
 */
#include "Common/TaskSystem/TaskUtility.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/Guard.h"
#include "win32/Win32Sync.h"

namespace {

CTaskController* g_controller = nullptr;
std::atomic<DWORD> g_mainThreadId{0};
DWORD g_cursorState = 0;

// The main-thread check of the functions that enforce it: logs on another thread.
bool CheckMainThread(const SourceLocation* location) {
  if (IsMainThread()) return true;
  LogPrintf(location, LOG_LEVEL_ERROR, "error");
  return false;
}

// The controller, or null with a log line when there is none yet.
CTaskController* Controller(const SourceLocation* location) {
  if (g_controller == nullptr) LogPrintf(location, LOG_LEVEL_ERROR, "error");
  return g_controller;
}

// The delete goes through the CDebugHierarchy base, whose virtual destructor ends the derived
// work.
void DestroyWork(ITaskWork* work) { delete static_cast<CDebugHierarchy*>(work); }

}  // namespace

// --- the controller and the main thread ---------------------------------------

CTaskController* GetTaskController() { return g_controller; }
void SetTaskController(CTaskController* controller) { g_controller = controller; }

void SetMainThreadId(DWORD threadId) { g_mainThreadId.store(threadId); }
DWORD GetMainThreadId() { return g_mainThreadId.load(); }

bool IsMainThread() {
  // Loaded once, so that both tests below see the same value.
  const DWORD id = g_mainThreadId.load();
  return id != 0 && id == GetCurrentThreadId();
}

// --- work allocators and casts -------------------------------------------------

void LogTaskWorkRefused() {
  LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : hr=0x%08x", static_cast<unsigned>(KP_E_NO_WORK));
}

void LogTaskCastError() { LOG_ERROR_HERE(); }

void LogTaskBadCastException(const char* what) { LOG_ERROR("bad cast : %s", what ? what : ""); }

// The work must not be null: typeid on a dereferenced null pointer of a polymorphic class throws
// std::bad_typeid. The name logged is that of the object's real class, not of ITaskWork.
void LogTaskBadCastFrom(const ITaskWork* work) {
  const char* mangled = typeid(*work).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  LOG_ERROR("bad cast : from \"%s\"", (status == 0 && readable) ? readable : mangled);
  free(readable);
}

void LogTaskCreateError() { LOG_ERROR_HERE(); }

// --- creating and ending tasks -------------------------------------------------

CTaskInfo* CreateTask(const SourceLocation* location, CTaskInfo** slot, const char* name) {
  return CreateTaskIndexed(location, slot, 0, name);
}

CTaskInfo* CreateTaskIndexed(const SourceLocation* /*location*/, CTaskInfo** slots, INT32 index,
                             const char* name) {
  if (!CheckMainThread(KP_HERE)) return nullptr;
  // An occupied slot makes the call repeatable: the task keeps its work, procedures and links, and
  // only its name changes.
  if (slots != nullptr && slots[index] != nullptr) {
    slots[index]->SetName(name);
    return slots[index];
  }
  CTaskInfo* task = new (std::nothrow) CTaskInfo();
  if (task == nullptr) return nullptr;
  PlaceNewTask(task, slots, index, name);
  return task;
}

void PlaceNewTask(CTaskInfo* task, CTaskInfo** slots, INT32 index, const char* name) {
  if (slots != nullptr) {
    slots[index] = task;
    task->SetOwnerSlot(&slots[index], index);
  } else {
    task->SetOwnerSlot(nullptr, index);
  }
  task->SetName(name);
}

ITaskWork* SetupTaskWork(CTaskInfo* task, TaskProcedure release, ITaskWorkAlloc* allocator,
                         const char* /*className*/) {
  KP_FAIL_IF(task == nullptr || allocator == nullptr, nullptr);
  ITaskWork* work = task->GetWork();
  if (work != nullptr) {
    // A task that already has a work keeps its release procedure too; the one passed in is
    // ignored. CTaskWorkAlloc accepts a work of whatever class, so a mismatch shows only in the
    // later typed lookup.
    if (allocator->CheckWork(work)) return work;
    LOG_ERROR_HERE();
    return nullptr;
  }
  work = allocator->CreateWork();
  KP_FAIL_IF(work == nullptr, nullptr);
  // Both are set only once the work exists, so a failed allocation leaves the task as it was.
  task->SetWork(work);
  task->SetReleaseProcedure(release);
  return work;
}

void LinkTask(CTaskInfo* parent, CTaskInfo* task, int flag) {
  if (!CheckMainThread(KP_HERE)) return;
  if (task == nullptr) return;
  CTaskController* controller = Controller(KP_HERE);
  if (controller != nullptr) controller->AttachChildTask(parent, task, flag);
}

void ReleaseTask(CTaskInfo* task, const char* sourceFile, unsigned sourceLine) {
  if (!CheckMainThread(KP_HERE)) return;
  if (task == nullptr) return;
  const SourceLocation caller{sourceFile ? sourceFile : "", sourceLine};

  // Linked: its move node is in a ring, or its draw node shares a ring with
  // another task's node.
  const bool linked = task->IsLinked() || task->GetNextDrawOwner() != task;
  if (linked) {
    LogErrorMessage(&caller, nullptr, 0, nullptr,
                    "動作登録済みのタスク \"%s\" を不正に開放しようとしています。\n"
                    "正規の手続きを使用して開放するようにしてください。",
                    task->GetName());
    // Rings still point at this task, so deleting it here would leave them with a dangling node.
    // It is only stopped and left to the controller.
    EndTask(task);
    return;
  }
  // This has to come before the check of the work: a procedure such as ReleaseTaskWork destroys
  // the work and clears the pointer, so a pointer still set afterwards means that this was not
  // done.
  task->RunReleaseProcedure();
  if (task->GetWork() != nullptr) {
    LogPrintf(&caller, LOG_LEVEL_ERROR, "ワークメモリが開放されていないようです。");
  }
  // A pending root deleted by its creator is no longer handed over.
  if (g_controller != nullptr && g_controller->GetPendingRoot() == task) {
    g_controller->SetPendingRoot(nullptr);
  }
  delete task;
}

void EndTask(CTaskInfo* task) {
  if (task == nullptr) return;
  task->Stop();
  task->ClearReleaseSlot();
}

void EndTaskAndReleaseWork(CTaskInfo* task) {
  if (task == nullptr) return;
  task->Stop();
  task->ClearReleaseSlot();
  task->RunReleaseProcedure();
  // The release procedure may run again when the task itself is released. ForgetTaskWork then only
  // clears the pointer, so nothing is destroyed twice.
  task->SetReleaseProcedure(&ForgetTaskWork);
  task->SetNotifyHandler(nullptr);
  // The old move and draw procedures could look for the work just released, so both are replaced
  // by ones that touch nothing.
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
}

// Releases the work but leaves the move and draw procedures in place, unlike
// EndTaskAndReleaseWork. The answer is false when the release procedure left the work pointer set.
bool ReleaseTaskWorkNow(CTaskInfo* task) {
  if (task == nullptr) return true;
  task->RunReleaseProcedure();
  task->SetReleaseProcedure(&TaskNullRelease);
  KP_FAIL_IF(task->GetWork() != nullptr, false);
  return true;
}

void SetTaskVisible(CTaskInfo* task, bool flag) {
  if (task == nullptr) return;
  if (flag) {
    task->Show();
  } else {
    task->Hide();
  }
}

void SetTaskActive(CTaskInfo* task, bool flag) {
  if (task == nullptr) return;
  if (flag) {
    task->Start();
  } else {
    task->Stop();
  }
}

void ShowTaskIfAny(CTaskInfo* task) {
  if (task != nullptr) task->Show();
}

void HideTaskIfAny(CTaskInfo* task) {
  if (task != nullptr) task->Hide();
}

void StopTaskIfAny(CTaskInfo* task) {
  if (task != nullptr) task->Stop();
}

// --- the controller's services ----------------------------------------------------

CTaskInfo* SetPendingRootTask(CTaskInfo* task) {
  if (!CheckMainThread(KP_HERE)) return nullptr;
  CTaskController* controller = Controller(KP_HERE);
  return controller ? controller->SetPendingRoot(task) : nullptr;
}

HRESULT RequestScreenCapture(CTexture* texture) {
  if (!CheckMainThread(KP_HERE)) return KP_E_NOT_READY_THREAD;
  CTaskController* controller = Controller(KP_HERE);
  if (controller == nullptr) return KP_E_NOT_READY_THREAD;
  return controller->AddTextureCapture(texture, nullptr);
}

HRESULT CancelScreenCapture(CTexture* texture) {
  if (!CheckMainThread(KP_HERE)) return KP_E_NOT_READY_THREAD;
  CTaskController* controller = Controller(KP_HERE);
  if (controller == nullptr) return KP_E_NOT_READY_THREAD;
  return controller->RemoveTextureCapture(texture);
}

HRESULT RegisterScreenCapture(CTexture* texture) { return RequestScreenCapture(texture); }

HRESULT UnregisterScreenCapture(CTexture* texture) { return CancelScreenCapture(texture); }

bool MoveDrawNodeToPriority(CTaskNode* node, DWORD priority) {
  if (!CheckMainThread(KP_HERE)) return false;
  CTaskController* controller = Controller(KP_HERE);
  return controller != nullptr && controller->MoveDrawNodeToPriority(node, priority);
}

bool MoveTaskToDrawPriority(CTaskInfo* task, DWORD priority) {
  if (!CheckMainThread(KP_HERE)) return false;
  CTaskController* controller = Controller(KP_HERE);
  return controller != nullptr && controller->MoveTaskToDrawPriority(task, priority);
}

bool MoveTaskToPriority(CTaskInfo* task, DWORD priority) {
  if (!CheckMainThread(KP_HERE)) return false;
  CTaskController* controller = Controller(KP_HERE);
  return controller != nullptr && controller->MoveTaskToPriority(task, priority);
}

CEsMosaicArea* GetDirtyAreaGrid() {
  if (!CheckMainThread(KP_HERE)) return nullptr;
  CTaskController* controller = Controller(KP_HERE);
  return controller ? controller->GetDirtyArea() : nullptr;
}

DWORD GetControllerDrawMode() { return g_controller ? g_controller->GetDrawMode() : 0; }

void SetControllerFrameFlag(BYTE value) {
  if (g_controller != nullptr) g_controller->SetFrameFlag(value);
}

INT32 GetRootStackDepth() { return g_controller ? g_controller->GetRootStackDepth() : 0; }

void BroadcastTaskMessage14(bool flag, bool flag2) {
  if (g_controller == nullptr) return;
  // Each flag is sent inverted in a bit of its own, bit 0 for flag and bit 1 for flag2: both true
  // gives 0, only flag2 true gives 1, only flag true gives 2, both false gives 3.
  const INT_PTR argument = (flag ? 0 : 1) + (flag2 ? 0 : 2);
  g_controller->NotifyRootRing(TASK_NOTIFY_BROADCAST_14, argument);
}

void BroadcastTaskMessage15(bool flag) {
  if (g_controller == nullptr) return;
  g_controller->NotifyRootRing(TASK_NOTIFY_BROADCAST_15, flag ? 0 : 1);
}

bool SetCursorState(DWORD value) {
  // A value above 7 is refused and the earlier state kept.
  KP_FAIL_IF(value > 7, false);
  g_cursorState = value;
  return true;
}

DWORD GetCursorState() { return g_cursorState; }

// --- ready-made procedures ------------------------------------------------------------

TaskResult TaskNullMove(CTaskInfo*) { return TaskResult::Continue; }
TaskResult TaskNullDraw(CTaskInfo*) { return TaskResult::Continue; }
TaskResult TaskNullRelease(CTaskInfo*) { return TaskResult::Continue; }

TaskResult TaskReturnToSaved(CTaskInfo* task) {
  SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Continue;
}

// A task without a work is no error here, so a second run does nothing; a null task is reported
// and answered with Error.
TaskResult ReleaseTaskWork(CTaskInfo* task) {
  ITaskWork* work = nullptr;
  const HRESULT hr = FindTaskWork<ITaskWork>(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  if (work != nullptr) DestroyWork(work);
  task->SetWork(nullptr);
  return TaskResult::Continue;
}

// Drops the pointer without destroying the work, for a work that is already gone or is owned
// elsewhere.
TaskResult ForgetTaskWork(CTaskInfo* task) {
  if (task != nullptr) task->SetWork(nullptr);
  return TaskResult::Continue;
}

// The pointer is cleared after the delete so that a later release procedure finds nothing to
// destroy. A null task counts as done, where ReleaseTaskWork answers Error.
TaskResult StopTaskAndDeleteWork(CTaskInfo* task) {
  if (task == nullptr) return TaskResult::Continue;
  ITaskWork* work = task->GetWork();
  if (work != nullptr) DestroyWork(work);
  task->SetWork(nullptr);
  EndTask(task);
  return TaskResult::Continue;
}
