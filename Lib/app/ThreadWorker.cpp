/*
 * Runs queued jobs one at a time on a background thread and hands their results back to the
 * callers. AddJob wraps a job in a handler and queues it; ThreadMain takes the first unfinished
 * handler and RunJob executes it. A finished handler stays queued until GetJobResult, RemoveJob or
 * a clear deletes it. m_lock guards the queue, the running handler and the job states, while the
 * flags and pending marks are atomics readable without it. StartWorkerThread must succeed before
 * jobs are added, and Stop ends the thread and frees what is left.
 */
#include "Lib/app/ThreadWorker.h"

#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CThreadWorker g_ThreadWorker;

namespace {

// An entry's generation word has this mark in its top bit and a 20-bit generation at the bottom. A
// handle carries the generation above a 12-bit index, so 0x5003 names entry 3 in generation 5.
constexpr DWORD kInUse = 0x80000000u;
constexpr DWORD kGenerationMask = 0x000FFFFFu;
constexpr DWORD kIndexBits = 12;
constexpr DWORD kIndexMask = (1u << kIndexBits) - 1;

// Length of one slice of a blocking wait; the wait pump runs between slices.
constexpr DWORD kWaitSliceMs = 10;
constexpr size_t kJobTextSize = 512;
// Completion events kept for the next jobs.
constexpr size_t kSpareEvents = 8;

// Atomic because the hooks are set by one thread and may be read by another; the poster is called
// on the worker thread.
std::atomic<ThreadWorkerWaitPump> g_waitPump{nullptr};
std::atomic<ThreadWorkerNotifyPoster> g_notifyPoster{nullptr};

void RunWaitPump() {
  if (ThreadWorkerWaitPump pump = g_waitPump.load()) pump();
}

// A null text gives an empty string, and a long one is cut to leave room for the terminator: with
// size 4, "abcde" becomes "abc".
void CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = text ? strlen(text) : 0;
  if (n >= size) n = size - 1;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

void SetThreadWorkerWaitPump(ThreadWorkerWaitPump pump) { g_waitPump.store(pump); }

void SetThreadWorkerNotifyPoster(ThreadWorkerNotifyPoster poster) { g_notifyPoster.store(poster); }

// --- The worker's lock ------------------------------------------------------------

// Holds the worker's lock from construction to the end of the scope. Callers'
// threads take it as EnterLock does (serving the wait pump while a job holds
// it); the worker thread and the job's handler take the section directly.
// Unlock leaves early, Lock takes it again.
class CThreadWorker::CLockScope {
 public:
  enum Mode { kServing, kPlain };
  explicit CLockScope(CThreadWorker& worker, Mode mode = kServing)
      : m_worker(worker), m_mode(mode) {
    Lock();
  }
  ~CLockScope() {
    // Unlock may already have left the section; leaving it a second time would unbalance the
    // critical section.
    if (m_held) Unlock();
  }
  CLockScope(const CLockScope&) = delete;
  CLockScope& operator=(const CLockScope&) = delete;

  void Lock() {
    if (m_mode == kServing)
      m_worker.EnterLock();
    else
      EnterCriticalSection(&m_worker.m_lock);
    m_held = true;
  }
  void Unlock() {
    m_held = false;
    m_worker.LeaveLock();
  }

