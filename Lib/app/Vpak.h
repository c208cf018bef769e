// Reader of Vpak archives: opens one member of an archive by number or by
// name and hands out a file handle positioned at the member's first data byte.
//
// Layout 0 keeps everything in one file. Layout 1 is an index file whose
// members' data lie in numbered part files beside it, each part file being a
// small archive of layout 2. Every piece is a CRC-16-closed section. Nothing
// of an archive is kept between calls unless VpakKeepArchives asks for it.
#pragma once

#include "win32/Win32Types.h"

// Result codes of the archive operations (one numbering with the data-file
// openers, which turn them into HRESULTs with ArchiveResultToHResult).
enum : DWORD {
  VPAK_OK = 0,
  VPAK_E_COMPARE = 1,  // name comparison failed during a search by name
  VPAK_E_CANCELLED = 2,
  VPAK_E_READ = 4,  // a read failed or came up short
  VPAK_E_WRITE = 5,
  VPAK_E_OPEN = 6,  // opening failed for another reason than 20..23
  VPAK_E_OUT_OF_MEMORY = 7,
  VPAK_E_ARGUMENT = 8,         // a required argument is missing
  VPAK_E_INDEX = 9,            // member number not below the member count
  VPAK_E_FORMAT = 10,          // no magic, or a part file where an archive was expected
  VPAK_E_CRC = 11,             // a section's CRC does not verify
  VPAK_E_NO_MEMBER = 12,       // no member of that name
  VPAK_E_SEEK = 16,            // a seek failed
  VPAK_E_VERSION = 18,         // version other than 2
  VPAK_E_MALFORMED = 19,       // wrong tag, count 0, length over its limit ...
  VPAK_E_ACCESS_DENIED = 20,   // Win32 error 5
  VPAK_E_SHARING = 21,         // Win32 error 32
  VPAK_E_FILE_NOT_FOUND = 22,  // Win32 error 2
  VPAK_E_PATH_NOT_FOUND = 23,  // Win32 error 3
};

// Format constants shared by the reader and the writer.
constexpr DWORD kVpakVersion = 2;
constexpr WORD kVpakRecordTag = 0x1001;
constexpr DWORD kVpakMaxName = 260;  // names, base names, extensions, paths
constexpr WORD kVpakMaxDigits = 10;  // digit count of part-file numbers
constexpr DWORD kVpakMaxMemberSize = 0x80000000u;
constexpr DWORD kVpakLayoutMask = 0xF;
constexpr ULONGLONG kVpakHeaderSize = 10;
constexpr ULONGLONG kVpakArchiveRecordEnd = 22;  // header + archive record
constexpr ULONGLONG kVpakIndexEntrySize = 8;
constexpr ULONGLONG kVpakAddressEntrySize = 12;
constexpr ULONGLONG kVpakDataHeaderSize = 30;

// The archive record as VpakGetInfo reports it. Layouts 0 and 2 fill the
// address-table position; layout 1 fills the part-file naming and also the
// address-table position of its index file, which lies right after the
// number index (see tools/README.md). Everything not filled is zero.
struct SVpakArchiveRecord {
  DWORD flags;
  DWORD memberCount;
  ULONGLONG addressTablePosition;
  char partBaseName[kVpakMaxName + 1];
  char partExtension[kVpakMaxName + 1];
  WORD partDigitCount;

  DWORD Layout() const { return flags & kVpakLayoutMask; }
};

// Filled on a successful open when asked for.
struct SVpakMemberInfo {
  char path[kVpakMaxName + 1];  // the file that holds the data (archive or part file)
  INT memberNumber;             // -1 when neither given nor asked for
  char name[kVpakMaxName + 1];  // unscrambled
  ULONGLONG dataPosition;       // absolute position of the first data byte in that file
  DWORD size;
  DWORD value;  // the "DATA" header's 32-bit value, passed on unread
  SYSTEMTIME time;
};

