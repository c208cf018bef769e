/*
 * Checks that log lines from different threads are queued as records and handed over once.
 * Attaching puts the listener into the log's line hook, and taking the records empties the queue.
 * The fixture installs a counting hook beforehand, which shows that lines are still passed on
 * while the listener is attached and that detaching puts the earlier hook back.
 */
#include "Common/DebugControl/DebugLogListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Lib/app/Log.h"
#include "Lib/app/LogLineHook.h"
#include "win32/Win32.h"

namespace {

std::atomic<int> g_previousCalls{0};
// Atomic counter, because the hook runs on the thread that logs.
int PreviousHook(DWORD, const char*, uintptr_t) {
  ++g_previousCalls;
  return 0;
}

class DebugLogListener : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetLogLineHook();
    SetLogLineHook(&PreviousHook);
    g_previousCalls = 0;
  }
  void TearDown() override {
    // Detach first: it puts back the hook found when attaching, which would otherwise overwrite
    // the one restored on the next line.
    DetachDebugLogListener();
    SetLogLineHook(saved_);
  }
  LogHookFunc saved_ = nullptr;
};

TEST_F(DebugLogListener, AWorkerThreadsLineReachesItsPageWithItsPartsAndTheEarlierHookStillRuns) {
  AttachDebugLogListener();
  AttachDebugLogListener();  // once is enough
  DWORD workerId = 0;
  unsigned line = 0;
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    // Must stay directly above the LOG_WARNING, whose line number it works out.
    line = __LINE__ + 1;
    LOG_WARNING("worker says %d", 7);
  });
  // Joining here makes workerId and line readable and fixes the order of the two records.
  worker.join();
  LOG_ERROR("main (%s) says", "x");
  std::vector<SDebugLogRecord> records;
  TakeDebugLogRecords(&records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(g_previousCalls.load(), 2);
  const SDebugLogRecord& w = records[0];
  EXPECT_STREQ(DebugLogPageName(w.level), "warning");
  EXPECT_EQ(w.thread, workerId);
  EXPECT_EQ(w.source, __FILE__);
  EXPECT_EQ(w.line, line);
  EXPECT_EQ(w.text, "worker says 7");
  EXPECT_GE(w.time.wYear, 2024);
  EXPECT_STREQ(DebugLogPageName(records[1].level), "error");
  EXPECT_EQ(records[1].text, "main (x) says");
  EXPECT_EQ(records[1].thread, GetCurrentThreadId());

  // Taken once; detaching gives the earlier hook back.
  records.clear();
  TakeDebugLogRecords(&records);
  EXPECT_TRUE(records.empty());
  DetachDebugLogListener();
  EXPECT_EQ(GetLogLineHook(), &PreviousHook);
  LOG_INFO("after");
  TakeDebugLogRecords(&records);
  EXPECT_TRUE(records.empty());
  // The restored hook still counts the line that the detached listener did not queue: two before,
  // three now.
  EXPECT_EQ(g_previousCalls.load(), 3);
}

TEST_F(DebugLogListener, LinesNeverTakenKeepOnlyTheNewestUpToTheLimit) {
  AttachDebugLogListener();
  for (size_t i = 0; i < kDebugLogQueueLimit + 10; ++i) LOG_INFO("line %u", unsigned(i));
  std::vector<SDebugLogRecord> records;
  TakeDebugLogRecords(&records);
  ASSERT_EQ(records.size(), kDebugLogQueueLimit);
  EXPECT_EQ(records.front().text, "line 10");
  EXPECT_STREQ(DebugLogPageName(records.front().level), "info");
  EXPECT_STREQ(DebugLogPageName(LOG_LEVEL_TRACE), "trace");
}

}  // namespace
