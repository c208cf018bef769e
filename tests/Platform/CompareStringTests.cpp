// CompareStringA: bytes, or ASCII case folding with NORM_IGNORECASE.
#include <gtest/gtest.h>

#include "win32/Win32Error.h"
#include "win32/Win32Text.h"

namespace {

// Runs CompareStringA over a table of text pairs and then over input it must refuse. Results are
// CSTR_ codes, which leaves 0 free to mean failure.
TEST(CompareString, OrdersTextsWithOrWithoutCase) {
  const struct {
    DWORD flags;
    const char* a;
    // A count of -1 reads up to the terminator. A count of 3 compares just "abc" with "ABC", and a
    // count of 5 over "ab\0cd" still ends at the embedded null.
    int countA;
    const char* b;
    int countB;
    int expected;
  } kCases[] = {
      {NORM_IGNORECASE, "abc", -1, "ABC", -1, CSTR_EQUAL},
      {NORM_IGNORECASE, "abc", -1, "ABD", -1, CSTR_LESS_THAN},
      {NORM_IGNORECASE, "b", -1, "A", -1, CSTR_GREATER_THAN},
      {NORM_IGNORECASE, "ab", -1, "abc", -1, CSTR_LESS_THAN},
      {NORM_IGNORECASE, "abcdef", 3, "ABCxyz", 3, CSTR_EQUAL},
      {NORM_IGNORECASE, "ab\0cd", 5, "AB", -1, CSTR_EQUAL},
      // '_' (0x5F) lies between the upper and lower case letters.
      {NORM_IGNORECASE, "_", -1, "a", -1, CSTR_GREATER_THAN},
      {0, "_", -1, "a", -1, CSTR_LESS_THAN},
      {0, "abc", -1, "ABC", -1, CSTR_GREATER_THAN},
      {0, "\x81\x40", -1, "A", -1, CSTR_GREATER_THAN},
      {NORM_IGNORECASE, "\xF0\x40", -1, "\xF0\x40", -1, CSTR_EQUAL},
  };
  // The 0x81 case needs bytes compared as unsigned: as a signed char it would sort before 'A'.
  for (const auto& c : kCases)
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, c.flags, c.a, c.countA, c.b, c.countB),
              c.expected)
        << c.a << " / " << c.b;
}

TEST(CompareString, RefusesNullTextsAndOtherFlags) {
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, nullptr, -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Both texts are valid here, so the flag alone causes the refusal.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x2, "a", -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
