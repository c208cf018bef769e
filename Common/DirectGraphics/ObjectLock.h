// The re-entrant object lock of the device, of every texture and of every
// surface: an automatic-reset event, a nesting count and an owner thread. The
// bookkeeping runs under one process-wide critical section per class (never
// held while waiting). Without an event (object never created, or released)
// acquiring and releasing do nothing.
#pragma once

#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace kp::graphics {

constexpr DWORD kLockOwnerFree = 0xFFFFFFFFu;

// A critical section shared by every instance of one class: created when the
// first instance is counted, deleted when the last one is uncounted.
class CSharedLockSection {
 public:
  CSharedLockSection() = default;
  CSharedLockSection(const CSharedLockSection&) = delete;
  CSharedLockSection& operator=(const CSharedLockSection&) = delete;

  void AddInstance();
  void RemoveInstance();
  void Enter();
  void Leave();
  LONG GetInstanceCount() const { return m_instances; }

 private:
  CRITICAL_SECTION m_section{};
  LONG m_instances = 0;
};

class CObjectLock {
 public:
  explicit CObjectLock(CSharedLockSection* section) : m_section(section) {}
  ~CObjectLock();
  CObjectLock(const CObjectLock&) = delete;
  CObjectLock& operator=(const CObjectLock&) = delete;

  // Creates the event (signalled) and makes the caller the owner with count 1,
  // so that the scoped lock taken before the event existed frees it at its
  // end. A failure gives the last system error as HRESULT (not logged).
  HRESULT CreateEvent();
  // Closes the event: count 0, owner free. Threads still waiting on it wake up
  // and take the lock again in its new state.
  void Close();

  // True when the caller holds the lock now, or the lock is a no-op (no
  // event). False when waiting failed: "WaitForSingleObject:%u" is logged and
  // the caller does not hold the lock.
  bool Acquire(const SourceLocation* location);
  // Drops one nesting level when the caller owns the lock; at 0 the lock is
  // free and one waiting thread may take it.
  void Release();

  bool HasEvent() const;
  DWORD GetCount() const;
  DWORD GetOwner() const;
  // Threads waiting for the lock now.
  DWORD GetWaiterCount() const;

  // Test seam: a lock owned by another thread whose waits fail.
  void SetBrokenForTest(DWORD owner);

 private:
  struct SEvent {
    HANDLE handle = nullptr;
    DWORD waiters = 0;
    bool retired = false;
  };

  CSharedLockSection* m_section;
  SEvent* m_event = nullptr;
  DWORD m_count = 0;
  DWORD m_owner = kLockOwnerFree;
};

// Holds an object lock for a scope.
class CScopedObjectLock {
 public:
  CScopedObjectLock(CObjectLock* lock, const SourceLocation* location)
      : m_lock(lock), m_held(lock->Acquire(location)) {}
  ~CScopedObjectLock() {
    if (m_held) m_lock->Release();
  }
  CScopedObjectLock(const CScopedObjectLock&) = delete;
  CScopedObjectLock& operator=(const CScopedObjectLock&) = delete;

  bool IsHeld() const { return m_held; }

 private:
  CObjectLock* m_lock;
  bool m_held;
};

// The result of an operation whose lock could not be taken.
HRESULT LockFailureResult();

}  // namespace kp::graphics
