// Scene files for the 3D scene tests: written with the scene3d tool from its
// text form, opened as the engine opens them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Game/ovantaUtility/RenderObjectScene.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace kptest {

// A scene with every kind of chunk: information with a camera, textures,
// materials, meshes and objects with scripts, points and nodes.
inline constexpr char kBoxScene[] = R"(
info
  proj fov 45 near 1 far 2000 fog 1 fogcolour 0xFF808080 fogrange 100 900
  camera cam1 0 0 0 1 1 1
    first
      move 100 0 1 2 3
    end
    second
    end
  end
end
texture wood
texture wood
texture stone
material box flags 0x100 image1 wood
material box flags 0x2
material floor image1 stone
mesh box
  subset box
    box 0 50 0 100 100 100 0xFFFFFFFF
    script
      texMove 1000 0 0.5 0
    end
  end
end
mesh floor
  subset floor
    quad -500 0 500 500 0 500 500 0 -500 -500 0 -500 0xFF80FF80 uv 4 4
  end
end
object box prio 1 flags 0xAF
  script
    move 1000 0 0 10 0
    recoverPos
  end
end
object floor prio 0 flags 0xAF
end
map
  point p1 pos 1 2 3
  node count 12 lines 12
  node count 12 lines 5
end
)";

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
