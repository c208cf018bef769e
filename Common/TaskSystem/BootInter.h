// Booting a sub-part (the quiz, the place selection): a booter creates the
// sub-part's task and hands it to the task controller as the pending root, so
// that it runs alone from the end of the frame until it stops.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

class IBootInter {
 public:
  // Creates the sub-part's task (its work and parameters are the booter's).
  virtual HRESULT CreateTask(CTaskInfo** out) = 0;
  virtual ~IBootInter() {}
  // Creates the task and makes it the pending root. Refused as busy
  // (0x80040200) while another root change is pending; 0x80040201 when
  // CreateTask succeeds without a task.
  virtual HRESULT Boot();
};
