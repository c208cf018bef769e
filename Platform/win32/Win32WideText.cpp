/*
 * Converts CP932 or UTF-8 bytes to UTF-16 units and back to UTF-8, and tests whether a path exists
 * and may be written. Towards UTF-16 all text passes through UTF-8: CP932 bytes are converted
 * first, then one decoder makes the units, so both code pages share the surrogate handling. The
 * way back encodes terminated UTF-16 directly. No state is kept between calls; a failed conversion
 * to UTF-16 returns 0 and sets the last error, while the path test returns an errno value.
 */
#include "win32/Win32WideText.h"

#include <cerrno>
#include <string>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace {

// UTF-8 to UTF-16 units; false on a malformed sequence when strict.
bool Utf8ToUtf16(const std::string& utf8, std::u16string& out, bool strict) {
  out.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // These defaults stand for a bad byte when not strict: one U+FFFD, then decoding resumes at
    // the next byte. The cut-off sequence E3 81 at the end of the text gives two U+FFFD.
    char32_t code = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else {
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      // The length test comes before the loop, so a sequence cut off by the end of the text is not
      // read past it.
      bool valid = need != 0 && i + need <= utf8.size();
      char32_t value = need == 4 ? (c & 0x07) : need == 3 ? (c & 0x0F) : (c & 0x1F);
      for (size_t k = 1; valid && k < need; ++k) {
        const unsigned char t = static_cast<unsigned char>(utf8[i + k]);
        if ((t & 0xC0) != 0x80) valid = false;
        value = (value << 6) | (t & 0x3F);
      }
      if (valid && value <= 0x10FFFF) {
        code = value;
        length = need;
      } else if (strict) {
        return false;
      }
    }
    // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR wide,
                        int wideCount) {
  if (text == nullptr || count < -1 || count == 0 || wideCount < 0 ||
      (wideCount > 0 && wide == nullptr) ||
      (codePage != CP_ACP && codePage != 932 && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool withTerminator = count == -1;
  const std::string bytes = withTerminator ? std::string(text) : std::string(text, count);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  std::string utf8;
  if (codePage == CP_UTF8) {
    utf8 = bytes;
  } else if (!kp::text::ConvertCp932ToUtf8(bytes, utf8, strict)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  std::u16string units;
  if (!Utf8ToUtf16(utf8, units, strict)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // The std::string holds no terminator, so it is added back here and counted: "A" with count -1
  // needs 2 units.
  if (withTerminator) units.push_back(u'\0');
  const int needed = static_cast<int>(units.size());
  if (wideCount == 0) return needed;
  if (needed > wideCount) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  units.copy(wide, units.size());
  return needed;
}

errno_t _access_s(const char* path, int mode) {
  if (path == nullptr || (mode & ~6) != 0) return EINVAL;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  if ((mode & 2) != 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  return 0;
}

namespace kp::text {

std::string Utf16ToUtf8(LPCWSTR text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    char32_t code = text[i];
    // Looking one unit ahead stays inside the text: at worst it reads the terminator, which is no
    // low surrogate.
    if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace kp::text
