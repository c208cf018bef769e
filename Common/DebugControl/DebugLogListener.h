// A listener on the log's line hook for the debug log window: every line,
// from any thread, is queued under a lock of that thread's own queue
// (cheaply: the line is parsed when taken) and the main thread takes them.
#pragma once

#include <string>
#include <vector>

#include "win32/Win32Types.h"

struct SDebugLogRecord {
  DWORD level = 0;
  SYSTEMTIME time{};  // local time the line was logged
  DWORD thread = 0;
  std::string source;  // the logging statement's file
  unsigned line = 0;
  std::string text;  // without the trailing newline
};

// The page a level's lines go to: "error", "info", "warning", "trace".
const char* DebugLogPageName(DWORD level);

// Installs the listener on the line hook, chained to the hook already set
// (which still gets every line first). Attaching twice changes nothing.
void AttachDebugLogListener();
// Restores the hook the listener found, when the listener is still the one
// set; queued lines are dropped.
void DetachDebugLogListener();
bool IsDebugLogListenerAttached();
// Moves the queued records, oldest first, onto the end of *records. At most
// kDebugLogQueueLimit lines of one thread wait: beyond that its oldest are
// dropped.
void TakeDebugLogRecords(std::vector<SDebugLogRecord>* records);
constexpr size_t kDebugLogQueueLimit = 4096;
