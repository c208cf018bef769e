// Shared pieces of the benchmarks.
#pragma once

#include <time.h>

namespace kpbench {

// Seconds on the given clock (<chrono> does not build under the CP932
// execution charset).
inline double ClockSeconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Monotonic seconds.
inline double NowSeconds() { return ClockSeconds(CLOCK_MONOTONIC); }

// Seconds of CPU used by every thread of the process so far.
inline double ProcessCpuSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Seconds of CPU used by the calling thread so far.
inline double ThreadCpuSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace kpbench
