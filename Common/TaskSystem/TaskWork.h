// Task works and the allocators with which creators give a task its work.
#pragma once

#include <new>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "win32/Win32Types.h"

// The interface of every task work. A work is destroyed through the virtual
// destructor of its CDebugHierarchy base.
class ITaskWork : public virtual CDebugHierarchy {
 public:
  // The work class's name as a constant text, e.g. "CTWork_Initial".
  virtual const char* GetName() const = 0;
};

// Gives a task its work: makes a new one, or accepts the one the task has.
class ITaskWorkAlloc {
 public:
  virtual ITaskWork* CreateWork() = 0;
  virtual bool CheckWork(ITaskWork* work) = 0;

 protected:
  ~ITaskWorkAlloc() = default;
};

// Logs the refusal of a null work (shared by every CTaskWorkAlloc).
void LogTaskWorkRefused();

// The allocator of work class T. CheckWork accepts any non-null work: the
// work's class is not examined.
template <class T>
class CTaskWorkAlloc : public ITaskWorkAlloc {
 public:
  ITaskWork* CreateWork() override { return new (std::nothrow) T(); }
  bool CheckWork(ITaskWork* work) override {
    if (work != nullptr) return true;
    LogTaskWorkRefused();
    return false;
  }
};
