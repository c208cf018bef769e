/*
 * Exercises the handle table and the worker thread: start, queue, results, cancelling, pausing,
 * priorities, locking and stopping. Jobs are scripted with lambdas, leave their traces in a Probe
 * and are held at a chosen point by a Gate, so the order of the two threads seldom rests on
 * timing. An accepted job belongs to the worker, while its probe and gate belong to the test. Each
 * job must therefore be collected, closed or stopped before those go out of scope.
 */
#include "Lib/app/ThreadWorker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ThreadWorkerSupport.h"

using namespace twtest;

namespace {

// Matches the form of handles and results in the log: 0x2000 becomes 0x00002000.
std::string Hex8(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

// Just a recognizable value. The fixture's capture function takes the notices, so nothing is
// posted to it.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)); }

// Gives each test a worker that is already running and tells a fake window about finished jobs.
class StartedWorkerTest : public WorkerTest {
 protected:
  void SetUp() override {
    // The hooks go in first, so that lines logged during the start are captured too.
    WorkerTest::SetUp();
    ASSERT_EQ(worker.StartWorkerThread(FakeWindow(), WM_KP_JOB_DONE), TWR_OK);
  }
  void TearDown() override {
    // Stop comes before the hooks are removed, while the worker thread may still log or report.
    // The test's local variables are already gone here.
    worker.Stop();
    WorkerTest::TearDown();
  }

  // Queues a job that has to be accepted. limit is the time in milliseconds, counted by Tick,
  // after which the worker's priority is raised.
  DWORD Add(IThreadJob* job, DWORD limit = 1000) {
    DWORD handle = THREAD_JOB_NO_HANDLE;
    EXPECT_EQ(worker.AddJob(&handle, job, limit), TWR_OK);
    return handle;
  }

  CThreadWorker worker;
};

// --- Handle table ------------------------------------------------------------------

TEST(HandleListTest, InitBoundsAndHandleForm) {
  CHandleList list;
  EXPECT_FALSE(list.Init(0));
  // A handle keeps the slot index in its low 12 bits. 4095 entries use the indexes 0 to 4094, so
  // 0xFFF is never a slot.
  EXPECT_FALSE(list.Init(4096));
  EXPECT_EQ(list.Allocate(0), THREAD_JOB_NO_HANDLE);  // no entries
  ASSERT_TRUE(list.Init(4095));
  // Generation 1 at start, 2 after the first allocation.
  EXPECT_EQ(list.Allocate(7), 0x2000u);
  EXPECT_EQ(list.Allocate(8), 0x2001u);
  DWORD value = 0;
  EXPECT_TRUE(list.Find(0x2001, &value));
  EXPECT_EQ(value, 8u);
  // 0x3001 names slot 1 in generation 3, while the slot is in generation 2.
  EXPECT_FALSE(list.Find(0x3001));                // other generation
  EXPECT_FALSE(list.Find(0x2FFF));                // index beyond the count
  EXPECT_FALSE(list.Find(THREAD_JOB_NO_HANDLE));  // never a handle
  EXPECT_TRUE(list.Release(0x2001));
  // The slot is free by now, so a second release is refused rather than freeing a later owner's
  // entry.
  EXPECT_FALSE(list.Release(0x2001));
  EXPECT_FALSE(list.Find(0x2001));
}

TEST(HandleListTest, CursorAdvancesByOne) {
  CHandleList list;
  ASSERT_TRUE(list.Init(4));
  DWORD h[4];
  // Fills slots 0 to 3, after which the cursor is back at 0.
  for (DWORD& handle : h) handle = list.Allocate(0);
  EXPECT_EQ(list.Allocate(0), THREAD_JOB_NO_HANDLE);  // full
  list.Release(h[0]);
  list.Release(h[2]);
  EXPECT_EQ(list.Allocate(0) & 0xFFF, 0u);  // cursor 0 -> 1
  const DWORD again = list.Allocate(0);     // scans from 1, takes 2; cursor 2, not 3
  EXPECT_EQ(again & 0xFFF, 2u);
  list.Release(h[1]);
  list.Release(again);
  // Slots 1 and 2 are both free, so the result shows where the cursor stood. From 2 the scan takes
  // slot 2; from 3 it would pass 3 and 0, both in use, and take 1.
  EXPECT_EQ(list.Allocate(0) & 0xFFF, 2u);
}

TEST(HandleListTest, GenerationWrapsToOne) {
  CHandleList list;
  ASSERT_TRUE(list.Init(1));
  DWORD last = 0;
  // Pass n hands out generation n + 1. The last pass, n = 0xFFFFD, reaches generation 0xFFFFE.
  for (DWORD n = 1; n < 0xFFFFE; ++n) {
    last = list.Allocate(0);
    list.Release(last);
  }
  EXPECT_EQ(last, 0xFFFFE000u);  // the highest handle of slot 0
  const DWORD wrapped = list.Allocate(0);
  // Generations 0xFFFFF and 0 are skipped. Generation 0 would give slot 0 the handle 0, which
  // RemoveJob treats as a special value.
  EXPECT_EQ(wrapped, 0x00001000u);
  EXPECT_FALSE(list.Find(last));
  EXPECT_TRUE(list.Find(wrapped));
  // Makes every handle unknown at once, whereas Free also brings the count down to 0.
  list.ReleaseAll();
  EXPECT_FALSE(list.Find(wrapped));
  list.Free();
  EXPECT_EQ(list.GetCount(), 0u);
}

// --- Unstarted worker and start-up ------------------------------------------------------

TEST_F(WorkerTest, NeverStartedWorkerAnswersNotStarted) {
  CThreadWorker worker;
  Probe probe;
  auto job = std::make_unique<TestJob>(&probe);
  // A marker value, to show that a refused AddJob leaves the output alone.
  DWORD handle = 0x5555;
  DWORD status = 0;
  // Missing arguments are reported ahead of the missing start.
  EXPECT_EQ(worker.AddJob(&handle, nullptr, 0), TWR_NO_ARGUMENT);
  EXPECT_EQ(worker.AddJob(nullptr, job.get(), 0), TWR_NO_ARGUMENT);
  EXPECT_EQ(worker.AddJob(&handle, job.get(), 0), TWR_NOT_STARTED);
  EXPECT_EQ(handle, 0x5555u);
  // Here too the missing status pointer is noticed before the worker's state.
  EXPECT_EQ(worker.GetJobResult(0x2000, nullptr), TWR_NO_OUTPUT);
  EXPECT_EQ(worker.GetJobResult(0x2000, &status), TWR_NOT_STARTED);
  EXPECT_EQ(worker.RemoveJob(0x2000, 7), TWR_NOT_STARTED);
  EXPECT_EQ(worker.CloseJob(0x2000), TWR_NOT_STARTED);
  EXPECT_EQ(worker.WaitJob(THREAD_JOB_NO_HANDLE), TWR_NOT_STARTED);
  EXPECT_EQ(worker.Tick(16), TWR_NOT_STARTED);
  EXPECT_EQ(worker.Resume(), TWR_NOT_STARTED);
  // Empties the log, so that only a line from Pause itself could be found.
  ClearLog();
  EXPECT_EQ(worker.Pause(), TWR_NOT_STARTED);
  EXPECT_FALSE(Logged("error"));  // Pause refuses without a log
  EXPECT_FALSE(worker.IsPaused());
  EXPECT_FALSE(worker.IsBusy());
  // The HRESULT helpers turn the not-started code into a plain failure.
  EXPECT_EQ(worker.PollJobResult(0x2000), E_FAIL);
  EXPECT_EQ(worker.WaitForJob(0x2000), E_FAIL);
  worker.Stop();
  // No call took the job over, so it still belongs to the unique_ptr and is alive.
  EXPECT_FALSE(probe.destroyed.load());
}

class FailingStartWorker : public CThreadWorker {
 public:
  // Stops here rather than leaving it to the base class: once the base destructor runs, virtual
  // calls no longer reach the OnEnd below, and ends is gone.
  ~FailingStartWorker() override { Stop(); }
  std::atomic<int> ends{0};

 protected:
  DWORD OnStart() override { return TWR_SYSTEM_ERROR; }
  void OnEnd() override { ends.fetch_add(1); }
};

TEST_F(WorkerTest, FailedStartHookLeavesWorkerUnstarted) {
  FailingStartWorker worker;
  EXPECT_EQ(worker.StartWorkerThread(nullptr, 0), TWR_SYSTEM_ERROR);
  // The end hook runs once even though the start hook failed, so OnEnd has to cope with a start
  // that did not finish.
  EXPECT_EQ(worker.ends.load(), 1);
  EXPECT_EQ(worker.GetThreadHandle(), nullptr);
  DWORD status = 0;
  EXPECT_EQ(worker.GetJobResult(0x2000, &status), TWR_NOT_STARTED);
  EXPECT_EQ(worker.Tick(1), TWR_NOT_STARTED);
}

TEST_F(StartedWorkerTest, StartsAtLowestPriorityAndOnlyOnce) {
  EXPECT_EQ(GetThreadPriority(worker.GetThreadHandle()), THREAD_PRIORITY_LOWEST);
  const HANDLE thread = worker.GetThreadHandle();
  // Starting a running worker succeeds without effect: the thread stays the same.
  EXPECT_EQ(worker.StartWorkerThread(nullptr, 0), TWR_OK);
  EXPECT_EQ(worker.GetThreadHandle(), thread);
  EXPECT_TRUE(Logged("ThreadID=0x"));
}

// --- Running jobs ----------------------------------------------------------------------

TEST_F(StartedWorkerTest, RunsJobsOneAtATimeInQueueOrder) {
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> active{0};
  std::atomic<int> maxActive{0};
  Probe probes[20];
  std::vector<DWORD> handles;
  // Paused while queueing, so that all 20 jobs wait in line before the first one starts.
  ASSERT_EQ(worker.Pause(), TWR_OK);
  for (int i = 0; i < 20; ++i) {
    handles.push_back(Add(new TestJob(&probes[i], [&, i](IThreadJobHandlerInterface*) -> DWORD {
      const int now = active.fetch_add(1) + 1;
      int seen = maxActive.load();
      // Raises the maximum without a lock. A failed exchange loads the current maximum into seen,
      // and the loop ends as soon as now is no larger.
      while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
      }
      // Stretches the job, so that a second one running alongside would be noticed.
      Sleep(1);
      {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(i);
      }
      active.fetch_sub(1);
      return TWR_OK;
    })));
  }
  ASSERT_EQ(worker.Resume(), TWR_OK);
  // Without a particular handle this waits for all the queued work. The results stay in place for
  // the loop below to collect.
  ASSERT_EQ(worker.WaitJob(THREAD_JOB_NO_HANDLE), TWR_OK);
  for (DWORD handle : handles) EXPECT_EQ(Collect(worker, handle), TWR_OK);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  // Read without the mutex, which is fine because every job has ended by now.
  EXPECT_EQ(order, expected);
  EXPECT_EQ(maxActive.load(), 1);
  for (Probe& probe : probes) EXPECT_TRUE(probe.destroyed.load());
}

TEST_F(StartedWorkerTest, GetJobResultPendingThenOnceThenUnknown) {
  Gate gate;
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe, UntilOpen(&gate)));
  // Neither number is a value the worker would deliver here, so a write to either one is visible.
  DWORD status = 99;
  HRESULT result = 1234;
  EXPECT_EQ(worker.GetJobResult(handle, &status, &result), TWR_OK);
  EXPECT_EQ(status, TWR_PENDING);
  EXPECT_EQ(result, 1234);  // untouched while pending
  // The job is certainly running from here until the gate opens, which fixes the answers of the
  // next calls.
  ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
  EXPECT_TRUE(worker.IsBusy());
  EXPECT_EQ(worker.GetJobResult(handle, &status), TWR_OK);
  EXPECT_EQ(status, TWR_PENDING);
  gate.Open();
  EXPECT_EQ(Collect(worker, handle, &result), TWR_OK);
  EXPECT_EQ(result, S_OK);
  ClearLog();
  // Collecting used up the handle, so a result can be fetched just once.
  EXPECT_EQ(worker.GetJobResult(handle, &status), TWR_UNKNOWN_HANDLE);
  EXPECT_FALSE(Logged("error"));  // an unknown handle is not logged here
  EXPECT_FALSE(worker.IsBusy());
}

