// Writer of Vpak archives (the counterpart of Lib/app/Vpak.h), used by the
// vpak tool and by tests. Layout 0 writes one file; layout 1 writes an index
// file and numbered part files of layout 2 beside it.
#pragma once

#include <string>
#include <vector>

#include "win32/Win32Types.h"

// A member name an archive may store: relative, at most 260 bytes of CP932,
// backslash-separated segments that are neither empty nor made of dots only,
// no drive, no forward slash and no control characters.
bool VpakIsSafeMemberName(const char* name);

class CVpakWriter {
 public:
  static constexpr ULONGLONG kDefaultPartSize = 0x40000000ull;  // 1 GiB
  static constexpr DWORD kMaxMembers = 0x10000;                 // address slots are 16-bit

  CVpakWriter();

  // 0 (one file) or 1 (index file and part files); anything else is refused.
  HRESULT SetLayout(DWORD layout);
  // Layout 1: a new part file is started when the current one would grow past
  // this many bytes (a member larger than that gets a part file of its own).
  HRESULT SetPartSize(ULONGLONG bytes);

  // name: CP932 member name; sourcePath: engine path of the file to store.
  // The member's time stamp is the file's modification time.
  HRESULT AddFile(const char* name, const char* sourcePath);
  // A member from memory; the time stamp is the given one or the current time.
  HRESULT AddBytes(const char* name, const void* bytes, size_t size,
                   const SYSTEMTIME* time = nullptr, DWORD value = 0);

  // Writes the archive (and its part files) at the engine path. On failure
  // every file written by this call is removed again.
  HRESULT Write(const char* archivePath);

  // Engine paths of the part files written by the last successful Write.
  const std::vector<std::string>& GetPartPaths() const { return m_partPaths; }
  size_t GetMemberCount() const { return m_members.size(); }

 private:
  struct Member {
    std::string name;
    std::string sourcePath;  // empty for a member from memory
    std::vector<BYTE> bytes;
    ULONGLONG size = 0;
    SYSTEMTIME time{};
    DWORD value = 0;
    WORD part = 0;
    ULONGLONG position = 0;  // "DATA" header: absolute (layout 0) or in the data area
    ULONGLONG device = 0;    // identity of the source file
    ULONGLONG inode = 0;
  };

  HRESULT AddMember(Member&& member);
  // Refuses to write over a file that is one of the sources.
  HRESULT CheckNotASource(const char* outputPath) const;
  HRESULT WriteLayout0(const char* archivePath, std::vector<std::string>* written);
  HRESULT WriteLayout1(const char* archivePath, std::vector<std::string>* written);

  DWORD m_layout;
  ULONGLONG m_partSize;
  std::vector<Member> m_members;
  std::vector<std::string> m_partPaths;
};
