#include "Common/Utilitys/TextUtility.h"

#include <cstring>

#include "win32/Win32Text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsLead(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

// Decimal digits the way atoi reads them: leading blanks, an optional sign,
// digits up to the first other character; out-of-range values saturate.
int32_t ReadDecimal(const char* p) {
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) return static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The value of a digit in the given radix, or -1.
int DigitValue(char c, int radix) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else
    return -1;
  return d < radix ? d : -1;
}

// Digits placed from the most significant position down: digit i of n at bit
// (n - 1 - i) * bits, shift amounts wrapping modulo 32.
uint32_t ReadPositional(const char* digits, int radix, unsigned bits) {
  size_t n = std::strlen(digits);
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = DigitValue(digits[i], radix);
    if (d < 0) return 0;
    value |= static_cast<uint32_t>(d) << (((n - 1 - i) * bits) & 31);
  }
  return value;
}

// Up to 8 hexadecimal digits from the top nibble down, then byte-swapped: the
// text lists the value's bytes lowest address first.
uint32_t ReadByteOrder(const char* digits) {
  uint32_t word = 0;
  for (unsigned i = 0; i < 8 && digits[i] != '\0'; ++i) {
    int d = DigitValue(digits[i], 16);
    if (d < 0) return 0;
    word |= static_cast<uint32_t>(d) << (28 - 4 * i);
  }
  return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

}  // namespace

int32_t ParseNumberLiteral(const char* text) {
  if (!text) return 0;
  if (std::strlen(text) < 3 || text[0] != '0') return ReadDecimal(text);
  const char* digits = text + 2;
  uint32_t value;
  switch (text[1]) {
    case 'b':
    case 'B':
      value = ReadPositional(digits, 2, 1);
      break;
    case 'o':
    case 'O':
      value = ReadPositional(digits, 8, 3);
      break;
    case 'x':
    case 'X':
      value = ReadPositional(digits, 16, 4);
      break;
    case 'r':
    case 'R':
      value = ReadByteOrder(digits);
      break;
    default:
      return 0;
  }
  return static_cast<int32_t>(value);
}

bool ParseNumberList(const char* text, uint32_t count, DWORD* values) {
  if (!text || (count > 0 && !values)) return false;
  const char* p = text;
  uint32_t read = 0;
  for (;;) {
    unsigned digits = 0;
    uint64_t value = 0;
    while (*p != '\0' && *p != ',') {
      char c = *p;
      if (IsLead(c)) return false;
      if (IsBlank(c)) {
        ++p;
        continue;
      }
      if (c < '0' || c > '9') return false;
      if (++digits > 10) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      ++p;
    }
    if (digits == 0) {
      // An empty number ends the list; it must be the whole rest of the text
      // and must not follow a comma ("1,2," and "1,,2" are malformed).
      if (*p != '\0' || read > 0) return false;
      break;
    }
    if (value > 0xFFFFFFFFull) return false;
    if (read >= count) return false;
    values[read++] = static_cast<DWORD>(value);
    if (*p == '\0') break;
    ++p;  // the comma
  }
  return read == count;
}

bool IsAllDigits(const char* text) {
  if (!text) return false;
  for (const char* p = text; *p != '\0'; p = CharNextA(p)) {
    if (IsLead(*p)) return false;
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

char* ToUpperInPlace(char* text) {
  if (!text) return nullptr;
  char* p = text;
  while (*p != '\0') {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    p = CharNextA(p);
  }
  return p;
}

bool IsEmptyString(const char* text) { return !text || text[0] == '\0'; }

bool FormatByteSize(char* out, size_t size, uint64_t bytes) {
  static const char* const kUnits[] = {"", "K", "M", "G", "T", "P", "E"};
  uint64_t value = bytes;
  uint64_t remainder = 0;
  unsigned unit = 0;
  while (value >= 1024 && unit < 6) {
    remainder = value % 1024;
    value /= 1024;
    ++unit;
  }
  float shown = static_cast<float>(value) + static_cast<float>(remainder) / 1024.0f;
  StringCchPrintfA(out, size, "%.2f%s", static_cast<double>(shown), kUnits[unit]);
  return true;
}

HRESULT FormatDuration(char* out, size_t size, uint64_t milliseconds) {
  const uint64_t kLongest = 3600000000ull;  // 1000 hours
  if (milliseconds > kLongest) milliseconds = kLongest;
  unsigned seconds = static_cast<unsigned>(milliseconds / 1000);
  return StringCchPrintfA(out, size, "%u:%02u:%02u", seconds / 3600, (seconds / 60) % 60,
                          seconds % 60);
}

DWORD NextPowerOfTwo(DWORD n) {
  if (n > 0x80000000u) return 0xFFFFFFFFu;
  DWORD p = 1;
  while (p < n) p <<= 1;
  return p;
}

WORD ReadBigEndian16(const void* bytes) {
  const BYTE* b = static_cast<const BYTE*>(bytes);
  return static_cast<WORD>(b[0] * 256 + b[1]);
}

void CopyName16(char* field, const char* text) {
  if (!field) return;
  size_t n = 0;
  if (text) {
    while (text[n] != '\0') {
      size_t step = (IsLead(text[n]) && text[n + 1] != '\0') ? 2 : 1;
      if (n + step > 15) break;
      n += step;
    }
    std::memcpy(field, text, n);
  }
  std::memset(field + n, 0, 16 - n);
}

void HermiteBasis(float t, float* h00, float* h01, float* h10, float* h11) {
  float t2 = t * t;
  float t3 = t2 * t;
  float b01 = 3.0f * t2 - 2.0f * t3;
  if (h01) *h01 = b01;
  if (h00) *h00 = 1.0f - b01;
  if (h10) *h10 = t3 - 2.0f * t2 + t;
  if (h11) *h11 = t3 - t2;
}

void HermiteInterpolate(float* out, float previous, float current, float next, float p0,
                        float p1, float p2, float p3, float t) {
  if (!out) return;
  float h00, h01, h10, h11;
  HermiteBasis(t, &h00, &h01, &h10, &h11);
  // A zero-length pair of intervals has no slope to share: its tangent is 0.
  float before = previous + current;
  float after = current + next;
  float tangent1 = before != 0.0f ? ((p1 - p0) + (p2 - p1)) * current / before : 0.0f;
  float tangent2 = after != 0.0f ? ((p2 - p1) + (p3 - p2)) * current / after : 0.0f;
  *out = p1 * h00 + p2 * h01 + tangent1 * h10 + tangent2 * h11;
}
