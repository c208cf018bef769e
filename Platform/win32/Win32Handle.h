// Kernel objects behind HANDLE values. A HANDLE names a slot of the handle
// table (index and generation); a stale or foreign value is refused with
// ERROR_INVALID_HANDLE instead of being used. Looking a handle up takes no
// lock. Platform families with waitable objects of their own derive from
// KernelObject too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "win32/Win32Types.h"

namespace kp::platform {

enum class HandleKind : uint32_t { File, Event, Thread, Find, Mutex, Mapping, Other };

struct WaitLink;

// The signal of a waitable object, shared by every handle to it. Each has its
// own lock and its own list of waiting threads: a signal wakes only the
// threads waiting on this object. A consuming object (an auto-reset event)
// hands its signal to one waiting thread, or keeps it for the next wait; a
// non-consuming one (a manual-reset event, a thread) releases every waiter and
// stays signalled.
class WaitState {
 public:
  WaitState(bool consumes, bool signalled) : m_consumes(consumes), m_signalled(signalled) {}
  virtual ~WaitState() = default;
  WaitState(const WaitState&) = delete;
  WaitState& operator=(const WaitState&) = delete;

  bool consumes() const { return m_consumes; }
  bool signalled() const { return m_signalled.load(std::memory_order_acquire); }
  // Takes the signal without blocking: true when a wait on this object is
  // satisfied now (the signal of a consuming object is then taken).
  bool TryTake() {
    if (!m_consumes) return m_signalled.load(std::memory_order_acquire);
    bool expected = true;
    return m_signalled.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
  }
  // Signals the object; wakes the threads waiting on it.
  void Set();
  void Reset();

 private:
  friend class WaitOperation;

  const bool m_consumes;
  std::atomic<bool> m_signalled;

 protected:
  std::mutex m_mutex;  // the signal's changes and the list of waiters

 private:
  WaitLink* m_waiters = nullptr;
};

class KernelObject {
 public:
  explicit KernelObject(HandleKind kind, std::shared_ptr<WaitState> wait = nullptr)
      : m_kind(kind), m_wait(std::move(wait)) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  HandleKind kind() const { return m_kind; }

  // A second handle to the same object (DuplicateHandle); null with the last
  // error set when this kind cannot be duplicated.
  virtual KernelObject* duplicate();

  // The object's signal when it can be waited on, else null.
  WaitState* waitState() const { return m_wait.get(); }
  const std::shared_ptr<WaitState>& sharedWaitState() const { return m_wait; }

 private:
  HandleKind m_kind;
  std::shared_ptr<WaitState> m_wait;
};

// Registers a new object and returns its handle (takes ownership).
HANDLE RegisterHandle(KernelObject* object);
// The object of a live handle, or null (pseudo handles and INVALID_HANDLE_VALUE
// are not objects). Sets ERROR_INVALID_HANDLE when null. Takes no lock; the
// caller must not close the handle on another thread while it uses the object.
KernelObject* ObjectFromHandle(HANDLE handle);
// The object when it is of the given kind; else null with ERROR_INVALID_HANDLE.
KernelObject* ObjectFromHandle(HANDLE handle, HandleKind kind);
template <class T>
T* HandleAs(HANDLE handle, HandleKind kind) {
  return static_cast<T*>(ObjectFromHandle(handle, kind));
}

}  // namespace kp::platform
