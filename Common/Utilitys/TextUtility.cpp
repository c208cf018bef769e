/*
 * Small text, number and interpolation helpers that share no state; the text walkers step by whole
 * characters, because the second byte of a double-byte character can look like an ASCII letter.
 */
#include "Common/Utilitys/TextUtility.h"

#include <cstring>

#include "win32/Win32Text.h"

namespace {

bool IsLead(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

}  // namespace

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
  // Keeps just the last division's remainder as the fraction: 1536 bytes become value 1 and
  // remainder 512, shown as "1.50K". The bound of 6 stops at the last unit in the table.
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
  // The cap also makes the seconds fit an unsigned. 3661000 ms gives 3661 seconds and the text
  // "1:01:01".
  if (milliseconds > kLongest) milliseconds = kLongest;
  unsigned seconds = static_cast<unsigned>(milliseconds / 1000);
  return StringCchPrintfA(out, size, "%u:%02u:%02u", seconds / 3600, (seconds / 60) % 60,
                          seconds % 60);
}

DWORD NextPowerOfTwo(DWORD n) {
  // Above this value the shift below would run past the top bit to 0 and the loop would not end.
  // An n of 5 gives 8.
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
      // With 14 bytes taken, a double-byte character would need 16, so it is dropped whole and two
      // zero bytes close the field.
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
  // The two position weights add up to 1; at t 0.5 they are 0.5 each, and the tangent weights are
  // 0.125 and -0.125.
  float b01 = 3.0f * t2 - 2.0f * t3;
  if (h01) *h01 = b01;
  if (h00) *h00 = 1.0f - b01;
  if (h10) *h10 = t3 - 2.0f * t2 + t;
  if (h11) *h11 = t3 - t2;
}

void HermiteInterpolate(float* out, float previous, float current, float next, float p0, float p1,
                        float p2, float p3, float t) {
  if (!out) return;
  float h00, h01, h10, h11;
  HermiteBasis(t, &h00, &h01, &h10, &h11);
  // A zero-length pair of intervals has no slope to share: its tangent is 0.
  float before = previous + current;
  float after = current + next;
  // The slope over both neighbouring intervals, scaled to the current one. Lengths 10 and 30 with
  // values 0, 10 and 40 give 40 * 30 / 40 = 30.
  float tangent1 = before != 0.0f ? ((p1 - p0) + (p2 - p1)) * current / before : 0.0f;
  float tangent2 = after != 0.0f ? ((p2 - p1) + (p3 - p2)) * current / after : 0.0f;
  *out = p1 * h00 + p2 * h01 + tangent1 * h10 + tangent2 * h11;
}
