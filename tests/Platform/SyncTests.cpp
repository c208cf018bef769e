#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "win32/Win32.h"

namespace {

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  bool otherGot = true;
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);
  for (int i = 0; i < 3; ++i) LeaveCriticalSection(&cs);
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&cs);
    if (otherGot) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherGot);
  DeleteCriticalSection(&cs);
}

TEST(Events, ManualAndAutoReset) {
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // reset by the wait

  DWORD start = timeGetTime();
  EXPECT_EQ(WaitForSingleObject(manual, 50), WAIT_TIMEOUT);
  EXPECT_GE(timeGetTime() - start, 45u);

  // A duplicate names the same event.
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), manual, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  SetEvent(copy);
  CloseHandle(copy);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);

  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Events, WaitForMultiple) {
  HANDLE events[3] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), WAIT_TIMEOUT);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);  // lowest index wins
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_TIMEOUT);  // the auto-reset one was taken

  std::thread setter([&] {
    Sleep(20);
    SetEvent(events[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(Events, EachSetOfAnAutoResetEventReleasesExactlyOneWaiter) {
  // Four threads take signals from one auto-reset event; every signal must
  // release exactly one of them (none lost, none doubled).
  HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE ack = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> takers;
  for (int i = 0; i < 4; ++i) {
    takers.emplace_back([&] {
      for (;;) {
        ASSERT_EQ(WaitForSingleObject(signal, INFINITE), WAIT_OBJECT_0);
        if (stop) {
          SetEvent(ack);
          return;
        }
        ++taken;
        SetEvent(ack);
      }
    });
  }
  constexpr int kSignals = 2000;
  for (int i = 0; i < kSignals; ++i) {
    SetEvent(signal);
    ASSERT_EQ(WaitForSingleObject(ack, INFINITE), WAIT_OBJECT_0);
  }
  EXPECT_EQ(taken, kSignals);
  EXPECT_EQ(WaitForSingleObject(signal, 0), WAIT_TIMEOUT);  // every signal was taken
  stop = true;
  // One signal per taker, each taken before the next is set: a taker that is
  // still on its way back to the wait leaves the event signalled, and a
  // second set of a signalled auto-reset event would be no signal of its own.
  for (size_t i = 0; i < takers.size(); ++i) {
    SetEvent(signal);
    ASSERT_EQ(WaitForSingleObject(ack, INFINITE), WAIT_OBJECT_0);
  }
  for (std::thread& t : takers) t.join();
  EXPECT_EQ(taken, kSignals);
  CloseHandle(signal);
  CloseHandle(ack);
}

TEST(Events, OneSetIsTakenOnceByAWaitThatBlocksAndPollsThatRaceIt) {
  // Rounds of one set each. As a round starts, one thread enters a blocking
  // wait for the end of the round or the auto-reset event, two threads poll
  // the event without waiting, and the event is set at a moment that moves
  // from round to round: now and then the set comes while the blocking wait
  // is on its way in (it looks at the event last), and it finds the event
  // signalled as it registers while a poll takes the signal. Exactly one
  // thread may get each signal; the round only ends once it was taken, so a
  // second taker of the same set shows as a count of two.
  constexpr int kRounds = 10000;
  constexpr int kPollers = 2;
  HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE roundOver = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> round{0};
  std::atomic<int> taken{0};
  std::atomic<int> finished{0};
  // Waits for a counter to reach a value: a short spin keeps the threads
  // ready on an idle machine, blocking keeps the rounds going on a busy one.
  auto await = [](std::atomic<int>& counter, int value) {
    for (int i = 0; i < 4096; ++i)
      if (counter.load() >= value) return;
    for (int seen = counter.load(); seen < value; seen = counter.load()) counter.wait(seen);
  };
  auto count = [](std::atomic<int>& counter) {
    ++counter;
    counter.notify_all();
  };
  auto startOf = [&](int r) {
    await(round, r);
    return r <= kRounds;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    const HANDLE handles[2] = {roundOver, signal};
    for (int r = 1; startOf(r); ++r) {
      const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (result == WAIT_OBJECT_0 + 1) count(taken);
      count(finished);
    }
  });
  for (int i = 0; i < kPollers; ++i) {
    threads.emplace_back([&] {
      for (int r = 1; startOf(r); ++r) {
        // Polls until the signal was taken, then sleeps until the round ends.
        while (taken.load() == 0 && WaitForSingleObject(roundOver, 0) == WAIT_TIMEOUT)
          if (WaitForSingleObject(signal, 0) == WAIT_OBJECT_0) count(taken);
        WaitForSingleObject(roundOver, INFINITE);
        count(finished);
      }
    });
  }
  int doubled = 0;
  for (int r = 1; r <= kRounds; ++r) {
    taken = 0;
    finished = 0;
    ResetEvent(roundOver);
    count(round);
    // A spread of delays at every scale from none to some microseconds, so
    // that some sets meet the way in however fast this machine is.
    const unsigned mix = static_cast<unsigned>(r) * 2654435761u;
    const unsigned spins = ((mix >> 8) % 8192) >> (mix % 13);
    volatile unsigned spun = 0;
    while (spun < spins) spun = spun + 1;
    SetEvent(signal);
    await(taken, 1);
    SetEvent(roundOver);
    await(finished, kPollers + 1);
    if (taken.load() != 1) ++doubled;
  }
  count(round);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(doubled, 0) << "rounds in which one set released two threads, of " << kRounds;
  EXPECT_EQ(WaitForSingleObject(signal, 0), WAIT_TIMEOUT);
  CloseHandle(signal);
  CloseHandle(roundOver);
}

TEST(Events, BlockedWaitForAnyIsSatisfiedByOneObjectOnly) {
  // Two threads wait for any of two auto-reset events; one signal of each
  // releases both threads, and neither signal is left over or used twice.
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  HANDLE done[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                    CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD results[2] = {WAIT_FAILED, WAIT_FAILED};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&, i] {
      results[i] = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      SetEvent(done[i]);
    });
  }
  SetEvent(events[1]);
  const DWORD first = WaitForMultipleObjects(2, done, FALSE, INFINITE) - WAIT_OBJECT_0;
  ASSERT_LT(first, 2u);
  EXPECT_EQ(results[first], WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(done[1 - first], 0), WAIT_TIMEOUT);  // one signal, one thread
  SetEvent(events[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, done, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(results[1 - first], WAIT_OBJECT_0);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE h : events) CloseHandle(h);
  for (HANDLE h : done) CloseHandle(h);
}

TEST(Events, BlockedWaitForAllTakesEveryObjectAtOnce) {
  HANDLE objects[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                       CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    SetEvent(started);
    result = WaitForMultipleObjects(2, objects, TRUE, INFINITE);
  });
  WaitForSingleObject(started, INFINITE);
  SetEvent(objects[1]);  // the auto-reset one alone does not satisfy the wait
  SetEvent(objects[0]);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(objects[1], 0), WAIT_TIMEOUT);   // taken by the wait
  EXPECT_EQ(WaitForSingleObject(objects[0], 0), WAIT_OBJECT_0);  // manual: stays set
  // The same object twice cannot be waited for all at once.
  HANDLE twice[2] = {objects[0], objects[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  for (HANDLE h : objects) CloseHandle(h);
  CloseHandle(started);
}

TEST(Events, AWaitThatTimedOutLeavesTheNextSignalForTheNextWait) {
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  EXPECT_EQ(WaitForSingleObject(events[0], 1), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 1), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 1), WAIT_TIMEOUT);
  std::thread([&] { EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 1), WAIT_TIMEOUT); }).join();
  // None of the abandoned waits is still registered to swallow a signal.
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);
  for (HANDLE h : events) CloseHandle(h);
}

