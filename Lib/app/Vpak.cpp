#include "Lib/app/Vpak.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32.h"

// ---------------------------------------------------------------------------
// Small holders

void CAutoHandle::Reset(HANDLE handle) {
  Close();
  m_handle = handle;
}

HANDLE CAutoHandle::Detach() {
  HANDLE handle = m_handle;
  m_handle = INVALID_HANDLE_VALUE;
  return handle;
}

void CAutoHandle::Close() {
  if (IsValid()) CloseHandle(m_handle);
  m_handle = INVALID_HANDLE_VALUE;
}

CVpaxContentInfo::CVpaxContentInfo() : entries(nullptr), nameOrder(nullptr), positions(nullptr) {
  path[0] = '\0';
  std::memset(&record, 0, sizeof record);
}

CVpaxContentInfo::~CVpaxContentInfo() { Clear(); }

void CVpaxContentInfo::Clear() {
  delete[] entries;
  delete[] nameOrder;
  delete[] positions;
  entries = nullptr;
  nameOrder = nullptr;
  positions = nullptr;
  path[0] = '\0';
  std::memset(&record, 0, sizeof record);
}

bool VpaxEntryNameLess(const SVpaxEntry& a, const SVpaxEntry& b) {
  return std::strcmp(a.name, b.name) < 0;
}

// ---------------------------------------------------------------------------
// Plain helpers

int VpakCompareNames(const char* a, const char* b) { return kp::text::CompareNoCaseAscii(a, b); }

void VpakUnscrambleName(char* name, DWORD length) {
  if (!name) return;
  for (DWORD i = 0; i < length; ++i)
    name[i] = static_cast<char>(static_cast<BYTE>(name[i]) ^ kArchiveNameScramble);
}

DWORD VpakWin32ErrorToResult(DWORD win32Error) {
  switch (win32Error) {
    case ERROR_FILE_NOT_FOUND: return VPAK_E_FILE_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND: return VPAK_E_PATH_NOT_FOUND;
    case ERROR_ACCESS_DENIED: return VPAK_E_ACCESS_DENIED;
    case ERROR_SHARING_VIOLATION: return VPAK_E_SHARING;
    default: return VPAK_E_OPEN;
  }
}

bool VpakMakePartFileName(char* out261, const char* baseName, const char* extension,
                          WORD digitCount, DWORD partNumber, const char* indexFilePath) {
  KP_FAIL_IF(!out261 || !baseName || !extension || !indexFilePath, false);
  // The folder of the index file: everything up to its last separator. The walk
  // goes character by character so that a trail byte is never a separator.
  size_t folderLength = 0;
  for (const char* p = indexFilePath; *p;) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
      p += 2;
      continue;
    }
    if (*p == '\\' || *p == '/') folderLength = static_cast<size_t>(p - indexFilePath) + 1;
    ++p;
  }
  KP_FAIL_IF_MSG(folderLength > kVpakMaxName, false, "error : part file path too long");
  char name[2 * kVpakMaxName + 32];
  int n = extension[0] ? std::snprintf(name, sizeof name, "%s%0*u.%s", baseName,
                                       static_cast<int>(digitCount), partNumber, extension)
                       : std::snprintf(name, sizeof name, "%s%0*u", baseName,
                                       static_cast<int>(digitCount), partNumber);
  KP_FAIL_IF_MSG(n < 0 || folderLength + static_cast<size_t>(n) > kVpakMaxName, false,
                 "error : part file path too long");
  std::memcpy(out261, indexFilePath, folderLength);
  std::memcpy(out261 + folderLength, name, static_cast<size_t>(n) + 1);
  return true;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// A failing step logs "error" at its location; every level that passes a
// failure up logs "xr=%u" with it, so a failure leaves a trail of lines.
#define VPAK_FAIL(code) \
  do {                  \
    LOG_ERROR_HERE();   \
    return (code);      \
  } while (0)
