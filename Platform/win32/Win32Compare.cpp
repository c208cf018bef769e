/*
 * Cuts both texts to their counts, compares the copies and turns the sign of the result into 1, 2
 * or 3, which leaves 0 free for failure.
 */
#include "win32/Win32Compare.h"

#include <cstring>
#include <string>

#include "win32/Win32Error.h"
#include "win32/Win32Text.h"

namespace {

std::string Counted(LPCSTR text, int count) {
  if (count < 0) return text;
  // strnlen reads at most count bytes, so no terminator is needed within them: "abcd" with count 2
  // gives "ab".
  return std::string(text, strnlen(text, static_cast<size_t>(count)));
}

}  // namespace

int CompareStringA(LCID, DWORD flags, LPCSTR text1, int count1, LPCSTR text2, int count2) {
  if (!text1 || !text2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~NORM_IGNORECASE) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const std::string a = Counted(text1, count1), b = Counted(text2, count2);
  const int order = (flags & NORM_IGNORECASE) ? kp::text::CompareNoCaseAscii(a.c_str(), b.c_str())
                                              : std::strcmp(a.c_str(), b.c_str());
  return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}
