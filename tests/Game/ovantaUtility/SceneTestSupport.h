// Scene files for the 3D scene tests: written with the scene3d tool from its
// text form, opened as the engine opens them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Game/ovantaUtility/RenderObjectScene.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace kptest {

// Builds name.wed from the text; the engine path of the file.
inline std::string BuildWed(const TempDir& dir, const std::string& name, const std::string& text) {
  dir.write(name + ".txt", text);
  const int status = RunTool("scene3d build " + QuotePath(dir.path() / (name + ".txt")) + " " +
                             QuotePath(dir.path() / (name + ".wed")));
  EXPECT_EQ(status, 0) << text;
  return dir.enginePath() + name + ".wed";
}

// A scene file opened for reading, closed again at the end.
class OpenedFile {
 public:
  explicit OpenedFile(const std::string& enginePath) {
    m_handle = CreateFileA(enginePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_size = m_handle != INVALID_HANDLE_VALUE ? GetFileSize(m_handle, nullptr) : 0;
  }
  ~OpenedFile() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  HANDLE handle() const { return m_handle; }
  LONG size() const { return static_cast<LONG>(m_size); }

 private:
  HANDLE m_handle;
  DWORD m_size;
};

// Chunk bytes as the file holds them (with the pad byte).
inline std::string ChunkBytes(const char* tag, const std::string& body) {
  std::string out(tag, 4);
  const auto size = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  out += body;
  if (size & 1) out.push_back('\0');
  return out;
}
inline std::string U32Bytes(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string StrBytes(const std::string& s) {
  return U32Bytes(static_cast<uint32_t>(s.size())) + s;
}

}  // namespace kptest
