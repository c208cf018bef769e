// Version records: the text a module carries in its ".kp_version" section,
// turned into a block that VerQueryValueA answers.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Module.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"

namespace {

// Limits that keep a damaged file from asking for huge reads.
constexpr DWORD kMaxSections = 0x10000;
constexpr uint64_t kMaxNameTable = 16u * 1024u * 1024u;
constexpr uint64_t kMaxRecord = 64u * 1024u;

// The block: header, translations (16-bit language, 16-bit code page), then
// each string as "name\0value\0".
struct BlockHeader {
  char magic[4];
  // Size of the whole block in bytes, header included; VerQueryValueA derives the end of the
  // strings from it.
  DWORD size;
  // Counts language and code page pairs of 4 bytes each, not single 16-bit values.
  DWORD translationCount;
  DWORD stringCount;
};
constexpr char kBlockMagic[4] = {'K', 'P', 'V', 'B'};

// Owns the file handle for the length of a scope, so the early returns in ReadRecordText need no
// cleanup of their own. Check ok() before reading.
class FileReader {
 public:
  explicit FileReader(const char* path)
      : m_file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~FileReader() {
    if (ok()) CloseHandle(m_file);
  }
  bool ok() const { return m_file != INVALID_HANDLE_VALUE; }
  // Exactly size bytes at offset; a short read is a malformed file.
  bool Read(uint64_t offset, void* out, uint64_t size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    // The offset comes from the file as an unsigned value; one above INT64_MAX would turn negative
    // in the signed seek position. The size is narrowed to 32 bits for ReadFile, so callers bound
    // it first.
    if (offset > static_cast<uint64_t>(INT64_MAX) ||
        !SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN) ||
        !ReadFile(m_file, out, static_cast<DWORD>(size), &read, nullptr) || read != size) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return false;
    }
    return true;
  }

 private:
  HANDLE m_file;
};

// Lets a caller set the error and return in one statement; the false also converts to FALSE in the
// BOOL functions.
bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// The text of the file's version record.
bool ReadRecordText(const char* path, std::string* text) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER);
  FileReader file(path);
  if (!file.ok()) return false;
  Elf64_Ehdr header;
  if (!file.Read(0, &header, sizeof header)) return false;
  // The structures are read straight into memory, so only 64-bit little-endian files whose section
  // entries have exactly the expected size can be used.
  if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
    return Fail(ERROR_BAD_EXE_FORMAT);
  // A file without a section table is well formed but has no version record, so it gets a
  // different error from a damaged one.
  if (header.e_shoff == 0) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);

  // Large counts live in the first section header.
  Elf64_Shdr first;
  if (!file.Read(header.e_shoff, &first, sizeof first)) return false;
  // ELF stores 0 in e_shnum when the count does not fit and puts the real one in sh_size of
  // section 0; SHN_XINDEX likewise sends the name table index to sh_link.
  uint64_t count = header.e_shnum ? header.e_shnum : first.sh_size;
  uint64_t nameIndex = header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
  // Checked before the allocation and the indexing below: at most 65536 headers of 64 bytes, or 4
  // MiB, are read.
  if (count == 0 || count > kMaxSections || nameIndex >= count) return Fail(ERROR_BAD_EXE_FORMAT);
  std::vector<Elf64_Shdr> sections(count);
  if (!file.Read(header.e_shoff, sections.data(), count * sizeof(Elf64_Shdr))) return false;

  const Elf64_Shdr& names = sections[nameIndex];
  if (names.sh_size > kMaxNameTable) return Fail(ERROR_BAD_EXE_FORMAT);
  std::string nameTable(names.sh_size, '\0');
  if (!file.Read(names.sh_offset, nameTable.data(), names.sh_size)) return false;

  for (const Elf64_Shdr& s : sections) {
    // The offset must lie inside the table; the string's own terminator then stops strcmp even if
    // the last name in the file has none.
    if (s.sh_name >= nameTable.size() ||
        strcmp(nameTable.c_str() + s.sh_name, KP_VERSION_SECTION) != 0)
      continue;
    // A NOBITS section occupies no bytes in the file, so its offset and size describe nothing that
    // could be read.
    if (s.sh_type == SHT_NOBITS || s.sh_size > kMaxRecord) return Fail(ERROR_BAD_EXE_FORMAT);
    std::string record(s.sh_size, '\0');
    if (!file.Read(s.sh_offset, record.data(), s.sh_size)) return false;
    text->assign(record.c_str());  // up to the record's terminator
    return true;
  }
  return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
}

bool ParseHex16(const std::string& text, WORD* out) {
  // Four digits at most keep the value within 0xFFFF, so the final cast loses nothing. There is no
  // prefix: "0x41" fails at the x.
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  *out = static_cast<WORD>(value);
  return true;
}

