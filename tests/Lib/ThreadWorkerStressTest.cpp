// Many short jobs through one worker, with frame ticks, polling, waits and
// removals racing the worker thread.
#include <gtest/gtest.h>

#include <deque>

#include "Lib/app/ThreadWorker.h"
#include "ThreadWorkerSupport.h"

using namespace twtest;

namespace {

// A short job that touches data the main thread also reads under the
// worker's lock, counts its runs and its deletion.
struct Shared {
  // Atomic, because the worker thread counts while the main thread may read. A run is counted even
  // when the job then finds itself cancelled.
  std::atomic<int> runs{0};
  std::atomic<int> deleted{0};
  std::atomic<int> cancelRequests{0};
};

class ShortJob : public IThreadJob {
 public:
  ShortJob(Shared* shared, int index) : m_shared(shared), m_index(index) {}
  // Counts each deletion, on whichever thread it happens.
  ~ShortJob() override { m_shared->deleted.fetch_add(1); }
  const char* GetName() override { return "CThreadJob_Short"; }
  DWORD Run(IThreadJobHandlerInterface* handler) override {
    m_shared->runs.fetch_add(1);
    if (handler->IsCancelled()) return TWR_CANCELLED;
    // Every fifth job takes the worker's lock, so that jobs and the main thread's calls compete
    // for it.
    if (m_index % 5 == 0) {
      handler->Lock();
      handler->SetResult(S_OK);
      handler->Unlock();
    }
    // Indexes 97, 194 and so on fail with a known result, which the main loop checks by the same
    // rule.
    if (m_index % 97 == 0) {
      handler->SetResult(E_ACCESSDENIED);
      return TWR_JOB_FAILED;
    }
    return TWR_OK;
  }
  void Cancel() override { m_shared->cancelRequests.fetch_add(1); }

 private:
  Shared* m_shared;
  int m_index;
};

TEST_F(WorkerTest, TenThousandShortJobs) {
  constexpr int kJobs = 10000;
  CThreadWorker worker;
  ASSERT_EQ(worker.StartWorkerThread(nullptr, WM_KP_JOB_DONE), TWR_OK);
  Shared shared;
  // Keeps the index with the handle, since the index decides how the job ends and how the loop
  // treats it.
  struct Pending {
    DWORD handle;
    int index;
  };
  std::deque<Pending> pending;
  int queued = 0;
  int done = 0;
  int failed = 0;
  int removed = 0;
  int frames = 0;
  const DWORD start = timeGetTime();
  // The time limit turns a hang into failed expectations after the loop.
  while ((queued < kJobs || !pending.empty()) && timeGetTime() - start < kHangGuardMs) {
    // Queue a batch, as a screen that loads many pictures does.
    for (int n = 0; n < 64 && queued < kJobs; ++n, ++queued) {
      DWORD handle = THREAD_JOB_NO_HANDLE;
      // Once added, the job belongs to the worker, which deletes it.
      ASSERT_EQ(worker.AddJob(&handle, new ShortJob(&shared, queued), 16), TWR_OK);
      pending.push_back({handle, queued});
    }
    // One frame: tick, poll every pending job, drop some.
    ASSERT_EQ(worker.Tick(16), TWR_OK);
    ++frames;
    worker.IsBusy();
    for (size_t i = 0; i < pending.size();) {
      // A copy, because erasing from the deque invalidates references into it.
      const Pending job = pending[i];
      if (job.index % 13 == 0) {
        ASSERT_EQ(worker.CloseJob(job.handle), TWR_OK);
        ++removed;
        // The next job moves into position i, so i is not advanced.
        pending.erase(pending.begin() + static_cast<long>(i));
        continue;
      }
      // Waits for jobs 211, 422 and so on; index 0 never gets here, as it was closed above.
      if (job.index % 211 == 0) {
        ASSERT_EQ(worker.WaitJob(job.handle), TWR_OK);
      }
      DWORD status = 0;
      HRESULT result = 0;
      ASSERT_EQ(worker.GetJobResult(job.handle, &status, &result), TWR_OK);
      if (status == TWR_PENDING) {
        ++i;
        continue;
      }
      if (job.index % 97 == 0) {
        EXPECT_EQ(status, TWR_JOB_FAILED);
        EXPECT_EQ(result, E_ACCESSDENIED);
        ++failed;
      } else {
        EXPECT_EQ(status, TWR_OK);
        EXPECT_EQ(result, S_OK);
      }
      ++done;
      pending.erase(pending.begin() + static_cast<long>(i));
    }
    // Every Pause needs its Resume here: a worker left paused would leave jobs pending until the
    // time limit.
    if (frames % 50 == 0) {
      ASSERT_EQ(worker.Pause(), TWR_OK);
      ASSERT_EQ(worker.Resume(), TWR_OK);
    }
  }
  EXPECT_EQ(queued, kJobs);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(done + removed, kJobs);
  EXPECT_GT(failed, 0);
  // Checked before Stop, so collecting and closing alone must have led to every deletion.
  EXPECT_EQ(shared.deleted.load(), kJobs);
  // Jobs closed while still queued are deleted without a run, so fewer runs than jobs is normal.
  EXPECT_LE(shared.runs.load(), kJobs);
  EXPECT_FALSE(worker.IsBusy());
  worker.Stop();
}

}  // namespace
