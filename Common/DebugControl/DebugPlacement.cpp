/*
 * Turns a window placement into a small checksummed byte block and back, and keeps that block in a
 * file. Saving encodes the placement and writes it in one call; loading reads the file into a
 * fixed buffer and lets the decoder accept or refuse it. The block is a 24-byte head, the column
 * widths, the column order and a two-byte CRC. The caller's placement changes only when the whole
 * block has passed, so defaults set beforehand survive a failed load.
 */
#include "Common/DebugControl/DebugPlacement.h"

#include <algorithm>
#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

constexpr char kTag[4] = {'D', 'B', 'L', 'W'};
constexpr size_t kHeadSize = 24;
// Larger files than the largest chunk are not read.
constexpr size_t kMaxFileSize = kHeadSize + 8 * kDebugPlacementMaxColumns + 2;

void PutLE32(std::vector<BYTE>* out, DWORD value) {
  BYTE bytes[4];
  PutLe32(bytes, value);
  out->insert(out->end(), bytes, bytes + 4);
}

}  // namespace

std::vector<BYTE> EncodeDebugPlacement(const SDebugWindowPlacement& placement) {
  // One count serves both arrays, so the shortest of the two lists and the column limit decides
  // how many entries are written.
  const size_t columns = std::min({placement.widths.size(), placement.order.size(),
                                   static_cast<size_t>(kDebugPlacementMaxColumns)});
  std::vector<BYTE> out(kTag, kTag + 4);
  PutLE32(&out, static_cast<DWORD>(placement.left));
  PutLE32(&out, static_cast<DWORD>(placement.top));
  PutLE32(&out, static_cast<DWORD>(placement.width));
  PutLE32(&out, static_cast<DWORD>(placement.height));
  PutLE32(&out, static_cast<DWORD>(columns));
  for (size_t i = 0; i < columns; ++i) PutLE32(&out, static_cast<DWORD>(placement.widths[i]));
  for (size_t i = 0; i < columns; ++i) PutLE32(&out, static_cast<DWORD>(placement.order[i]));
  // The CRC covers the 24 head bytes only and is stored high byte first, unlike the little-endian
  // fields; the decoder relies on both.
  const WORD crc = Crc16Update(out.data(), kHeadSize, nullptr);
  out.push_back(static_cast<BYTE>(crc >> 8));
  out.push_back(static_cast<BYTE>(crc));
  return out;
}

bool DecodeDebugPlacement(const BYTE* bytes, size_t size, SDebugWindowPlacement* placement) {
  if (!bytes || size < kHeadSize + 2 || memcmp(bytes, kTag, 4) != 0) return false;
  const DWORD columns = GetLe32(bytes + 20);
  // The count is bounded before it enters the size sum, and the size must match exactly: 3 columns
  // need 24 + 24 + 2 = 50 bytes. Every later read depends on this.
  if (columns > static_cast<DWORD>(kDebugPlacementMaxColumns) ||
      size != kHeadSize + 8 * size_t{columns} + 2)
    return false;
  const BYTE* crcBytes = bytes + size - 2;
  const WORD stored = static_cast<WORD>(crcBytes[0] << 8 | crcBytes[1]);
  if (Crc16Update(bytes, kHeadSize, nullptr) != stored) return false;
  SDebugWindowPlacement read;
  read.left = static_cast<LONG>(GetLe32(bytes + 4));
  read.top = static_cast<LONG>(GetLe32(bytes + 8));
  read.width = static_cast<LONG>(GetLe32(bytes + 12));
  read.height = static_cast<LONG>(GetLe32(bytes + 16));
  std::vector<bool> seen(columns, false);
  for (DWORD i = 0; i < columns; ++i) {
    read.widths.push_back(static_cast<INT>(GetLe32(bytes + kHeadSize + 4 * i)));
    // The order array follows all the widths, so with 3 columns it starts at byte 36.
    const DWORD column = GetLe32(bytes + kHeadSize + 4 * (columns + i));
    // The order must be a permutation of 0 to columns - 1; an index out of range or repeated
    // refuses the block.
    if (column >= columns || seen[column]) return false;
    seen[column] = true;
    read.order.push_back(static_cast<INT>(column));
  }
  *placement = std::move(read);
  return true;
}

bool SaveDebugPlacementFile(const char* path, const SDebugWindowPlacement& placement) {
  LOG_INFO("debug window ini save.");
  if (!path || !*path) {
    LOG_INFO("no ini file name.");
    return false;
  }
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LOG_ERROR("ini file open failed. : code=%u", static_cast<unsigned>(GetLastError()));
    return false;
  }
  const std::vector<BYTE> bytes = EncodeDebugPlacement(placement);
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  if (!ok) {
    LOG_ERROR_HERE();
    LOG_ERROR("ini file save failed.");
  }
  return ok;
}

bool LoadDebugPlacementFile(const char* path, SDebugWindowPlacement* placement) {
  if (!path || !*path) return false;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The spare byte reveals an oversized file: one that fills it reads as more than kMaxFileSize
  // and is refused.
  BYTE bytes[kMaxFileSize + 1];
  DWORD read = 0;
  const bool ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(file);
  if (!ok || read > kMaxFileSize || !DecodeDebugPlacement(bytes, read, placement)) {
    LOG_WARNING("the debug window placement \"%s\" is damaged; the defaults are kept",
                DisplayPath(path).c_str());
    return false;
  }
  return true;
}
