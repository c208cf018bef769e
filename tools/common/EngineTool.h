// What the data tools that run the engine's code share: the engine's log
// lines (trace lines left out), collected and printed to stderr when an
// operation fails so the user sees why, and engine paths of host paths.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "tools/common/Tool.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace kptool {

inline std::vector<std::string>& CollectedLogLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A log line hook (SetLogLineHook).
inline int CollectLogLine(DWORD level, const char* text, uintptr_t) {
  if (level != LOG_LEVEL_TRACE) CollectedLogLines().push_back(text);
  return 0;
}

// Prints the collected lines as "<tool>: log: <line>" in UTF-8 and forgets them.
inline void PrintCollectedLog(const char* tool) {
  for (const std::string& line : CollectedLogLines()) {
    std::string text = kp::text::Cp932ToUtf8(line);
    fprintf(stderr, "%s: log: %s%s", tool, text.c_str(),
            (!text.empty() && text.back() == '\n') ? "" : "\n");
  }
  CollectedLogLines().clear();
}

// "hr=0x8007000E": a result code as the messages show it.
inline std::string HrText(HRESULT hr) {
  char text[32];
  snprintf(text, sizeof text, "hr=0x%08X", static_cast<unsigned>(hr));
  return text;
}

// The engine's log from construction to destruction, its lines collected.
class LogSession {
 public:
  LogSession() {
    LogInit();
    SetLogLineHook(CollectLogLine);
  }
  ~LogSession() { LogShutdown(); }
  LogSession(const LogSession&) = delete;
  LogSession& operator=(const LogSession&) = delete;
};

// A tool that runs the engine's code: it also prints the engine's log and
// takes host paths as engine paths.
class EngineTool : public Tool {
 public:
  using Tool::Tool;

  // Prints the collected log lines as "<tool>: log: <line>".
  void PrintLog() const { PrintCollectedLog(name()); }
  // The log, then "<tool>: <message>"; the status of a failure.
  int FailWithLog(const std::string& message) const {
    PrintLog();
    return Fail(message);
  }
  // The engine path of a host path; false with "<tool>: PATH: path cannot be
  // used" on stderr.
  bool EnginePath(const char* hostPath, std::string* out) const {
    char buffer[4096];
    if (!kp::platform::EnginePathFromHostPath(hostPath, buffer, sizeof buffer)) {
      fprintf(stderr, "%s: %s: path cannot be used\n", name(), hostPath);
      return false;
    }
    *out = buffer;
    return true;
  }
};

}  // namespace kptool