 private:
  CThreadWorker& m_worker;
  const Mode m_mode;
  bool m_held = false;
};

// --- IThreadJob -------------------------------------------------------------------

HRESULT IThreadJob::Describe(char* buffer, size_t size) {
  KP_FAIL_IF(buffer == nullptr || size == 0, E_INVALIDARG);
  const HRESULT hr = StringCchPrintfA(buffer, size, "%s", "no data");
  KP_FAIL_IF_MSG(FAILED(hr), hr, "error : hr=0x%08x", static_cast<unsigned>(hr));
  return S_OK;
}

// --- CThreadJobHandlerInterface ------------------------------------------------------

CThreadJobHandlerInterface::CThreadJobHandlerInterface() {}

// A handler deleted before its job ran still owns the job, so the job goes with it. AddJob
// therefore detaches the job first when it has to hand it back to the caller.
CThreadJobHandlerInterface::~CThreadJobHandlerInterface() {
  delete m_job;
  m_job = nullptr;
  if (m_completionEvent) CloseHandle(m_completionEvent);
  m_completionEvent = nullptr;
}

// Cancelling is cooperative: CancelAndWait sets the flag, and a running job has to ask for it
// here. The flag is atomic, so polling it does not need the worker's lock.
bool CThreadJobHandlerInterface::IsCancelled() {
  return (m_requestFlags.load() & REQUEST_CANCEL) != 0;
}

DWORD CThreadJobHandlerInterface::Lock() {
  KP_FAIL_IF(m_worker == nullptr, m_lockCount);
  // Only the first level enters the section; nested calls just count. The count changes outside
  // the section, so Lock and Unlock belong to the job's own thread alone.
  if (++m_lockCount == 1) EnterCriticalSection(&m_worker->m_lock);
  return m_lockCount;
}

void CThreadJobHandlerInterface::Unlock() {
  if (m_lockCount == 0 || m_worker == nullptr) return;
  if (--m_lockCount == 0) LeaveCriticalSection(&m_worker->m_lock);
}

void CThreadJobHandlerInterface::SetResult(HRESULT value) {
  KP_FAIL_IF(m_worker == nullptr);
  // GetJobResult reads the result on a caller's thread, hence the lock. Critical sections are
  // recursive, so a job may call this between its own Lock and Unlock.
  CThreadWorker::CLockScope lock(*m_worker, CThreadWorker::CLockScope::kPlain);
  m_result = value;
}

DWORD CThreadJobHandlerInterface::AttachJob(IThreadJob* job) {
  KP_FAIL_IF(job == nullptr, TWR_NO_ARGUMENT);
  m_job = job;
  // GetName is the job's code and may throw. An exception leaving here would skip AddJob's
  // clean-up of the handler and its handle, so the job is accepted under a placeholder name
  // instead.
  try {
    CopyText(m_jobName, sizeof m_jobName, job->GetName());
  } catch (const std::exception& e) {
    LOG_ERROR("%s", e.what());
    CopyText(m_jobName, sizeof m_jobName, "<unknown>");
  } catch (...) {
    LOG_ERROR("%s", "unknown exception");
    CopyText(m_jobName, sizeof m_jobName, "<unknown>");
  }
  if (m_completionEvent) {
    // A spare event still carries the signal of the job it served before.
    ResetEvent(m_completionEvent);
  } else {
    // Manual reset, so the event stays signalled once the job is done: a wait that begins later
    // returns at once, and several waiters are all let through.
    m_completionEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_completionEvent == nullptr) {
      LOG_ERROR_HERE();
      // On failure the job stays the caller's; left here, it would be deleted by the destructor.
      m_job = nullptr;
      return TWR_SYSTEM_ERROR;
    }
  }
  return TWR_OK;
}

IThreadJob* CThreadJobHandlerInterface::DetachJob() {
  IThreadJob* job = m_job;
  m_job = nullptr;
  return job;
}

void CThreadJobHandlerInterface::ReleaseJob() {
  // The job is destroyed before the event is set, so a woken waiter never finds it half alive.
  // RunJob calls this with the worker's lock held, which means the job's destructor runs under
  // that lock.
  delete m_job;
  m_job = nullptr;
  if (m_completionEvent) SetEvent(m_completionEvent);
}

DWORD CThreadJobHandlerInterface::Execute() {
  m_lockCount = 0;
  if (m_worker == nullptr) return TWR_NO_OUTPUT;
  if (m_job == nullptr || m_completionEvent == nullptr) return TWR_NOT_STARTED;

  {
    CThreadWorker::CLockScope lock(*m_worker, CThreadWorker::CLockScope::kPlain);
    if (m_state == STATE_FINISHED) {
      // Cancelled between being taken and starting: the run status is already set.
      LOG_WARNING("既にキャンセルされています。: id=0x%08x", static_cast<unsigned>(m_handle));
      return TWR_OK;
    }
    // Until this point a cancel merely marks the handler finished and the job never runs. From
    // here on CancelAndWait calls the job's Cancel instead, from another thread while Run is in
    // progress.
    m_state = STATE_RUNNING;
  }

  // The job's data-file note, and only its own, goes with its result.
  LetDataFileFailurePass();
  DWORD status;
  try {
    // Run is called without the worker's lock, so callers can add, query and cancel jobs
    // meanwhile, unless the job takes the lock itself through Lock.
    status = m_job->Run(this);
  } catch (const std::exception& e) {
    LOG_ERROR("error : %s", e.what());
    status = TWR_JOB_FAILED;
    SetResult(E_FAIL);
  } catch (...) {
    LOG_ERROR("error : %s", "unknown exception");
    status = TWR_JOB_FAILED;
    SetResult(E_FAIL);
  }

  // One leave is enough whatever the count says, because Lock entered the section for the first
  // level only. Without it callers would wait for the lock forever.
  if (m_lockCount != 0) {
    // The job left its own lock taken (Lock without Unlock).
    LeaveCriticalSection(&m_worker->m_lock);
    LOG_WARNING("クリティカルセクションの参照カウントが残っていました。: count=%u",
                static_cast<unsigned>(m_lockCount));
    m_lockCount = 0;
  }

  SDataFileFailure failure = TakeAnyDataFileFailure();
  CThreadWorker::CLockScope lock(*m_worker, CThreadWorker::CLockScope::kPlain);
  m_runStatus = status;
  // A job that succeeded let what it noted pass.
  if (status != TWR_OK) m_failure = std::move(failure);
  return status;
}

// --- CHandleList ----------------------------------------------------------------------

CHandleList::~CHandleList() { Free(); }

bool CHandleList::Init(DWORD count) {
  KP_FAIL_IF(count < 1 || count > kMaxEntries, false);
  Free();
  m_entries = new (std::nothrow) Entry[count];
  KP_FAIL_IF(m_entries == nullptr, false);
  for (DWORD i = 0; i < count; ++i) m_entries[i] = Entry{0, 1};
  m_count = count;
  m_cursor = 0;
  return true;
}

