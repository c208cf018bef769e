#include "win32/Win32Text.h"

#include "win32/Win32Error.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- CP932 characters -----------------------------------------------------------

BOOL IsDBCSLeadByte(BYTE c) {
  return ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? TRUE : FALSE;
}

LPSTR CharNextA(LPCSTR p) {
  if (!*p) return const_cast<LPSTR>(p);
  if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) return const_cast<LPSTR>(p + 2);
  return const_cast<LPSTR>(p + 1);
}

// Walks forward from start, so that a trail byte is never taken for a character.
LPSTR CharPrevA(LPCSTR start, LPCSTR p) {
  if (p <= start) return const_cast<LPSTR>(start);
  LPCSTR previous = start;
  for (LPCSTR q = start; q < p;) {
    previous = q;
    LPCSTR next = CharNextA(q);
    if (next == q) break;
    q = next;
  }
  return const_cast<LPSTR>(previous);
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(strlen(s)) : 0; }

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  if (!dst || max <= 0) return dst;
  int i = 0;
  for (; src && i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

int lstrcmpiA(LPCSTR a, LPCSTR b) { return kp::text::CompareNoCaseAscii(a ? a : "", b ? b : ""); }

int CompareStringA(LCID /*locale*/, DWORD flags, LPCSTR a, int countA, LPCSTR b, int countB) {
  if (!a || !b || countA < -1 || countB < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~static_cast<DWORD>(NORM_IGNORECASE)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const size_t lengthA = countA < 0 ? SIZE_MAX : static_cast<size_t>(countA);
  const size_t lengthB = countB < 0 ? SIZE_MAX : static_cast<size_t>(countB);
  const int order = kp::text::CompareCp932(a, lengthA, b, lengthB, (flags & NORM_IGNORECASE) != 0);
  return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

// --- wvsprintf ------------------------------------------------------------------

namespace {

constexpr size_t kWsprintfLimit = 1024;  // bytes, terminator included

struct Spec {
  bool left = false;
  bool zero = false;
  bool alternate = false;
  int width = 0;
  int precision = -1;
  bool wide = false;  // "ll" or "I64": a 64-bit integer argument
};

// Bounded output: keeps at most kWsprintfLimit - 1 characters.
class Sink {
 public:
  explicit Sink(char* out) : m_out(out) {}
  void put(char c) {
    if (m_length < kWsprintfLimit - 1) m_out[m_length++] = c;
  }
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) put(s[i]);
  }
  void pad(size_t n, char c) {
    for (size_t i = 0; i < n; ++i) put(c);
  }
  int finish() {
    m_out[m_length] = '\0';
    return static_cast<int>(m_length);
  }

 private:
  char* m_out;
  size_t m_length = 0;
};

// Writes body (with an optional sign or "0x" prefix) padded to the field width.
void PutField(Sink& sink, const Spec& spec, const char* prefix, const char* body, size_t bodyLength,
              size_t zeros = 0) {
  size_t prefixLength = strlen(prefix);
  size_t length = prefixLength + zeros + bodyLength;
  size_t padding =
      spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
  if (!spec.left && !spec.zero) sink.pad(padding, ' ');
  sink.put(prefix, prefixLength);
  if (!spec.left && spec.zero) sink.pad(padding, '0');
  sink.pad(zeros, '0');
  sink.put(body, bodyLength);
  if (spec.left) sink.pad(padding, ' ');
}

void PutInteger(Sink& sink, Spec spec, char type, uint64_t bits) {
  if (!spec.wide) bits = static_cast<uint32_t>(bits);
  bool negative = (type == 'd' || type == 'i') &&
                  (spec.wide ? static_cast<int64_t>(bits) < 0 : static_cast<int32_t>(bits) < 0);
  uint64_t magnitude = negative ? (spec.wide ? 0u - bits : 0u - static_cast<uint32_t>(bits)) : bits;
  const char* digits = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  uint64_t base = (type == 'x' || type == 'X') ? 16 : 10;
  char buffer[24];
  size_t n = 0;
  do {
    buffer[sizeof buffer - 1 - n++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude);
  const char* body = buffer + sizeof buffer - n;
  if (spec.precision == 0 && bits == 0) n = 0;  // "%.0d" of zero prints no digits
  size_t zeros =
      spec.precision > 0 && static_cast<size_t>(spec.precision) > n ? spec.precision - n : 0;
  if (spec.precision >= 0) spec.zero = false;
  const char* prefix = negative ? "-" : "";
  if (spec.alternate && base == 16 && bits != 0) prefix = type == 'X' ? "0X" : "0x";
  PutField(sink, spec, prefix, body, n, zeros);
}

void PutString(Sink& sink, const Spec& spec, const char* s) {
  if (!s) s = "(null)";
  size_t n = spec.precision >= 0 ? strnlen(s, static_cast<size_t>(spec.precision)) : strlen(s);
  PutField(sink, spec, "", s, n);
}

// Parses flags, width, precision and size prefix after '%'; returns the conversion character's position.
// A '*' width or precision takes an int argument, so that the arguments after it stay in step.
const char* ParseSpec(const char* p, Spec& spec, va_list& args) {
  for (;; ++p) {
    if (*p == '-')
      spec.left = true;
    else if (*p == '0')
      spec.zero = true;
    else if (*p == '#')
      spec.alternate = true;
    else
      break;
  }
  if (*p == '*') {
    spec.width = va_arg(args, int);
    if (spec.width < 0) {
      spec.left = true;
      spec.width = -spec.width;
    }
    ++p;
  }
  while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
  if (*p == '.') {
    spec.precision = 0;
    if (p[1] == '*') {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
      p += 2;
    } else {
      for (++p; *p >= '0' && *p <= '9'; ++p) spec.precision = spec.precision * 10 + (*p - '0');
    }
  }
  if (p[0] == 'l' && p[1] == 'l') {
    spec.wide = true;
    p += 2;
  } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    spec.wide = true;
    p += 3;
  } else if (*p == 'l' || *p == 'h') {
    ++p;  // LONG is 32 bits; strings and characters are narrow
  }
  return p;
}

}  // namespace

namespace {

int FormatWsprintf(LPSTR out, LPCSTR format, va_list& args) {
  Sink sink(out);
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      sink.put(*p);
      continue;
    }
    Spec spec;
    p = ParseSpec(p + 1, spec, args);
    switch (*p) {
      case '\0': return sink.finish();
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        PutInteger(sink, spec, *p,
                   spec.wide ? va_arg(args, uint64_t) : static_cast<uint32_t>(va_arg(args, int)));
        break;
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        PutField(sink, spec, "", &c, 1);
        break;
      }
      case 's': PutString(sink, spec, va_arg(args, const char*)); break;
      default: sink.put(*p); break;  // '%%' and unknown conversions copy the character
    }
  }
  return sink.finish();
}

}  // namespace

