// What the tests of the platform layer's modules (dialogs, movies, X files)
// look at: the libraries mapped into the process and the lines the layer
// logs.
#pragma once

#include <SDL.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace moduletest {

// Whether a shared library whose file name starts with name is mapped into
// this process (/proc/self/maps).
inline bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, name.size(), name) == 0) return true;
  }
  return false;
}

// The lines the platform layer logs (SDL_Log) meanwhile, from any thread.
class LogCapture {
 public:
  LogCapture() {
    SDL_LogGetOutputFunction(&m_previous, &m_previousData);
    SDL_LogSetOutputFunction(&Capture, this);
  }
  ~LogCapture() { SDL_LogSetOutputFunction(m_previous, m_previousData); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

 private:
  static void Capture(void* self, int, SDL_LogPriority, const char* message) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_lines.emplace_back(message);
  }
  SDL_LogOutputFunction m_previous = nullptr;
  void* m_previousData = nullptr;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace moduletest
