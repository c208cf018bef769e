/*
 * Hands an object to one thread at a time while letting that thread take it again. Acquire decides
 * from the owner and count under the shared section; a thread that finds another owner registers
 * as a waiter, sleeps on the event outside the section, and then decides afresh. Release frees the
 * owner and signals the event, while Close and CreateEvent detach an event that threads may still
 * be sleeping on. AddInstance must have run before the first Enter, because it initializes the
 * critical section.
 */
#include "Common/DirectGraphics/ObjectLock.h"

#include <mutex>

#include "Common/ErrorReport/ErrorHelpers.h"

namespace kp::graphics {

namespace {
// Guards the creation and deletion of the shared sections.
std::mutex& SectionMutex() {
  // Allocated once and not deleted, so it still works for objects destroyed during process exit.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
}  // namespace

void CSharedLockSection::AddInstance() {
  std::lock_guard<std::mutex> guard(SectionMutex());
  if (m_instances++ == 0) InitializeCriticalSection(&m_section);
}

void CSharedLockSection::RemoveInstance() {
  std::lock_guard<std::mutex> guard(SectionMutex());
  if (m_instances > 0 && --m_instances == 0) DeleteCriticalSection(&m_section);
}

void CSharedLockSection::Enter() { EnterCriticalSection(&m_section); }
void CSharedLockSection::Leave() { LeaveCriticalSection(&m_section); }

CObjectLock::~CObjectLock() {
  // Owners close the lock before their shared section may go away.
  if (m_event) Close();
}

HRESULT CObjectLock::CreateEvent() {
  HANDLE handle = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  if (!handle) {
    // The fallback keeps the result a failure even when the last error converts to a success code.
    HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
  }
  SEvent* event = new SEvent;
  event->handle = handle;
  m_section->Enter();
  SEvent* old = m_event;
  m_event = event;
  m_count = 1;
  m_owner = GetCurrentThreadId();
  m_section->Leave();
  if (old) {
    // Only reached when the caller created twice without closing.
    m_section->Enter();
    // Sleeping threads still use the old handle, so ownership of the event passes to them: retired
    // tells the last one to close and delete it.
    if (old->waiters > 0) {
      old->retired = true;
      SetEvent(old->handle);
      old = nullptr;
    }
    m_section->Leave();
    if (old) {
      CloseHandle(old->handle);
      delete old;
    }
  }
  return S_OK;
}

void CObjectLock::Close() {
  SEvent* closed = nullptr;
  m_section->Enter();
  if (m_event) {
    if (m_event->waiters > 0) {
      // The waiters hold on to the event; the last one to wake closes it.
      m_event->retired = true;
      SetEvent(m_event->handle);
    } else {
      closed = m_event;
    }
    // Woken waiters loop in Acquire, find no event and return true without owning anything.
    m_event = nullptr;
  }
  m_count = 0;
  m_owner = kLockOwnerFree;
  m_section->Leave();
  if (closed) {
    CloseHandle(closed->handle);
    delete closed;
  }
}

bool CObjectLock::Acquire(const SourceLocation* location) {
  const DWORD self = GetCurrentThreadId();
  for (;;) {
    m_section->Enter();
    if (!m_event) {
      m_section->Leave();
      return true;
    }
    if (m_owner == self) {
      ++m_count;
      m_section->Leave();
      return true;
    }
    if (m_owner == kLockOwnerFree) {
      m_owner = self;
      m_count = 1;
      m_section->Leave();
      return true;
    }
    SEvent* event = m_event;
    // Counted before the section is left, so a Close that runs before the wait begins sees this
    // waiter and leaves the event alive.
    ++event->waiters;
    m_section->Leave();

    DWORD result = WaitForSingleObject(event->handle, INFINITE);

    m_section->Enter();
    --event->waiters;
    bool closeIt = false;
    // The event is automatic-reset, so one signal wakes one thread. With three waiters on a
    // retired event, the first two each signal again and the third closes it.
    if (event->retired) {
      if (event->waiters > 0)
        SetEvent(event->handle);  // wake the next one that waits on it
      else
        closeIt = true;
    }
    m_section->Leave();
    if (closeIt) {
      CloseHandle(event->handle);
      delete event;
    }
    // The waiter count is already lowered here, so a failed wait leaves no stale waiter behind.
    if (result != WAIT_OBJECT_0) {
      LogPrintf(location, LOG_LEVEL_ERROR, "WaitForSingleObject:%u", result);
      return false;
    }
    // Woken: take the lock when it is free now, else wait again.
  }
}

void CObjectLock::Release() {
  const DWORD self = GetCurrentThreadId();
  m_section->Enter();
  // A caller that isn't the owner changes nothing. After two Acquires the first Release only
  // lowers the count to 1; the second frees the lock and signals.
  if (m_event && m_owner == self && m_count > 0) {
    if (--m_count == 0) {
      m_owner = kLockOwnerFree;
      SetEvent(m_event->handle);
    }
  }
  m_section->Leave();
}

bool CObjectLock::HasEvent() const { return m_event != nullptr; }
DWORD CObjectLock::GetCount() const { return m_count; }
DWORD CObjectLock::GetOwner() const { return m_owner; }

DWORD CObjectLock::GetWaiterCount() const {
  m_section->Enter();
  const DWORD waiters = m_event ? m_event->waiters : 0;
  m_section->Leave();
  return waiters;
}

// The owner must be neither the calling thread nor kLockOwnerFree, since Acquire would then
// succeed without reaching the wait.
void CObjectLock::SetBrokenForTest(DWORD owner) {
  Close();
  SEvent* event = new SEvent;
  event->handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7FFFFFF0));
  m_section->Enter();
  m_event = event;
  m_owner = owner;
  m_count = 1;
  m_section->Leave();
}

HRESULT LockFailureResult() {
  HRESULT hr = HResultFromLastError();
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace kp::graphics