TEST_F(StartedWorkerTest, RunStatusesAndResultValues) {
  // One way for a job to end: the status Run returns, the result it stores, and whether the worker
  // logs it as an error. Success and cancelling are not logged so.
  struct Case {
    DWORD runStatus;
    HRESULT setResult;  // 0: none stored
    bool jobErrorLogged;
  };
  const Case cases[] = {
      {TWR_OK, 0, false},
      {TWR_CANCELLED, 0, false},
      {TWR_JOB_FAILED, static_cast<HRESULT>(0x80070002), true},
      {TWR_SYSTEM_ERROR, 0, true},
      {TWR_NO_ARGUMENT, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runStatus);
    ClearLog();
    Probe probe;
    // Takes c by value, as the lambda runs later on the worker thread.
    const DWORD handle = Add(new TestJob(&probe, [c](IThreadJobHandlerInterface* h) -> DWORD {
      if (c.setResult) h->SetResult(c.setResult);
      return c.runStatus;
    }));
    // Starts at 77 to show that a job which stores no result still delivers 0.
    HRESULT result = 77;
    EXPECT_EQ(Collect(worker, handle, &result), c.runStatus);
    EXPECT_EQ(result, c.setResult);
    // The status appears in decimal and the result in hex: the third case ends in r2=0x80070002.
    const std::string line = "job error. : id=" + Hex8(handle) +
                             ", r1=" + std::to_string(c.runStatus) + "(), r2=" + Hex8(c.setResult);
    EXPECT_EQ(Logged(line), c.jobErrorLogged);
    if (c.jobErrorLogged) {
      EXPECT_TRUE(Logged("type=CThreadJob_Test, info={ no data }"));
    }
  }
  // The worker goes on after failed jobs.
  Probe probe;
  EXPECT_EQ(Collect(worker, Add(new TestJob(&probe))), TWR_OK);
}

