// Shared pieces of the benchmarks.
#pragma once

#include <time.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
// group's is alive at a time. Asking for a group's set-up ends the other
// group's; a set-up made while another is being made (one group built on
// another's) belongs with it and ends with it, after it. main ends the last.
struct SoleSetups {
  std::vector<std::function<void()>> ends;  // in the order made
  int building = 0;
};
inline SoleSetups& Setups() {
  static SoleSetups setups;
  return setups;
}
inline void EndSoleSetup() {
  SoleSetups& s = Setups();
  while (!s.ends.empty()) {
    std::function<void()> end = std::move(s.ends.back());
    s.ends.pop_back();
    end();
  }
}
// For a benchmark that makes a device of its own: the group set-up alive
// goes first (none while a set-up is being made: that device is its own).
inline void EndOtherSetups() {
  if (Setups().building == 0) EndSoleSetup();
}
template <class T>
T& SoleSetup() {
  static std::unique_ptr<T> setup;
  if (!setup) {
    EndOtherSetups();
    SoleSetups& s = Setups();
    ++s.building;
    setup = std::make_unique<T>();
    --s.building;
    s.ends.push_back([] { setup.reset(); });
  }
  return *setup;
}

}  // namespace kpbench
