/*
 * Runs a staff roll under a root task of its own. StartStaffRoll only makes that task and leaves
 * it pending; its first step builds the roll task from the resource table, and later steps wait
 * for the roll to finish. The work object carries the roll number and the roll's task slot between
 * them.
 */
#include "Game/StaffRole/StaffRole.h"

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/RunState.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/StaffRole/StaffResources.h"
#include "Game/StaffRole/StaffRoleWork.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr HRESULT kBusy = static_cast<HRESULT>(0x80040200u);

TaskResult Fail(HRESULT hr) {
  ReportError(KP_HERE, hr);
  return TaskResult::Error;
}

}  // namespace

// The frame time override lasts exactly as long as this work; the destructor sets it back to 0.
CTWork_StaffRoleInter::CTWork_StaffRoleInter() { SetFrameTimeOverride(kFrameTime); }

CTWork_StaffRoleInter::~CTWork_StaffRoleInter() {
  EndTask(rollTask);
  SetFrameTimeOverride(0);
}

HRESULT StartStaffRoll(DWORD n) {
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF(controller == nullptr, E_FAIL);
  // A root already pending is kept, and the caller gets kBusy.
  KP_FAIL_IF(controller->GetPendingRoot() != nullptr, kBusy);
  CTaskInfo* task = nullptr;
  CTWork_StaffRoleInter* work =
      CreateWorkTask<CTWork_StaffRoleInter>(nullptr, "CTWork_StaffRoleInter", &task);
  KP_FAIL_IF(work == nullptr, E_FAIL);
  // Not range-checked here: a bad number still returns S_OK and fails in StaffRoleInterCreate.
  work->roll = n;
  SetTaskProcedure(task, &StaffRoleInterCreate, nullptr);
  SetPendingRootTask(task);
  return S_OK;
}

TaskResult StaffRoleInterCreate(CTaskInfo* task) {
  CTWork_StaffRoleInter* inter = nullptr;
  HRESULT hr = GetTaskWork(task, &inter);
  if (FAILED(hr)) return Fail(hr);
  CTaskInfo* rollTask = nullptr;
  CTWork_StaffRole* roll =
      CreateWorkTask<CTWork_StaffRole>(&inter->rollTask, "CTWork_StaffRole", &rollTask);
  if (roll == nullptr) return Fail(E_FAIL);
  const SStaffRoleResourceTable& table = GetStaffRoleResources();
  const DWORD n = inter->roll;
  // Rolls count from 1: with one entry, 1 picks entry 0 and 2 is refused because 1 >= 1.
  if (n == 0 || n - 1 >= table.count) {
    hr = E_INVALIDARG;
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", n,
               static_cast<INT32>(n));
  } else {
    SStaffRolePictureSet set;
    set.Fill(table.entries[n - 1], table);
    hr = roll->Init(rollTask, n - 1, set);
    if (FAILED(hr)) LOG_HR(hr);
  }
  if (FAILED(hr)) {
    // The roll task is not linked under this one yet, so it is released explicitly.
    ReleaseTask(rollTask, __FILE__, __LINE__);
    return Fail(hr);
  }
  rollTask->Start();
  LinkTask(task, rollTask, 1);
  // Switching the procedure keeps the next step from creating a second roll.
  SetTaskProcedure(task, &StaffRoleInterWait, nullptr);
  return TaskResult::Continue;
}

TaskResult StaffRoleInterWait(CTaskInfo* task) {
  CTWork_StaffRoleInter* inter = nullptr;
  const HRESULT hr = GetTaskWork(task, &inter);
  if (FAILED(hr)) return Fail(hr);
  if (!IsTaskActive(inter->rollTask)) task->Stop();
  return TaskResult::Continue;
}
