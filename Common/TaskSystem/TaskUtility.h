// The functions through which every subsystem makes, links, shows, ends and
// releases its tasks, the ready-made procedures, the typed lookups of a task's
// work, and small ownership helpers. Main thread only: the functions that say
// so refuse other threads.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

// --- the controller and the main thread ---------------------------------------

// The one task controller (start-up creates it; null before and after).
CTaskController* GetTaskController();
void SetTaskController(CTaskController* controller);

// The thread that ran start-up; every task operation is made on it. 0 before
// start-up records it (then no thread counts as the main thread).
void SetMainThreadId(DWORD threadId);
DWORD GetMainThreadId();
bool IsMainThread();

// --- creating and ending tasks -------------------------------------------------

// A new inactive, unlinked task in *slot (slot may be null); a task already in
// the slot is renamed and returned. Null on another thread or without memory.
CTaskInfo* CreateTask(const SourceLocation* location, CTaskInfo** slot, const char* name);
CTaskInfo* CreateTaskIndexed(const SourceLocation* location, CTaskInfo** slots, INT32 index,
                             const char* name);
// Puts a newly made task into slots[index] as its owner slot (no slot when
// slots is null) and names it.
void PlaceNewTask(CTaskInfo* task, CTaskInfo** slots, INT32 index, const char* name);
// Gives the task a work from the allocator (or accepts the one it has) and
// the release procedure. Null on failure (logged).
ITaskWork* SetupTaskWork(CTaskInfo* task, TaskProcedure release, ITaskWorkAlloc* allocator,
                         const char* className);
// Links under parent (null: top level); the task runs from the next frame.
void LinkTask(CTaskInfo* parent, CTaskInfo* task, int flag);
// Deletes an unlinked task after its release procedure; a linked one is only
// ended (with a logged complaint) and released by the controller.
void ReleaseTask(CTaskInfo* task, const char* sourceFile, unsigned sourceLine);
void EndTask(CTaskInfo* task);
void EndTaskAndReleaseWork(CTaskInfo* task);
bool ReleaseTaskWorkNow(CTaskInfo* task);
void SetTaskVisible(CTaskInfo* task, bool flag);
void SetTaskActive(CTaskInfo* task, bool flag);
void ShowTaskIfAny(CTaskInfo* task);
void HideTaskIfAny(CTaskInfo* task);
void StopTaskIfAny(CTaskInfo* task);

// --- the controller's services ----------------------------------------------------

CTaskInfo* SetPendingRootTask(CTaskInfo* task);
HRESULT RequestScreenCapture(CTexture* texture);
HRESULT CancelScreenCapture(CTexture* texture);
// The same two under the names the graphics code uses.
HRESULT RegisterScreenCapture(CTexture* texture);
HRESULT UnregisterScreenCapture(CTexture* texture);
bool MoveDrawNodeToPriority(CTaskNode* node, DWORD priority);
bool MoveTaskToDrawPriority(CTaskInfo* task, DWORD priority);
bool MoveTaskToPriority(CTaskInfo* task, DWORD priority);
CEsMosaicArea* GetDirtyAreaGrid();
DWORD GetControllerDrawMode();
void SetControllerFrameFlag(BYTE value);
INT32 GetRootStackDepth();
void BroadcastTaskMessage14(bool flag, bool flag2);
void BroadcastTaskMessage15(bool flag);
bool SetCursorState(DWORD value);
DWORD GetCursorState();

// --- ready-made procedures ------------------------------------------------------------

TaskResult TaskNullMove(CTaskInfo* task);
TaskResult TaskNullDraw(CTaskInfo* task);
TaskResult TaskNullRelease(CTaskInfo* task);
TaskResult TaskReturnToSaved(CTaskInfo* task);
TaskResult ReleaseTaskWork(CTaskInfo* task);
TaskResult ForgetTaskWork(CTaskInfo* task);
TaskResult StopTaskAndDeleteWork(CTaskInfo* task);

// --- ownership helpers -------------------------------------------------------------------

template <class T>
void DeleteAndClear(T** pointer) {
  delete *pointer;
  *pointer = nullptr;
}

