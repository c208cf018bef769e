// The worker thread: one background thread that runs queued jobs one at a
// time, in the order they were queued, while the main thread keeps drawing.
// The main thread queues a job, gets a handle, polls the handle every frame
// (or waits on it) and may cancel or remove the job.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <vector>

#include "Lib/app/DataFileFailure.h"
#include "win32/Win32.h"

// Worker status codes: returned by the worker's operations and used as the
// run status of a job.
enum : DWORD {
  TWR_OK = 0,
  TWR_PENDING = 1,            // status word: queued or running; timed wait: time ran out
  TWR_CANCELLED = 2,          // the job was cancelled
  TWR_SYSTEM_ERROR = 3,       // system call or memory failure, or an impossible job state
  TWR_NO_ARGUMENT = 5,        // no job or no out pointer
  TWR_NO_OUTPUT = 6,          // no status pointer; executing without a worker
  TWR_UNKNOWN_HANDLE = 7,     // the handle names no job
  TWR_THREAD_FAILED = 8,      // the thread could not be created
  TWR_NOT_STARTED = 11,       // the worker is not started; a job without job object or event
  TWR_NO_FREE_HANDLE = 12,    // all 4095 handles are in use
  TWR_JOB_FAILED = 13,        // the job failed; its HRESULT is the result value
  TWR_ON_WORKER_THREAD = 14,  // called on the worker thread itself
};

// "No job handle" everywhere; never a valid handle.
constexpr DWORD THREAD_JOB_NO_HANDLE = 0xFFFFFFFFu;

// The completion message the main window receives (wParam 0, lParam the
// job's handle). Task procedures poll by handle, so it needs no handling.
constexpr UINT WM_KP_JOB_DONE = 0x8002;

class CThreadWorker;
class CThreadJobHandlerInterface;

// What a running job sees of the worker. Handed to IThreadJob::Run.
class IThreadJobHandlerInterface {
 public:
  virtual ~IThreadJobHandlerInterface() = default;
  // True once a cancel was requested (readable from any thread).
  virtual bool IsCancelled() = 0;
  // Holds the worker's lock around data shared with the main thread; nests.
  // Returns the new nesting count.
  virtual DWORD Lock() = 0;
  virtual void Unlock() = 0;
  // Stores the job's result value (an HRESULT) before it returns TWR_JOB_FAILED.
  virtual void SetResult(HRESULT value) = 0;
};

// A job. The worker owns it from a successful AddJob on and deletes it when
// it has finished or is removed.
class IThreadJob {
 public:
  virtual ~IThreadJob() = default;
  // The job's type name (its class name).
  virtual const char* GetName() = 0;
  // Does the work on the worker thread: TWR_OK, TWR_CANCELLED (as soon as
  // IsCancelled is seen), TWR_JOB_FAILED after SetResult, or another status.
  virtual DWORD Run(IThreadJobHandlerInterface* handler) = 0;
  // Asks a running job to stop early (called on the main thread while Run is
  // in progress). Jobs normally poll IsCancelled instead.
  virtual void Cancel() {}
  // A one-line description of the job's data, for the log; size in characters.
  virtual HRESULT Describe(char* buffer, size_t size);
};

// The handler the worker creates for every queued job.
class CThreadJobHandlerInterface final : public IThreadJobHandlerInterface {
 public:
  enum : DWORD { STATE_QUEUED = 0, STATE_RUNNING = 1, STATE_FINISHED = 2 };
  enum : DWORD { REQUEST_CANCEL = 0x1 };

  CThreadJobHandlerInterface();
  ~CThreadJobHandlerInterface() override;
  CThreadJobHandlerInterface(const CThreadJobHandlerInterface&) = delete;
  CThreadJobHandlerInterface& operator=(const CThreadJobHandlerInterface&) = delete;

  bool IsCancelled() override;
  DWORD Lock() override;
  void Unlock() override;
  void SetResult(HRESULT value) override;

 private:
  friend class CThreadWorker;

  // Stores the job, copies its name and prepares the completion event.
  DWORD AttachJob(IThreadJob* job);
  // Forgets the job without deleting it (a failed AddJob: the caller keeps it).
  IThreadJob* DetachJob();
  // Deletes the job and signals the completion event (under the worker's lock).
  void ReleaseJob();
  // Runs the job on the worker thread; returns the run status.
  DWORD Execute();

