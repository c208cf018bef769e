// How the battle makes its tasks: one task in the slot with a work of class
// Work (deleted with the task), its procedures and priorities, linked under
// parent. A task that cannot be made, or a work that cannot, logs "error" and
// gives E_FAIL with nothing linked.
#pragma once

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

template <class Work>
HRESULT CreateBattleTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         TaskProcedure move, DWORD drawPriority, TaskProcedure draw, Work** out) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  if (task == nullptr) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  CTaskWorkAlloc<Work> allocator;
  Work* work = nullptr;
  if (SetupTaskWork(task, &StopTaskAndDeleteWork, &allocator, "") == nullptr ||
      FAILED(GetTaskWork(task, &work))) {
    const bool inSlot = slot != nullptr && *slot == task;
    ReleaseTask(task, __FILE__, __LINE__);
    if (inSlot) *slot = nullptr;
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  task->SetPriority(movePriority);
  SetTaskProcedure(task, move, nullptr);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskDrawProcedure(task, draw, nullptr);
  *out = work;
  LinkTask(parent, task, 1);
  return S_OK;
}
