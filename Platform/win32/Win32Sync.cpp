#include "win32/Win32Sync.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

using namespace kp::platform;

// --- Critical sections --------------------------------------------------------

namespace {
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

void EnterCriticalSection(CRITICAL_SECTION* cs) { CsMutex(cs)->lock(); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return CsMutex(cs)->try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { CsMutex(cs)->unlock(); }

// --- Events ---------------------------------------------------------------------

namespace {

struct EventState {
  bool manualReset = false;
  bool signalled = false;
};

class EventObject : public KernelObject {
 public:
  explicit EventObject(std::shared_ptr<EventState> state)
      : KernelObject(HandleKind::Event), m_state(std::move(state)) {}
  KernelObject* duplicate() override { return new EventObject(m_state); }
  bool waitable() const override { return true; }
  bool signalled() const override { return m_state->signalled; }
  void acquire() override {
    if (!m_state->manualReset) m_state->signalled = false;
  }
  void set(bool on) {
    {
      std::lock_guard<std::mutex> lock(WaitMutex());
      m_state->signalled = on;
    }
    if (on) NotifyWaiters();
  }

 private:
  std::shared_ptr<EventState> m_state;
};

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR) {
  auto state = std::make_shared<EventState>();
  state->manualReset = manualReset != FALSE;
  state->signalled = initialState != FALSE;
  return RegisterHandle(new EventObject(std::move(state)));
}

BOOL SetEvent(HANDLE event) {
  auto* object = HandleAs<EventObject>(event, HandleKind::Event);
  if (!object) return FALSE;
  object->set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto* object = HandleAs<EventObject>(event, HandleKind::Event);
  if (!object) return FALSE;
  object->set(false);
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

// Shared by the running thread and every handle to it; fields are guarded by WaitMutex().
struct ThreadState {
  DWORD id = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

// Marks a thread as ended when it exits; threads not started by CreateThread
// (the main thread, library threads) get their state on first use.
struct ThreadSelf {
  std::shared_ptr<ThreadState> state;
  ~ThreadSelf() {
    if (!state) return;
    {
      std::lock_guard<std::mutex> lock(WaitMutex());
      state->finished = true;
      if (state->exitCode == STILL_ACTIVE) state->exitCode = 0;
    }
    NotifyWaiters();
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
      : KernelObject(HandleKind::Thread), m_state(std::move(state)) {}
  KernelObject* duplicate() override { return new ThreadObject(m_state); }
  bool waitable() const override { return true; }
  bool signalled() const override { return m_state->finished; }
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
  {
    std::unique_lock<std::mutex> lock(WaitMutex());
    WaitCondition().wait(lock, [&] { return state->suspendCount == 0; });
  }
  t_self.state = state;
  DWORD code = start(parameter);
  std::lock_guard<std::mutex> lock(WaitMutex());
  state->exitCode = code;  // ThreadSelf marks the thread finished as it exits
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
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(WaitMutex());
    previous = state->suspendCount;
    if (state->suspendCount > 0) --state->suspendCount;
  }
  if (previous == 1) NotifyWaiters();
  return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  ThreadState* state = ThreadStateOf(thread);
  if (!state) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(WaitMutex());
  *exitCode = state->finished ? state->exitCode : STILL_ACTIVE;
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
  *target = RegisterHandle(copy);
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}

// --- Waits ----------------------------------------------------------------------

namespace {

// Objects of the handles, or an empty list with the last error set.
std::vector<KernelObject*> WaitableObjects(DWORD count, const HANDLE* handles) {
  std::vector<KernelObject*> objects;
  if (count == 0 || count > 64 || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return objects;
  }
  for (DWORD i = 0; i < count; ++i) {
    KernelObject* object = ObjectFromHandle(handles[i]);
    if (!object || !object->waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return {};
    }
    objects.push_back(object);
  }
  return objects;
}

// Index of the satisfied object (all acquired when waitAll), or -1.
int TryAcquire(const std::vector<KernelObject*>& objects, bool waitAll) {
  if (!waitAll) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->signalled()) {
        objects[i]->acquire();
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  for (KernelObject* object : objects)
    if (!object->signalled()) return -1;
  for (KernelObject* object : objects) object->acquire();
  return 0;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  std::vector<KernelObject*> objects = WaitableObjects(count, handles);
  if (objects.empty()) return WAIT_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> lock(WaitMutex());
  for (;;) {
    int index = TryAcquire(objects, waitAll != FALSE);
    if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    if (milliseconds == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      index = TryAcquire(objects, waitAll != FALSE);
      return index >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(index) : WAIT_TIMEOUT;
    }
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// --- Interlocked ----------------------------------------------------------------

namespace {
std::atomic_ref<LONG> Atomic(volatile LONG* value) { return std::atomic_ref<LONG>(*const_cast<LONG*>(value)); }
}  // namespace

LONG InterlockedIncrement(volatile LONG* value) { return Atomic(value).fetch_add(1) + 1; }

LONG InterlockedDecrement(volatile LONG* value) { return Atomic(value).fetch_sub(1) - 1; }

LONG InterlockedExchange(volatile LONG* target, LONG value) { return Atomic(target).exchange(value); }

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  Atomic(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
