// Damage to one member of a one-file archive that the archive's own checks
// let through: the member opens and its header's CRC holds, and only the
// reader of its content can tell.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Lib/app/Crc16.h"
#include "Lib/app/Vpak.h"
#include "win32/Win32.h"

namespace kptest {

// Where the member's bytes start in the archive (its "DATA" header lies just
// before them) and how many there are; false when the archive does not hold
// it.
inline bool FindMemberData(const std::filesystem::path& archive, const char* member,
                           size_t* position, size_t* size) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  SVpakMemberInfo info{};
  if (VpakOpenMemberByName(&handle, archive.c_str(), member, nullptr, &info, true) != VPAK_OK)
    return false;
  CloseHandle(handle);
  if (info.dataPosition < kVpakDataHeaderSize) return false;
  *position = static_cast<size_t>(info.dataPosition);
  *size = info.size;
  return true;
}

// The member's size in its "DATA" header halved, the header's CRC made to
// fit: the member reads as its first half. False when it cannot be done.
inline bool HalveMemberSize(const std::filesystem::path& archive, const char* member) {
  size_t data = 0, memberSize = 0;
  if (!FindMemberData(archive, member, &data, &memberSize)) return false;
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t header = data - kVpakDataHeaderSize;
  constexpr size_t kSizeField = 24;  // after "DATA", the value and the time stamp
  if (bytes.size() < data || bytes.compare(header, 4, "DATA") != 0) return false;
  DWORD size = 0;
  for (int i = 3; i >= 0; --i)
    size = size << 8 | static_cast<unsigned char>(bytes[header + kSizeField + i]);
  size /= 2;
  for (int i = 0; i < 4; ++i) bytes[header + kSizeField + i] = static_cast<char>(size >> (8 * i));
  const WORD crc = Crc16Update(bytes.data() + header, kVpakDataHeaderSize - 2, nullptr);
  bytes[header + kVpakDataHeaderSize - 2] = static_cast<char>(crc >> 8);
  bytes[header + kVpakDataHeaderSize - 1] = static_cast<char>(crc);
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// count bytes of the member's content inverted, from offset (npos: in the
// middle of the member). False when the archive does not hold that many.
inline bool FlipMemberBytes(const std::filesystem::path& archive, const char* member, size_t offset,
                            size_t count) {
  size_t data = 0, size = 0;
  if (!FindMemberData(archive, member, &data, &size)) return false;
  if (offset == std::string::npos) offset = size > count ? (size - count) / 2 : 0;
  if (offset + count > size) return false;
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes(count, '\0');
  file.seekg(static_cast<std::streamoff>(data + offset));
  if (!file.read(bytes.data(), static_cast<std::streamsize>(count))) return false;
  for (char& c : bytes) c = static_cast<char>(~c);
  file.seekp(static_cast<std::streamoff>(data + offset));
  return static_cast<bool>(file.write(bytes.data(), static_cast<std::streamsize>(count)));
}

}  // namespace kptest
