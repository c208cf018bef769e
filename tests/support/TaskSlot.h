// A slot for a task made in a test body whose fixture releases the tasks in
// its tear-down: the slot outlives the body, so the task can clear it when
// it is released after the body has returned.
#pragma once

#include <deque>

class CTaskInfo;

namespace kptest {

inline CTaskInfo*& TaskSlot() {
  static std::deque<CTaskInfo*> slots;  // a deque's elements never move
  slots.push_back(nullptr);
  return slots.back();
}

}  // namespace kptest