// Removing '\r' lets records with CRLF line ends parse like those with plain newlines. Text made
// only of blanks gives an empty string.
std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// Builds the block from the record's lines; malformed translation lines make
// the record unreadable.
bool BuildBlock(const std::string& text, std::vector<BYTE>* block) {
  std::vector<WORD> translations;
  std::string strings;
  DWORD stringCount = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // For a last line without a newline this is one past the size, which ends the loop.
    pos = end + 1;
    // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c". Lines
    // without one are skipped.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    if (name.empty()) continue;
    // Matched with exact case, and not added to the strings. "Translation=0409,04e4" appends
    // 0x0409 and then 0x04E4, the order in which VerQueryValueA builds its key.
    if (name == "Translation") {
      size_t comma = value.find(',');
      WORD language, codePage;
      if (comma == std::string::npos || !ParseHex16(Trim(value.substr(0, comma)), &language) ||
          !ParseHex16(Trim(value.substr(comma + 1)), &codePage))
        return Fail(ERROR_BAD_FORMAT);
      translations.push_back(language);
      translations.push_back(codePage);
      continue;
    }
    // An empty value still writes its terminator, so names and values stay in step when the block
    // is walked.
    strings += name;
    strings += '\0';
    strings += value;
    strings += '\0';
    ++stringCount;
  }
  BlockHeader header;
  memcpy(header.magic, kBlockMagic, 4);
  header.translationCount = static_cast<DWORD>(translations.size() / 2);
  header.stringCount = stringCount;
  // One translation and the string "A=1" take 16 + 4 + 4 = 24 bytes.
  header.size = static_cast<DWORD>(sizeof header + translations.size() * 2 + strings.size());
  block->resize(header.size);
  memcpy(block->data(), &header, sizeof header);
  if (!translations.empty())  // an empty vector's data() may be null
    memcpy(block->data() + sizeof header, translations.data(), translations.size() * 2);
  memcpy(block->data() + sizeof header + translations.size() * 2, strings.data(), strings.size());
  return true;
}

bool ReadBlock(const char* path, std::vector<BYTE>* block) {
  std::string text;
  return ReadRecordText(path, &text) && BuildBlock(text, block);
}

// Skips a leading backslash; compares the next path component without regard
// to ASCII case and steps past it and its trailing backslash.
bool TakeComponent(const char** path, const char* expected) {
  const char* p = *path;
  if (*p == '\\') ++p;
  size_t n = strlen(expected);
  // The length is checked by the character after the match, so "TranslationX" does not pass for
  // "Translation". A match leaves the path on the following backslash or terminator; a mismatch
  // leaves it unchanged, so the caller can try another name.
  if (kp::text::CompareNoCaseAsciiN(p, expected, n) != 0 || (p[n] != '\0' && p[n] != '\\'))
    return false;
  *path = p + n;
  return true;
}

}  // namespace

// Builds the complete block just to measure it, so the result agrees with what GetFileVersionInfoA
// writes while the file stays the same. Returns 0 on failure, with the reason in the last error.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<BYTE> block;
  if (!ReadBlock(path, &block)) return 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
  std::vector<BYTE> block;
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  if (!ReadBlock(path, &block)) return FALSE;
  // A buffer that is too small receives nothing, not a shortened block.
  if (block.size() > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  memcpy(data, block.data(), block.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Answers with pointers into the caller's block, without copying: they stay valid only as long as
// that block and must not be freed separately.
BOOL VerQueryValueA(LPCVOID blockData, LPCSTR subBlock, LPVOID* value, UINT* length) {
  if (!blockData || !subBlock || !value) return Fail(ERROR_INVALID_PARAMETER);
  const BYTE* block = static_cast<const BYTE*>(blockData);
  BlockHeader header;
  // Copied out because the caller's buffer need not be aligned for the header's 32-bit fields.
  memcpy(&header, block, sizeof header);
  const size_t translationsSize = static_cast<size_t>(header.translationCount) * 4;
  if (memcmp(header.magic, kBlockMagic, 4) != 0 || header.size < sizeof header + translationsSize)
    return Fail(ERROR_INVALID_DATA);
  const BYTE* translations = block + sizeof header;
  const char* strings = reinterpret_cast<const char*>(translations + translationsSize);
  const char* stringsEnd = reinterpret_cast<const char*>(block + header.size);

  const char* p = subBlock;
  if (TakeComponent(&p, "VarFileInfo")) {
    if (!TakeComponent(&p, "Translation") || *p != '\0' || header.translationCount == 0)
      return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    *value = const_cast<BYTE*>(translations);
    // The length is in bytes and covers all pairs: two translations give 8.
    if (length) *length = static_cast<UINT>(translationsSize);
    return TRUE;
  }
  if (!TakeComponent(&p, "StringFileInfo") || *p != '\\')
    return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  ++p;
  // "llllcccc": one of the record's translations.
  bool known = false;
  for (DWORD i = 0; i < header.translationCount && !known; ++i) {
    WORD pair[2];
    memcpy(pair, translations + i * 4, 4);
    char key[9];
    snprintf(key, sizeof key, "%04x%04x", pair[0], pair[1]);
    // The language and code page are padded to four digits each, so 0x0409 and 0x04E4 match
    // "040904E4" in either case. The pair only has to be listed; the strings are shared by all
    // translations.
    known = kp::text::CompareNoCaseAsciiN(p, key, 8) == 0 && p[8] == '\\';
  }
  if (!known) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  // Past the eight digits and the backslash; the rest of the path is the string's name.
  p += 9;
  for (DWORD i = 0; i < header.stringCount && strings < stringsEnd; ++i) {
    const char* name = strings;
    // The scan is bounded by the end of the block, so a name without a terminator puts text beyond
    // stringsEnd and ends the search.
    const char* text = name + strnlen(name, static_cast<size_t>(stringsEnd - name)) + 1;
    if (text >= stringsEnd) break;
    strings = text + strnlen(text, static_cast<size_t>(stringsEnd - text)) + 1;
    // Names compare without regard to ASCII case, and the first match wins if a record repeats
    // one.
    if (kp::text::CompareNoCaseAscii(name, p) != 0) continue;
    *value = const_cast<char*>(text);
    // Counts the terminator: the value "1.0" reports 4.
    if (length) *length = static_cast<UINT>(strlen(text) + 1);
    return TRUE;
  }
  return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
}
