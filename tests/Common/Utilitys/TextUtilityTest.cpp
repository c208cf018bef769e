/*
 * Checks the text, number and curve helpers by running each over a table of inputs and expected
 * results. The cases share no state and can run in any order. Much of the weight lies on the
 * edges: saturation, malformed text, double-byte characters, buffers that are too small and
 * intervals of zero length. Where a function fills a buffer, the test often fills it with a marker
 * first to see what was written.
 */
#include "Common/Utilitys/TextUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A leading 0 followed by another character selects the base by that character. In the prefixed
// forms one bad digit makes the whole result 0, while decimal keeps what came before it: "0o18" is
// 0 but "  42abc" is 42. Decimal saturates at the int32 limits. In "0r1" the lone digit is the
// high half of the first byte, hence 0x10.
TEST(TextUtility, ParseNumberLiteral) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      // decimal, read like atoi
      {"12", 12},
      {"-5", -5},
      {"0", 0},
      {"", 0},
      {"+7", 7},
      {"  42abc", 42},
      {"abc", 0},
      {"00", 0},
      {"2147483647", 2147483647},
      {"99999999999", 2147483647},
      {"-99999999999", INT32_MIN},
      // hexadecimal
      {"0x1F", 31},
      {"0X1f", 31},
      {"0xG1", 0},
      {"0xFFFFFFFF", -1},
      {"0x123456789", 0x23456789 | 0x1},  // the ninth digit folds into the low bits
      // octal
      {"0o17", 15},
      {"0O17", 15},
      {"0o18", 0},
      // binary
      {"0b101", 5},
      {"0B101", 5},
      {"0b102", 0},
      // byte order: the bytes lowest address first
      {"0r11223344", 0x44332211},
      {"0rAABB", 0x0000BBAA},
      {"0r1", 0x10},
      {"0r112233445566", 0x44332211},  // only the first 8 digits are read
      {"0rZZ", 0},
      // another second character
      {"012", 0},
      {"0y12", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, ParseNumberLiteral(c.text)) << c.text;
  EXPECT_EQ(0, ParseNumberLiteral(nullptr));
}

// The text must hold exactly count unsigned numbers, so a list that is too long fails just like
// one that is too short. Each number has at most 10 digits and must fit in 32 bits.
TEST(TextUtility, ParseNumberList) {
  struct Case {
    const char* text;
    uint32_t count;
    bool ok;
    std::vector<DWORD> values;
  } cases[] = {
      {"1, 2,3", 3, true, {1, 2, 3}},
      {" 1 , 2 , 3 ", 3, true, {1, 2, 3}},
      {"1,2,", 3, false, {}},
      {"1,2,", 2, false, {}},
      {"1,,2", 3, false, {}},
      {"1,,2", 1, false, {}},
      {"4294967296", 1, false, {}},
      {"4294967295", 1, true, {4294967295u}},
      {"00000000001", 1, false, {}},  // more than 10 digits
      {"1,2", 3, false, {}},
      {"1,2,3,4", 3, false, {}},
      {"1,x,3", 3, false, {}},
      {"1,-2,3", 3, false, {}},
      {"1,\x82\x4f,3", 3, false, {}},  // a double-byte digit
      {"1 0,2", 2, true, {10, 2}},     // blanks are skipped anywhere
      {"", 0, true, {}},
      {"", 1, false, {}},
      {",1", 1, false, {}},
  };
  for (const Case& c : cases) {
    // One slot more than the largest count used, all marked, so a write past count is noticed.
    DWORD values[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(c.ok, ParseNumberList(c.text, c.count, values)) << c.text << " / " << c.count;
    // After a failure the slots below count are not checked; callers should not rely on them.
    if (c.ok) {
      for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(c.values[i], values[i]) << c.text;
    }
    // Never more than count values are stored.
    for (uint32_t i = c.count; i < 4; ++i) EXPECT_EQ(0xAAAAAAAAu, values[i]) << c.text;
  }
}

TEST(TextUtility, CharacterHelpers) {
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits("1\x82\x4f"));  // a double-byte digit
  EXPECT_FALSE(IsAllDigits("1\x82"));      // a lone lead byte

  // The trail byte of a double-byte character is never changed, even when it
  // is an ASCII letter.
  char text[] = "ab\x83\x61z";
  char* end = ToUpperInPlace(text);
  EXPECT_STREQ("AB\x83\x61Z", text);
  // The return value points at the terminator, not at the start of the text.
  EXPECT_EQ(text + std::strlen(text), end);

  EXPECT_TRUE(IsEmptyString(""));
  EXPECT_FALSE(IsEmptyString(" "));
}

