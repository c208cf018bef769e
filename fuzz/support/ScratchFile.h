// One scratch file of the fuzzing process, written with each input for the
// readers that take a path. Made on first use with the process quietened
// (log lines dropped, message boxes scripted); removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Lib/app/Log.h"
#include "win32/Win32File.h"
#include "window/MessageBox.h"

namespace kpfuzz {

class ScratchFile {
 public:
  explicit ScratchFile(const char* name) {
    SetLogLineHook(&DropLine);
    SetLogMessageHook(&DropLine);
    kp::platform::UseScriptedMessageBoxes(IDOK);
    m_host = std::filesystem::temp_directory_path() /
             ("kp-fuzz-" + std::to_string(getpid()) + "-" + name);
    char path[4096];
    if (kp::platform::EnginePathFromHostPath(m_host.c_str(), path, sizeof path)) m_engine = path;
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(m_host, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Writes the bytes; false when the file cannot be written.
  bool Write(const uint8_t* data, size_t size) {
    if (m_engine.empty()) return false;
    FILE* f = std::fopen(m_host.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
  }
  // The file as the engine names it.
  const char* EnginePath() const { return m_engine.c_str(); }

 private:
  static int DropLine(DWORD, const char*, uintptr_t) { return 0; }
  std::filesystem::path m_host;
  std::string m_engine;
};

}  // namespace kpfuzz