DWORD CHandleList::Allocate(DWORD value) {
  KP_FAIL_IF(m_count == 0, THREAD_JOB_NO_HANDLE);
  for (DWORD n = 0; n < m_count; ++n) {
    // The search starts at the cursor and wraps round, so every entry is tried once before the
    // list counts as full.
    const DWORD index = (m_cursor + n) % m_count;
    Entry& entry = m_entries[index];
    if (entry.generation & kInUse) continue;
    // Each use of an entry gets a new generation, which makes old handles to it invalid.
    // Generation 4 at index 3 becomes 5 and gives the handle (5 << 12) | 3 = 0x5003. Past the
    // limit it restarts at 1 and not 0, so a handle is never 0.
    DWORD generation = (entry.generation & kGenerationMask) + 1;
    if (generation > kMaxGeneration) generation = 1;
    entry.value = value;
    entry.generation = kInUse | generation;
    m_cursor = (m_cursor + 1) % m_count;
    return (generation << kIndexBits) | index;
  }
  LOG_ERROR_HERE();
  return THREAD_JOB_NO_HANDLE;
}

const CHandleList::Entry* CHandleList::FindEntry(DWORD handle) const {
  if (handle == THREAD_JOB_NO_HANDLE) return nullptr;
  const DWORD index = handle & kIndexMask;
  if (index >= m_count) return nullptr;
  const Entry& entry = m_entries[index];
  if (!(entry.generation & kInUse)) return nullptr;
  // The entry may have been reused since the handle was given out: 0x5003 no longer matches once
  // entry 3 has reached generation 6.
  if ((entry.generation & kGenerationMask) != (handle >> kIndexBits)) return nullptr;
  return &entry;
}

bool CHandleList::Find(DWORD handle, DWORD* value) const {
  const Entry* entry = FindEntry(handle);
  if (entry && value) *value = entry->value;
  return entry != nullptr;
}

bool CHandleList::Release(DWORD handle) {
  Entry* entry = const_cast<Entry*>(FindEntry(handle));
  KP_FAIL_IF(entry == nullptr, false);
  // Only the mark is cleared. The generation stays, so that the next Allocate counts on from it
  // and the released handle does not become valid again at once.
  entry->generation &= ~kInUse;
  return true;
}

void CHandleList::ReleaseAll() {
  for (DWORD i = 0; i < m_count; ++i) m_entries[i].generation &= ~kInUse;
}

void CHandleList::Free() {
  delete[] m_entries;
  m_entries = nullptr;
  m_count = 0;
  m_cursor = 0;
}

// --- CThreadWorker: helpers --------------------------------------------------------------

CThreadWorker::CThreadWorker() {}

CThreadWorker::~CThreadWorker() { Stop(); }

// The public operations use this to refuse calls from inside a job. A job that waited for the
// worker would wait for itself and never end.
bool CThreadWorker::OnWorkerThread() const {
  const DWORD id = m_threadId.load();
  return id != THREAD_JOB_NO_HANDLE && id == GetCurrentThreadId();
}

void CThreadWorker::EnterLock() {
  if (TryEnterCriticalSection(&m_lock)) return;
  // With no pump there is nothing to serve, so the thread can simply block.
  if (g_waitPump.load() == nullptr) {
    EnterCriticalSection(&m_lock);
    return;
  }
  // A job holds the lock; it may be waiting for the main window to answer a
  // message box, so keep serving requests until the lock is free.
  for (unsigned spins = 0;; ++spins) {
    RunWaitPump();
    if (TryEnterCriticalSection(&m_lock)) return;
    // A short hold is waited out by yielding; after 64 tries the thread sleeps 1 ms per round, so
    // that a long hold does not keep a processor busy.
    if (spins < 64)
      std::this_thread::yield();
    else
      Sleep(1);
  }
}

void CThreadWorker::LeaveLock() { LeaveCriticalSection(&m_lock); }

// Waits without an overall limit, in slices of kWaitSliceMs with the pump run after each one that
// times out: an object signalled after 25 ms lets the pump run about twice. Call it without the
// worker's lock, since the worker needs that lock to finish a job.
DWORD CThreadWorker::WaitServing(HANDLE object) {
  for (;;) {
    const DWORD wait = WaitForSingleObject(object, kWaitSliceMs);
    if (wait == WAIT_OBJECT_0) return TWR_OK;
    KP_FAIL_IF_MSG(wait != WAIT_TIMEOUT, TWR_SYSTEM_ERROR, "error : wait=0x%08x, code=%u",
                   static_cast<unsigned>(wait), static_cast<unsigned>(GetLastError()));
    RunWaitPump();
  }
}

void CThreadWorker::WakeWorker() {
  if (m_wakeEvent) SetEvent(m_wakeEvent);
}

void CThreadWorker::PostQuitToWorker() {
  // The flag is set before the event, so a worker woken by the event is sure to see the request.
  m_quitRequested.store(true);
  WakeWorker();
}

