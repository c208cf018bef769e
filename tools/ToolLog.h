// The data tools collect the engine's log lines (trace lines left out) and
// print them to stderr when an operation fails, so the user sees why.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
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

}  // namespace kptool