#define VPAK_PASS(expr)                                         \
  do {                                                          \
    if (const DWORD vpakPassed = (expr)) {                      \
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "xr=%u", vpakPassed); \
      return vpakPassed;                                        \
    }                                                           \
  } while (0)

ULONGLONG GetU64(const BYTE* p) {
  return static_cast<ULONGLONG>(GetLe32(p)) | (static_cast<ULONGLONG>(GetLe32(p + 4)) << 32);
}

// Opens a file for reading as the reader does everywhere.
DWORD OpenForReading(CAutoHandle* file, const char* path) {
  KP_FAIL_IF_MSG(std::strlen(path) > kVpakMaxName, VPAK_E_OPEN,
                 "error : path longer than %u characters, file=\"%s\"", kVpakMaxName,
                 DisplayPath(path).c_str());
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    LOG_ERROR("error : hr=0x%08x, file=\"%s\"", static_cast<unsigned>(HRESULT_FROM_WIN32(err)),
              DisplayPath(path).c_str());
    return VpakWin32ErrorToResult(err);
  }
  file->Reset(h);
  return VPAK_OK;
}

DWORD SeekHandle(HANDLE file, ULONGLONG position) {
  if (position > 0x7FFFFFFFFFFFFFFFull) {
    LOG_HR(HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
    return VPAK_E_SEEK;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
    LOG_HR(HRESULT_FROM_WIN32(GetLastError()));
    return VPAK_E_SEEK;
  }
  return VPAK_OK;
}

// Reads an archive's small records through a few cached blocks, so that a
// lookup costs a handful of system calls. Positions and short reads behave as
// seeks and exact reads on the handle would; only the handle's own position
// is left where the last block read left it.
class CArchiveFile {
 public:
  explicit CArchiveFile(HANDLE file) : m_file(file), m_position(0), m_next(0) {
    for (Slot& s : m_slots) s.block = kNoBlock;
  }

  DWORD Seek(ULONGLONG position) {
    if (position > 0x7FFFFFFFFFFFFFFFull) {
      LOG_HR(HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
      return VPAK_E_SEEK;
    }
    m_position = position;
    return VPAK_OK;
  }

  // Exactly n bytes at the current position; a failed or short read gives 4.
  DWORD Read(void* buffer, DWORD n) {
    BYTE* out = static_cast<BYTE*>(buffer);
    while (n > 0) {
      const ULONGLONG block = m_position / kBlockSize;
      const DWORD offset = static_cast<DWORD>(m_position % kBlockSize);
      const Slot* slot = nullptr;
      VPAK_PASS(Load(block, &slot));
      if (offset >= slot->length) VPAK_FAIL(VPAK_E_READ);
      DWORD take = slot->length - offset;
      if (take > n) take = n;
      std::memcpy(out, slot->bytes.get() + offset, take);
      out += take;
      n -= take;
      m_position += take;
    }
    return VPAK_OK;
  }

 private:
  static constexpr DWORD kBlockSize = 16384;
  static constexpr int kSlots = 8;
  static constexpr ULONGLONG kNoBlock = ~0ull;
  struct Slot {
    ULONGLONG block;
    DWORD length;
    std::unique_ptr<BYTE[]> bytes;
  };

  DWORD Load(ULONGLONG block, const Slot** out) {
    for (const Slot& s : m_slots) {
      if (s.block == block) {
        *out = &s;
        return VPAK_OK;
      }
    }
    Slot& s = m_slots[m_next];
    m_next = (m_next + 1) % kSlots;
    s.block = kNoBlock;
    if (!s.bytes) s.bytes.reset(new BYTE[kBlockSize]);
    VPAK_PASS(SeekHandle(m_file, block * kBlockSize));
    DWORD got = 0;
    if (!ReadFile(m_file, s.bytes.get(), kBlockSize, &got, nullptr)) VPAK_FAIL(VPAK_E_READ);
    s.block = block;
    s.length = got;
    *out = &s;
    return VPAK_OK;
  }

  HANDLE m_file;
  ULONGLONG m_position;
  int m_next;
  Slot m_slots[kSlots];
};

// True when the bytes, followed by their stored CRC, leave the running CRC at 0.
bool SectionIntact(const BYTE* bytes, DWORD lengthWithCrc) {
  return Crc16Update(bytes, lengthWithCrc, nullptr) == 0;
}

// Where the name index lies and what the archive record says.
struct SOpenArchive {
  SVpakArchiveRecord record;
  ULONGLONG nameIndexPosition;  // the "NDIX" tag (layouts 0 and 1)
};

// A located entry record.
struct SEntry {
  WORD partNumber;
  WORD addressSlot;
  char name[kVpakMaxName + 1];
  ULONGLONG memberPosition;
};

DWORD VpakReadHeader(CArchiveFile& file, DWORD* outVersion) {
  BYTE b[kVpakHeaderSize];
  VPAK_PASS(file.Read(b, 4));
  if (std::memcmp(b, "VPAK", 4) != 0) VPAK_FAIL(VPAK_E_FORMAT);
  VPAK_PASS(file.Read(b + 4, 6));
  if (!SectionIntact(b, 10)) VPAK_FAIL(VPAK_E_CRC);
  DWORD version = GetLe32(b + 4);
  if (outVersion) *outVersion = version;
  if (version != kVpakVersion) VPAK_FAIL(VPAK_E_VERSION);
  return VPAK_OK;
}

// The 12-byte archive record section at offset 10.
DWORD ReadArchiveRecordSection(CArchiveFile& file, SVpakArchiveRecord* record) {
  BYTE b[12];
  VPAK_PASS(file.Read(b, sizeof b));
  if (GetLe16(b) != kVpakRecordTag) VPAK_FAIL(VPAK_E_MALFORMED);
  record->flags = GetLe32(b + 2);
  record->memberCount = GetLe32(b + 6);
  if (record->memberCount == 0) VPAK_FAIL(VPAK_E_MALFORMED);
  if (!SectionIntact(b, sizeof b)) VPAK_FAIL(VPAK_E_CRC);
  if (record->Layout() > 2) VPAK_FAIL(VPAK_E_MALFORMED);
  return VPAK_OK;
}

// A part-file base name or extension must name a file in the index file's own
// folder: no separators and no drive.
bool IsPlainFileNamePart(const char* s) {
  for (const char* p = s; *p;) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
      p += 2;
      continue;
    }
    if (*p == '\\' || *p == '/' || *p == ':') return false;
    ++p;
  }
  return true;
}