TEST_F(StartedWorkerTest, CompletionNoticeCarriesTheHandle) {
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe));
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
  const std::vector<Notice> notices = Notices();
  // Exactly one notice, and already there when Collect returns: it has to be sent before the
  // result can be fetched.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].window, FakeWindow());
  // The notice names the thread that started the worker, not the worker's own.
  EXPECT_EQ(notices[0].threadId, GetCurrentThreadId());
  EXPECT_EQ(notices[0].message, WM_KP_JOB_DONE);
  EXPECT_EQ(notices[0].wParam, 0u);
  EXPECT_EQ(notices[0].lParam, static_cast<LPARAM>(handle));
}

TEST_F(WorkerTest, NoNoticeWithMessageZero) {
  CThreadWorker worker;
  // Message 0 turns the notices off; the jobs themselves run as usual.
  ASSERT_EQ(worker.StartWorkerThread(nullptr, 0), TWR_OK);
  Probe probe;
  DWORD handle = 0;
  ASSERT_EQ(worker.AddJob(&handle, new TestJob(&probe), 0), TWR_OK);
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
  EXPECT_TRUE(Notices().empty());
  worker.Stop();
}

// --- Handles -----------------------------------------------------------------------------

TEST_F(StartedWorkerTest, HandleLimitCountsUncollectedJobs) {
  std::vector<DWORD> handles;
  Probe finished[2];
  for (Probe& probe : finished) handles.push_back(Add(new TestJob(&probe)));
  // Both jobs have ended but keep their slots, because nobody has collected them.
  ASSERT_EQ(worker.WaitJob(THREAD_JOB_NO_HANDLE), TWR_OK);  // finished, not collected
  ASSERT_EQ(worker.Pause(), TWR_OK);
  // Sized at once, since a Probe holds atomics and cannot be moved by a growing vector. Together
  // with the two finished jobs this fills all 4095 slots.
  std::vector<Probe> probes(CThreadWorker::kHandleCount - 2);
  for (Probe& probe : probes) handles.push_back(Add(new TestJob(&probe)));

  std::set<DWORD> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), 4095u);
  for (DWORD handle : handles) {
    EXPECT_LT(handle & 0xFFF, 4095u);
    EXPECT_EQ(handle >> 12, 2u);  // first use of every slot
  }

  Probe refused;
  // Held by a unique_ptr, because a refused job is not taken over. It is released to the worker
  // below, when a slot is free.
  auto job = std::make_unique<TestJob>(&refused);
  DWORD handle = 0xABCD;
  EXPECT_EQ(worker.AddJob(&handle, job.get(), 0), TWR_NO_FREE_HANDLE);
  EXPECT_EQ(handle, 0xABCDu);  // out unchanged, the job stays ours
  EXPECT_FALSE(refused.destroyed.load());

  // A freed slot is used again with the next generation; the old handle is stale.
  const DWORD old = handles[100];
  EXPECT_EQ(worker.CloseJob(old), TWR_OK);
  EXPECT_EQ(worker.AddJob(&handle, job.release(), 0), TWR_OK);
  // Slot 100 is 0x64, so the old handle is 0x2064 and the new one 0x3064.
  EXPECT_EQ(handle, (3u << 12) | (old & 0xFFF));
  DWORD status = 0;
  EXPECT_EQ(worker.GetJobResult(old, &status), TWR_UNKNOWN_HANDLE);
  EXPECT_EQ(worker.CloseJob(old), TWR_UNKNOWN_HANDLE);
  // Thousands of jobs are still queued, and their destructors write to the probes. The Stop in
  // TearDown would come after the probes are gone.
  worker.Stop();  // while the probes live
  EXPECT_TRUE(refused.destroyed.load());
}

