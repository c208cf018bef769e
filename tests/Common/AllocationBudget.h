// One allocation on the calling thread can be made to fail: with a budget of
// n, the next n allocations succeed and the one after throws std::bad_alloc;
// later ones succeed again (so that the failure can be logged). This test
// program's operator new and delete (AllocationBudget.cpp) allocate with
// malloc and free with free, so every allocation pairs with its release.
#pragma once

namespace kptest {

class AllocationBudget {
 public:
  explicit AllocationBudget(int n);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;
  // Whether the failing allocation has been made.
  static bool Spent();
};

}  // namespace kptest