// The archive record and what follows it by layout; the file position ends at
// the name index (layouts 0 and 1) or at the address table (layout 2).
DWORD VpakReadArchiveRecord(CArchiveFile& file, SOpenArchive* archive) {
  std::memset(archive, 0, sizeof *archive);
  SVpakArchiveRecord* record = &archive->record;
  VPAK_PASS(ReadArchiveRecordSection(file, record));
  switch (record->Layout()) {
    case 0: {
      BYTE b[14];
      VPAK_PASS(file.Read(b, sizeof b));
      if (std::memcmp(b, "DFNM", 4) != 0) VPAK_FAIL(VPAK_E_MALFORMED);
      LONGLONG position = static_cast<LONGLONG>(GetU64(b + 4));
      if (position < 0) VPAK_FAIL(VPAK_E_MALFORMED);
      if (!SectionIntact(b, sizeof b)) VPAK_FAIL(VPAK_E_CRC);
      record->addressTablePosition = static_cast<ULONGLONG>(position);
      archive->nameIndexPosition = kVpakArchiveRecordEnd + sizeof b;
      return VPAK_OK;
    }
    case 1: {
      BYTE b[12];
      VPAK_PASS(file.Read(b, sizeof b));
      if (std::memcmp(b, "DFNM", 4) != 0) VPAK_FAIL(VPAK_E_MALFORMED);
      WORD baseLength = GetLe16(b + 4);
      WORD extensionLength = GetLe16(b + 6);
      WORD digits = GetLe16(b + 8);
      if (baseLength > kVpakMaxName || extensionLength > kVpakMaxName || digits > kVpakMaxDigits)
        VPAK_FAIL(VPAK_E_MALFORMED);
      if (!SectionIntact(b, sizeof b)) VPAK_FAIL(VPAK_E_CRC);
      BYTE names[2 * kVpakMaxName + 2];
      DWORD namesLength = static_cast<DWORD>(baseLength) + extensionLength;
      VPAK_PASS(file.Read(names, namesLength + 2));
      if (!SectionIntact(names, namesLength + 2)) VPAK_FAIL(VPAK_E_CRC);
      std::memcpy(record->partBaseName, names, baseLength);
      record->partBaseName[baseLength] = '\0';
      std::memcpy(record->partExtension, names + baseLength, extensionLength);
      record->partExtension[extensionLength] = '\0';
      VpakUnscrambleName(record->partBaseName, baseLength);
      VpakUnscrambleName(record->partExtension, extensionLength);
      record->partDigitCount = digits;
      KP_FAIL_IF_MSG(std::strlen(record->partBaseName) != baseLength ||
                         std::strlen(record->partExtension) != extensionLength ||
                         !IsPlainFileNamePart(record->partBaseName) ||
                         !IsPlainFileNamePart(record->partExtension),
                     VPAK_E_MALFORMED, "error : part file name \"%s\" / \"%s\" refused",
                     record->partBaseName, record->partExtension);
      archive->nameIndexPosition = kVpakArchiveRecordEnd + sizeof b + namesLength + 2;
      // The index file's address table follows the number index.
      record->addressTablePosition =
          archive->nameIndexPosition + 2 * (4 + kVpakIndexEntrySize * record->memberCount);
      return VPAK_OK;
    }
    default:  // 2: a part file
      record->addressTablePosition = kVpakArchiveRecordEnd;
      return VPAK_OK;
  }
}