void CThreadWorker::SetPending(DWORD handle, bool pending) {
  const DWORD index = handle & kIndexMask;
  if (handle == THREAD_JOB_NO_HANDLE || index >= kHandleCount) return;
  // The slot holds the whole handle and not just a mark, so a stale handle with the same index is
  // not taken for the pending job. 0 can stand for "none" because no handle is 0. The release
  // store pairs with the acquire load in GetJobResult.
  m_pending[index].store(pending ? handle : 0, std::memory_order_release);
}

CThreadJobHandlerInterface* CThreadWorker::NewHandler() {
  auto* handler = new (std::nothrow) CThreadJobHandlerInterface;
  if (handler && !m_spareEvents.empty()) {
    handler->m_completionEvent = m_spareEvents.back();  // reset when the job is attached
    m_spareEvents.pop_back();
  }
  return handler;
}

void CThreadWorker::DeleteHandler(CThreadJobHandlerInterface* handler) {
  // An event that a waiter holds a duplicate of is not handed on: the waiter
  // must not see it reset for another job.
  if (handler->m_completionEvent && !handler->m_eventShared &&
      m_spareEvents.size() < kSpareEvents) {
    // If the list cannot grow, the handler keeps its event and closes it in its destructor. Once
    // the event is on the list, the handler's pointer has to be cleared so that the destructor
    // leaves it open.
    try {
      m_spareEvents.push_back(handler->m_completionEvent);
      handler->m_completionEvent = nullptr;
    } catch (const std::bad_alloc&) {
    }
  }
  delete handler;
}

void CThreadWorker::CloseSpareEvents() {
  for (HANDLE event : m_spareEvents) CloseHandle(event);
  m_spareEvents.clear();
}

// Needs the worker's lock. Finished handlers are found too, as they stay in the queue until they
// are collected or removed. The handle list is asked first, so a stale handle is turned away
// without a search.
CThreadJobHandlerInterface* CThreadWorker::FindQueued(DWORD handle) {
  if (!m_handles.Find(handle)) return nullptr;
  for (CThreadJobHandlerInterface* handler : m_queue)
    if (handler->m_handle == handle) return handler;
  return nullptr;
}

void CThreadWorker::EraseQueued(CThreadJobHandlerInterface* handler) {
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (*it == handler) {
      m_queue.erase(it);
      return;
    }
  }
}

void CThreadWorker::NotifyJobDone(WPARAM wParam, LPARAM handle) {
  if (m_notifyMessage == 0) return;
  if (ThreadWorkerNotifyPoster poster = g_notifyPoster.load())
    poster(m_notifyWindow, m_creatorThreadId, m_notifyMessage, wParam, handle);
}

// Call this only when the worker thread has ended or was never created, because the thread sleeps
// on m_wakeEvent.
void CThreadWorker::ReleaseStartResources() {
  if (m_thread) CloseHandle(m_thread);
  m_thread = nullptr;
  m_threadId.store(THREAD_JOB_NO_HANDLE);
  if (m_startEvent) CloseHandle(m_startEvent);
  m_startEvent = nullptr;
  if (m_wakeEvent) CloseHandle(m_wakeEvent);
  m_wakeEvent = nullptr;
}

// --- CThreadWorker: the thread ----------------------------------------------------------

DWORD CThreadWorker::WorkerThreadProc(LPVOID parameter) {
  return static_cast<CThreadWorker*>(parameter)->ThreadMain();
}

DWORD CThreadWorker::ThreadMain() {
  m_threadId.store(GetCurrentThreadId());
  LOG_INFO("ワーカースレッドを開始します : ThreadID=0x%x",
           static_cast<unsigned>(GetCurrentThreadId()));
  // The status has to be written before the event is set, as StartWorkerThread reads it right
  // after its wait. When OnStart fails, the loop is skipped and the thread goes straight to OnEnd.
  m_startStatus = OnStart();
  const bool started = m_startStatus == TWR_OK;
  if (!started) LOG_ERROR_HERE();
  SetEvent(m_startEvent);

  // Set when the queue holds nothing but finished jobs waiting to be collected. Without it the
  // loop would scan that queue over and over instead of sleeping.
  bool nothingRunnable = false;
  while (started) {
    // Take one "message" without waiting: the quit request ends the loop,
    // a wake-up clears the nothing-runnable mark.
    if (m_quitRequested.load()) break;
    if (WaitForSingleObject(m_wakeEvent, 0) == WAIT_OBJECT_0) {
      nothingRunnable = false;
      continue;
    }

    CThreadJobHandlerInterface* next = nullptr;
    bool sleep = false;
    {
      CLockScope lock(*this, CLockScope::kPlain);
      sleep =
          m_queue.empty() || (m_flags.load() & (FLAG_CLEARING | FLAG_PAUSED)) || nothingRunnable;
      if (!sleep) {
        for (CThreadJobHandlerInterface* handler : m_queue) {
          if (handler->m_state != CThreadJobHandlerInterface::STATE_FINISHED) {
            next = handler;
            break;
          }
        }
        // Set in the same lock scope as the search, so that callers see the job as taken at once.
        // Until Execute marks it running, the handler is both m_running and STATE_QUEUED, the case
        // in which CancelAndWait can still prevent the start.
        m_running = next;
        if (next) next->m_worker = this;
      }
    }
    if (sleep) {
      // No wake-up is lost between leaving the lock and this wait: the event stays signalled until
      // a wait consumes it.
      WaitForSingleObject(m_wakeEvent, INFINITE);
      nothingRunnable = false;
      continue;
    }
    if (next == nullptr) {
      nothingRunnable = true;
      continue;
    }

    RunJob(next);
  }

  OnEnd();
  LOG_INFO("ワーカースレッドを終了します : ThreadID=0x%x",
           static_cast<unsigned>(GetCurrentThreadId()));
  return m_startStatus;
}

