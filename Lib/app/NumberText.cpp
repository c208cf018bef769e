#include "Lib/app/NumberText.h"

#include <cstring>

#include "win32/Win32Text.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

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
    case 'B': value = ReadPositional(digits, 2, 1); break;
    case 'o':
    case 'O': value = ReadPositional(digits, 8, 3); break;
    case 'x':
    case 'X': value = ReadPositional(digits, 16, 4); break;
    case 'r':
    case 'R': value = ReadByteOrder(digits); break;
    default: return 0;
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
