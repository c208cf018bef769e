#include "Common/DebugControl/DebugLogListener.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <time.h>
#include <deque>
#include <mutex>

#include "Lib/app/LogLineHook.h"

namespace {

struct SQueuedLine {
  DWORD level;
  timespec time;  // wall clock
  std::string line;
};

std::mutex g_lock;
std::deque<SQueuedLine> g_queue;
LogHookFunc g_previous = nullptr;
bool g_attached = false;

int ListenerHook(DWORD level, const char* text, uintptr_t context) {
  const int result = g_previous ? g_previous(level, text, context) : 0;
  SQueuedLine queued{level, {}, text ? text : ""};
  clock_gettime(CLOCK_REALTIME, &queued.time);
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_queue.size() >= kDebugLogQueueLimit) g_queue.pop_front();
  g_queue.push_back(std::move(queued));
  return result;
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
  g_previous = GetLogLineHook();
  g_attached = true;
  SetLogLineHook(&ListenerHook);
}

void DetachDebugLogListener() {
  if (!g_attached) return;
  if (GetLogLineHook() == &ListenerHook) SetLogLineHook(g_previous);
  g_attached = false;
  std::lock_guard<std::mutex> hold(g_lock);
  g_queue.clear();
}

bool IsDebugLogListenerAttached() { return g_attached; }

void TakeDebugLogRecords(std::vector<SDebugLogRecord>* records) {
  std::deque<SQueuedLine> taken;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    taken.swap(g_queue);
  }
  for (const SQueuedLine& queued : taken) records->push_back(Parse(queued));
}