void CThreadWorker::RunJob(CThreadJobHandlerInterface* handler) {
  char type[kJobTextSize];
  char info[kJobTextSize];
  // Defaults for the error log, kept when the job is missing or its GetName or Describe throws.
  // The texts are taken before the run and used only if the job fails.
  CopyText(type, sizeof type, "unknown");
  CopyText(info, sizeof info, "no data");
  const DWORD handle = handler->m_handle;
  IThreadJob* job = handler->m_job;
  const DWORD start = timeGetTime();
  if (job) {
    try {
      CopyText(type, sizeof type, job->GetName());
      job->Describe(info, sizeof info);
    } catch (const std::exception& e) {
      LOG_ERROR("bad cast : %s", e.what());
    } catch (...) {
      LOG_ERROR("bad cast : %s", "unknown exception");
    }
  }

  const DWORD status = handler->Execute();

  CLockScope lock(*this, CLockScope::kPlain);
  if (status == TWR_NO_OUTPUT || status == TWR_NOT_STARTED) {
    // The job could not be executed at all; report that, not success.
    handler->m_runStatus = status;
  }
  // Read from the handler and not from Execute's return value: a job cancelled before its start
  // returns TWR_OK there, while TWR_CANCELLED stands here.
  const DWORD runStatus = handler->m_runStatus;
  if (runStatus != TWR_OK && runStatus != TWR_CANCELLED) {
    LOG_ERROR(
        "job error. : id=0x%08x, r1=%u(%s), r2=0x%08x, time=%u, addr=0x%08x, type=%s, info={ "
        "%s }\n",
        static_cast<unsigned>(handle), static_cast<unsigned>(runStatus), "",
        static_cast<unsigned>(handler->m_result), static_cast<unsigned>(timeGetTime() - start),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(job)), type, info);
  }
  handler->m_state = CThreadJobHandlerInterface::STATE_FINISHED;
  handler->ReleaseJob();
  // The poster runs with the worker's lock held, so it must not wait for a thread that may need
  // that lock.
  NotifyJobDone(0, static_cast<LPARAM>(handle));
  m_running = nullptr;
  // Cleared last, when the state, the status and the result are complete. GetJobResult then goes
  // on to the lock, which is free only after this scope ends.
  SetPending(handle, false);
}

// --- CThreadWorker: operations -----------------------------------------------------------

DWORD CThreadWorker::StartWorkerThread(HWND window, UINT message) {
  if (IsStarted()) return TWR_OK;
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);

  InitializeCriticalSection(&m_lock);
  if (!m_handles.Init(kHandleCount)) {
    LOG_ERROR_HERE();
    DeleteCriticalSection(&m_lock);
    return TWR_SYSTEM_ERROR;
  }

  DWORD status = TWR_OK;
  m_creatorThreadId = GetCurrentThreadId();
  m_notifyWindow = window;
  m_notifyMessage = message;
  m_quitRequested.store(false);
  m_startStatus = TWR_OK;
  // The start event is manual reset; the wake event below is auto-reset, so one wait consumes a
  // wake-up and several set in a row count as one.
  m_startEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_startEvent == nullptr || m_wakeEvent == nullptr) {
    status = TWR_SYSTEM_ERROR;
  } else {
    DWORD threadId = 0;
    m_thread = CreateThread(nullptr, 0, &CThreadWorker::WorkerThreadProc, this, 0, &threadId);
    if (m_thread == nullptr) {
      status = TWR_THREAD_FAILED;
    } else {
      m_threadId.store(threadId);
      if (WaitServing(m_startEvent) != TWR_OK) {
        status = TWR_SYSTEM_ERROR;
      } else if (m_startStatus != TWR_OK) {
        status = m_startStatus;
      }
    }
  }

  if (status == TWR_OK) {
    // Lowered only now, so OnStart still runs at normal priority. Tick and WaitJob raise it again
    // when a job is needed sooner.
    SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
    m_flags.store(FLAG_STARTED);
    return TWR_OK;
  }

  LOG_ERROR("error : twr=%u", static_cast<unsigned>(status));
  if (m_thread) {
    // The thread still refers to this object until it has ended.
    PostQuitToWorker();
    // Only after this wait may the events, the lock and the handle list go, since the thread uses
    // them until it returns.
    WaitServing(m_thread);
  }
  ReleaseStartResources();
  DeleteCriticalSection(&m_lock);
  m_handles.Free();
  return status;
}

