// Hand-made save bytes for layout fixtures: little-endian fields appended one
// by one and sections closed with their CRC-16 (high byte first), written
// without the engine's save writer so that a fixture pins the layout on its
// own. And the two ways a chunk meets a file in the tests: written from an
// object, read into one.
#pragma once

#include <functional>
#include <string>

#include "Lib/app/Crc16.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace savebytes {

class Bytes {
 public:
  Bytes& U8(BYTE v) {
    m_bytes.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& U32(DWORD v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  // Four tag characters in file order.
  Bytes& Tag(const char (&tag)[5]) { return Raw(std::string(tag, 4)); }
  // text, then zeros up to size bytes.
  Bytes& Text(const std::string& text, size_t size) {
    m_bytes += text;
    m_bytes.append(size - text.size(), '\0');
    return *this;
  }
  Bytes& Raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }
  Bytes& Zeros(size_t size) { return Raw(std::string(size, '\0')); }
  Bytes& Begin() {
    m_section = m_bytes.size();
    return *this;
  }
  // Closes the section opened by Begin with its CRC.
  Bytes& End() {
    WORD crc = 0;
    Crc16Update(m_bytes.data() + m_section, m_bytes.size() - m_section, &crc);
    U8(static_cast<BYTE>(crc >> 8));
    return U8(static_cast<BYTE>(crc));
  }
  const std::string& str() const { return m_bytes; }
  size_t size() const { return m_bytes.size(); }

 private:
  std::string m_bytes;
  size_t m_section = 0;
};

// The bytes write(file) puts into a new file.
inline std::string Written(const std::function<HRESULT(HANDLE)>& write, HRESULT* hr) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "w.bin";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  *hr = write(file);
  CloseHandle(file);
  return dir.read("w.bin");
}

// What read(file) gives for a file holding bytes.
inline HRESULT ReadFrom(const std::string& bytes, const std::function<HRESULT(HANDLE)>& read) {
  kptest::TempDir dir;
  dir.write("r.bin", bytes);
  HANDLE file = CreateFileA((dir.enginePath() + "r.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  const HRESULT hr = read(file);
  CloseHandle(file);
  return hr;
}

}  // namespace savebytes
