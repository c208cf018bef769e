#include "win32/Win32Sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <thread>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

using namespace kp::platform;

// --- Critical sections --------------------------------------------------------

namespace {

constexpr int kLockSpins = 1000;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::recursive_mutex* CsMutex(CRITICAL_SECTION* cs) {
  return static_cast<std::recursive_mutex*>(cs->impl);
}
}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex; }

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  delete CsMutex(cs);
  cs->impl = nullptr;
}

// A short spin before blocking: the lock is mostly held for a few
// instructions, and waking a blocked thread costs far more than that.
void EnterCriticalSection(CRITICAL_SECTION* cs) {
  std::recursive_mutex* mutex = CsMutex(cs);
  for (int i = 0; i < kLockSpins; ++i) {
    if (mutex->try_lock()) return;
    CpuPause();
  }
  mutex->lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  return CsMutex(cs)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) { CsMutex(cs)->unlock(); }

// --- Waits ------------------------------------------------------------------------

namespace kp::platform {

// One thread's wait: on one object or several, for any or for all of them.
// It registers a link on each object; a signal claims a wait-for-any for its
// object (so that exactly one object satisfies it, and a consuming object's
// signal is never lost) and wakes the thread through a futex word of its own.
struct Waiter {
  static constexpr uint32_t kUnclaimed = 0xFFFFFFFFu;
  static constexpr uint32_t kGaveUp = 0xFFFFFFFEu;

  explicit Waiter(bool waitAll) : all(waitAll) {}
  bool Claim(uint32_t index) {
    uint32_t expected = kUnclaimed;
    return claimed.compare_exchange_strong(expected, index, std::memory_order_acq_rel);
  }
  // The wake count goes up by 2; bit 0 says that the thread sleeps (or is
  // about to), and only then is the system asked to wake it.
  void Wake() {
    if (wakes.fetch_add(2, std::memory_order_acq_rel) & kSleeping)
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakes), FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0);
  }
  // Waits a little without sleeping for the wake count to move from `seen`:
  // a signal that comes soon then costs no wake-up of a sleeping thread.
  bool SpinFor(uint32_t seen) {
    for (int i = 0; i < kWaitSpins; ++i) {
      if (wakes.load(std::memory_order_acquire) != seen) return true;
      CpuPause();
    }
    return false;
  }
  // Blocks while the wake count is still `seen`; false once the deadline (on
  // the monotonic clock; null: none) has passed.
  bool Sleep(uint32_t seen, const timespec* deadline) {
    uint32_t expected = seen;
    if (!wakes.compare_exchange_strong(expected, seen | kSleeping, std::memory_order_acq_rel))
      return true;  // woken meanwhile
    const long r =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakes), FUTEX_WAIT_BITSET_PRIVATE,
                seen | kSleeping, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    const bool timedOut = r != 0 && errno == ETIMEDOUT;
    wakes.fetch_and(~kSleeping, std::memory_order_acq_rel);
    return !timedOut;
  }

  static constexpr uint32_t kSleeping = 1;
  static constexpr int kWaitSpins = 1000;
  const bool all;
  std::atomic<uint32_t> claimed{kUnclaimed};
  std::atomic<uint32_t> wakes{0};
};

struct WaitLink {
  Waiter* waiter = nullptr;
  uint32_t index = 0;
  WaitLink* previous = nullptr;
  WaitLink* next = nullptr;
};

// Everything that needs the inside of a WaitState.
class WaitOperation {
 public:
  static void Set(WaitState& s) {
    std::lock_guard<std::mutex> lock(s.m_mutex);
    if (s.m_consumes) {
      // Hand the signal to the first thread that waits for any object and
      // is not satisfied yet; the object stays unsignalled.
      for (WaitLink* l = s.m_waiters; l; l = l->next) {
        if (!l->waiter->all && l->waiter->Claim(l->index)) {
          l->waiter->Wake();
          return;
        }
      }
    }
    s.m_signalled.store(true, std::memory_order_release);
    for (WaitLink* l = s.m_waiters; l; l = l->next) {
      if (!l->waiter->all) l->waiter->Claim(l->index);
      l->waiter->Wake();  // waits for all look again
    }
  }

  static void Reset(WaitState& s) {
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_signalled.store(false, std::memory_order_release);
  }

