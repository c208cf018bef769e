// Bounded appending of CP932 text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Lib/app/MbcsText.h"

namespace {

TEST(AppendMbcsTest, AppendsWholeCharactersWithinTheBounds) {
  struct Case {
    const char* start;
    const char* source;
    size_t n;
    size_t size;
    int result;
    const char* text;
  };
  // "■" is two bytes in CP932.
  const Case cases[] = {
      {"ab", "cd", 10, 16, 0, "abcd"},
      {"ab", "cdef", 3, 16, 0, "abcde"},
      {"", "■■■", 6, 16, 0, "■■■"},
      {"", "■■■", 5, 16, 0, "■■"},  // a character cut by n is left out
      {"x", "■a", 1, 16, 0, "x"},
      {"ab", "cd", 10, 5, 0, "abcd"},      // exactly fits with its terminator
      {"ab", "cde", 10, 5, ERANGE, "ab"},  // would not fit: unchanged
      {"", "\x81", 4, 16, 0, ""},          // a lead byte without its trail byte
      {"", "", 4, 1, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    std::strcpy(buffer, c.start);
    EXPECT_EQ(AppendMbcs(buffer, c.size, c.source, c.n), c.result) << c.text;
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], 'Z') << "nothing written past the size";
  }
}

TEST(AppendMbcsTest, RefusesBadArguments) {
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(AppendMbcs(unterminated, sizeof unterminated, "x", 1), EINVAL);
  EXPECT_EQ(AppendMbcs(nullptr, 4, "x", 1), EINVAL);
  char buffer[4] = "";
  EXPECT_EQ(AppendMbcs(buffer, 0, "x", 1), EINVAL);
  EXPECT_EQ(AppendMbcs(buffer, sizeof buffer, nullptr, 1), EINVAL);
}

}  // namespace
