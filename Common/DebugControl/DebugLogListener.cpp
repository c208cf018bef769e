#include "Common/DebugControl/DebugLogListener.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "Lib/app/LogLineHook.h"

namespace {

struct SQueuedLine {
  DWORD level;
  timespec time;  // wall clock
  std::string line;
};

// Each logging thread queues into its own queue, so that threads logging at
// once do not wait for each other; the main thread takes every queue.
struct SThreadQueue {
  std::mutex lock;
  std::deque<SQueuedLine> lines;
  bool ended = false;  // its thread has exited
};

std::mutex g_listLock;
std::vector<std::shared_ptr<SThreadQueue>> g_queues;
std::atomic<LogHookFunc> g_previous{nullptr};
bool g_attached = false;

struct SThreadQueueHolder {
  std::shared_ptr<SThreadQueue> queue;
  ~SThreadQueueHolder() {
    if (!queue) return;
    std::lock_guard<std::mutex> hold(queue->lock);
    queue->ended = true;
  }
};
thread_local SThreadQueueHolder t_queue;

SThreadQueue& OwnQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<SThreadQueue>();
    std::lock_guard<std::mutex> hold(g_listLock);
    g_queues.push_back(t_queue.queue);
  }
  return *t_queue.queue;
}

int ListenerHook(DWORD level, const char* text, uintptr_t context) {
  const LogHookFunc previous = g_previous.load();
  const int result = previous ? previous(level, text, context) : 0;
  SQueuedLine queued{level, {}, text ? text : ""};
  clock_gettime(CLOCK_REALTIME, &queued.time);
  SThreadQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> hold(queue.lock);
  if (queue.lines.size() >= kDebugLogQueueLimit) queue.lines.pop_front();
  queue.lines.push_back(std::move(queued));
  return result;
}

bool Earlier(const SQueuedLine& a, const SQueuedLine& b) {
  return a.time.tv_sec != b.time.tv_sec ? a.time.tv_sec < b.time.tv_sec
                                        : a.time.tv_nsec < b.time.tv_nsec;
}

// "path(line) : [0xthread] : text\n" (an HRESULT line has "hr=0x… : " before
// its text, kept in the text).
SDebugLogRecord Parse(const SQueuedLine& queued) {
  SDebugLogRecord record;
  record.level = queued.level;
  const std::time_t seconds = queued.time.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  record.time.wYear = static_cast<WORD>(local.tm_year + 1900);
  record.time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  record.time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  record.time.wDay = static_cast<WORD>(local.tm_mday);
  record.time.wHour = static_cast<WORD>(local.tm_hour);
  record.time.wMinute = static_cast<WORD>(local.tm_min);
  record.time.wSecond = static_cast<WORD>(local.tm_sec);
  record.time.wMilliseconds = static_cast<WORD>(queued.time.tv_nsec / 1000000);
  std::string line = queued.line;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const size_t mark = line.find(") : [0x");
  const size_t open = mark == std::string::npos ? std::string::npos : line.rfind('(', mark);
  const size_t close = mark == std::string::npos ? std::string::npos : line.find("] : ", mark);
  if (open == std::string::npos || close == std::string::npos) {
    record.text = line;
    return record;
  }
  record.source = line.substr(0, open);
  record.line = static_cast<unsigned>(strtoul(line.c_str() + open + 1, nullptr, 10));
  record.thread = static_cast<DWORD>(strtoul(line.c_str() + mark + 7, nullptr, 16));
  record.text = line.substr(close + 4);
  return record;
}

}  // namespace

const char* DebugLogPageName(DWORD level) {
  switch (level) {
    case LOG_LEVEL_ERROR:
      return "error";
    case LOG_LEVEL_INFO:
      return "info";
    case LOG_LEVEL_WARNING:
      return "warning";
    default:
      return "trace";
  }
}

void AttachDebugLogListener() {
  if (g_attached) return;
  g_previous.store(GetLogLineHook());
  g_attached = true;
  SetLogLineHook(&ListenerHook);
}

void DetachDebugLogListener() {
  if (!g_attached) return;
  if (GetLogLineHook() == &ListenerHook) SetLogLineHook(g_previous.load());
  g_attached = false;
  std::lock_guard<std::mutex> hold(g_listLock);
  for (const auto& queue : g_queues) {
    std::lock_guard<std::mutex> holdQueue(queue->lock);
    queue->lines.clear();
  }
}

bool IsDebugLogListenerAttached() { return g_attached; }

void TakeDebugLogRecords(std::vector<SDebugLogRecord>* records) {
  std::vector<SQueuedLine> taken;
  {
    std::lock_guard<std::mutex> hold(g_listLock);
    for (auto it = g_queues.begin(); it != g_queues.end();) {
      SThreadQueue& queue = **it;
      bool gone = false;
      {
        std::lock_guard<std::mutex> holdQueue(queue.lock);
        std::move(queue.lines.begin(), queue.lines.end(), std::back_inserter(taken));
        queue.lines.clear();
        gone = queue.ended;
      }
      it = gone ? g_queues.erase(it) : it + 1;
    }
  }
  // The threads' lines in the order they were logged.
  std::stable_sort(taken.begin(), taken.end(), &Earlier);
  for (const SQueuedLine& queued : taken) records->push_back(Parse(queued));
}
