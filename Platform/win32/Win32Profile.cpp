/*
 * Answers queries for strings, numbers and name lists from ini files. Each call reads the file
 * anew, parses it into sections and entries in file order and searches that copy; nothing is kept
 * between calls. Names match without regard to ASCII case, and the first match wins. Results are
 * cut to the caller's buffer at whole characters.
 */
#include "win32/Win32Profile.h"

#include <cstring>
#include <string>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"

namespace {

// Larger files are not ini files the engine reads.
constexpr DWORD kMaxProfileSize = 16u * 1024u * 1024u;

struct Entry {
  std::string key;
  std::string value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

bool ReadWholeFile(const char* path, std::string* text) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // The size is checked before the buffer is allocated; a nonzero high part means 4 GiB or more.
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxProfileSize;
  if (ok) {
    text->resize(size);
    DWORD read = 0;
    ok = ReadFile(file, text->data(), size, &read, nullptr) && read == size;
  }
  // A refused size or a short read may leave no error behind, so one is supplied for the caller.
  if (!ok && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_READ_FAULT);
  CloseHandle(file);
  return ok;
}

std::vector<Section> Parse(const std::string& text) {
  std::vector<Section> sections;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A header without its closing bracket takes the rest of the line: "[Video" names the
      // section "Video".
      if (close == std::string::npos) close = line.size();
      sections.push_back({Trim(line.substr(1, close - 1)), {}});
      continue;
    }
    size_t equals = line.find('=');
    // Entries before the first section header and lines without '=' are dropped.
    if (sections.empty() || equals == std::string::npos) continue;
    std::string value = Trim(line.substr(equals + 1));
    // One matching pair of quotes is removed after trimming, so blanks inside the quotes survive.
    // A lone quote character is too short to be a pair and stays.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    sections.back().entries.push_back({Trim(line.substr(0, equals)), value});
  }
  return sections;
}

const Section* FindSection(const std::vector<Section>& sections, const char* name) {
  for (const Section& s : sections)
    if (kp::text::CompareNoCaseAscii(s.name.c_str(), name) == 0) return &s;
  return nullptr;
}

const std::string* FindValue(const std::vector<Section>& sections, const char* section,
                             const char* key) {
  const Section* s = FindSection(sections, section);
  if (!s) return nullptr;
  for (const Entry& e : s->entries)
    if (kp::text::CompareNoCaseAscii(e.key.c_str(), key) == 0) return &e.value;
  return nullptr;
}

// Bytes of text that fit in room bytes without splitting a double-byte character.
size_t FittingLength(const std::string& text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t n = 0;
  while (n < room) {
    // With room for 3 bytes and two double-byte characters, the first takes 2, the second would
    // end at 4, and the result is 2. A lead byte at the very end counts as one byte.
    size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + step > room) break;
    n += step;
  }
  return n;
}

DWORD CopyValue(const std::string& value, LPSTR out, DWORD size) {
  // size must be at least 1, or size - 1 wraps; GetPrivateProfileStringA checks this. Cut text
  // returns size - 1 even when a character that did not fit leaves it a byte shorter.
  size_t n = FittingLength(value, size - 1);
  memcpy(out, value.data(), n);
  out[n] = '\0';
  return n < value.size() ? size - 1 : static_cast<DWORD>(n);
}

// Names, each terminated, and a final terminator; cut lists end in two
// terminators and give size - 2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  // For a size of 1, size - 2 below would wrap.
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  size_t used = 0;
  for (const std::string& name : names) {
    // "ab" and "cd" with size 6: "ab" and its terminator use 3 bytes, "cd" would need 6 of the 5
    // available, so only "c" and two terminators follow and 4 is returned. With size 7 both fit
    // and the result is 6.
    if (used + name.size() + 1 > size - 1) {
      if (used >= size - 1) {
        out[size - 1] = '\0';
      } else {
        size_t n = FittingLength(name, size - 2 - used);
        memcpy(out + used, name.data(), n);
        out[used + n] = '\0';
        out[used + n + 1] = '\0';
      }
      return size - 2;
    }
    memcpy(out + used, name.c_str(), name.size() + 1);
    used += name.size() + 1;
  }
  out[used] = '\0';
  return static_cast<DWORD>(used);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                               DWORD size, LPCSTR path) {
  if (!out || size == 0) return 0;
  std::string text;
  std::vector<Section> sections;
  bool fileRead = ReadWholeFile(path, &text);
  // After a failed read the sections stay empty, so lists come out empty and a key gives the
  // default text.
  if (fileRead) sections = Parse(text);

  if (!section) {
    std::vector<std::string> names;
    for (const Section& s : sections) names.push_back(s.name);
    return CopyList(names, out, size);
  }
  if (!key) {
    std::vector<std::string> names;
    if (const Section* s = FindSection(sections, section))
      for (const Entry& e : s->entries) names.push_back(e.key);
    return CopyList(names, out, size);
  }
  if (const std::string* value = FindValue(sections, section, key)) {
    SetLastError(ERROR_SUCCESS);
    return CopyValue(*value, out, size);
  }
  std::string fallback = defaultText ? defaultText : "";
  while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t'))
    fallback.pop_back();
  if (fileRead) SetLastError(ERROR_FILE_NOT_FOUND);  // the key is missing
  return CopyValue(fallback, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR path) {
  std::string text;
  if (!section || !key || !ReadWholeFile(path, &text)) return static_cast<UINT>(defaultValue);
  // The parsed sections must outlive the value read from them.
  const std::vector<Section> sections = Parse(text);
  const std::string* value = FindValue(sections, section, key);
  if (!value) return static_cast<UINT>(defaultValue);
  const char* p = value->c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  UINT result = 0;
  // Reading stops at the first character that is no digit: "12px" gives 12, and "abc" gives 0, not
  // the default. Large numbers wrap modulo 2^32, and "-5" returns 0u - 5, which reads as -5 when
  // cast to INT.
  for (; *p >= '0' && *p <= '9'; ++p) result = result * 10u + static_cast<UINT>(*p - '0');
  return negative ? 0u - result : result;
}
