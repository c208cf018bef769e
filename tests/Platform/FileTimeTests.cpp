// Calendar times and file times, both ways.
#include <gtest/gtest.h>

#include <cstring>

#include "win32/Win32.h"
#include "win32/Win32FileTime.h"

namespace {

// Checks the conversion between calendar times and 64-bit tick counts, where one tick is 100 ns
// and zero is the start of 1601. Ticks joins the two halves of a FILETIME so that results compare
// as one number.
ULONGLONG Ticks(const FILETIME& t) {
  return static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

TEST(FileTime, KnownDatesConvertBothWays) {
  const struct {
    SYSTEMTIME time;
    ULONGLONG ticks;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
      {{2026, 12, 1, 14, 13, 39, 22, 5}, 134417291620050000ull},
  };
  // The last 999 ms of the 2000 case appear as 9990000 ticks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time.wYear);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
    EXPECT_EQ(Ticks(ft), c.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    // Comparing whole structs also covers wDayOfWeek, which the way back has to work out from the
    // ticks.
    EXPECT_EQ(std::memcmp(&back, &c.time, sizeof back), 0);
  }
}

TEST(FileTime, FieldsOutOfRangeAreRefused) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0}, {2000, 13, 0, 1, 0, 0, 0, 0},
      {2000, 1, 0, 0, 0, 0, 0, 0},   {2000, 1, 0, 1, 24, 0, 0, 0}, {2000, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& t : bad) {
    FILETIME ft{7, 7};
    // Clears any code left by the previous case.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The high half comes second, so this is 2^63 ticks.
  const FILETIME huge{0, 0x80000000u};
  SYSTEMTIME out{};
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &out));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &out));
}

}  // namespace