  // Registers the link; for a wait-for-any, claims the waiter at once when the
  // object is signalled already. False when the waiter is satisfied.
  static bool Register(WaitState& s, WaitLink& link) {
    std::lock_guard<std::mutex> lock(s.m_mutex);
    link.previous = nullptr;
    link.next = s.m_waiters;
    if (s.m_waiters) s.m_waiters->previous = &link;
    s.m_waiters = &link;
    if (link.waiter->all) return true;
    // Satisfied already by an object registered before: this one's signal
    // stays where it is.
    if (link.waiter->claimed.load(std::memory_order_acquire) != Waiter::kUnclaimed) return false;
    // The lock does not keep out a wait that takes the signal without it, so
    // a consuming object's signal is taken in one step before it is used.
    if (!s.TryTake()) return true;
    if (link.waiter->Claim(link.index)) return false;
    // Satisfied by another object meanwhile: the signal goes back.
    if (s.m_consumes) s.m_signalled.store(true, std::memory_order_release);
    return false;
  }

  static void Unregister(WaitState& s, WaitLink& link) {
    std::lock_guard<std::mutex> lock(s.m_mutex);
    if (link.previous)
      link.previous->next = link.next;
    else
      s.m_waiters = link.next;
    if (link.next) link.next->previous = link.previous;
  }

  // All objects at once: with every lock held (in address order), each must
  // be signalled; then the consuming ones are taken.
  static bool TryTakeAll(WaitState* const* sorted, DWORD count) {
    for (DWORD i = 0; i < count; ++i) sorted[i]->m_mutex.lock();
    bool all = true;
    for (DWORD i = 0; i < count && all; ++i) all = sorted[i]->signalled();
    if (all) {
      for (DWORD i = 0; i < count; ++i) {
        if (sorted[i]->m_consumes && !sorted[i]->TryTake()) {
          // Taken meanwhile by a wait that needs no lock: give back what was taken.
          for (DWORD j = 0; j < i; ++j)
            if (sorted[j]->m_consumes)
              sorted[j]->m_signalled.store(true, std::memory_order_release);
          all = false;
          break;
        }
      }
    }
    for (DWORD i = count; i > 0; --i) sorted[i - 1]->m_mutex.unlock();
    return all;
  }
};

void WaitState::Set() { WaitOperation::Set(*this); }
void WaitState::Reset() { WaitOperation::Reset(*this); }

}  // namespace kp::platform

