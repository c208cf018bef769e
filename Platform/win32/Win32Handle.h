// Kernel objects behind HANDLE values. A HANDLE is a pointer to a heap object
// derived from KernelObject; every live handle is registered so that a stale
// or foreign value is refused with ERROR_INVALID_HANDLE instead of being used.
// Platform families with waitable objects of their own derive from it too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "win32/Win32Types.h"

namespace kp::platform {

enum class HandleKind : uint32_t { File, Event, Thread, Find, Mutex, Other };

class KernelObject {
 public:
  explicit KernelObject(HandleKind kind) : m_kind(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  HandleKind kind() const { return m_kind; }

  // A second handle to the same object (DuplicateHandle); null with the last
  // error set when this kind cannot be duplicated.
  virtual KernelObject* duplicate();

  // Waitable objects. Both are called with WaitMutex() held.
  virtual bool waitable() const { return false; }
  virtual bool signalled() const { return false; }
  // Called once a wait has been satisfied by this object (auto-reset events).
  virtual void acquire() {}

 private:
  HandleKind m_kind;
};

// Registers a new object and returns its handle (takes ownership).
HANDLE RegisterHandle(KernelObject* object);
// The object of a live handle, or null (pseudo handles and INVALID_HANDLE_VALUE
// are not objects). Sets ERROR_INVALID_HANDLE when null.
KernelObject* ObjectFromHandle(HANDLE handle);
// The object when it is of the given kind; else null with ERROR_INVALID_HANDLE.
KernelObject* ObjectFromHandle(HANDLE handle, HandleKind kind);
template <class T>
T* HandleAs(HANDLE handle, HandleKind kind) {
  return static_cast<T*>(ObjectFromHandle(handle, kind));
}

// One lock and condition for every waitable state change: signal under the
// lock, then call NotifyWaiters().
std::mutex& WaitMutex();
void NotifyWaiters();
std::condition_variable& WaitCondition();

}  // namespace kp::platform