TEST_F(StartedWorkerTest, RemoveAndCloseOfSpecialAndUnknownHandles) {
  // The two values that stand for no job can be removed with success, so callers need not test for
  // them.
  EXPECT_EQ(worker.RemoveJob(0, TWR_UNKNOWN_HANDLE), TWR_OK);
  EXPECT_EQ(worker.RemoveJob(THREAD_JOB_NO_HANDLE, TWR_UNKNOWN_HANDLE), TWR_OK);
  ClearLog();
  // 0x7000 names slot 0 in generation 7, which was never handed out. The quiet form accepts it
  // without a log line, while CloseJob logs it and returns the code.
  EXPECT_EQ(worker.CloseJobQuiet(0x7000), TWR_OK);
  EXPECT_FALSE(Logged("error"));
  EXPECT_EQ(worker.CloseJob(0x7000), TWR_UNKNOWN_HANDLE);
  EXPECT_TRUE(Logged("error"));
  EXPECT_EQ(worker.WaitJob(0x7000), TWR_UNKNOWN_HANDLE);
}

// --- Cancelling ----------------------------------------------------------------------------

TEST_F(StartedWorkerTest, CancelBeforeTheJobIsTaken) {
  // Keeps the job in the queue, where CloseJob can delete it on the spot without waiting for the
  // worker.
  ASSERT_EQ(worker.Pause(), TWR_OK);
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe));
  EXPECT_EQ(worker.CloseJob(handle), TWR_OK);
  EXPECT_TRUE(probe.destroyed.load());
  EXPECT_EQ(probe.runs.load(), 0);
  DWORD status = 0;
  EXPECT_EQ(worker.GetJobResult(handle, &status), TWR_UNKNOWN_HANDLE);
}

// A job whose description blocks, so that it can be cancelled after the
// worker took it and before it started.
class SlowDescribeJob : public TestJob {
 public:
  SlowDescribeJob(Probe* probe, std::atomic<bool>* describing, Gate* gate)
      : TestJob(probe), m_describing(describing), m_gate(gate) {}
  // The worker asks for the description after taking the job and before running it. The flag tells
  // the test that this point is reached, and the gate then holds the worker there.
  HRESULT Describe(char* buffer, size_t size) override {
    m_describing->store(true);
    m_gate->Pass();
    return IThreadJob::Describe(buffer, size);
  }

 private:
  std::atomic<bool>* m_describing;
  Gate* m_gate;
};

// Global, because the pump is a plain function without arguments. While it is null the pump opens
// nothing.
Gate* g_pumpGate = nullptr;
std::atomic<int> g_pumpCalls{0};
void OpenGateFromPump() {
  g_pumpCalls.fetch_add(1);
  if (g_pumpGate) g_pumpGate->Open();
}