DWORD CThreadWorker::AddJob(DWORD* outHandle, IThreadJob* job, DWORD timeLimitMs) {
  KP_FAIL_IF(job == nullptr || outHandle == nullptr, TWR_NO_ARGUMENT);
  KP_FAIL_IF(!IsStarted(), TWR_NOT_STARTED);
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);

  CLockScope lock(*this);
  // The list serves only to tell valid handles from stale ones, so the stored value is unused; the
  // handler itself is looked up in the queue.
  const DWORD handle = m_handles.Allocate(0);
  if (handle == THREAD_JOB_NO_HANDLE) {
    lock.Unlock();
    LOG_ERROR_HERE();
    return TWR_NO_FREE_HANDLE;
  }
  CThreadJobHandlerInterface* handler = NewHandler();
  DWORD status = handler ? TWR_OK : TWR_SYSTEM_ERROR;
  if (handler) {
    handler->m_handle = handle;
    handler->m_timeLimit = timeLimitMs;
    status = handler->AttachJob(job);
  }
  if (status == TWR_OK) {
    try {
      m_queue.push_back(handler);
    } catch (const std::bad_alloc&) {
      status = TWR_SYSTEM_ERROR;
    }
  }
  if (status != TWR_OK) {
    if (handler) {
      handler->DetachJob();  // the job stays the caller's
      DeleteHandler(handler);
    }
    m_handles.Release(handle);
    lock.Unlock();
    LOG_ERROR("error : twr=%u", static_cast<unsigned>(status));
    return status;
  }
  // Done while the lock is held: the worker takes jobs under the same lock, so RunJob cannot clear
  // the mark before it is set.
  SetPending(handle, true);
  WakeWorker();
  *outHandle = handle;
  return TWR_OK;
}

DWORD CThreadWorker::Tick(DWORD elapsedMs) {
  KP_FAIL_IF(!IsStarted(), TWR_NOT_STARTED);
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);
  CLockScope lock(*this);
  if (CThreadJobHandlerInterface* running = m_running) {
    const DWORD used = running->m_timeUsed;
    // The sum stops at 0xFFFFFFFF instead of wrapping: 0xFFFFFFF0 used plus 0x20 elapsed gives
    // 0xFFFFFFFF.
    running->m_timeUsed = (elapsedMs > 0xFFFFFFFFu - used) ? 0xFFFFFFFFu : used + elapsedMs;
    // The limit does not end the job, it only raises the thread's priority. With a limit of 100
    // and ticks of 40 the time reads 40, 80, 120, and the third tick raises it. A later tick that
    // finds no job running lowers it again.
    if (running->m_timeUsed >= running->m_timeLimit && !(m_flags.load() & FLAG_PRIORITY_RAISED)) {
      m_flags.fetch_or(FLAG_PRIORITY_RAISED);
      SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    }
  } else if (m_flags.load() & FLAG_PRIORITY_RAISED) {
    m_flags.fetch_and(~static_cast<DWORD>(FLAG_PRIORITY_RAISED));
    SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
  }
  return TWR_OK;
}

DWORD CThreadWorker::GetJobResult(DWORD handle, DWORD* outStatus, HRESULT* outResult) {
  KP_FAIL_IF(outStatus == nullptr, TWR_NO_OUTPUT);
  KP_FAIL_IF(!IsStarted(), TWR_NOT_STARTED);
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);
  // A job that is still queued or running answers without the lock.
  if (handle != THREAD_JOB_NO_HANDLE && (handle & kIndexMask) < kHandleCount &&
      m_pending[handle & kIndexMask].load(std::memory_order_acquire) == handle) {
    *outStatus = TWR_PENDING;
    return TWR_OK;
  }
  CLockScope lock(*this);
  CThreadJobHandlerInterface* handler = FindQueued(handle);
  if (handler == nullptr) return TWR_UNKNOWN_HANDLE;
  switch (handler->m_state) {
    case CThreadJobHandlerInterface::STATE_QUEUED:
    case CThreadJobHandlerInterface::STATE_RUNNING: *outStatus = TWR_PENDING; return TWR_OK;
    case CThreadJobHandlerInterface::STATE_FINISHED:
      if (handler == m_running) {
        // Cancelled before it started; the worker has not let go of it yet.
        *outStatus = TWR_PENDING;
        return TWR_OK;
      }
      *outStatus = handler->m_runStatus;
      if (outResult) *outResult = handler->m_result;
      if (handler->m_runStatus == TWR_JOB_FAILED) RestoreDataFileFailure(handler->m_failure);
      // A final result can be fetched once. The handler and the handle go here, so asking again
      // gives TWR_UNKNOWN_HANDLE.
      EraseQueued(handler);
      DeleteHandler(handler);
      m_handles.Release(handle);
      return TWR_OK;
    default:
      lock.Unlock();
      LOG_ERROR_HERE();
      return TWR_SYSTEM_ERROR;
  }
}

