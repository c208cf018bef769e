// 100,000 log calls made from two threads (50,000 each) with the debug log
// window's listener attached, as a ratio to the same calls without it
// (ratio_vs_plain = time with the listener / time without; aim <= 1.3). No
// log file is open: the calls format their line and pass it to the hook.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Common/DebugControl/DebugLogListener.h"
#include "Lib/app/Log.h"
#include "bench/BenchSupport.h"
#include "win32/Win32.h"

namespace {

using kpbench::NowSeconds;

constexpr int kCallsPerThread = 50000;

// Seconds for the calls from two threads; with the listener the queue is
// taken by the main thread meanwhile, once a frame (16 ms) as the log window
// does.
double TimeCalls(bool listener) {
  if (listener) AttachDebugLogListener();
  std::vector<SDebugLogRecord> taken;
  std::atomic<int> running{2};
  double end = 0;  // when the last caller finished
  const double t0 = NowSeconds();
  auto body = [&running, &end] {
    for (int i = 0; i < kCallsPerThread; ++i) LOG_INFO("bench line %d of %s", i, "two threads");
    if (--running == 0) end = NowSeconds();
  };
  std::thread a(body), b(body);
  while (listener && running.load() > 0) {
    TakeDebugLogRecords(&taken);
    taken.clear();
    Sleep(16);
  }
  a.join();
  b.join();
  if (listener) TakeDebugLogRecords(&taken);
  const double seconds = end - t0;
  DetachDebugLogListener();
  return seconds;
}

void BM_LogCallsWithListener(benchmark::State& state) {
  double plain = 0, with = 0;
  for (auto _ : state) {
    plain += TimeCalls(false);
    with += TimeCalls(true);
  }
  state.counters["ratio_vs_plain"] = with / plain;
  state.counters["ms_plain"] = plain * 1000 / static_cast<double>(state.iterations());
  state.counters["ms_with_listener"] = with * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LogCallsWithListener)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