TEST_F(StartedWorkerTest, CancelAfterTakenBeforeStartSkipsTheRun) {
  Gate gate;
  std::atomic<bool> describing{false};
  Probe probe;
  const DWORD handle = Add(new SlowDescribeJob(&probe, &describing, &gate));
  ASSERT_TRUE(WaitUntil([&] { return describing.load(); }));
  // The main thread's wait keeps running the pump, which lets the worker go on.
  g_pumpGate = &gate;
  SetThreadWorkerWaitPump(&OpenGateFromPump);
  // Nothing but the pump opens the gate, and the pump runs while CloseJob waits. So the worker
  // moves on after the cancel was requested and finds the job cancelled.
  EXPECT_EQ(worker.CloseJob(handle), TWR_OK);
  SetThreadWorkerWaitPump(nullptr);
  // The gate is a local variable, so the pointer must not outlive this test.
  g_pumpGate = nullptr;
  EXPECT_EQ(probe.runs.load(), 0);
  EXPECT_TRUE(probe.destroyed.load());
  EXPECT_TRUE(Logged("既にキャンセルされています。: id=" + Hex8(handle)));
  EXPECT_FALSE(Logged("job error."));
  const std::vector<Notice> notices = Notices();
  // A skipped job still sends its notice, like one that ran.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].lParam, static_cast<LPARAM>(handle));
}

TEST_F(StartedWorkerTest, CancelWhileRunning) {
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe, UntilCancelled()));
  // Without this wait the job could be closed while still queued, and Cancel would not be called.
  ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
  // Returns only after the running job has seen the cancel, ended and been deleted, so the checks
  // below need no waiting.
  EXPECT_EQ(worker.CloseJob(handle), TWR_OK);
  EXPECT_EQ(probe.cancels.load(), 1);
  EXPECT_TRUE(probe.destroyed.load());
  EXPECT_FALSE(worker.IsBusy());
  // The worker goes on with the next job.
  Probe next;
  EXPECT_EQ(Collect(worker, Add(new TestJob(&next))), TWR_OK);
}

// Removing the running job just as it ends: the worker may already have
// taken the next job by the time the cancel is requested, and that job must
// not be cancelled in its place.
TEST_F(StartedWorkerTest, RemovingARunningJobAsItEndsLeavesTheNextJobAlone) {
  // The moment between the end of one job and the start of the next is short, hence the many
  // rounds.
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> go{false};
    Probe first;
    Probe next;
    // Holds go by reference, so the job must have ended before the round does; CloseJob sees to
    // that.
    const DWORD a = Add(new TestJob(&first, [&go](IThreadJobHandlerInterface* handler) -> DWORD {
      while (!go.load() && !handler->IsCancelled()) std::this_thread::yield();
      return TWR_OK;
    }));
    // Reports a cancel that reached the wrong job: it would return TWR_CANCELLED, and Collect
    // below would not give TWR_OK.
    const DWORD b = Add(new TestJob(&next, [](IThreadJobHandlerInterface* handler) -> DWORD {
      return handler->IsCancelled() ? TWR_CANCELLED : TWR_OK;
    }));
    ASSERT_TRUE(WaitUntil([&] { return first.started.load(); }));
    go.store(true);
    ASSERT_EQ(worker.CloseJob(a), TWR_OK);
    ASSERT_EQ(Collect(worker, b), TWR_OK) << "round " << round;
    ASSERT_EQ(next.cancels.load(), 0) << "round " << round;
  }
}

TEST_F(StartedWorkerTest, CancelledRunIsReportedAsCancelled) {
  Probe probe;
  const DWORD handle =
      Add(new TestJob(&probe, [](IThreadJobHandlerInterface*) -> DWORD { return TWR_CANCELLED; }));
  EXPECT_EQ(Collect(worker, handle), TWR_CANCELLED);
}

// --- Pause, priority, waiting -----------------------------------------------------------

TEST_F(StartedWorkerTest, PauseLetsTheRunningJobFinishButStartsNoOther) {
  Gate gate;
  Probe first;
  Probe second;
  const DWORD a = Add(new TestJob(&first, UntilOpen(&gate)));
  // Pausing has to hit a job that already runs; one still queued would not start at all.
  ASSERT_TRUE(WaitUntil([&] { return first.started.load(); }));
  ASSERT_EQ(worker.SetPaused(true), TWR_OK);
  EXPECT_TRUE(worker.IsPaused());
  const DWORD b = Add(new TestJob(&second));
  gate.Open();
  EXPECT_EQ(Collect(worker, a), TWR_OK);
  // Gives the worker time to start the second job, if the pause did not hold it.
  Sleep(30);
  DWORD status = 0;
  EXPECT_EQ(worker.GetJobResult(b, &status), TWR_OK);
  EXPECT_EQ(status, TWR_PENDING);
  EXPECT_EQ(second.runs.load(), 0);
  // Waiting for a job that a paused worker will not start ends at once.
  EXPECT_EQ(worker.WaitJob(b), TWR_PENDING);
  EXPECT_EQ(worker.WaitForJob(b), E_FAIL);
  ASSERT_EQ(worker.SetPaused(false), TWR_OK);
  EXPECT_FALSE(worker.IsPaused());
  EXPECT_EQ(Collect(worker, b), TWR_OK);
}