// A scoped file handle: closes it on destruction unless Detach handed it out.
class CAutoHandle {
 public:
  CAutoHandle() : m_handle(INVALID_HANDLE_VALUE) {}
  explicit CAutoHandle(HANDLE handle) : m_handle(handle) {}
  ~CAutoHandle() { Close(); }
  CAutoHandle(const CAutoHandle&) = delete;
  CAutoHandle& operator=(const CAutoHandle&) = delete;

  HANDLE Get() const { return m_handle; }
  bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  void Reset(HANDLE handle);
  HANDLE Detach();
  void Close();

 private:
  HANDLE m_handle;
};

// One member as an archive lists it (CVpaxContentInfo's arrays).
struct SVpaxEntry {
  char name[kVpakMaxName + 1];
  WORD partNumber;
  WORD addressSlot;
};

// An archive's path, its archive record and three owned arrays: the entries,
// the name-index order (member numbers) and the member positions.
class CVpaxContentInfo {
 public:
  CVpaxContentInfo();
  ~CVpaxContentInfo();
  CVpaxContentInfo(const CVpaxContentInfo&) = delete;
  CVpaxContentInfo& operator=(const CVpaxContentInfo&) = delete;

  // Frees the arrays and clears the path and the record.
  void Clear();

  char path[kVpakMaxName + 1];
  SVpakArchiveRecord record;
  SVpaxEntry* entries;
  DWORD* nameOrder;
  ULONGLONG* positions;
};

// Orders two entries by their names in plain byte order (case-sensitive).
bool VpaxEntryNameLess(const SVpaxEntry& a, const SVpaxEntry& b);

// Opens member number n (0-based). On success *outHandle is positioned at the
// member's first data byte and belongs to the caller.
DWORD VpakOpenMemberByIndex(HANDLE* outHandle, const char* archivePath, DWORD memberNumber,
                            DWORD* outMemberCount, SVpakMemberInfo* outInfo);
// The same by name. With findNumber (and outInfo) the member's number is
// reported as well; otherwise outInfo->memberNumber is -1.
DWORD VpakOpenMemberByName(HANDLE* outHandle, const char* archivePath, const char* memberName,
                           DWORD* outMemberCount, SVpakMemberInfo* outInfo, bool findNumber);
// The common open of both forms.
DWORD VpakOpenMember(HANDLE* outHandle, const char* archivePath, const char* memberName,
                     DWORD memberNumber, bool byName, DWORD* outMemberCount,
                     SVpakMemberInfo* outInfo, bool findNumber);
// 0 when the archive holds a member of that name, 12 when not, another code
// when the archive cannot be read.
DWORD VpakFindMember(const char* archivePath, const char* memberName);
// Reads the header and the archive record only.
DWORD VpakGetInfo(const char* archivePath, DWORD* outVersion, SVpakArchiveRecord* outRecord);
// While on, every archive (and part file) a call opens stays open, with what
// was read of its header and indexes, until it is switched off: later calls
// on the same path find members without opening the file or reading its
// indexes again. Meant for data that does not change while the program runs:
// a kept archive is not read again, and it stays open for reading without
// write sharing, so the file cannot be opened for writing meanwhile. Each
// member handle handed out is a new open of the kept file with its own
// position. Off releases them all.
void VpakKeepArchives(bool keep);

// "%s%0*u.%s" (or "%s%0*u" with an empty extension) in the index file's folder.
// False for a missing argument or a result that does not fit 260 characters.
bool VpakMakePartFileName(char* out261, const char* baseName, const char* extension,
                          WORD digitCount, DWORD partNumber, const char* indexFilePath);
// Applies the name scramble in place (the same operation scrambles and unscrambles).
void VpakUnscrambleName(char* name, DWORD length);
DWORD VpakWin32ErrorToResult(DWORD win32Error);
// The one name order of archives, the system's compare ignoring case
// (CompareStringA with NORM_IGNORECASE): single-byte ASCII letters fold,
// double-byte characters compare as they stand.
int VpakCompareNames(const char* a, const char* b);