int wvsprintfA(LPSTR out, LPCSTR format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = FormatWsprintf(out, format, copy);
  va_end(copy);
  return n;
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(out, format, args);
  va_end(args);
  return n;
}

// --- StringCch ------------------------------------------------------------------

HRESULT StringCchVPrintfA(LPSTR out, size_t size, LPCSTR format, va_list args) {
  constexpr size_t kMaxChars = 2147483647;
  if (!out || size == 0 || size > kMaxChars) return E_INVALIDARG;
  int n = vsnprintf(out, size, format, args);
  if (n < 0) {
    out[0] = '\0';
    return E_INVALIDARG;
  }
  return static_cast<size_t>(n) >= size ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintfA(LPSTR out, size_t size, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = StringCchVPrintfA(out, size, format, args);
  va_end(args);
  return hr;
}

// Debugger output goes to standard error only when KP_DEBUG_OUTPUT is set
// (and not "0"); otherwise nowhere.
void OutputDebugStringA(LPCSTR text) {
  const char* wanted = std::getenv("KP_DEBUG_OUTPUT");
  if (!text || !wanted || *wanted == '\0' || std::strcmp(wanted, "0") == 0) return;
  std::string utf8 = kp::text::Cp932ToUtf8(text);
  fwrite(utf8.data(), 1, utf8.size(), stderr);
  fflush(stderr);
}

// --- Compare and convert --------------------------------------------------------

namespace kp::text {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {

// The sort key of the character at i of a text that ends at its NUL or after
// length bytes: -1 at the end; a single byte b (folded when asked) as b << 8;
// a double-byte character (a lead byte with its trail byte inside the text)
// as lead << 8 | trail. *width receives the character's size in bytes.
int CharacterKey(const char* text, size_t length, size_t i, bool fold, size_t* width) {
  if (i >= length || text[i] == '\0') {
    *width = 0;
    return -1;
  }
  const BYTE c = static_cast<BYTE>(text[i]);
  if (IsDBCSLeadByte(c) && i + 1 < length && text[i + 1] != '\0') {
    *width = 2;
    return c << 8 | static_cast<BYTE>(text[i + 1]);
  }
  *width = 1;
  return static_cast<BYTE>(fold ? FoldAscii(static_cast<char>(c)) : static_cast<char>(c)) << 8;
}

}  // namespace

// Walks both texts character by character. A double-byte character compares
// as it stands; only a single-byte character folds, so that a trail byte in
// 'A'..'Z' or 'a'..'z' never meets its other case.
int CompareCp932(const char* a, size_t lengthA, const char* b, size_t lengthB, bool ignoreCase) {
  for (size_t i = 0;;) {
    size_t width = 0, widthB = 0;
    const int x = CharacterKey(a, lengthA, i, ignoreCase, &width);
    const int y = CharacterKey(b, lengthB, i, ignoreCase, &widthB);
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
    i += width;  // equal keys have equal widths
  }
}

int CompareNoCaseAsciiN(const char* a, const char* b, size_t n) {
  return CompareCp932(a, n, b, n, true);
}

int CompareNoCaseAscii(const char* a, const char* b) { return CompareNoCaseAsciiN(a, b, SIZE_MAX); }

namespace {

// One converter per thread and direction, reset before each use.
class Converter {
 public:
  Converter(const char* to, const char* from)
      : m_cd(iconv_open(to, from)), m_fromUtf8(strcmp(from, "UTF-8") == 0) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts text; an invalid or cut sequence becomes '?' (or fails when strict).
  bool convert(const std::string& in, std::string& out, bool strict) {
    out.clear();
    if (m_cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      if (strict) return false;
      out.push_back('?');  // EILSEQ or EINVAL: skip the offending character
      do {
        ++src;
        --srcLeft;
      } while (m_fromUtf8 && srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
      iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
  }

 private:
  iconv_t m_cd;
  bool m_fromUtf8;
};

}  // namespace

bool ConvertCp932ToUtf8(const std::string& cp932, std::string& utf8, bool strict) {
  thread_local Converter converter("UTF-8", "CP932");
  return converter.convert(cp932, utf8, strict);
}

bool ConvertUtf8ToCp932(const std::string& utf8, std::string& cp932, bool strict) {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.convert(utf8, cp932, strict);
}

std::string Cp932ToUtf8(const std::string& cp932) {
  std::string out;
  ConvertCp932ToUtf8(cp932, out, false);
  return out;
}

std::string Utf8ToCp932(const std::string& utf8) {
  std::string out;
  ConvertUtf8ToCp932(utf8, out, false);
  return out;
}

}  // namespace kp::text