// Reads index entry n of the table at tablePosition and, when asked, the entry
// record it points to together with the member position from the address table.
DWORD VpakReadEntry(CArchiveFile& file, ULONGLONG tablePosition, ULONGLONG addressTablePosition,
                    ULONGLONG n, SEntry* outEntry, DWORD* outEntryPosition) {
  if (!outEntry && !outEntryPosition) VPAK_FAIL(VPAK_E_ARGUMENT);
  VPAK_PASS(file.Seek(tablePosition + kVpakIndexEntrySize * n));
  BYTE b[kVpakIndexEntrySize];
  VPAK_PASS(file.Read(b, sizeof b));
  if (GetLe16(b) != kVpakRecordTag) VPAK_FAIL(VPAK_E_MALFORMED);
  if (!SectionIntact(b, sizeof b)) VPAK_FAIL(VPAK_E_CRC);
  DWORD entryPosition = GetLe32(b + 2);
  if (outEntryPosition) *outEntryPosition = entryPosition;
  if (!outEntry) return VPAK_OK;

  VPAK_PASS(file.Seek(entryPosition));
  BYTE e[10];
  VPAK_PASS(file.Read(e, sizeof e));
  if (GetLe16(e) != kVpakRecordTag) VPAK_FAIL(VPAK_E_MALFORMED);
  WORD nameLength = GetLe16(e + 6);
  if (nameLength > kVpakMaxName) VPAK_FAIL(VPAK_E_MALFORMED);
  if (!SectionIntact(e, sizeof e)) VPAK_FAIL(VPAK_E_CRC);
  outEntry->partNumber = GetLe16(e + 2);
  outEntry->addressSlot = GetLe16(e + 4);
  BYTE name[kVpakMaxName + 2];
  VPAK_PASS(file.Read(name, nameLength + 2u));
  if (!SectionIntact(name, nameLength + 2u)) VPAK_FAIL(VPAK_E_CRC);
  std::memcpy(outEntry->name, name, nameLength);
  outEntry->name[nameLength] = '\0';
  VpakUnscrambleName(outEntry->name, nameLength);
  if (std::strlen(outEntry->name) != nameLength) VPAK_FAIL(VPAK_E_MALFORMED);

  VPAK_PASS(file.Seek(addressTablePosition));
  BYTE tag[4];
  VPAK_PASS(file.Read(tag, sizeof tag));
  if (std::memcmp(tag, "CADR", 4) != 0) VPAK_FAIL(VPAK_E_MALFORMED);
  VPAK_PASS(file.Seek(addressTablePosition + 4 + kVpakAddressEntrySize * outEntry->addressSlot));
  BYTE a[kVpakAddressEntrySize];
  VPAK_PASS(file.Read(a, sizeof a));
  if (GetLe16(a) != kVpakRecordTag) VPAK_FAIL(VPAK_E_MALFORMED);
  if (!SectionIntact(a, sizeof a)) VPAK_FAIL(VPAK_E_CRC);
  outEntry->memberPosition = GetU64(a + 2);
  return VPAK_OK;
}

