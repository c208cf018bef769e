// The start of the staff roll: an interrupting root task that, once it runs
// alone, creates the roll task under itself and waits for it to end; while it
// exists the frame time is held at 16 ms.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTWork_StaffRoleInter : public ITaskWork {
 public:
  static constexpr DWORD kFrameTime = 16;
  CTWork_StaffRoleInter();
  // Ends the roll task and lifts the frame-time override.
  ~CTWork_StaffRoleInter() override;
  const char* GetName() const override { return "CTWork_StaffRoleInter"; }

  CTaskInfo* rollTask = nullptr;
  DWORD roll = 0;  // 1-based
};

// Starts roll n (1-based) as the pending root task: 0x80040200 while a root
// change is pending, E_FAIL when the task cannot be made.
HRESULT StartStaffRoll(DWORD n);

// The interrupt task's procedures: the first tick creates the roll (a roll
// that cannot be made ends the application through the exit error), then
// the task waits until the roll is no longer active and stops.
TaskResult StaffRoleInterCreate(CTaskInfo* task);
TaskResult StaffRoleInterWait(CTaskInfo* task);