TEST_F(StartedWorkerTest, RemovingTheRunningJobResumesAPausedWorker) {
  Probe running;
  Probe queued;
  const DWORD a = Add(new TestJob(&running, UntilCancelled()));
  ASSERT_TRUE(WaitUntil([&] { return running.started.load(); }));
  ASSERT_EQ(worker.Pause(), TWR_OK);
  const DWORD b = Add(new TestJob(&queued));
  EXPECT_EQ(worker.CloseJob(a), TWR_OK);
  // Removing the running job lifts the pause as a side effect, so the second job runs without a
  // Resume. Code that needs the pause has to set it again.
  EXPECT_FALSE(worker.IsPaused());
  EXPECT_EQ(Collect(worker, b), TWR_OK);
}

TEST_F(StartedWorkerTest, PriorityRisesAfterTheLimitAndFallsAfterTheJob) {
  const HANDLE thread = worker.GetThreadHandle();
  Gate gate;
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe, UntilOpen(&gate)), 1000);
  ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
  EXPECT_EQ(worker.Tick(600), TWR_OK);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  // 600 + 399 = 999, one millisecond short of the limit.
  EXPECT_EQ(worker.Tick(399), TWR_OK);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(worker.Tick(1), TWR_OK);  // 1000 ms used: the limit
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  // A plain 32-bit sum of 1000 and 0xFFFFFFFF would wrap to 999, below the limit again.
  EXPECT_EQ(worker.Tick(0xFFFFFFFFu), TWR_OK);  // saturates, stays raised
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsBusy(); }));
  // The end of the job does not lower the priority; that is left to the next Tick.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(worker.Tick(16), TWR_OK);  // first tick without a job
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
}

TEST_F(StartedWorkerTest, WaitJobRaisesThePriorityWhileWaiting) {
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe, [](IThreadJobHandlerInterface*) -> DWORD {
    Sleep(20);
    return TWR_OK;
  }));
  // Waiting does not collect: the handle stays valid and Collect fetches the result afterwards.
  EXPECT_EQ(worker.WaitForJob(handle), S_OK);
  EXPECT_EQ(probe.runs.load(), 1);
  // The raised priority lasts for the wait alone.
  EXPECT_EQ(GetThreadPriority(worker.GetThreadHandle()), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
}

TEST_F(StartedWorkerTest, WaitJobSeesNormalPriorityInTheJob) {
  Gate gate;
  Probe probe;
  std::atomic<int> priorityAfterGate{0x7FFFFFFF};
  const DWORD handle = Add(new TestJob(&probe, [&](IThreadJobHandlerInterface*) -> DWORD {
    if (!gate.Pass()) return TWR_SYSTEM_ERROR;
    // Runs until the main thread's WaitJob has raised this thread's priority.
    WaitUntil([] { return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_NORMAL; });
    priorityAfterGate.store(GetThreadPriority(GetCurrentThread()));
    return TWR_OK;
  }));
  ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
  // Opened before the wait, as WaitJob blocks this thread until the job has ended.
  gate.Open();
  EXPECT_EQ(worker.WaitJob(handle), TWR_OK);
  EXPECT_EQ(priorityAfterGate.load(), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetThreadPriority(worker.GetThreadHandle()), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
}

// --- Locks, threads and errors --------------------------------------------------------------

TEST_F(StartedWorkerTest, LockNestsAndALeftLockIsReleased) {
  std::vector<DWORD> counts;
  Probe probe;
  // Lock returns the new depth: 1, then 2, down to 1 by Unlock, then 2 again. The worker has to
  // undo both levels when the job returns.
  const DWORD handle = Add(new TestJob(&probe, [&](IThreadJobHandlerInterface* h) -> DWORD {
    counts.push_back(h->Lock());
    counts.push_back(h->Lock());
    h->Unlock();
    counts.push_back(h->Lock());
    return TWR_OK;  // returns with the lock held twice
  }));
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
  EXPECT_EQ(counts, (std::vector<DWORD>{1, 2, 2}));
  EXPECT_TRUE(Logged("クリティカルセクションの参照カウントが残っていました。: count=2"));

  // Later jobs and the main thread take the lock as usual.
  Probe next;
  const DWORD second = Add(new TestJob(&next, [](IThreadJobHandlerInterface* h) -> DWORD {
    h->Unlock();  // at 0: nothing
    EXPECT_EQ(h->Lock(), 1u);
    h->Unlock();
    return TWR_OK;
  }));
  EXPECT_EQ(Collect(worker, second), TWR_OK);
  // Tick takes the same lock on the main thread and would block if a job had left it held.
  EXPECT_EQ(worker.Tick(16), TWR_OK);
}

TEST_F(StartedWorkerTest, OperationsOnTheWorkerThreadAreRefused) {
  std::vector<DWORD> codes;
  bool busy = true;
  Probe inner;
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe, [&](IThreadJobHandlerInterface*) -> DWORD {
    DWORD out = 0;
    DWORD status = 0;
    // May live on the stack, because the refused AddJob does not take it over.
    TestJob job(&inner);
    codes.push_back(worker.AddJob(&out, &job, 0));
    codes.push_back(worker.GetJobResult(0x2000, &status));
    codes.push_back(worker.RemoveJob(0x2000, 7));
    codes.push_back(worker.WaitJob(0x2000));
    codes.push_back(worker.Tick(1));
    codes.push_back(worker.Pause());
    codes.push_back(worker.Resume());
    codes.push_back(worker.StartWorkerThread(nullptr, 0));  // started: 0
    busy = worker.IsBusy();
    // The thread cannot wait for its own end, so the call returns and the job goes on.
    worker.Stop();  // only logs
    return TWR_OK;
  }));
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
  // The first seven calls are refused with the same code. Starting comes last and returns 0,
  // because the worker already runs.
  EXPECT_EQ(codes, (std::vector<DWORD>{14, 14, 14, 14, 14, 14, 14, 0}));
  // Asked from the worker's own thread, IsBusy says false although a job is running.
  EXPECT_FALSE(busy);
  EXPECT_EQ(inner.runs.load(), 0);
  // The worker still runs.
  Probe next;
  EXPECT_EQ(Collect(worker, Add(new TestJob(&next))), TWR_OK);
}

