/*
 * Answers the platform layer's clock and sleep calls from the POSIX clocks. The millisecond
 * counters and SleepUntil share CLOCK_MONOTONIC, so a deadline computed from timeGetTime can go to
 * SleepUntil unchanged. The calendar calls read CLOCK_REALTIME and pass their broken-down time
 * through FillSystemTime. No state is kept between calls.
 */
#include "win32/Win32Time.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace {

int64_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void FillSystemTime(const tm& t, long nanoseconds, SYSTEMTIME* out) {
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);  // no leap seconds
  out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

}  // namespace

DWORD timeGetTime() { return static_cast<DWORD>(MonotonicMilliseconds()); }

DWORD GetTickCount() { return static_cast<DWORD>(MonotonicMilliseconds()); }

void GetLocalTime(SYSTEMTIME* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  FillSystemTime(t, ts.tv_nsec, out);
}

void GetSystemTime(SYSTEMTIME* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  FillSystemTime(t, ts.tv_nsec, out);
}

void kp::platform::SleepUntil(DWORD deadline, DWORD minimum) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const int64_t nowMs = nowNs / 1000000;
  // The deadline on the 64-bit clock, from its distance on the wrapping 32-bit one.
  const int64_t deadlineMs = nowMs + static_cast<int32_t>(deadline - static_cast<DWORD>(nowMs));
  // The first nanosecond at which timeGetTime shows the deadline. With the 32-bit clock at
  // 0xFFFFFFF0 and a deadline of 0x10, the signed distance is 32 ms, across the wrap.
  int64_t targetNs = deadlineMs * 1000000;
  const int64_t earliestNs = nowNs + static_cast<int64_t>(minimum) * 1000000;
  if (targetNs < earliestNs) targetNs = earliestNs;
  const timespec target{static_cast<time_t>(targetNs / 1000000000),
                        static_cast<long>(targetNs % 1000000000)};
  // The target is absolute, so a restart after a signal adds no drift.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
}

void Sleep(DWORD milliseconds) {
  timespec request{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // nanosleep writes the time left back into request, so a restart after a signal sleeps only the
  // rest.
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}
