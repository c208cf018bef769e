// Writing a chunk to a file and reading it back from bytes, for the tests of
// the text attribute buffers and the message-state pack.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Lib/app/Crc16.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace kptest {

class ChunkFile {
 public:
  // The bytes fn(file) writes.
  template <class F>
  std::string Write(F fn) {
    const std::string path = m_dir.enginePath() + "w.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(fn(file), S_OK);
    CloseHandle(file);
    return m_dir.read("w.bin");
  }
  // fn(file) over a file holding bytes.
  template <class F>
  HRESULT Read(const std::string& bytes, F fn) {
    m_dir.write("r.bin", bytes);
    HANDLE file = CreateFileA((m_dir.enginePath() + "r.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    const HRESULT hr = fn(file);
    CloseHandle(file);
    return hr;
  }
  const TempDir& Dir() const { return m_dir; }

 private:
  TempDir m_dir;
};

// Little-endian fields and big-endian CRCs, for building expected chunks.
class ChunkBytes {
 public:
  ChunkBytes& U8(unsigned v) {
    m_bytes.push_back(static_cast<char>(v));
    return *this;
  }
  ChunkBytes& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8 & 0xFF); }
  ChunkBytes& U32(unsigned v) { return U16(v & 0xFFFF).U16(v >> 16); }
  ChunkBytes& Text(const std::string& s, size_t size) {
    std::string padded = s;
    padded.resize(size, '\0');
    m_bytes += padded;
    return *this;
  }
  // Closes the bytes since the last Crc (or the start) with their CRC-16.
  ChunkBytes& Crc() {
    WORD crc = 0;
    Crc16Update(m_bytes.data() + m_from, m_bytes.size() - m_from, &crc);
    U8(crc >> 8).U8(crc & 0xFF);
    m_from = m_bytes.size();
    return *this;
  }
  const std::string& str() const { return m_bytes; }

 private:
  std::string m_bytes;
  size_t m_from = 0;
};

}  // namespace kptest