namespace {

constexpr DWORD kMaxWaitObjects = 64;

timespec DeadlineAfter(DWORD milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ns =
      static_cast<int64_t>(now.tv_nsec) + static_cast<int64_t>(milliseconds % 1000) * 1000000;
  timespec deadline{
      now.tv_sec + static_cast<time_t>(milliseconds / 1000) + static_cast<time_t>(ns / 1000000000),
      static_cast<long>(ns % 1000000000)};
  return deadline;
}

// Blocks on the objects until the wait is satisfied or the deadline passes.
// The objects are kept alive by their shared states for the whole wait, so
// closing a handle under it does not end it.
DWORD BlockingWait(std::shared_ptr<WaitState>* states, DWORD count, bool waitAll,
                   DWORD milliseconds) {
  timespec deadline{};
  const timespec* until = nullptr;
  if (milliseconds != INFINITE) {
    deadline = DeadlineAfter(milliseconds);
    until = &deadline;
  }
  Waiter waiter(waitAll);
  WaitLink links[kMaxWaitObjects];
  WaitState* sorted[kMaxWaitObjects];
  uint32_t seen = waiter.wakes.load(std::memory_order_acquire);
  bool satisfied = false;
  DWORD registered = 0;
  for (; registered < count; ++registered) {
    links[registered].waiter = &waiter;
    links[registered].index = registered;
    sorted[registered] = states[registered].get();
    if (!WaitOperation::Register(*states[registered], links[registered])) {
      ++registered;
      satisfied = true;
      break;
    }
  }
  if (waitAll) std::sort(sorted, sorted + count);

  DWORD result = WAIT_TIMEOUT;
  bool spun = false;
  for (;;) {
    if (!waitAll) {
      const uint32_t index = waiter.claimed.load(std::memory_order_acquire);
      if (index != Waiter::kUnclaimed) {
        result = WAIT_OBJECT_0 + index;
        break;
      }
    } else if (WaitOperation::TryTakeAll(sorted, count)) {
      result = WAIT_OBJECT_0;
      break;
    }
    if (satisfied) continue;
    if (!spun) {
      spun = true;
      if (waiter.SpinFor(seen)) {
        seen = waiter.wakes.load(std::memory_order_acquire);
        continue;
      }
    }
    if (!waiter.Sleep(seen, until)) {
      // The time is up; a signal that claimed this wait in the meantime still counts.
      if (!waitAll) {
        if (!waiter.Claim(Waiter::kGaveUp))
          result = WAIT_OBJECT_0 + waiter.claimed.load(std::memory_order_acquire);
      } else if (WaitOperation::TryTakeAll(sorted, count)) {
        result = WAIT_OBJECT_0;
      }
      break;
    }
    seen = waiter.wakes.load(std::memory_order_acquire) & ~Waiter::kSleeping;
  }
  for (DWORD i = 0; i < registered; ++i) WaitOperation::Unregister(*states[i], links[i]);
  return result;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > kMaxWaitObjects || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  WaitState* states[kMaxWaitObjects];
  for (DWORD i = 0; i < count; ++i) {
    KernelObject* object = ObjectFromHandle(handles[i]);
    states[i] = object ? object->waitState() : nullptr;
    if (!states[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  if (waitAll) {
    // One object twice cannot be taken twice at once.
    for (DWORD i = 1; i < count; ++i) {
      for (DWORD j = 0; j < i; ++j) {
        if (states[i] == states[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    WaitState* sorted[kMaxWaitObjects];
    std::copy(states, states + count, sorted);
    std::sort(sorted, sorted + count);
    if (WaitOperation::TryTakeAll(sorted, count)) return WAIT_OBJECT_0;
  } else {
    for (DWORD i = 0; i < count; ++i)
      if (states[i]->TryTake()) return WAIT_OBJECT_0 + i;
  }
  if (milliseconds == 0) return WAIT_TIMEOUT;

  std::shared_ptr<WaitState> held[kMaxWaitObjects];
  for (DWORD i = 0; i < count; ++i) {
    KernelObject* object = ObjectFromHandle(handles[i]);
    if (!object || object->waitState() != states[i]) {  // closed on another thread meanwhile
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    held[i] = object->sharedWaitState();
  }
  return BlockingWait(held, count, waitAll != FALSE, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  KernelObject* object = ObjectFromHandle(handle);
  WaitState* state = object ? object->waitState() : nullptr;
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (state->TryTake()) return WAIT_OBJECT_0;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  std::shared_ptr<WaitState> held = object->sharedWaitState();
  return BlockingWait(&held, 1, false, milliseconds);
}

// --- Events ---------------------------------------------------------------------

namespace {

class EventObject : public KernelObject {
 public:
  explicit EventObject(std::shared_ptr<WaitState> state)
      : KernelObject(HandleKind::Event, std::move(state)) {}
  KernelObject* duplicate() override { return new EventObject(sharedWaitState()); }
};

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
  auto state = std::make_shared<WaitState>(manualReset == FALSE, initialState != FALSE);
  return RegisterHandle(new EventObject(std::move(state)));
}

BOOL SetEvent(HANDLE event) {
  auto* object = HandleAs<EventObject>(event, HandleKind::Event);
  if (!object) return FALSE;
  object->waitState()->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* object = HandleAs<EventObject>(event, HandleKind::Event);
  if (!object) return FALSE;
  object->waitState()->Reset();
  return TRUE;
}

// --- Threads --------------------------------------------------------------------

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

std::atomic<DWORD> g_nextThreadId{1};

DWORD NewThreadId() {
  DWORD id = g_nextThreadId.fetch_add(1);
  if (id == 0) id = g_nextThreadId.fetch_add(1);  // after wrapping, 0 stays unused
  return id;
}

// Shared by the running thread and every handle to it; signalled once the
// thread has ended. The exit code and the suspend count are guarded by the
// state's lock.
class ThreadState : public WaitState {
 public:
  ThreadState() : WaitState(false, false) {}

  void WaitWhileSuspended() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_resumed.wait(lock, [&] { return suspendCount == 0; });
  }
  DWORD Resume() {
    DWORD previous;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      previous = suspendCount;
      if (suspendCount > 0) --suspendCount;
    }
    if (previous == 1) m_resumed.notify_all();
    return previous;
  }
  void SetExitCode(DWORD code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    exitCode = code;
  }
  // Marks the thread as ended (keeping an exit code already set).
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (exitCode == STILL_ACTIVE) exitCode = 0;
    }
    Set();
  }
  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return signalled() ? exitCode : STILL_ACTIVE;
  }

  DWORD id = 0;
  DWORD suspendCount = 0;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

 private:
  DWORD exitCode = STILL_ACTIVE;
  std::condition_variable m_resumed;
};

// Marks a thread as ended when it exits; threads not started by CreateThread
// (the main thread, library threads) get their state on first use.
struct ThreadSelf {
  std::shared_ptr<ThreadState> state;
  ~ThreadSelf() {
    if (state) state->Finish();
  }
};

thread_local ThreadSelf t_self;

const std::shared_ptr<ThreadState>& SelfState() {
  if (!t_self.state) {
    t_self.state = std::make_shared<ThreadState>();
    t_self.state->id = NewThreadId();
  }
  return t_self.state;
}

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> state)
      : KernelObject(HandleKind::Thread, state), m_state(std::move(state)) {}
  KernelObject* duplicate() override { return new ThreadObject(m_state); }
  ThreadState& state() { return *m_state; }

 private:
  std::shared_ptr<ThreadState> m_state;
};

ThreadState* ThreadStateOf(HANDLE thread) {
  if (thread == kCurrentThread) return SelfState().get();
  auto* object = HandleAs<ThreadObject>(thread, HandleKind::Thread);
  return object ? &object->state() : nullptr;
}

void RunThread(std::shared_ptr<ThreadState> state, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
  state->WaitWhileSuspended();
  t_self.state = state;
  state->SetExitCode(start(parameter));  // ThreadSelf marks the thread finished as it exits
}

}  // namespace

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  state->id = NewThreadId();
  state->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  try {
    std::thread(RunThread, state, start, parameter).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = state->id;
  return RegisterHandle(new ThreadObject(std::move(state)));
}

DWORD ResumeThread(HANDLE thread) {
  ThreadState* state = ThreadStateOf(thread);
  if (!state) return static_cast<DWORD>(-1);
  return state->Resume();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  ThreadState* state = ThreadStateOf(thread);
  if (!state) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = state->ExitCode();
  return TRUE;
}

// The value is kept and reported back; the scheduler is left alone, since
// raising a priority needs privileges and lowering one cannot be undone.
BOOL SetThreadPriority(HANDLE thread, int priority) {
  bool known = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
               priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
  ThreadState* state = ThreadStateOf(thread);
  if (!state) return FALSE;
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  ThreadState* state = ThreadStateOf(thread);
  return state ? state->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

// The id is also kept in a plain thread-local word, which outlives the
// thread's state object: static destructors that run after the main thread's
// thread-locals are gone (a global device releasing itself at exit) still get
// the right id.
DWORD GetCurrentThreadId() {
  thread_local DWORD t_id = 0;
  if (t_id == 0) t_id = SelfState()->id;
  return t_id;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD, BOOL, DWORD options) {
  if (sourceProcess != kCurrentProcess || targetProcess != kCurrentProcess || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  KernelObject* copy = nullptr;
  if (source == kCurrentThread) {
    copy = new ThreadObject(SelfState());
  } else {
    KernelObject* object = ObjectFromHandle(source);
    if (!object) return FALSE;
    copy = object->duplicate();
    if (!copy) return FALSE;
  }
  HANDLE handle = RegisterHandle(copy);
  if (!handle) return FALSE;
  *target = handle;
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}

// --- Interlocked ----------------------------------------------------------------

namespace {
std::atomic_ref<LONG> Atomic(volatile LONG* value) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(value));
}
}  // namespace

LONG InterlockedIncrement(volatile LONG* value) { return Atomic(value).fetch_add(1) + 1; }

LONG InterlockedDecrement(volatile LONG* value) { return Atomic(value).fetch_sub(1) - 1; }

LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return Atomic(target).exchange(value);
}

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  Atomic(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