// Seeks from the name index's tag to the number index and checks its tag;
// returns the position of the first number-index entry.
DWORD LocateNumberIndex(CArchiveFile& file, const SOpenArchive& archive, ULONGLONG* outTable) {
  ULONGLONG tagPosition =
      archive.nameIndexPosition + 4 + kVpakIndexEntrySize * archive.record.memberCount;
  VPAK_PASS(file.Seek(tagPosition));
  BYTE tag[4];
  VPAK_PASS(file.Read(tag, sizeof tag));
  if (std::memcmp(tag, "EDIX", 4) != 0) VPAK_FAIL(VPAK_E_MALFORMED);
  *outTable = tagPosition + 4;
  return VPAK_OK;
}

DWORD VpakFindByIndex(CArchiveFile& file, const SOpenArchive& archive, DWORD n, SEntry* outEntry) {
  if (n >= archive.record.memberCount) VPAK_FAIL(VPAK_E_INDEX);
  ULONGLONG table = 0;
  VPAK_PASS(LocateNumberIndex(file, archive, &table));
  VPAK_PASS(VpakReadEntry(file, table, archive.record.addressTablePosition, n, outEntry, nullptr));
  return VPAK_OK;
}

// The member number whose number-index entry points at entryPosition, or -1.
DWORD FindNumberOfEntry(CArchiveFile& file, const SOpenArchive& archive, DWORD entryPosition,
                        INT* outNumber) {
  *outNumber = -1;
  ULONGLONG table = 0;
  VPAK_PASS(LocateNumberIndex(file, archive, &table));
  for (DWORD i = 0; i < archive.record.memberCount; ++i) {
    DWORD position = 0;
    VPAK_PASS(VpakReadEntry(file, table, 0, i, nullptr, &position));
    if (position == entryPosition) {
      *outNumber = static_cast<INT>(i);
      return VPAK_OK;
    }
  }
  return VPAK_OK;
}

DWORD VpakFindByName(CArchiveFile& file, const SOpenArchive& archive, const char* name,
                     SEntry* outEntry, bool findNumber, INT* outNumber) {
  VPAK_PASS(file.Seek(archive.nameIndexPosition));
  BYTE tag[4];
  VPAK_PASS(file.Read(tag, sizeof tag));
  if (std::memcmp(tag, "NDIX", 4) != 0) VPAK_FAIL(VPAK_E_MALFORMED);
  const ULONGLONG table = archive.nameIndexPosition + 4;
  if (std::strlen(name) > kVpakMaxName) {
    // No stored name is that long.
    LOG_ERROR("error : member name longer than %u characters", kVpakMaxName);
    return VPAK_E_NO_MEMBER;
  }
  LONGLONG low = 0;
  LONGLONG high = static_cast<LONGLONG>(archive.record.memberCount) - 1;
  while (low <= high) {
    LONGLONG middle = (low + high) / 2;
    DWORD entryPosition = 0;
    VPAK_PASS(VpakReadEntry(file, table, archive.record.addressTablePosition,
                            static_cast<ULONGLONG>(middle), outEntry, &entryPosition));
    const int compared =
        CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name, -1, outEntry->name, -1);
    if (compared == 0) VPAK_FAIL(VPAK_E_COMPARE);
    const int order = compared - CSTR_EQUAL;
    if (order < 0) {
      high = middle - 1;
    } else if (order > 0) {
      low = middle + 1;
    } else {
      if (findNumber) VPAK_PASS(FindNumberOfEntry(file, archive, entryPosition, outNumber));
      return VPAK_OK;
    }
  }
  return VPAK_E_NO_MEMBER;
}