TEST(Handles, AClosedHandleStaysRefusedWhenItsSlotIsReused) {
  HANDLE first = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(first));
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  int local = 0;
  for (HANDLE bogus :
       {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1230)), static_cast<HANDLE>(&local)}) {
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  HANDLE file =
      CreateFileA("/dev/null", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED);  // files cannot be waited on
  EXPECT_FALSE(SetEvent(file));
  CloseHandle(file);
  CloseHandle(second);
}

DWORD WaitThenReturn(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 42;
}

TEST(Threads, RunSignalAndReportExitCode) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitThenReturn, go, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
  CloseHandle(go);
}

TEST(Threads, StartSuspended) {
  static std::atomic<int> runs{0};
  runs = 0;
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return static_cast<DWORD>(++runs); }, nullptr,
      CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(Threads, IdsPrioritiesAndPseudoHandles) {
  DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  std::set<DWORD> ids{mine};
  for (int i = 0; i < 4; ++i) std::thread([&] { ids.insert(GetCurrentThreadId()); }).join();
  EXPECT_EQ(ids.size(), 5u);

  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  EXPECT_TRUE(
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));  // never refused
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));

  // A real handle to the calling thread, as the engine takes for its main thread.
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  SetThreadPriority(self, THREAD_PRIORITY_ABOVE_NORMAL);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  SetThreadPriority(self, THREAD_PRIORITY_NORMAL);
  CloseHandle(self);
}

TEST(Interlocked, Operations) {
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
  EXPECT_EQ(value, 1);
}

TEST(Clocks, SleepUntilReachesTheDeadlineAndSleepsAtLeastTheMinimum) {
  const DWORD deadline = timeGetTime() + 3;
  kp::platform::SleepUntil(deadline, 0);
  EXPECT_GE(static_cast<LONG>(timeGetTime() - deadline), 0);
  const DWORD start = timeGetTime();
  kp::platform::SleepUntil(start - 1000, 2);  // passed: the minimum only
  EXPECT_GE(timeGetTime() - start, 2u);
}

TEST(Clocks, MonotonicAndCalendar) {
  DWORD t0 = GetTickCount();
  Sleep(20);
  DWORD elapsed = timeGetTime() - t0;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
  SYSTEMTIME local, utc;
  GetLocalTime(&local);
  GetSystemTime(&utc);
  EXPECT_GE(utc.wYear, 2024);
  EXPECT_GE(utc.wMonth, 1);
  EXPECT_LE(utc.wMonth, 12);
  EXPECT_LE(utc.wDayOfWeek, 6);
  EXPECT_LE(utc.wMilliseconds, 999);
  EXPECT_LE(local.wHour, 23);
}

}  // namespace