  DWORD m_lockCount = 0;  // the job thread's own nesting count
  DWORD m_timeUsed = 0;   // ms of frame steps while running, saturating
  DWORD m_timeLimit = 0;  // ms
  CThreadWorker* m_worker = nullptr;
  DWORD m_handle = THREAD_JOB_NO_HANDLE;
  IThreadJob* m_job = nullptr;
  DWORD m_state = STATE_QUEUED;
  std::atomic<DWORD> m_requestFlags{0};
  DWORD m_runStatus = TWR_OK;
  HRESULT m_result = S_OK;
  SDataFileFailure m_failure;  // the data file a failed job noted, for the collecting thread
  HANDLE m_completionEvent = nullptr;  // manual reset; set when the job is released
  bool m_eventShared = false;          // a waiter holds a duplicate of the event
  char m_jobName[MAX_PATH] = {};
};

// The worker's handle table: handles are (generation << 12) | index.
class CHandleList {
 public:
  static constexpr DWORD kMaxEntries = 4095;
  static constexpr DWORD kMaxGeneration = 0xFFFFE;

  CHandleList() = default;
  ~CHandleList();
  CHandleList(const CHandleList&) = delete;
  CHandleList& operator=(const CHandleList&) = delete;

  // 1..4095 entries, each free with generation 1.
  bool Init(DWORD count);
  // A free entry from the search cursor on: its handle, or THREAD_JOB_NO_HANDLE.
  DWORD Allocate(DWORD value);
  // True when the handle names an entry in use with the same generation;
  // the entry's value goes to *value when given.
  bool Find(DWORD handle, DWORD* value = nullptr) const;
  bool Release(DWORD handle);
  void ReleaseAll();
  void Free();
  DWORD GetCount() const { return m_count; }

 private:
  struct Entry {
    DWORD value;
    DWORD generation;  // bit 31 in use, low bits the generation
  };
  const Entry* FindEntry(DWORD handle) const;

  Entry* m_entries = nullptr;
  DWORD m_count = 0;
  DWORD m_cursor = 0;
};

// Called between short waits by a thread that blocks in the worker (waiting
// for a job, for a cancelled job, for the thread to start or end, or for the
// worker's lock). The main window installs one that serves the message-box
// requests other threads send to it, so a job that asks for a box while the
// main thread waits on it cannot deadlock. With none (null) the waits simply
// repeat. The pump is called on the waiting thread.
typedef void (*ThreadWorkerWaitPump)();
void SetThreadWorkerWaitPump(ThreadWorkerWaitPump pump);

// Delivers a completion notice (message, wParam, lParam) to the window, or
// with a null window to the queue of the thread whose id is given. The
// window layer installs one that posts the message; with none (null) notices
// are dropped.
typedef void (*ThreadWorkerNotifyPoster)(HWND window, DWORD threadId, UINT message, WPARAM wParam,
                                         LPARAM lParam);
void SetThreadWorkerNotifyPoster(ThreadWorkerNotifyPoster poster);

class CThreadWorker {
 public:
  enum : DWORD {
    FLAG_STARTED = 0x1,
    FLAG_CLEARING = 0x2,
    FLAG_PAUSED = 0x4,
    FLAG_PRIORITY_RAISED = 0x8,
  };
  static constexpr DWORD kHandleCount = CHandleList::kMaxEntries;

  CThreadWorker();
  // Stops the worker. A derived class that overrides OnStart or OnEnd must
  // call Stop in its own destructor.
  virtual ~CThreadWorker();
  CThreadWorker(const CThreadWorker&) = delete;
  CThreadWorker& operator=(const CThreadWorker&) = delete;