DWORD VpakReadDataHeader(CArchiveFile& file, SVpakMemberInfo* info) {
  BYTE b[kVpakDataHeaderSize];
  VPAK_PASS(file.Read(b, sizeof b));
  if (std::memcmp(b, "DATA", 4) != 0) VPAK_FAIL(VPAK_E_MALFORMED);
  DWORD size = GetLe32(b + 24);
  if (size > kVpakMaxMemberSize) VPAK_FAIL(VPAK_E_MALFORMED);
  if (!SectionIntact(b, sizeof b)) VPAK_FAIL(VPAK_E_CRC);
  info->value = GetLe32(b + 4);
  SYSTEMTIME& t = info->time;
  WORD* const fields[8] = {&t.wYear, &t.wMonth,  &t.wDayOfWeek, &t.wDay,
                           &t.wHour, &t.wMinute, &t.wSecond,    &t.wMilliseconds};
  for (int i = 0; i < 8; ++i) *fields[i] = GetLe16(b + 8 + 2 * i);
  info->size = size;
  return VPAK_OK;
}

// Reads the header and the archive record of an opened archive.
DWORD ReadArchiveStart(CArchiveFile& file, SOpenArchive* archive, DWORD* outVersion) {
  VPAK_PASS(VpakReadHeader(file, outVersion));
  VPAK_PASS(VpakReadArchiveRecord(file, archive));
  return VPAK_OK;
}

// Seeks to the "DATA" header at dataHeaderPosition, reads it and fills info;
// the member's handle is then positioned at info->dataPosition.
DWORD FinishMember(CArchiveFile& file, ULONGLONG dataHeaderPosition, const char* path,
                   SVpakMemberInfo* info) {
  VPAK_PASS(file.Seek(dataHeaderPosition));
  VPAK_PASS(VpakReadDataHeader(file, info));
  std::snprintf(info->path, sizeof info->path, "%s", path);
  info->dataPosition = dataHeaderPosition + kVpakDataHeaderSize;
  return VPAK_OK;
}

// Archives kept open between look-ups while VpakKeepArchives is on: the
// handle, and with it the blocks read so far (the header and the indexes).
struct SKeptArchive {
  std::mutex lock;  // held by the one look-up that uses the archive
  std::string path;
  CAutoHandle handle;
  std::optional<CArchiveFile> file;
};

struct SKeptArchives {
  std::mutex lock;
  bool keep = false;
  std::vector<std::shared_ptr<SKeptArchive>> archives;
};

SKeptArchives& Kept() {
  static SKeptArchives* kept = new SKeptArchives;  // outlives static destructors
  return *kept;
}

// The archive file of one look-up: opened for it and closed after it, or a
// kept one, used under its lock. HandOut gives the member's handle: the
// look-up's own one, or a new open of the kept one with its own position, so
// that members handed out never share a position with each other.
class CArchiveSource {
 public:
  CArchiveSource() = default;
  ~CArchiveSource() { Close(); }
  CArchiveSource(const CArchiveSource&) = delete;
  CArchiveSource& operator=(const CArchiveSource&) = delete;

