// Shared pieces of the worker tests: a scriptable job, gates, log and
// completion capture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32.h"

namespace twtest {

// Polls pred every millisecond; true once it holds. timeoutMs only guards
// against a hang: a loaded machine never comes near it.
constexpr DWORD kHangGuardMs = 120000;
inline bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = kHangGuardMs) {
  const DWORD start = timeGetTime();
  while (!pred()) {
    if (timeGetTime() - start > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

// A one-way gate between threads.
struct Gate {
  std::atomic<bool> open{false};
  void Open() { open.store(true); }
  // False when the gate stayed shut for timeoutMs.
  bool Pass(DWORD timeoutMs = kHangGuardMs) const {
    return WaitUntil([this] { return open.load(); }, timeoutMs);
  }
};

// What a job did, readable after the worker has deleted it.
struct Probe {
  std::atomic<int> runs{0};
  std::atomic<int> cancels{0};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> started{false};
  std::atomic<int> priorityInRun{0x7FFFFFFF};
};

class TestJob : public IThreadJob {
 public:
  using Body = std::function<DWORD(IThreadJobHandlerInterface*)>;
  explicit TestJob(Probe* probe, Body body = nullptr) : m_probe(probe), m_body(std::move(body)) {}
  ~TestJob() override {
    if (m_probe) m_probe->destroyed.store(true);
  }
  const char* GetName() override { return "CThreadJob_Test"; }
  DWORD Run(IThreadJobHandlerInterface* handler) override {
    if (m_probe) {
      m_probe->priorityInRun.store(GetThreadPriority(GetCurrentThread()));
      m_probe->runs.fetch_add(1);
      m_probe->started.store(true);
    }
    return m_body ? m_body(handler) : TWR_OK;
  }
  void Cancel() override {
    if (m_probe) m_probe->cancels.fetch_add(1);
  }

 private:
  Probe* m_probe;
  Body m_body;
};

// Runs until a cancel is requested (or the gate opens), as a cooperative job does.
inline TestJob::Body UntilCancelled(const Gate* gate = nullptr) {
  return [gate](IThreadJobHandlerInterface* handler) -> DWORD {
    const DWORD start = timeGetTime();
    while (!handler->IsCancelled()) {
      if (gate && gate->open.load()) return TWR_OK;
      if (timeGetTime() - start > kHangGuardMs) return TWR_SYSTEM_ERROR;
      Sleep(1);
    }
    LOG_TRACE("cancel");
    return TWR_CANCELLED;
  };
}

inline TestJob::Body UntilOpen(const Gate* gate) {
  return [gate](IThreadJobHandlerInterface*) -> DWORD {
    return gate->Pass() ? TWR_OK : TWR_SYSTEM_ERROR;
  };
}

struct Notice {
  HWND window;
  DWORD threadId;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Captures log lines and completion notices for one test.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool Logged(const std::string& text) const;
  size_t CountLogged(const std::string& text) const;
  std::vector<Notice> Notices() const;
  void ClearLog();

  // Collects a finished job, waiting for it; returns the run status.
  DWORD Collect(CThreadWorker& worker, DWORD handle, HRESULT* result = nullptr);
};

}  // namespace twtest
