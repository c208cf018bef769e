// 100,000 log calls made from two long-lived threads (50,000 each) with the debug log
// window's listener attached, as a ratio to the same calls without it
// (ratio_vs_plain = the calling threads' CPU time with the listener / without;
// aim <= 1.3). CPU time of the callers, so that other load on the machine
// does not move the ratio; the main thread's draining, as the log window does
// once a frame, is reported apart (taker_cpu_ms), and wall_ratio is the
// callers' elapsed time. No log file is open: the calls format their line and
// pass it to the hook.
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
using kpbench::ProcessCpuSeconds;
using kpbench::ThreadCpuSeconds;

struct STimes {
  double wall = 0;     // until the last caller finished
  double callers = 0;  // CPU of the two calling threads
  double taker = 0;    // CPU of the rest of the process (the draining)
};

constexpr int kCallsPerThread = 50000;

// Two calling threads that live through every round, as the program's worker
// and sound threads do (a listener's per-thread queue is made once per
// thread, not once per round).
class CCallers {
 public:
  CCallers() {
    for (std::thread& t : m_threads) t = std::thread([this] { Run(); });
  }
  ~CCallers() {
    m_quit = true;
    for (std::thread& t : m_threads) t.join();
  }
  // One round: both threads make their calls; returns when both are done.
  void Start() {
    m_callerNs = 0;
    m_running = 2;
    ++m_round;
  }
  bool Running() const { return m_running.load() > 0; }
  void Wait() const {
    while (Running()) Sleep(1);
  }
  double End() const { return m_end; }
  double CallerSeconds() const { return static_cast<double>(m_callerNs.load()) * 1e-9; }

 private:
  void Run() {
    int seen = 0;
    while (!m_quit) {
      if (m_round.load() == seen) {
        Sleep(1);
        continue;
      }
      seen = m_round.load();
      const double cpu0 = ThreadCpuSeconds();
      for (int i = 0; i < kCallsPerThread; ++i) LOG_INFO("bench line %d of %s", i, "two threads");
      m_callerNs += static_cast<long long>((ThreadCpuSeconds() - cpu0) * 1e9);
      if (m_running.load() == 1) m_end = NowSeconds();
      --m_running;
    }
  }

  std::thread m_threads[2];
  std::atomic<bool> m_quit{false};
  std::atomic<int> m_round{0};
  std::atomic<int> m_running{0};
  std::atomic<long long> m_callerNs{0};
  double m_end = 0;  // when the last caller finished (written before its count drops)
};

// One round of calls; with the listener the queue is taken by the main thread
// meanwhile, once a frame (16 ms) as the log window does.
STimes TimeCalls(CCallers& callers, bool listener) {
  if (listener) AttachDebugLogListener();
  std::vector<SDebugLogRecord> taken;
  const double process0 = ProcessCpuSeconds();
  const double t0 = NowSeconds();
  callers.Start();
  while (listener && callers.Running()) {
    TakeDebugLogRecords(&taken);
    taken.clear();
    Sleep(16);
  }
  callers.Wait();
  if (listener) TakeDebugLogRecords(&taken);
  STimes times;
  times.wall = callers.End() - t0;
  times.callers = callers.CallerSeconds();
  times.taker = ProcessCpuSeconds() - process0 - times.callers;
  DetachDebugLogListener();
  return times;
}

void BM_LogCallsWithListener(benchmark::State& state) {
  CCallers callers;
  TimeCalls(callers, true);  // each thread's queue made once, as in a running program
  STimes plain, with;
  for (auto _ : state) {
    const STimes a = TimeCalls(callers, false);
    const STimes b = TimeCalls(callers, true);
    plain.wall += a.wall;
    plain.callers += a.callers;
    with.wall += b.wall;
    with.callers += b.callers;
    with.taker += b.taker;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio_vs_plain"] = with.callers / plain.callers;
  state.counters["wall_ratio"] = with.wall / plain.wall;
  state.counters["cpu_ms_plain"] = plain.callers * 1000 / n;
  state.counters["cpu_ms_with_listener"] = with.callers * 1000 / n;
  state.counters["taker_cpu_ms"] = with.taker * 1000 / n;
}
BENCHMARK(BM_LogCallsWithListener)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
