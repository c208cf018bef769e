/*
 * Collects the log lines and completion notices of a worker test in two lists, with one mutex
 * around both because the worker thread adds to them while the test reads. SetUp empties the lists
 * and installs the hooks; TearDown removes them together with a wait pump the test may have set.
 * Collect polls a job until its result is there.
 */
#include "ThreadWorkerSupport.h"

namespace twtest {
namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;
std::vector<Notice> g_notices;

int CaptureLine(DWORD, const char* text, uintptr_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(text ? text : "");
  return 0;
}

void CaptureNotice(HWND window, DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_notices.push_back({window, threadId, message, wParam, lParam});
}

}  // namespace

void WorkerTest::SetUp() {
  ClearLog();
  SetLogLineHook(&CaptureLine);
  SetThreadWorkerNotifyPoster(&CaptureNotice);
}

void WorkerTest::TearDown() {
  SetLogLineHook(nullptr);
  SetThreadWorkerNotifyPoster(nullptr);
  SetThreadWorkerWaitPump(nullptr);
}

bool WorkerTest::Logged(const std::string& text) const { return CountLogged(text) > 0; }

size_t WorkerTest::CountLogged(const std::string& text) const {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t n = 0;
  for (const std::string& line : g_lines)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

std::vector<Notice> WorkerTest::Notices() const {
  std::lock_guard<std::mutex> guard(g_lock);
  // Returns a copy, so the caller can walk through it without the lock.
  return g_notices;
}

void WorkerTest::ClearLog() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
  g_notices.clear();
}

DWORD WorkerTest::Collect(CThreadWorker& worker, DWORD handle, HRESULT* result) {
  DWORD status = TWR_PENDING;
  const bool done = WaitUntil([&] {
    const DWORD code = worker.GetJobResult(handle, &status, result);
    EXPECT_EQ(code, TWR_OK);
    // A refused call ends the wait too; otherwise a stale handle would be polled until the hang
    // guard.
    return code != TWR_OK || status != TWR_PENDING;
  });
  EXPECT_TRUE(done);
  return status;
}

}  // namespace twtest
