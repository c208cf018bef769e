// Round trip of an empty job through the worker thread: queue it, let the
// worker run it, poll its handle until it has finished and collect it.
// Reported as microseconds per round trip (us_per_job, aim <= 25).
// Also the cost of a wait that is satisfied at once (aim <= 50 ns).
#include <benchmark/benchmark.h>

#include "Lib/app/ThreadWorker.h"
#include "bench/BenchSupport.h"
#include "win32/Win32.h"

namespace {

class EmptyJob : public IThreadJob {
 public:
  const char* GetName() override { return "CThreadJob_Empty"; }
  DWORD Run(IThreadJobHandlerInterface*) override { return TWR_OK; }
};

void BM_WorkerEmptyJobRoundTrip(benchmark::State& state) {
  CThreadWorker worker;
  if (worker.StartWorkerThread(nullptr, 0) != TWR_OK) {
    state.SkipWithError("the worker did not start");
    return;
  }
  const double start = kpbench::NowSeconds();
  int64_t jobs = 0;
  for (auto _ : state) {
    DWORD handle = THREAD_JOB_NO_HANDLE;
    if (worker.AddJob(&handle, new EmptyJob, 1000) != TWR_OK) {
      state.SkipWithError("AddJob failed");
      break;
    }
    DWORD status = TWR_PENDING;
    do {
      if (worker.GetJobResult(handle, &status) != TWR_OK) {
        state.SkipWithError("GetJobResult failed");
        break;
      }
    } while (status == TWR_PENDING);
    ++jobs;
  }
  const double seconds = kpbench::NowSeconds() - start;
  if (jobs > 0) state.counters["us_per_job"] = seconds * 1e6 / static_cast<double>(jobs);
  worker.Stop();
}
BENCHMARK(BM_WorkerEmptyJobRoundTrip)->UseRealTime();

// WaitForSingleObject on an event that is already signalled: a manual-reset
// one stays signalled; an auto-reset one is signalled again between waits.
void BM_WaitSignalledEvent(benchmark::State& state) {
  const bool manual = state.range(0) != 0;
  HANDLE event = CreateEventA(nullptr, manual, TRUE, nullptr);
  for (auto _ : state) {
    if (!manual) SetEvent(event);
    if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) {
      state.SkipWithError("the wait was not satisfied");
      break;
    }
  }
  CloseHandle(event);
}
BENCHMARK(BM_WaitSignalledEvent)->ArgName("manual")->Arg(1)->Arg(0);

}  // namespace
