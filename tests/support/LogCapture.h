// Collects the engine's log lines while it lives (one at a time).
#pragma once

#include <string>
#include <vector>

#include "Lib/app/Log.h"

namespace kptest {

class LogCapture {
 public:
  LogCapture() {
    Lines() = &m_lines;
    SetLogLineHook(&Capture);
  }
  ~LogCapture() {
    SetLogLineHook(nullptr);
    Lines() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool Contains(const std::string& part) const { return Count(part) != 0; }
  // Lines that hold part.
  size_t Count(const std::string& part) const {
    size_t n = 0;
    for (const std::string& line : m_lines)
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  static std::vector<std::string>*& Lines() {
    static std::vector<std::string>* lines = nullptr;
    return lines;
  }
  static int Capture(DWORD, const char* text, uintptr_t) {
    if (Lines()) Lines()->push_back(text);
    return 0;
  }
  std::vector<std::string> m_lines;
};

}  // namespace kptest