  // Starts the thread; completions go to (window, message), message 0: none.
  // A second call on a started worker returns TWR_OK and changes nothing.
  DWORD StartWorkerThread(HWND window, UINT message);
  // Queues a job; on success the worker owns it and *outHandle is its handle.
  DWORD AddJob(DWORD* outHandle, IThreadJob* job, DWORD timeLimitMs);
  // Polls a job: *outStatus = TWR_PENDING while queued or running; once it
  // has finished, its run status (and result value), and the job is collected.
  // The data file a failed job noted becomes the collecting thread's note.
  DWORD GetJobResult(DWORD handle, DWORD* outStatus, HRESULT* outResult = nullptr);
  // Drops a job, cancelling and awaiting it first when it runs; an unknown
  // handle returns unknownStatus (logged when not 0). 0 and -1 return TWR_OK.
  DWORD RemoveJob(DWORD handle, DWORD unknownStatus);
  DWORD CloseJob(DWORD handle) { return RemoveJob(handle, TWR_UNKNOWN_HANDLE); }
  DWORD CloseJobQuiet(DWORD handle) { return RemoveJob(handle, TWR_OK); }
  // Blocks until the job (THREAD_JOB_NO_HANDLE: every queued job) has finished.
  DWORD WaitJob(DWORD handle);
  // Once per frame on the main thread with the frame's step in ms.
  DWORD Tick(DWORD elapsedMs);
  bool IsBusy();
  DWORD Pause();
  DWORD Resume();
  DWORD SetPaused(bool paused) { return paused ? Pause() : Resume(); }
  bool IsPaused();
  // Ends the thread and deletes every job.
  void Stop();

  // HRESULT helpers for task procedures that poll or wait.
  // S_FALSE while pending, S_OK when done, 0x800704C7 when cancelled, the
  // job's HRESULT when it failed, E_FAIL on a worker failure.
  HRESULT PollJobResult(DWORD handle);
  HRESULT WaitForJob(DWORD handle);

  // The thread's handle while it runs (null otherwise).
  HANDLE GetThreadHandle() const { return m_thread; }
  DWORD GetThreadId() const { return m_threadId.load(); }

 protected:
  // Runs first on the new thread; a non-zero result aborts the start.
  virtual DWORD OnStart() { return TWR_OK; }
  // Runs last on the thread, also after a failed start.
  virtual void OnEnd() {}

 private:
  friend class CThreadJobHandlerInterface;
  // Holds the lock for a scope (see the source).
  class CLockScope;

  static DWORD WorkerThreadProc(LPVOID parameter);
  DWORD ThreadMain();
  void RunJob(CThreadJobHandlerInterface* handler);
  void NotifyJobDone(WPARAM wParam, LPARAM handle);

  bool OnWorkerThread() const;
  bool IsStarted() const { return (m_flags.load() & FLAG_STARTED) != 0; }
  // The lock as taken by callers on other threads: keeps the wait pump
  // running while a job holds it.
  void EnterLock();
  void LeaveLock();
  // Waits for a kernel object in short slices, running the wait pump between
  // them; TWR_OK, or TWR_SYSTEM_ERROR when the wait fails.
  DWORD WaitServing(HANDLE object);
  // Thread "messages": the wake-up and the quit request.
  void WakeWorker();
  void PostQuitToWorker();

  // Handlers take their completion event from a few spare ones kept from
  // collected jobs, so that a job needs no new event (under the lock).
  CThreadJobHandlerInterface* NewHandler();
  void DeleteHandler(CThreadJobHandlerInterface* handler);
  void CloseSpareEvents();

  CThreadJobHandlerInterface* FindQueued(DWORD handle);
  void EraseQueued(CThreadJobHandlerInterface* handler);
  // Cancels the running job and waits until the worker lets go of it; with a
  // handle, only when that job is the one running.
  DWORD CancelAndWait(DWORD handle = THREAD_JOB_NO_HANDLE);
  void ClearJobs();
  void DeleteQueue();
  void ReleaseStartResources();

  HANDLE m_thread = nullptr;
  std::atomic<DWORD> m_threadId{THREAD_JOB_NO_HANDLE};
  CHandleList m_handles;
  std::deque<CThreadJobHandlerInterface*> m_queue;
  std::vector<HANDLE> m_spareEvents;
  // By handle index: the handle of a job that is queued or running, else 0.
  // Written under the lock; read without it, so that polling a job that has
  // not finished takes no lock from the worker.
  std::atomic<DWORD> m_pending[CHandleList::kMaxEntries] = {};
  void SetPending(DWORD handle, bool pending);
  CRITICAL_SECTION m_lock{};
  HANDLE m_startEvent = nullptr;
  HANDLE m_wakeEvent = nullptr;  // auto reset: the worker's wake-up
  std::atomic<bool> m_quitRequested{false};
  std::atomic<DWORD> m_flags{0};
  CThreadJobHandlerInterface* m_running = nullptr;
  DWORD m_creatorThreadId = 0;
  HWND m_notifyWindow = nullptr;
  UINT m_notifyMessage = 0;
  DWORD m_startStatus = TWR_OK;
};

// The program's worker.
extern CThreadWorker g_ThreadWorker;
