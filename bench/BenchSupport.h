// Shared pieces of the benchmarks.
#pragma once

#include <time.h>

namespace kpbench {

// Monotonic seconds (<chrono> does not build under the CP932 execution charset).
inline double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace kpbench
