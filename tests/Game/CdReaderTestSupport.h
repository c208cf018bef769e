// Shared fixtures of the data-table tests: tables compiled from the text form
// with the writer, written to a temporary file and loaded through a handle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/CdReader/Cd3Writer.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Scrambles.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace cd3test {

constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);

inline std::string Compile(const std::string& source) {
  kp::cd3::Table table;
  std::string error;
  std::vector<BYTE> bytes;
  if (!kp::cd3::CompileText(source, &table, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  if (!kp::cd3::WriteTable(table, &bytes, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  return std::string(bytes.begin(), bytes.end());
}

// Sources with non-ASCII text are written as u8 literals: the text form is
// UTF-8, while plain literals of the tests are CP932.
inline std::string Compile(const char8_t* source) {
  return Compile(std::string(reinterpret_cast<const char*>(source)));
}

inline HANDLE OpenForRead(const kptest::TempDir& dir, const std::string& name) {
  std::string path = dir.enginePath() + name;
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes bytes to a file and loads it; size defaults to the file's length.
// The handle is closed here when the load leaves it open.
inline HRESULT LoadBytes(const kptest::TempDir& dir, const std::string& bytes,
                         CCdReader3Factor* table, DWORD size = 0xFFFFFFFFu) {
  dir.write("table.cd3", bytes);
  HANDLE file = OpenForRead(dir, "table.cd3");
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open the table file";
    return E_FAIL;
  }
  HRESULT hr = table->Load(file, size == 0xFFFFFFFFu ? static_cast<DWORD>(bytes.size()) : size);
  if (FAILED(hr)) CloseHandle(file);
  return hr;
}

// Byte-level building of tables whose sections carry correct CRCs but break
// the layout in other ways.
inline void Put32(std::string* b, DWORD v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<char>(v >> (8 * i)));
}

inline std::string Closed(const std::string& section) {
  WORD crc = Crc16Update(section.data(), section.size(), nullptr);
  return section + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

struct RawName {
  DWORD value;
  std::string name;
  DWORD length;  // as stored (plain); normally name.size()
};

// Plain bytes of a name table (CRC) and their stored, scrambled form.
inline void RawNameTable(const std::vector<RawName>& names, std::string* plain,
                         std::string* stored) {
  const DWORD mask = 0x01010101u * kTableScramble;
  for (const RawName& n : names) {
    Put32(plain, n.value);
    Put32(plain, n.length);
    *plain += n.name;
    Put32(stored, n.value);
    Put32(stored, n.length ^ mask);
    for (char c : n.name) stored->push_back(static_cast<char>(c ^ kTableScramble));
  }
}

struct RawTable {
  std::vector<RawName> names[3];
  std::string code;
  std::string data;
  // Header fields; when left at ~0u the real values are written.
  DWORD counts[3] = {~0u, ~0u, ~0u};
  DWORD sizes[3] = {~0u, ~0u, ~0u};
  DWORD codeSize = ~0u;
  DWORD dataSize = ~0u;

  std::string Bytes() const {
    std::string header, body;
    Put32(&header, kCd3Magic);
    Put32(&header, kCd3Version);
    for (int k = 0; k < 3; ++k) {
      std::string plain, stored;
      RawNameTable(names[k], &plain, &stored);
      Put32(&header, counts[k] != ~0u ? counts[k] : static_cast<DWORD>(names[k].size()));
      Put32(&header, sizes[k] != ~0u ? sizes[k] : static_cast<DWORD>(stored.size()));
      WORD crc = Crc16Update(plain.data(), plain.size(), nullptr);
      body += stored + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
    }
    Put32(&header, codeSize != ~0u ? codeSize : static_cast<DWORD>(code.size()));
    Put32(&header, dataSize != ~0u ? dataSize : static_cast<DWORD>(data.size()));
    return Closed(header) + body + Closed(code) + Closed(data);
  }
};

inline std::string Record(WORD code, WORD shortOperand, DWORD operand) {
  std::string r;
  r.push_back(static_cast<char>(code));
  r.push_back(static_cast<char>(code >> 8));
  r.push_back(static_cast<char>(shortOperand));
  r.push_back(static_cast<char>(shortOperand >> 8));
  Put32(&r, operand);
  return r;
}

}  // namespace cd3test