DWORD CThreadWorker::CancelAndWait(DWORD handle) {
  // This also ends a pause, so removing the running job or clearing the queue leaves the worker
  // unpaused.
  Resume();
  CThreadJobHandlerInterface* running = nullptr;
  {
    CLockScope lock(*this);
    running = m_running;
    // The job asked for may have finished since the caller saw it run, and the
    // worker may already have taken the next one: that one is not cancelled.
    if (running == nullptr || (handle != THREAD_JOB_NO_HANDLE && running->m_handle != handle))
      return TWR_OK;
    running->m_requestFlags.fetch_or(CThreadJobHandlerInterface::REQUEST_CANCEL);
    if (running->m_state == CThreadJobHandlerInterface::STATE_QUEUED) {
      // Taken but not started: Execute finds this state under the lock and returns without calling
      // Run.
      running->m_state = CThreadJobHandlerInterface::STATE_FINISHED;
      running->m_runStatus = TWR_CANCELLED;
    } else if (running->m_job) {
      running->m_job->Cancel();
    }
  }

  for (;;) {
    bool done;
    HANDLE event;
    {
      CLockScope lock(*this);
      done = m_running != running;
      // The handler stays queued (only this thread deletes handlers), so its
      // event stays valid while we wait on it.
      event = running->m_completionEvent;
    }
    if (done) return TWR_OK;
    if (event) {
      const DWORD status = WaitServing(event);
      if (status != TWR_OK) return status;
    }
    // Reached also when there is no event to wait on; the sleep keeps the loop from spinning until
    // RunJob lets go of the handler.
    Sleep(1);
  }
}

DWORD CThreadWorker::RemoveJob(DWORD handle, DWORD unknownStatus) {
  KP_FAIL_IF(!IsStarted(), TWR_NOT_STARTED);
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);
  if (handle == 0 || handle == THREAD_JOB_NO_HANDLE) return TWR_OK;

  CLockScope lock(*this);
  CThreadJobHandlerInterface* handler = FindQueued(handle);
  if (handler == nullptr) {
    lock.Unlock();
    // A caller that passes TWR_OK accepts an unknown handle, so nothing is logged for it.
    if (unknownStatus != TWR_OK) LOG_ERROR_HERE();
    return unknownStatus;
  }
  if (handler == m_running) {
    lock.Unlock();
    const DWORD status = CancelAndWait(handle);
    KP_FAIL_IF_MSG(status != TWR_OK, status, "error : twr=%u", static_cast<unsigned>(status));
    lock.Lock();
    // Looked up afresh, because the lock was free during the wait and the wait pump may have
    // collected or removed the job meanwhile.
    handler = FindQueued(handle);
    if (handler == nullptr) return TWR_OK;
  }
  EraseQueued(handler);
  DeleteHandler(handler);
  m_handles.Release(handle);
  SetPending(handle, false);
  return TWR_OK;
}

DWORD CThreadWorker::WaitJob(DWORD handle) {
  KP_FAIL_IF(!IsStarted(), TWR_NOT_STARTED);
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);

  // Own references to the completion events, so that nothing the wait pump
  // does can close them under the wait; closed on every way out.
  struct OwnedEvents {
    std::vector<HANDLE> handles;
    ~OwnedEvents() {
      for (HANDLE event : handles) CloseHandle(event);
    }
  } events;
  DWORD status = TWR_OK;
  int priority = THREAD_PRIORITY_ERROR_RETURN;
  {
    CLockScope lock(*this);
    std::vector<CThreadJobHandlerInterface*> targets;
    if (handle == THREAD_JOB_NO_HANDLE) {
      // Covers the jobs queued at this moment; those added during the wait are not waited for.
      // Finished ones have their event set already and cost no time.
      targets.assign(m_queue.begin(), m_queue.end());
    } else if (CThreadJobHandlerInterface* handler = FindQueued(handle)) {
      targets.push_back(handler);
    } else {
      lock.Unlock();
      LOG_ERROR_HERE();
      return TWR_UNKNOWN_HANDLE;
    }
    for (CThreadJobHandlerInterface* handler : targets) {
      if (handler->m_completionEvent == nullptr) {
        status = TWR_NOT_STARTED;
        break;
      }
      // A paused worker starts no further job: waiting for one that has not
      // been taken would never end.
      if ((m_flags.load() & FLAG_PAUSED) && handler != m_running &&
          handler->m_state == CThreadJobHandlerInterface::STATE_QUEUED) {
        status = TWR_PENDING;
        break;
      }
      HANDLE copy = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), handler->m_completionEvent, GetCurrentProcess(),
                           &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        status = TWR_SYSTEM_ERROR;
        break;
      }
      handler->m_eventShared = true;
      events.handles.push_back(copy);
    }
    if (status == TWR_OK) {
      // The caller stands still until the job is done, so the worker should not run at its usual
      // low priority. The previous value is put back after the wait, even when the wait fails.
      priority = GetThreadPriority(m_thread);
      if (priority != THREAD_PRIORITY_ERROR_RETURN)
        SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    }
  }
  KP_FAIL_IF_MSG(status != TWR_OK, status, "error : twr=%u", static_cast<unsigned>(status));
  KP_FAIL_IF(priority == THREAD_PRIORITY_ERROR_RETURN, TWR_SYSTEM_ERROR);

  for (HANDLE event : events.handles) {
    status = WaitServing(event);
    if (status != TWR_OK) break;
  }

  {
    // RunJob sets the event inside its own lock scope. Getting the lock here means that scope is
    // over, so a GetJobResult right after a successful wait no longer answers TWR_PENDING.
    CLockScope lock(*this);
    SetThreadPriority(m_thread, priority);
  }
  if (status != TWR_OK) LOG_ERROR("error : twr=%u", static_cast<unsigned>(status));
  return status;
}

