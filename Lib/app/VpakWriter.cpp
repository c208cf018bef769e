/*
 * Collects members from files on disk or from memory and writes them out as one Vpak archive: a
 * single file in layout 0, an index file with numbered part files in layout 1. Adding a member
 * checks and records it; a source file's bytes are read only when Write runs. Write has the
 * positions computed in advance, the head with its indexes built in memory, and the data streamed
 * in behind it. The layout writers list each file they create, so that Write can delete them after
 * a failure or report the part files after success.
 */
#include "Lib/app/VpakWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "win32/Win32.h"

namespace {

// Little-endian fields of one CRC-closed section, then its CRC (high byte first).
class CSection {
 public:
  CSection& Tag(const char* tag) {
    m_bytes.insert(m_bytes.end(), tag, tag + 4);
    return *this;
  }
  CSection& U16(WORD v) {
    m_bytes.push_back(static_cast<BYTE>(v));
    m_bytes.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  CSection& U32(DWORD v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  CSection& U64(ULONGLONG v) {
    for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  CSection& Bytes(const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
    return *this;
  }
  // Appends the section with its CRC to out.
  void CloseInto(std::vector<BYTE>* out) {
    // The CRC covers everything gathered, a leading tag included. m_bytes is not emptied
    // afterwards, so each section needs a fresh CSection.
    WORD crc = Crc16Update(m_bytes.data(), m_bytes.size(), nullptr);
    out->insert(out->end(), m_bytes.begin(), m_bytes.end());
    out->push_back(static_cast<BYTE>(crc >> 8));
    out->push_back(static_cast<BYTE>(crc));
  }

 private:
  std::vector<BYTE> m_bytes;
};

// Writes a bare table tag that no CRC covers; the position arithmetic counts 4 bytes for it.
void AppendTag(std::vector<BYTE>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

std::string Scrambled(const std::string& name) {
  std::string s = name;
  VpakUnscrambleName(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// Produces the first 22 bytes of an archive, index or part file: 4+4+2 for the header and 2+4+4+2
// for the archive record, which is kVpakArchiveRecordEnd. The callers pass the layout number alone
// as flags.
void AppendHeader(std::vector<BYTE>* out, DWORD flags, DWORD count) {
  CSection().Tag("VPAK").U32(kVpakVersion).CloseInto(out);
  CSection().U16(kVpakRecordTag).U32(flags).U32(count).CloseInto(out);
}

// Produces 4 (tag) + 4 (value) + 16 (time) + 4 (size) + 2 (CRC) = 30 bytes, which must stay equal
// to kVpakDataHeaderSize. Both layouts compute positions with that constant, so a field added here
// alone would shift the following members away from their recorded positions.
void AppendDataHeader(std::vector<BYTE>* out, DWORD value, const SYSTEMTIME& t, DWORD size) {
  CSection s;
  s.Tag("DATA").U32(value);
  s.U16(t.wYear).U16(t.wMonth).U16(t.wDayOfWeek).U16(t.wDay);
  s.U16(t.wHour).U16(t.wMinute).U16(t.wSecond).U16(t.wMilliseconds);
  s.U32(size).CloseInto(out);
}

SYSTEMTIME LocalTimeOf(time_t when) {
  struct tm tm {};
  localtime_r(&when, &tm);
  SYSTEMTIME t{};
  // struct tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1; the
  // weekday starts at Sunday = 0 in both. The milliseconds stay zero because time_t has none.
  t.wYear = static_cast<WORD>(tm.tm_year + 1900);
  t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t.wDay = static_cast<WORD>(tm.tm_mday);
  t.wHour = static_cast<WORD>(tm.tm_hour);
  t.wMinute = static_cast<WORD>(tm.tm_min);
  t.wSecond = static_cast<WORD>(tm.tm_sec);
  return t;
}

// An output file that removes itself unless committed.
class COutFile {
 public:
  ~COutFile() {
    // Reached with an open handle only on early returns, since Close resets m_handle. The result
    // of CloseHandle is dropped here, so a writer has to call Close itself to learn of a failure.
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  HRESULT Create(const char* path) {
    // CREATE_ALWAYS empties an existing file at once, so any check on the target must come before
    // this call.
    m_handle =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) {
      HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      LOG_ERROR("error : hr=0x%08x, file=\"%s\"", static_cast<unsigned>(hr),
                DisplayPath(path).c_str());
      return hr;
    }
    return S_OK;
  }
  HRESULT Write(const void* bytes, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(bytes);
    while (size > 0) {
      // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB:
      // 0x80000000 bytes make two writes. Size 0 writes nothing and succeeds.
      DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(m_handle, p, chunk, &written, nullptr))
        return LOG_HR(HRESULT_FROM_WIN32(GetLastError()));
      if (written != chunk) return LOG_HR(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
      p += chunk;
      size -= chunk;
    }
    return S_OK;
  }
  HRESULT Write(const std::vector<BYTE>& bytes) { return Write(bytes.data(), bytes.size()); }
  HRESULT Close() {
    BOOL ok = CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return ok ? S_OK : LOG_HR(HRESULT_FROM_WIN32(GetLastError()));
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// Copies exactly size bytes of the source file (or memory) into out.
HRESULT CopyMemberBytes(COutFile* out, const std::string& sourcePath,
                        const std::vector<BYTE>& bytes, ULONGLONG size) {
  // An empty source path marks a member held in memory. Its own byte count is used then and size
  // is not consulted, so the two must agree, as AddBytes makes them.
  if (sourcePath.empty()) return out->Write(bytes.data(), bytes.size());
  CAutoHandle in(CreateFileA(sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.IsValid()) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    LOG_ERROR("error : hr=0x%08x, file=\"%s\"", static_cast<unsigned>(hr),
              DisplayPath(sourcePath.c_str()).c_str());
    return hr;
  }
  constexpr DWORD kChunk = 1u << 20;
  std::unique_ptr<BYTE[]> buffer(new BYTE[kChunk]);
  while (size > 0) {
    // Reads at most the size recorded when the member was added. The head with all positions is
    // already on disk, so bytes a file has gained since are left out, and a file that has shrunk
    // must fail the write.
    DWORD want = size > kChunk ? kChunk : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(in.Get(), buffer.get(), want, &got, nullptr))
      return LOG_HR(HRESULT_FROM_WIN32(GetLastError()));
    KP_FAIL_IF_MSG(got != want, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
                   "error : \"%s\" became shorter while it was stored",
                   DisplayPath(sourcePath.c_str()).c_str());
    if (HRESULT hr = out->Write(buffer.get(), got); FAILED(hr)) return hr;
    size -= got;
  }
  return S_OK;
}

// Name-sorted member numbers, with the one order of archive names.
std::vector<DWORD> NameOrder(const std::vector<std::string>& names) {
  std::vector<DWORD> order(names.size());
  for (DWORD i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts member numbers, not names: "b", "A", "c" give 1, 0, 2. The comparison has to be the one
  // used for lookups by name, or the name index would be out of order for a search.
  std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) {
    return VpakCompareNames(names[a].c_str(), names[b].c_str()) < 0;
  });
  return order;
}

// Name index, number index, address table and entry records of an archive or
// index file, starting at the "NDIX" tag at position start. Returns false when
// an entry record would lie beyond the reach of a 32-bit position.
bool BuildIndex(ULONGLONG start, const std::vector<std::string>& names,
                const std::vector<WORD>& parts, const std::vector<ULONGLONG>& positions,
                std::vector<BYTE>* out, ULONGLONG* outAddressTable) {
  const ULONGLONG n = names.size();
  // Start is the absolute file position at which the appended bytes will land. Both indexes are 4
  // + 8n bytes long, so with one member and start 36 the address table lies at 36 + 2 * 12 = 60
  // and the first entry record at 60 + 4 + 12 = 76.
  const ULONGLONG addressTable = start + 2 * (4 + kVpakIndexEntrySize * n);
  ULONGLONG entry = addressTable + 4 + kVpakAddressEntrySize * n;
  std::vector<ULONGLONG> entryPositions(n);
  for (size_t i = 0; i < n; ++i) {
    entryPositions[i] = entry;
    // An entry record is a 10-byte section followed by the scrambled name with its own 2-byte CRC.
    // This sum must match what the last loop below appends, because both indexes point at these
    // positions.
    entry += 10 + names[i].size() + 2;
  }
  // Tested before anything is appended, so on failure out is untouched. It also makes the 32-bit
  // casts below lossless.
  if (entry > 0xFFFFFFFFull) return false;

  AppendTag(out, "NDIX");
  for (DWORD i : NameOrder(names))
    CSection().U16(kVpakRecordTag).U32(static_cast<DWORD>(entryPositions[i])).CloseInto(out);
  AppendTag(out, "EDIX");
  for (size_t i = 0; i < n; ++i)
    CSection().U16(kVpakRecordTag).U32(static_cast<DWORD>(entryPositions[i])).CloseInto(out);
  AppendTag(out, "CADR");
  for (size_t i = 0; i < n; ++i) CSection().U16(kVpakRecordTag).U64(positions[i]).CloseInto(out);
  // Entry records follow in member-number order, and the address slot equals the member number.
  // The slot is stored in 16 bits, so the member limit in AddMember must not allow a number above
  // 65535.
  for (size_t i = 0; i < n; ++i) {
    CSection()
        .U16(kVpakRecordTag)
        .U16(parts[i])
        .U16(static_cast<WORD>(i))
        .U16(static_cast<WORD>(names[i].size()))
        .CloseInto(out);
    std::string s = Scrambled(names[i]);
    CSection().Bytes(s.data(), s.size()).CloseInto(out);
  }
  *outAddressTable = addressTable;
  return true;
}

// Splits an engine path's file name into base name and extension.
void SplitFileName(const char* path, std::string* base, std::string* extension) {
  const char* name = path;
  for (const char* p = path; *p;) {
    // In double-byte code pages a trail byte can have the value of a backslash, so such pairs are
    // skipped whole rather than taken for a separator.
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
      p += 2;
      continue;
    }
    if (*p == '\\' || *p == '/') name = p + 1;
    ++p;
  }
  const char* dot = nullptr;
  for (const char* p = name; *p;) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
      p += 2;
      continue;
    }
    // The last dot wins, so "a.b.pak" splits into "a.b" and "pak". A dot in first place does not
    // count: ".pak" is all base name with an empty extension.
    if (*p == '.' && p != name) dot = p;
    ++p;
  }
  if (dot) {
    base->assign(name, dot);
    extension->assign(dot + 1);
  } else {
    base->assign(name);
    extension->clear();
  }
}

}  // namespace

// Accepts relative paths with backslash separators and walks them segment by segment. Refused are
// empty names, names over 260 bytes, a leading backslash, slashes, colons, control characters, and
// empty or dots-only segments, so neither "a\\b" with a doubled separator nor "a\" passes.
bool VpakIsSafeMemberName(const char* name) {
  if (!name || !name[0]) return false;
  size_t length = std::strlen(name);
  if (length > kVpakMaxName) return false;
  if (name[0] == '\\' || name[1] == ':') return false;
  const char* segment = name;
  for (const char* p = name;;) {
    BYTE c = static_cast<BYTE>(*p);
    if (c != 0 && IsDBCSLeadByte(c)) {
      if (!p[1]) return false;  // a lead byte without its trail byte
      p += 2;
      continue;
    }
    if (c == 0 || c == '\\') {
      size_t n = static_cast<size_t>(p - segment);
      if (n == 0) return false;
      // strspn stops at the first byte that is not a dot, so ".." gives 2 >= 2 and is refused,
      // while "..a" gives 2 < 3 and passes.
      if (std::strspn(segment, ".") >= n) return false;  // ".", "..", "..."
      if (c == 0) return true;
      segment = p + 1;
    } else if (c < 0x20 || c == 0x7F || c == '/' || c == ':') {
      return false;
    }
    ++p;
  }
}

CVpakWriter::CVpakWriter() : m_layout(0), m_partSize(kDefaultPartSize) {}

HRESULT CVpakWriter::SetLayout(DWORD layout) {
  KP_FAIL_IF_MSG(layout > 1, E_INVALIDARG, "error : layout %u cannot be written (0 or 1)", layout);
  m_layout = layout;
  return S_OK;
}

HRESULT CVpakWriter::SetPartSize(ULONGLONG bytes) {
  // The part size is a target, not a hard limit: WriteLayout1 still gives a member that exceeds it
  // a part file of its own.
  KP_FAIL_IF_MSG(bytes == 0, E_INVALIDARG, "error : part size 0");
  m_partSize = bytes;
  return S_OK;
}

HRESULT CVpakWriter::AddMember(Member&& member) {
  KP_FAIL_IF_MSG(!VpakIsSafeMemberName(member.name.c_str()), E_INVALIDARG,
                 "error : member name \"%s\" refused", member.name.c_str());
  // Exactly 0x80000000 bytes is still accepted. This bound is what lets the layout writers cast a
  // member's size to DWORD without loss.
  KP_FAIL_IF_MSG(member.size > kVpakMaxMemberSize, HRESULT_FROM_WIN32(ERROR_FILE_INVALID),
                 "error : member \"%s\" is larger than 0x80000000 bytes", member.name.c_str());
  KP_FAIL_IF_MSG(m_members.size() >= kMaxMembers, E_INVALIDARG, "error : more than %u members",
                 kMaxMembers);
  // Uses the order of the name index, so names differing only in ASCII case, such as "A.dat" and
  // "a.dat", count as duplicates. It compares against all earlier members, so the cost of adding
  // grows with their number.
  for (const Member& m : m_members) {
    KP_FAIL_IF_MSG(VpakCompareNames(m.name.c_str(), member.name.c_str()) == 0, E_INVALIDARG,
                   "error : member name \"%s\" given twice", member.name.c_str());
  }
  m_members.push_back(std::move(member));
  return S_OK;
}

HRESULT CVpakWriter::AddFile(const char* name, const char* sourcePath) {
  KP_FAIL_IF(!name || !sourcePath, E_INVALIDARG);
  char host[4096];
  struct stat st {};
  if (!kp::platform::HostPathFromEnginePath(sourcePath, host, sizeof host) ||
      stat(host, &st) != 0) {
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    LOG_ERROR("error : hr=0x%08x, file=\"%s\"", static_cast<unsigned>(hr),
              DisplayPath(sourcePath).c_str());
    return hr;
  }
  KP_FAIL_IF_MSG(!S_ISREG(st.st_mode), E_INVALIDARG, "error : \"%s\" is not a file",
                 DisplayPath(sourcePath).c_str());
  Member member;
  member.name = name;
  member.sourcePath = sourcePath;
  // Size, time and file identity are taken now, while the contents are read at Write. The source
  // must therefore still exist, with at least this many bytes, when Write runs.
  member.size = static_cast<ULONGLONG>(st.st_size);
  member.time = LocalTimeOf(st.st_mtime);
  member.device = static_cast<ULONGLONG>(st.st_dev);
  member.inode = static_cast<ULONGLONG>(st.st_ino);
  return AddMember(std::move(member));
}

HRESULT CVpakWriter::AddBytes(const char* name, const void* bytes, size_t size,
                              const SYSTEMTIME* time, DWORD value) {
  KP_FAIL_IF(!name || (!bytes && size), E_INVALIDARG);
  Member member;
  member.name = name;
  member.size = size;
  // Returns before the copy below, so an oversized buffer is never duplicated just to be refused.
  if (size > kVpakMaxMemberSize) return AddMember(std::move(member));  // refused there
  member.bytes.assign(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
  if (time) {
    member.time = *time;
  } else {
    GetLocalTime(&member.time);
  }
  member.value = value;
  return AddMember(std::move(member));
}

// Compares device and inode rather than path text, so a differently spelled path or a hard link to
// a source is recognised too. It must run before COutFile::Create, which would empty the source
// before it is read.
HRESULT CVpakWriter::CheckNotASource(const char* outputPath) const {
  char host[4096];
  struct stat st {};
  if (!kp::platform::HostPathFromEnginePath(outputPath, host, sizeof host) || stat(host, &st) != 0)
    return S_OK;  // nothing there yet
  for (const Member& m : m_members) {
    KP_FAIL_IF_MSG(!m.sourcePath.empty() && m.device == static_cast<ULONGLONG>(st.st_dev) &&
                       m.inode == static_cast<ULONGLONG>(st.st_ino),
                   E_INVALIDARG,
                   "error : \"%s\" is the source of member \"%s\" and is not overwritten",
                   DisplayPath(outputPath).c_str(), m.name.c_str());
  }
  return S_OK;
}

HRESULT CVpakWriter::Write(const char* archivePath) {
  KP_FAIL_IF(!archivePath, E_INVALIDARG);
  KP_FAIL_IF_MSG(m_members.empty(), E_INVALIDARG, "error : an archive needs at least one member");
  std::vector<std::string> written;
  HRESULT hr =
      m_layout == 0 ? WriteLayout0(archivePath, &written) : WriteLayout1(archivePath, &written);
  if (FAILED(hr)) {
    // The list holds only files that Create succeeded on, so one that could not be opened is not
    // deleted. The writers' COutFile objects are gone by now, so the handles are closed.
    for (const std::string& path : written) DeleteFileA(path.c_str());
    return hr;
  }
  m_partPaths.clear();
  // WriteLayout1 lists the index file first and the part files after it in number order; the first
  // element is skipped on that ground.
  if (m_layout == 1) m_partPaths.assign(written.begin() + 1, written.end());
  return S_OK;
}

HRESULT CVpakWriter::WriteLayout0(const char* archivePath, std::vector<std::string>* written) {
  const size_t n = m_members.size();
  std::vector<std::string> names(n);
  std::vector<WORD> parts(n, 0);
  std::vector<ULONGLONG> positions(n);
  for (size_t i = 0; i < n; ++i) names[i] = m_members[i].name;

  // The index's size does not depend on the positions, so lay it out once to
  // learn where the data begins.
  const ULONGLONG indexStart = kVpakArchiveRecordEnd + 14;
  std::vector<BYTE> index;
  ULONGLONG addressTable = 0;
  KP_FAIL_IF_MSG(!BuildIndex(indexStart, names, parts, positions, &index, &addressTable),
                 E_INVALIDARG, "error : the archive's index is too large");
  ULONGLONG position = indexStart + index.size();
  // A position names the member's "DATA" header, not its first data byte. A single member "a.txt"
  // has an index of 12 + 12 + 16 + 17 = 57 bytes, so its header lies at 36 + 57 = 93 and its data
  // at 123.
  for (size_t i = 0; i < n; ++i) {
    positions[i] = position;
    m_members[i].position = position;
    position += kVpakDataHeaderSize + m_members[i].size;
  }
  index.clear();
  // Second pass with the real positions. Names and count are unchanged, so the size is the same
  // and the check that passed above passes again.
  BuildIndex(indexStart, names, parts, positions, &index, &addressTable);

  std::vector<BYTE> head;
  AppendHeader(&head, 0, static_cast<DWORD>(n));
  CSection().Tag("DFNM").U64(addressTable).CloseInto(&head);
  head.insert(head.end(), index.begin(), index.end());

  if (HRESULT hr = CheckNotASource(archivePath); FAILED(hr)) return hr;
  COutFile out;
  if (HRESULT hr = out.Create(archivePath); FAILED(hr)) return hr;
  written->push_back(archivePath);
  if (HRESULT hr = out.Write(head); FAILED(hr)) return hr;
  for (const Member& m : m_members) {
    std::vector<BYTE> header;
    AppendDataHeader(&header, m.value, m.time, static_cast<DWORD>(m.size));
    if (HRESULT hr = out.Write(header); FAILED(hr)) return hr;
    if (HRESULT hr = CopyMemberBytes(&out, m.sourcePath, m.bytes, m.size); FAILED(hr)) return hr;
  }
  return out.Close();
}

HRESULT CVpakWriter::WriteLayout1(const char* archivePath, std::vector<std::string>* written) {
  const size_t n = m_members.size();

  // Distribute the members over part files in member-number order.
  std::vector<std::vector<size_t>> partMembers(1);
  // Counts the part file's fixed bytes: 22 for header and record, 4 for the "CADR" tag. Each
  // member then adds 12 for its address entry, 30 for its data header, and its size.
  ULONGLONG partBytes = kVpakArchiveRecordEnd + 4;
  for (size_t i = 0; i < n; ++i) {
    ULONGLONG grow = kVpakAddressEntrySize + kVpakDataHeaderSize + m_members[i].size;
    // With a part size of 1000 and two members of 500 bytes, the first brings the part to 26 + 542
    // = 568 and the second would reach 1110, so it opens a new part. The test for an empty part
    // keeps an oversized member from leaving an empty part file behind.
    if (!partMembers.back().empty() && partBytes + grow > m_partSize) {
      partMembers.emplace_back();
      partBytes = kVpakArchiveRecordEnd + 4;
    }
    partMembers.back().push_back(i);
    partBytes += grow;
  }
  // Part numbers are stored as 16-bit values, so 0 to 65535 is the whole range.
  KP_FAIL_IF_MSG(partMembers.size() > 0x10000, E_INVALIDARG,
                 "error : more than 65536 part files; choose a larger part size");
  for (size_t p = 0; p < partMembers.size(); ++p) {
    // Restarts at 0 for each part, so members of 100 and 50 bytes in one part get positions 0 and
    // 130. The index file and the part file's own address table both store these relative values.
    ULONGLONG position = 0;  // counted from the part file's data area
    for (size_t i : partMembers[p]) {
      m_members[i].part = static_cast<WORD>(p);
      m_members[i].position = position;
      position += kVpakDataHeaderSize + m_members[i].size;
    }
  }

  // Part-file naming from the index file's name: base000.ext, base001.ext ...
  std::string base, extension;
  SplitFileName(archivePath, &base, &extension);
  WORD digits = 3;
  // The width follows the highest part number, not the count: 1000 parts end at 999 and keep three
  // digits, 1001 parts need four. At most 65536 parts means at most five digits, within
  // kVpakMaxDigits.
  for (size_t last = partMembers.size() - 1; last >= 1000; last /= 10) ++digits;
  KP_FAIL_IF_MSG(base.size() > kVpakMaxName || extension.size() > kVpakMaxName, E_INVALIDARG,
                 "error : archive name too long");
  std::vector<std::string> partPaths(partMembers.size());
  for (size_t p = 0; p < partMembers.size(); ++p) {
    char path[kVpakMaxName + 1];
    if (!VpakMakePartFileName(path, base.c_str(), extension.c_str(), digits, static_cast<DWORD>(p),
                              archivePath))
      return E_INVALIDARG;
    partPaths[p] = path;
    KP_FAIL_IF_MSG(VpakCompareNames(path, archivePath) == 0, E_INVALIDARG,
                   "error : part file \"%s\" would replace the index file",
                   DisplayPath(path).c_str());
  }

  // All targets are checked before the first one is created, so a clash with a late part file is
  // found while nothing has been overwritten.
  if (HRESULT hr = CheckNotASource(archivePath); FAILED(hr)) return hr;
  for (const std::string& partPath : partPaths)
    if (HRESULT hr = CheckNotASource(partPath.c_str()); FAILED(hr)) return hr;

  // The index file.
  std::vector<std::string> names(n);
  std::vector<WORD> parts(n);
  std::vector<ULONGLONG> positions(n);
  for (size_t i = 0; i < n; ++i) {
    names[i] = m_members[i].name;
    parts[i] = m_members[i].part;
    positions[i] = m_members[i].position;
  }
  std::vector<BYTE> head;
  AppendHeader(&head, 1, static_cast<DWORD>(n));
  CSection()
      .Tag("DFNM")
      .U16(static_cast<WORD>(base.size()))
      .U16(static_cast<WORD>(extension.size()))
      .U16(digits)
      .CloseInto(&head);
  // Base name and extension are scrambled separately and then joined; the two lengths in the
  // section before tell where to split them.
  std::string scrambled = Scrambled(base) + Scrambled(extension);
  CSection().Bytes(scrambled.data(), scrambled.size()).CloseInto(&head);
  ULONGLONG addressTable = 0;
  // The index is appended to head itself, so the current size of head is its absolute start. It is
  // passed by value and does not change as head grows.
  KP_FAIL_IF_MSG(!BuildIndex(head.size(), names, parts, positions, &head, &addressTable),
                 E_INVALIDARG, "error : the archive's index is too large");
  {
    COutFile out;
    if (HRESULT hr = out.Create(archivePath); FAILED(hr)) return hr;
    written->push_back(archivePath);
    if (HRESULT hr = out.Write(head); FAILED(hr)) return hr;
    if (HRESULT hr = out.Close(); FAILED(hr)) return hr;
  }

  // The part files: layout 2, the address table at 22, then the data area.
  for (size_t p = 0; p < partMembers.size(); ++p) {
    std::vector<BYTE> partHead;
    AppendHeader(&partHead, 2, static_cast<DWORD>(partMembers[p].size()));
    AppendTag(&partHead, "CADR");
    // The table follows the order of partMembers, and the data loop below must use the same order
    // for the positions to hold.
    for (size_t i : partMembers[p])
      CSection().U16(kVpakRecordTag).U64(m_members[i].position).CloseInto(&partHead);
    COutFile out;
    if (HRESULT hr = out.Create(partPaths[p].c_str()); FAILED(hr)) return hr;
    written->push_back(partPaths[p]);
    if (HRESULT hr = out.Write(partHead); FAILED(hr)) return hr;
    for (size_t i : partMembers[p]) {
      const Member& m = m_members[i];
      std::vector<BYTE> header;
      AppendDataHeader(&header, m.value, m.time, static_cast<DWORD>(m.size));
      if (HRESULT hr = out.Write(header); FAILED(hr)) return hr;
      if (HRESULT hr = CopyMemberBytes(&out, m.sourcePath, m.bytes, m.size); FAILED(hr)) return hr;
    }
    if (HRESULT hr = out.Close(); FAILED(hr)) return hr;
  }
  return S_OK;
}