class ThrowingNameJob : public TestJob {
 public:
  using TestJob::TestJob;
  // Stands for a job whose name cannot be read; Run and the rest work as in TestJob.
  const char* GetName() override { throw std::runtime_error("boom"); }
};

TEST_F(StartedWorkerTest, ThrowingNameAndRunAreLogged) {
  Probe probe;
  // Has to fail as well, since the job's type appears in the error lines of a failed job. The name
  // is then replaced by "unknown".
  const DWORD handle = Add(new ThrowingNameJob(&probe, [](IThreadJobHandlerInterface* h) -> DWORD {
    h->SetResult(E_ACCESSDENIED);
    return TWR_JOB_FAILED;
  }));
  HRESULT result = 0;
  EXPECT_EQ(Collect(worker, handle, &result), TWR_JOB_FAILED);
  EXPECT_EQ(result, E_ACCESSDENIED);
  EXPECT_TRUE(Logged("bad cast : boom"));
  EXPECT_TRUE(Logged("type=unknown, info={ no data }"));

  // An exception out of Run fails the job; the worker goes on.
  Probe thrower;
  const DWORD second = Add(new TestJob(&thrower, [](IThreadJobHandlerInterface*) -> DWORD {
    throw std::runtime_error("run failed");
  }));
  // The job stored no result itself; E_FAIL comes from the worker for a Run that threw.
  EXPECT_EQ(Collect(worker, second, &result), TWR_JOB_FAILED);
  EXPECT_EQ(result, E_FAIL);
  EXPECT_TRUE(Logged("run failed"));
  Probe next;
  EXPECT_EQ(Collect(worker, Add(new TestJob(&next))), TWR_OK);
}