bool CThreadWorker::IsBusy() {
  if (!IsStarted()) return false;
  KP_FAIL_IF(OnWorkerThread(), false);
  CLockScope lock(*this);
  // Jobs that are queued but not yet taken do not count as busy.
  return m_running != nullptr;
}

DWORD CThreadWorker::Pause() {
  if (!IsStarted()) return TWR_NOT_STARTED;
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);
  CLockScope lock(*this);
  // A job already running goes on to its end; the flag only keeps the worker from taking the next
  // one.
  m_flags.fetch_or(FLAG_PAUSED);
  return TWR_OK;
}

DWORD CThreadWorker::Resume() {
  KP_FAIL_IF(!IsStarted(), TWR_NOT_STARTED);
  KP_FAIL_IF(OnWorkerThread(), TWR_ON_WORKER_THREAD);
  CLockScope lock(*this);
  m_flags.fetch_and(~static_cast<DWORD>(FLAG_PAUSED));
  WakeWorker();
  return TWR_OK;
}

bool CThreadWorker::IsPaused() {
  if (!IsStarted()) return false;
  return (m_flags.load() & FLAG_PAUSED) != 0;
}

void CThreadWorker::ClearJobs() {
  {
    CLockScope lock(*this);
    // Keeps the worker from taking another queued job while the lock is free during the cancel.
    // The flag is cleared only after the queue is empty.
    m_flags.fetch_or(FLAG_CLEARING);
  }
  const DWORD status = CancelAndWait();
  if (status != TWR_OK) LOG_ERROR("error : twr=%u", static_cast<unsigned>(status));
  CLockScope lock(*this);
  DeleteQueue();
  m_handles.ReleaseAll();
  m_flags.fetch_and(~static_cast<DWORD>(FLAG_CLEARING));
  WakeWorker();
}

void CThreadWorker::DeleteQueue() {
  for (CThreadJobHandlerInterface* handler : m_queue) {
    SetPending(handler->m_handle, false);
    DeleteHandler(handler);
  }
  m_queue.clear();
}

void CThreadWorker::Stop() {
  KP_FAIL_IF(OnWorkerThread());
  if (IsStarted()) {
    if (m_thread) {
      SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
      // The quit request comes before the cancel, so the worker leaves its loop once the current
      // job returns. The lock and the events must outlast the thread, so they are released after
      // the wait for it.
      PostQuitToWorker();
      ClearJobs();
      if (WaitServing(m_thread) != TWR_OK) LOG_ERROR_HERE();
    } else {
      ClearJobs();
    }
    ReleaseStartResources();
    DeleteCriticalSection(&m_lock);
    m_running = nullptr;
    m_flags.store(0);
  }
  DeleteQueue();
  CloseSpareEvents();
  m_handles.Free();
}

// --- HRESULT helpers ------------------------------------------------------------------------

HRESULT CThreadWorker::PollJobResult(DWORD handle) {
  DWORD status = TWR_OK;
  HRESULT result = S_OK;
  const DWORD code = GetJobResult(handle, &status, &result);
  // This covers a handle whose result was already collected, as well as a worker that is not
  // started.
  if (code != TWR_OK) return LOG_HR(E_FAIL);
  switch (status) {
    // S_FALSE passes SUCCEEDED, so callers must compare with S_OK to know that the job is done.
    // The handle stays valid for the next poll.
    case TWR_PENDING: return S_FALSE;
    case TWR_CANCELLED: LOG_TRACE("cancel"); return KP_E_CANCELLED;
    case TWR_OK:
      if (FAILED(result)) return LOG_HR(result);
      if (result != S_OK) LOG_ERROR_HERE();
      return S_OK;
    case TWR_JOB_FAILED:
      // The job's own failure, passed up unchanged.
      return LOG_HR(FAILED(result) ? result : E_FAIL);
    default: return LOG_HR(E_FAIL);
  }
}

HRESULT CThreadWorker::WaitForJob(DWORD handle) {
  // Waiting does not collect the job: its own result, and the release of its handle, still need
  // PollJobResult or GetJobResult.
  const DWORD status = WaitJob(handle);
  KP_FAIL_IF_MSG(status != TWR_OK, E_FAIL, "error : twr=%u", static_cast<unsigned>(status));
  return S_OK;
}
