// Collects the engine's log lines (every level, every thread) while alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Lib/app/Log.h"

namespace kptest {

// Lives must not overlap: there is one hook and one current object, and a destructor clears both,
// whichever object set them.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = this;
    SetLogLineHook(&Capture);
  }
  ~LogCapture() {
    // Unhooked before the lock is taken. A Capture call already under way either appends its line
    // before Current() is cleared, or finds null there and drops it.
    SetLogLineHook(nullptr);
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    // The lock is held while the copy is made, since other threads may be appending.
    std::lock_guard<std::mutex> lock(Mutex());
    return lines_;
  }
  std::vector<std::string> lines() const { return Lines(); }
  bool Contains(const std::string& part) const { return Count(part) != 0; }
  // Lines holding the text (CP932, as logged).
  int Count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(Mutex());
    int n = 0;
    // A line counts once, even if it holds the text twice.
    for (const std::string& line : lines_) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // Lines of one level.
  int CountLevel(DWORD level) const {
    std::lock_guard<std::mutex> lock(Mutex());
    int n = 0;
    for (DWORD l : levels_) n += l == level ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    lines_.clear();
    levels_.clear();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static LogCapture*& Current() {
    static LogCapture* current = nullptr;
    return current;
  }
  static int Capture(DWORD level, const char* text, uintptr_t) {
    std::lock_guard<std::mutex> lock(Mutex());
    if (LogCapture* c = Current()) {
      // Both vectors grow together under the lock, so one index names the same line in each; a
      // null text still counts as an empty line.
      c->lines_.push_back(text ? text : "");
      c->levels_.push_back(level);
    }
    return 0;
  }

  std::vector<std::string> lines_;
  std::vector<DWORD> levels_;
};

}  // namespace kptest