template <class T>
void DeleteArrayAndClear(T** pointer) {
  delete[] * pointer;
  *pointer = nullptr;
}

template <class T>
void DeleteObjectAndClear(T** pointer) {
  static_assert(std::has_virtual_destructor_v<T>, "needs a virtual destructor");
  if (*pointer != nullptr) delete *pointer;
  *pointer = nullptr;
}

template <class T>
void ReleaseComPointer(T** pointer) {
  if (*pointer != nullptr) (*pointer)->Release();
  *pointer = nullptr;
}

// --- typed work casts ------------------------------------------------------------------

// Logging of the casts, kept in one place.
void LogTaskCastError();
void LogTaskBadCastException(const char* what);
void LogTaskBadCastFrom(const ITaskWork* work);
void LogTaskCreateError();

template <class T>
HRESULT CastTaskWork(ITaskWork* work, T** out) {
  try {
    *out = dynamic_cast<T*>(work);
  } catch (const std::exception& e) {
    LogTaskBadCastException(e.what());
    return KP_E_BAD_CAST;
  }
  if (*out != nullptr) return S_OK;
  LogTaskBadCastFrom(work);
  return KP_E_BAD_CAST;
}

// The task's work as T: E_INVALIDARG, 0x80040203 without a work, 0x80040204
// when it is of another class (out null then).
template <class T>
HRESULT GetTaskWork(CTaskInfo* task, T** out) {
  if (task == nullptr || out == nullptr) {
    LogTaskCastError();
    return E_INVALIDARG;
  }
  ITaskWork* work = task->GetWork();
  if (work == nullptr) {
    LogTaskCastError();
    return KP_E_NO_WORK;
  }
  return CastTaskWork(work, out);
}

// The task's work as T, or null with the failure reported as the run's error
// (ReportError).
template <class T>
T* GetTaskWorkOrReport(CTaskInfo* task) {
  T* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return nullptr;
  }
  return work;
}

// As GetTaskWork, but a task without a work gives S_OK and null.
template <class T>
HRESULT FindTaskWork(CTaskInfo* task, T** out) {
  if (task == nullptr || out == nullptr) {
    LogTaskCastError();
    return E_INVALIDARG;
  }
  ITaskWork* work = task->GetWork();
  if (work == nullptr) {
    *out = nullptr;
    return S_OK;
  }
  return CastTaskWork(work, out);
}

// The task's work of class Work, made with the release procedure when the
// task has none; null (logged) when the task is null or holds another work.
template <class Work>
Work* AttachTaskWork(CTaskInfo* task, const char* className,
                     TaskProcedure release = &ReleaseTaskWork) {
  CTaskWorkAlloc<Work> allocator;
  Work* work = nullptr;
  if (task != nullptr && SetupTaskWork(task, release, &allocator, className) != nullptr)
    GetTaskWork(task, &work);
  return work;
}

// A task in slot (may be null) with a new work of class Work, which the
// release procedure ends; null (logged, the task released) on failure.
template <class Work>
Work* CreateWorkTask(CTaskInfo** slot, const char* className, CTaskInfo** outTask,
                     TaskProcedure release = &ReleaseTaskWork) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  Work* work = AttachTaskWork<Work>(task, className, release);
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return nullptr;
  }
  *outTask = task;
  return work;
}

// Gets or creates a task of a class derived from CTaskInfo in slots[index]
// (slots may be null). A task already in the slot is returned cast to T (null
// when it is of another class) and left unchanged.
template <class T>
HRESULT CreateDerivedTask(T** out, CTaskInfo** slots, INT32 index, const char* name) {
  static_assert(std::is_base_of_v<CTaskInfo, T>, "T must be a task class");
  if (!IsMainThread() || out == nullptr) {
    LogTaskCreateError();
    return out == nullptr ? E_INVALIDARG : E_FAIL;
  }
  if (slots != nullptr && slots[index] != nullptr) {
    *out = dynamic_cast<T*>(slots[index]);
    return S_OK;
  }
  T* task = new (std::nothrow) T();
  if (task == nullptr) return E_OUTOFMEMORY;
  *out = task;
  PlaceNewTask(task, slots, index, name);
  return S_OK;
}