// The size is divided by 1024 until it is below 1024, and sizes under 1024 get no letter: 1536 /
// 1024 = 1.50K. The largest 64-bit value lies just under 16 E and rounds up to 16.00E.
TEST(TextUtility, FormatByteSize) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {1023, "1023.00"},
      {1024, "1.00K"},
      {1536, "1.50K"},
      {1024ull * 1024 * 3, "3.00M"},
      {1024ull * 1024 * 1024 * 1024 * 1024 * 1024 * 2, "2.00E"},
      {0xFFFFFFFFFFFFFFFFull, "16.00E"},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_TRUE(FormatByteSize(out, sizeof out, c.bytes));
    EXPECT_STREQ(c.text, out);
  }
}

// 3723000 ms is 3600 + 120 + 3 seconds, so 1:02:03. Leftover milliseconds are cut off, and the
// result stops at 1000 hours, which is 3600000000 ms.
TEST(TextUtility, FormatDuration) {
  struct Case {
    uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "0:00:00"},
      {3723000, "1:02:03"},
      {3723999, "1:02:03"},
      {3600000000ull, "1000:00:00"},
      {3600000001ull, "1000:00:00"},
      {0xFFFFFFFFFFFFull, "1000:00:00"},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(S_OK, FormatDuration(out, sizeof out, c.ms));
    EXPECT_STREQ(c.text, out);
  }
  // "1:02:03" needs 8 bytes with its terminator.
  char small[4];
  EXPECT_TRUE(FAILED(FormatDuration(small, sizeof small, 3723000)));
}

TEST(TextUtility, BitAndByteHelpers) {
  struct Case {
    // Exact powers stay as they are and 0 gives 1. Above 0x80000000 no larger power fits in 32
    // bits, so the result is 0xFFFFFFFF.
    DWORD n, p;
  } cases[] = {{0, 1},
               {1, 1},
               {2, 2},
               {5, 8},
               {1024, 1024},
               {1025, 2048},
               {0x80000000u, 0x80000000u},
               {0x80000001u, 0xFFFFFFFFu},
               {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(c.p, NextPowerOfTwo(c.n)) << c.n;

  const BYTE bytes[] = {0x12, 0xAB};
  EXPECT_EQ(0x12AB, ReadBigEndian16(bytes));

  char field[16];
  // Stale bytes in the field make a missing terminator visible.
  std::memset(field, 'x', sizeof field);
  CopyName16(field, "short");
  EXPECT_STREQ("short", field);
  EXPECT_EQ(0, field[15]);

  // At most 15 bytes are kept, as the last one is needed for the terminator.
  CopyName16(field, "0123456789abcdefghij");
  EXPECT_STREQ("0123456789abcde", field);

  // 14 bytes then a double-byte character that would end at byte 16.
  CopyName16(field, "0123456789abcd\x82\xa0");
  EXPECT_STREQ("0123456789abcd", field);
}

TEST(TextUtility, HermiteBasisAndInterpolation) {
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    float h00, h01, h10, h11;
    HermiteBasis(t, &h00, &h01, &h10, &h11);
    // The two point weights add up to 1, so equal end points with flat tangents give a constant
    // curve.
    EXPECT_FLOAT_EQ(1.0f, h00 + h01);
    EXPECT_FLOAT_EQ(t * t * t - 2 * t * t + t, h10);
    EXPECT_FLOAT_EQ(t * t * t - t * t, h11);
  }

  float v;
  // At t = 0 and t = 1 the curve passes through the two middle values, 4 and 9, even with unequal
  // intervals.
  HermiteInterpolate(&v, 2, 3, 5, 1, 4, 9, 2, 0.0f);
  EXPECT_FLOAT_EQ(4.0f, v);
  HermiteInterpolate(&v, 2, 3, 5, 1, 4, 9, 2, 1.0f);
  EXPECT_FLOAT_EQ(9.0f, v);

  // Equal intervals: the Catmull-Rom curve through the four points.
  const float p[4] = {1, 4, 9, 2};
  for (float t : {0.1f, 0.3f, 0.5f, 0.8f}) {
    float cr =
        0.5f * ((2 * p[1]) + (-p[0] + p[2]) * t + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * t * t +
                (-p[0] + 3 * p[1] - 3 * p[2] + p[3]) * t * t * t);
    HermiteInterpolate(&v, 1, 1, 1, p[0], p[1], p[2], p[3], t);
    EXPECT_NEAR(cr, v, 1e-5f) << t;
  }

  // Zero-length intervals give a finite value.
  HermiteInterpolate(&v, 0, 0, 0, 1, 4, 9, 2, 0.5f);
  EXPECT_TRUE(std::isfinite(v));
  // The midpoint of 4 and 9: at t = 0.5 both weigh one half and the tangents add nothing.
  EXPECT_FLOAT_EQ(6.5f, v);
}

}  // namespace