TEST(ThreadJobTest, DefaultDescription) {
  Probe probe;
  TestJob job(&probe);
  char buffer[16];
  EXPECT_EQ(job.Describe(buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, "no data");
  EXPECT_EQ(job.Describe(nullptr, 16), E_INVALIDARG);
  EXPECT_EQ(job.Describe(buffer, 0), E_INVALIDARG);
  // "no data" needs 8 bytes with its terminator, so 16 are enough and 4 are not.
  EXPECT_EQ(job.Describe(buffer, 4), STRSAFE_E_INSUFFICIENT_BUFFER);
}

// --- HRESULT helpers -------------------------------------------------------------------------

TEST_F(StartedWorkerTest, PollJobResultTurnsOutcomesIntoHResults) {
  // How status and result become one HRESULT: a stored error wins even after TWR_OK, a failure
  // without a result gives E_FAIL, and a cancelled job has a code of its own.
  struct Case {
    DWORD runStatus;
    HRESULT setResult;
    HRESULT expected;
  };
  const Case cases[] = {
      {TWR_OK, 0, S_OK},
      {TWR_OK, E_ACCESSDENIED, E_ACCESSDENIED},
      {TWR_OK, S_FALSE, S_OK},  // a positive result is logged, still S_OK
      {TWR_CANCELLED, 0, KP_E_CANCELLED},
      {TWR_JOB_FAILED, static_cast<HRESULT>(0x80070002), static_cast<HRESULT>(0x80070002)},
      {TWR_JOB_FAILED, 0, E_FAIL},
      {TWR_SYSTEM_ERROR, 0, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runStatus);
    Probe probe;
    const DWORD handle = Add(new TestJob(&probe, [c](IThreadJobHandlerInterface* h) -> DWORD {
      if (c.setResult) h->SetResult(c.setResult);
      return c.runStatus;
    }));
    // Lets the job end first, or the poll could answer S_FALSE for a pending job.
    ASSERT_EQ(worker.WaitJob(handle), TWR_OK);
    EXPECT_EQ(worker.PollJobResult(handle), c.expected);
    // The first poll consumed the result, so the handle is unknown by now.
    EXPECT_EQ(worker.PollJobResult(handle), E_FAIL);  // collected
  }
  Gate gate;
  Probe probe;
  const DWORD pending = Add(new TestJob(&probe, UntilOpen(&gate)));
  // S_FALSE means pending here, which is why a finished job's own S_FALSE comes back as S_OK
  // above.
  EXPECT_EQ(worker.PollJobResult(pending), S_FALSE);
  gate.Open();
  // The poll that ends this loop also collects the job.
  ASSERT_TRUE(WaitUntil([&] { return worker.PollJobResult(pending) != S_FALSE; }));
}

// --- The wait pump ----------------------------------------------------------------------

// A stand-in for a message box that a job asks the main window for: the job
// blocks until the main thread answers.
std::atomic<bool> g_boxAsked{false};
std::atomic<bool> g_boxAnswered{false};
// Runs as the wait pump on the main thread and answers only what has been asked.
void ServeBoxRequests() {
  if (g_boxAsked.load()) g_boxAnswered.store(true);
}
// Blocks the worker until the main thread answers. Its limit of 10 seconds is far below the hang
// guard, so a wait that does not run the pump fails with TWR_SYSTEM_ERROR.
DWORD AskForBox(IThreadJobHandlerInterface*) {
  g_boxAsked.store(true);
  return WaitUntil([] { return g_boxAnswered.load(); }, 10000) ? TWR_OK : TWR_SYSTEM_ERROR;
}

TEST_F(StartedWorkerTest, WaitsServeBoxRequestsOfTheJob) {
  SetThreadWorkerWaitPump(&ServeBoxRequests);
  // The main thread waits for the job while the job waits for the main thread.
  g_boxAsked = false;
  g_boxAnswered = false;
  Probe probe;
  const DWORD handle = Add(new TestJob(&probe, &AskForBox));
  // Both threads now wait for each other; only the pump that WaitJob keeps running lets the job
  // finish.
  EXPECT_EQ(worker.WaitJob(handle), TWR_OK);
  EXPECT_EQ(Collect(worker, handle), TWR_OK);

  // The same while the job holds the worker's lock and the main thread polls.
  g_boxAsked = false;
  g_boxAnswered = false;
  Probe locked;
  const DWORD second = Add(new TestJob(&locked, [](IThreadJobHandlerInterface* h) -> DWORD {
    h->Lock();
    const DWORD status = AskForBox(h);
    h->Unlock();
    return status;
  }));
  // Waits until the job holds the lock and has asked. WaitUntil does not run the pump, so the
  // answer is still open when Tick is called.
  ASSERT_TRUE(WaitUntil([] { return g_boxAsked.load(); }));
  // Tick needs the lock that the job holds until it is answered, so it has to run the pump while
  // it waits for the lock.
  EXPECT_EQ(worker.Tick(16), TWR_OK);
  EXPECT_EQ(Collect(worker, second), TWR_OK);
}

// --- Stop ---------------------------------------------------------------------------------

TEST_F(StartedWorkerTest, StopDeletesQueuedRunningAndUncollectedJobs) {
  Probe finished;
  Probe running;
  Probe queued[3];
  Add(new TestJob(&finished));
  // The first job is finished but not collected, one of the three states Stop must clear.
  ASSERT_EQ(worker.WaitJob(THREAD_JOB_NO_HANDLE), TWR_OK);
  Add(new TestJob(&running, UntilCancelled()));
  for (Probe& probe : queued) Add(new TestJob(&probe));
  ASSERT_TRUE(WaitUntil([&] { return running.started.load(); }));
  // Stop has to end the thread in spite of the pause, and the queued jobs must not slip in when
  // the running one ends.
  ASSERT_EQ(worker.Pause(), TWR_OK);

  worker.Stop();
  EXPECT_EQ(worker.GetThreadHandle(), nullptr);
  EXPECT_TRUE(finished.destroyed.load());
  EXPECT_TRUE(running.destroyed.load());
  // The running job is asked to cancel once and ends by itself; Stop waits for that.
  EXPECT_EQ(running.cancels.load(), 1);
  for (Probe& probe : queued) {
    EXPECT_TRUE(probe.destroyed.load());
    EXPECT_EQ(probe.runs.load(), 0);
  }
  EXPECT_FALSE(worker.IsPaused());
  DWORD status = 0;
  EXPECT_EQ(worker.GetJobResult(0x2000, &status), TWR_NOT_STARTED);
  EXPECT_TRUE(Logged("ThreadID=0x"));

  // A stopped worker starts again with every handle free.
  ASSERT_EQ(worker.StartWorkerThread(nullptr, 0), TWR_OK);
  Probe again;
  const DWORD handle = Add(new TestJob(&again));
  // Slot 0 in generation 2, as on a first start: the handle table begins anew. A handle from
  // before the stop can therefore equal a new one.
  EXPECT_EQ(handle, 0x2000u);
  EXPECT_EQ(Collect(worker, handle), TWR_OK);
}

TEST_F(WorkerTest, DestructorStopsARunningWorker) {
  // Declared outside the block, so that the jobs can still write to them while the worker is being
  // destroyed.
  Probe running;
  Probe queued;
  {
    CThreadWorker worker;
    ASSERT_EQ(worker.StartWorkerThread(nullptr, 0), TWR_OK);
    DWORD handle = 0;
    ASSERT_EQ(worker.AddJob(&handle, new TestJob(&running, UntilCancelled()), 0), TWR_OK);
    ASSERT_EQ(worker.AddJob(&handle, new TestJob(&queued), 0), TWR_OK);
    // The first job now runs until it is cancelled, so the second is certainly still queued when
    // the block ends.
    ASSERT_TRUE(WaitUntil([&] { return running.started.load(); }));
  }
  EXPECT_TRUE(running.destroyed.load());
  EXPECT_TRUE(queued.destroyed.load());
  EXPECT_EQ(queued.runs.load(), 0);
}

}  // namespace
