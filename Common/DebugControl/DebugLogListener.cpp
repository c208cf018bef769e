#include "Common/DebugControl/DebugLogListener.h"

#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
// once do not wait for each other; the main thread takes every queue. A
// queue is a ring of lines whose strings keep their room: the taker swaps
// the whole ring for the one it read last time, so that after the first
// lines a logging thread neither allocates nor frees, and holds its lock
// only for the copy of its text.
struct SThreadQueue {
  std::mutex lock;
  std::vector<SQueuedLine> lines;  // [start, start + used) modulo the size
  size_t start = 0;
  size_t used = 0;
  bool ended = false;  // its thread has exited
  // The taker's side (main thread only): the ring it read last.
  std::vector<SQueuedLine> taken;
  size_t takenStart = 0;
  size_t takenUsed = 0;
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

// The slot the next line goes to: a new or reused one while the ring has
// room, else the oldest line's, which is dropped.
SQueuedLine& NextSlot(SThreadQueue& queue) {
  if (queue.used < kDebugLogQueueLimit) {
    const size_t index = queue.used++;  // start is 0 until the ring is full
    if (index == queue.lines.size()) queue.lines.emplace_back();
    return queue.lines[index];
  }
  SQueuedLine& oldest = queue.lines[queue.start];
  queue.start = (queue.start + 1) % queue.lines.size();
  return oldest;
}

int ListenerHook(DWORD level, const char* text, uintptr_t context) {
  const LogHookFunc previous = g_previous.load(std::memory_order_relaxed);
  const int result = previous ? previous(level, text, context) : 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  SThreadQueue& queue = OwnQueue();
  std::lock_guard<std::mutex> hold(queue.lock);
  SQueuedLine& slot = NextSlot(queue);
  slot.level = level;
  slot.time = now;
  slot.line.assign(text ? text : "");
  return result;
}

bool Earlier(const SQueuedLine& a, const SQueuedLine& b) {
  return a.time.tv_sec != b.time.tv_sec ? a.time.tv_sec < b.time.tv_sec
                                        : a.time.tv_nsec < b.time.tv_nsec;
}

// The local time of a second, kept for the next lines of the same second.
struct SLocalSecond {
  std::time_t seconds = -1;
  std::tm local{};
};

// "path(line) : [0xthread] : text\n" (an HRESULT line has "hr=0x… : " before
// its text, kept in the text).
SDebugLogRecord Parse(const SQueuedLine& queued, SLocalSecond* second) {
  SDebugLogRecord record;
  record.level = queued.level;
  if (queued.time.tv_sec != second->seconds) {
    second->seconds = queued.time.tv_sec;
    localtime_r(&second->seconds, &second->local);
  }
  const std::tm& local = second->local;
  record.time.wYear = static_cast<WORD>(local.tm_year + 1900);
  record.time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  record.time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  record.time.wDay = static_cast<WORD>(local.tm_mday);
  record.time.wHour = static_cast<WORD>(local.tm_hour);
  record.time.wMinute = static_cast<WORD>(local.tm_min);
  record.time.wSecond = static_cast<WORD>(local.tm_sec);
  record.time.wMilliseconds = static_cast<WORD>(queued.time.tv_nsec / 1000000);
  const std::string& line = queued.line;
  size_t length = line.size();
  if (length != 0 && line[length - 1] == '\n') --length;
  const size_t mark = line.find(") : [0x");
  const size_t open = mark == std::string::npos ? std::string::npos : line.rfind('(', mark);
  const size_t close = mark == std::string::npos ? std::string::npos : line.find("] : ", mark);
  if (open == std::string::npos || close == std::string::npos || close + 4 > length) {
    record.text.assign(line, 0, length);
    return record;
  }
  record.source.assign(line, 0, open);
  record.line = static_cast<unsigned>(strtoul(line.c_str() + open + 1, nullptr, 10));
  record.thread = static_cast<DWORD>(strtoul(line.c_str() + mark + 7, nullptr, 16));
  record.text.assign(line, close + 4, length - (close + 4));
  return record;
}

}  // namespace

const char* DebugLogPageName(DWORD level) {
  switch (level) {
    case LOG_LEVEL_ERROR: return "error";
    case LOG_LEVEL_INFO: return "info";
    case LOG_LEVEL_WARNING: return "warning";
    default: return "trace";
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
    queue->start = queue->used = 0;
  }
}

bool IsDebugLogListenerAttached() { return g_attached; }

void TakeDebugLogRecords(std::vector<SDebugLogRecord>* records) {
  // The queues' rings are swapped out under their locks, then read here.
  std::vector<std::shared_ptr<SThreadQueue>> read;
  {
    std::lock_guard<std::mutex> hold(g_listLock);
    for (auto it = g_queues.begin(); it != g_queues.end();) {
      SThreadQueue& queue = **it;
      bool gone = false;
      {
        std::lock_guard<std::mutex> holdQueue(queue.lock);
        queue.lines.swap(queue.taken);
        queue.takenStart = queue.start;
        queue.takenUsed = queue.used;
        queue.start = queue.used = 0;
        gone = queue.ended;
      }
      if (queue.takenUsed != 0) read.push_back(*it);
      it = gone ? g_queues.erase(it) : it + 1;
    }
  }
  std::vector<const SQueuedLine*> taken;
  for (const auto& queue : read)
    for (size_t i = 0; i < queue->takenUsed; ++i)
      taken.push_back(&queue->taken[(queue->takenStart + i) % queue->taken.size()]);
  // The threads' lines in the order they were logged.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const SQueuedLine* a, const SQueuedLine* b) { return Earlier(*a, *b); });
  records->reserve(records->size() + taken.size());
  SLocalSecond second;
  for (const SQueuedLine* queued : taken) records->push_back(Parse(*queued, &second));
}
