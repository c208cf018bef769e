// Archives with a member cut short: written with the engine's archive writer,
// then one member's size field set to half with its header's CRC made to
// match. The member still opens; its window ends halfway, and the rest of its
// bytes follow the window in the archive.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Vpak.h"
#include "Lib/app/VpakWriter.h"
#include "win32/Win32.h"

namespace kptest {

using ArchiveMembers = std::vector<std::pair<std::string, std::string>>;

// Writes a one-file archive at the engine path; false when the writer refuses.
inline bool WriteArchive(const std::string& enginePath, const ArchiveMembers& members) {
  CVpakWriter writer;
  for (const auto& [name, bytes] : members)
    if (FAILED(writer.AddBytes(name.c_str(), bytes.data(), bytes.size()))) return false;
  return SUCCEEDED(writer.Write(enginePath.c_str()));
}

// Halves the size field of the member of the archive at the engine path and
// reseals the field's section; false when the member is not found.
inline bool HalveArchiveMember(const std::string& enginePath, const std::string& member) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  SVpakMemberInfo info{};
  if (VpakOpenMemberByName(&opened, enginePath.c_str(), member.c_str(), nullptr, &info, false) !=
      VPAK_OK)
    return false;
  CloseHandle(opened);
  HANDLE file = CreateFileA(enginePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BYTE header[kVpakDataHeaderSize];
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(info.dataPosition - kVpakDataHeaderSize);
  DWORD done = 0;
  bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
            ReadFile(file, header, sizeof header, &done, nullptr) && done == sizeof header;
  if (ok) {
    const DWORD half = info.size / 2;
    for (int i = 0; i < 4; ++i) header[24 + i] = static_cast<BYTE>(half >> (8 * i));
    const WORD crc = Crc16Update(header, sizeof header - 2, nullptr);
    header[sizeof header - 2] = static_cast<BYTE>(crc >> 8);
    header[sizeof header - 1] = static_cast<BYTE>(crc);
    ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         WriteFile(file, header, sizeof header, &done, nullptr) && done == sizeof header;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace kptest
