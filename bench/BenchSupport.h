// Shared pieces of the benchmarks.
#pragma once

#include <time.h>

#include <functional>
#include <memory>
#include <utility>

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

// The set-up of a group of benchmarks holds the engine's graphics globals
// (the graphics object's device, the virtual screen, the screen copy): one
// is alive at a time. Asking for a group's set-up ends the other group's;
// the last lives until the program ends.
inline std::function<void()>& SoleSetupEnd() {
  static std::function<void()> end;
  return end;
}
inline void EndSoleSetup() {
  if (std::function<void()> end = std::exchange(SoleSetupEnd(), nullptr)) end();
}
template <class T>
T& SoleSetup() {
  static std::unique_ptr<T> setup;
  if (!setup) {
    EndSoleSetup();
    setup = std::make_unique<T>();
    SoleSetupEnd() = [] { setup.reset(); };
  }
  return *setup;
}

}  // namespace kpbench
