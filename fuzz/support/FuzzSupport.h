// What the fuzz targets share: a quiet, headless process (log lines dropped,
// message boxes scripted, this thread the main thread), a private folder for
// the files a reader opens, inputs split into several files, a small reader
// of choices from the input, and the program's graphics object on the
// recording device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win32/Win32Types.h"

namespace kpfuzz {

// Every target calls it first in LLVMFuzzerTestOneInput: sets the process up
// on the first call, then drops what earlier inputs left behind (recorded
// message boxes).
void Begin();

// A folder of this process's own (removed at exit), as an engine path ending
// in a backslash.
const std::string& Folder();
// Empties the folder, so that no file of an earlier input is seen.
void ClearFolder();
// Writes bytes to a file of the folder (name may hold backslashes for
// sub-folders, created as needed) and returns its engine path.
std::string WriteFile(const std::string& name, const void* bytes, size_t size);
inline std::string WriteFile(const std::string& name, std::string_view bytes) {
  return WriteFile(name, bytes.data(), bytes.size());
}
// Opens a file for reading (INVALID_HANDLE_VALUE when it cannot be opened).
HANDLE OpenRead(const std::string& enginePath);
// A new empty file for reading and writing (deleted with the folder).
HANDLE CreateScratch(const std::string& name);
// The whole content of an open file from its start.
std::string ReadAll(HANDLE file);

// An input holding several files: the pieces between separators. Seeds join
// files with kPartSeparator.
inline constexpr std::string_view kPartSeparator = "\n--kp-part--\n";
std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size);

// Choices taken from the front of an input; zeros once it is used up.
class CInput {
 public:
  CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  BYTE Byte();
  DWORD Dword();
  // The rest of the input.
  std::string_view Rest() const {
    return std::string_view(reinterpret_cast<const char*>(m_data), m_size);
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

// The program's graphics object (g_Graphics) on the recording device, made
// on first use; the recorded calls are cleared on every call. False when the
// device cannot be made.
bool UseRecordingDevice();

// Loads an application configuration with characterCount characters as
// start-up does (the settings and the global save get their per-character
// arrays). Kept for the process.
bool UseApplicationConfig(DWORD characterCount);

// Ends the process with a message: for properties a target checks itself
// (a round trip that does not read back, for example).
[[noreturn]] void Fail(const char* what);

}  // namespace kpfuzz