  DWORD Open(const char* path) {
    Close();
    SKeptArchives& kept = Kept();
    std::unique_lock<std::mutex> registry(kept.lock);
    if (!kept.keep) {
      registry.unlock();
      // The opener logs its own failure; the caller passes the code up.
      if (const DWORD r = OpenForReading(&m_own, path)) return r;
      m_ownFile.emplace(m_own.Get());
      return VPAK_OK;
    }
    std::shared_ptr<SKeptArchive> archive;
    for (const std::shared_ptr<SKeptArchive>& held : kept.archives) {
      if (held->path == path) {
        archive = held;
        break;
      }
    }
    if (!archive) {
      archive = std::make_shared<SKeptArchive>();
      if (const DWORD r = OpenForReading(&archive->handle, path)) return r;
      archive->path = path;
      archive->file.emplace(archive->handle.Get());
      kept.archives.push_back(archive);
    }
    registry.unlock();
    archive->lock.lock();
    m_kept = std::move(archive);
    // Each look-up reads from the start, as on a file of its own.
    return m_kept->file->Seek(0);
  }

  CArchiveFile& File() { return m_kept ? *m_kept->file : *m_ownFile; }

  DWORD HandOut(ULONGLONG position, HANDLE* out) {
    if (!m_kept) {
      VPAK_PASS(SeekHandle(m_own.Get(), position));
      *out = m_own.Detach();
      return VPAK_OK;
    }
    CAutoHandle handle(ReOpenFile(m_kept->handle.Get(), GENERIC_READ, FILE_SHARE_READ, 0));
    if (!handle.IsValid()) {
      const DWORD err = GetLastError();
      LOG_ERROR("error : hr=0x%08x, file=\"%s\"", static_cast<unsigned>(HRESULT_FROM_WIN32(err)),
                DisplayPath(m_kept->path.c_str()).c_str());
      return VpakWin32ErrorToResult(err);
    }
    VPAK_PASS(SeekHandle(handle.Get(), position));
    *out = handle.Detach();
    return VPAK_OK;
  }

  void Close() {
    if (m_kept) {
      m_kept->lock.unlock();
      m_kept.reset();
    }
    m_ownFile.reset();
    m_own.Close();
  }

 private:
  CAutoHandle m_own;
  std::optional<CArchiveFile> m_ownFile;
  std::shared_ptr<SKeptArchive> m_kept;
};

DWORD VpakOpenPartFile(CArchiveSource* part, const SVpakArchiveRecord& index, const char* indexPath,
                       const SEntry& entry, SVpakMemberInfo* info) {
  char partPath[kVpakMaxName + 1];
  if (!VpakMakePartFileName(partPath, index.partBaseName, index.partExtension, index.partDigitCount,
                            entry.partNumber, indexPath))
    VPAK_FAIL(VPAK_E_OPEN);
  VPAK_PASS(part->Open(partPath));
  CArchiveFile& file = part->File();
  VPAK_PASS(VpakReadHeader(file, nullptr));
  SVpakArchiveRecord record{};
  VPAK_PASS(ReadArchiveRecordSection(file, &record));
  if (record.Layout() != 2) VPAK_FAIL(VPAK_E_FORMAT);
  ULONGLONG dataArea = kVpakArchiveRecordEnd + 4 + kVpakAddressEntrySize * record.memberCount;
  if (entry.memberPosition > 0x7FFFFFFFFFFFFFFFull - dataArea) VPAK_FAIL(VPAK_E_SEEK);
  return FinishMember(file, dataArea + entry.memberPosition, partPath, info);
}

DWORD OpenMemberInner(HANDLE* outHandle, const char* archivePath, const char* memberName,
                      DWORD memberNumber, bool byName, DWORD* outMemberCount,
                      SVpakMemberInfo* outInfo, bool findNumber) {
  if (!outHandle || !archivePath || (byName && !memberName)) VPAK_FAIL(VPAK_E_ARGUMENT);
  *outHandle = INVALID_HANDLE_VALUE;

  CArchiveSource source;
  VPAK_PASS(source.Open(archivePath));
  CArchiveFile& file = source.File();
  SOpenArchive archive;
  VPAK_PASS(ReadArchiveStart(file, &archive, nullptr));
  const DWORD layout = archive.record.Layout();
  if (layout == 2) VPAK_FAIL(VPAK_E_FORMAT);

  SEntry entry{};
  INT number = byName ? -1 : static_cast<INT>(memberNumber);
  VPAK_PASS(byName ? VpakFindByName(file, archive, memberName, &entry,
                                    findNumber && outInfo != nullptr, &number)
                   : VpakFindByIndex(file, archive, memberNumber, &entry));

  SVpakMemberInfo info{};
  if (layout == 0) {
    VPAK_PASS(FinishMember(file, entry.memberPosition, archivePath, &info));
  } else {
    const SVpakArchiveRecord record = archive.record;
    source.Close();
    VPAK_PASS(VpakOpenPartFile(&source, record, archivePath, entry, &info));
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  VPAK_PASS(source.HandOut(info.dataPosition, &handle));
  info.memberNumber = number;
  std::memcpy(info.name, entry.name, sizeof info.name);
  if (outInfo) *outInfo = info;
  if (outMemberCount) *outMemberCount = archive.record.memberCount;
  *outHandle = handle;
  return VPAK_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations

DWORD VpakOpenMember(HANDLE* outHandle, const char* archivePath, const char* memberName,
                     DWORD memberNumber, bool byName, DWORD* outMemberCount,
                     SVpakMemberInfo* outInfo, bool findNumber) {
  DWORD r = OpenMemberInner(outHandle, archivePath, memberName, memberNumber, byName,
                            outMemberCount, outInfo, findNumber);
  if (r) LOG_ERROR("xr=%u", r);
  return r;
}

DWORD VpakOpenMemberByIndex(HANDLE* outHandle, const char* archivePath, DWORD memberNumber,
                            DWORD* outMemberCount, SVpakMemberInfo* outInfo) {
  return VpakOpenMember(outHandle, archivePath, nullptr, memberNumber, false, outMemberCount,
                        outInfo, false);
}

DWORD VpakOpenMemberByName(HANDLE* outHandle, const char* archivePath, const char* memberName,
                           DWORD* outMemberCount, SVpakMemberInfo* outInfo, bool findNumber) {
  return VpakOpenMember(outHandle, archivePath, memberName, 0, true, outMemberCount, outInfo,
                        findNumber);
}

DWORD VpakFindMember(const char* archivePath, const char* memberName) {
  DWORD r = VPAK_OK;
  if (!archivePath || !memberName) {
    LOG_ERROR_HERE();
    r = VPAK_E_ARGUMENT;
  } else {
    CArchiveSource source;
    r = source.Open(archivePath);
    SOpenArchive archive;
    if (r == VPAK_OK) r = ReadArchiveStart(source.File(), &archive, nullptr);
    if (r == VPAK_OK && archive.record.Layout() == 2) {
      LOG_ERROR_HERE();
      r = VPAK_E_FORMAT;
    }
    if (r == VPAK_OK) {
      SEntry entry{};
      INT number = -1;
      r = VpakFindByName(source.File(), archive, memberName, &entry, false, &number);
    }
  }
  if (r != VPAK_OK && r != VPAK_E_NO_MEMBER) LOG_ERROR("xr=%u", r);
  return r;
}

void VpakKeepArchives(bool keep) {
  SKeptArchives& kept = Kept();
  std::vector<std::shared_ptr<SKeptArchive>> released;
  {
    std::lock_guard<std::mutex> registry(kept.lock);
    kept.keep = keep;
    if (!keep) released.swap(kept.archives);
  }
  // A look-up still using one holds it until it ends.
}

DWORD VpakGetInfo(const char* archivePath, DWORD* outVersion, SVpakArchiveRecord* outRecord) {
  DWORD r = VPAK_OK;
  if (!archivePath) {
    LOG_ERROR_HERE();
    r = VPAK_E_ARGUMENT;
  } else {
    CArchiveSource source;
    r = source.Open(archivePath);
    SOpenArchive archive;
    DWORD version = 0;
    if (r == VPAK_OK) r = ReadArchiveStart(source.File(), &archive, &version);
    if (outVersion && version != 0) *outVersion = version;
    if (r == VPAK_OK && outRecord) *outRecord = archive.record;
  }
  if (r) LOG_ERROR("xr=%u", r);
  return r;
}
