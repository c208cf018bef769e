#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/ScopedEnv.h"
#include "win32/Win32.h"

namespace {

TEST(Cp932Text, JapaneseLiteralsCompileToCp932) {
  const char* text = "表示";
  ASSERT_EQ(strlen(text), 4u);
  EXPECT_EQ(std::string(text), std::string("\x95\x5C\x8E\xA6"));
}

TEST(Cp932Text, LeadBytes) {
  EXPECT_FALSE(IsDBCSLeadByte(0x80));
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  EXPECT_TRUE(IsDBCSLeadByte(0x9F));
  EXPECT_FALSE(IsDBCSLeadByte(0xA0));
  EXPECT_FALSE(IsDBCSLeadByte(0xDF));
  EXPECT_TRUE(IsDBCSLeadByte(0xE0));
  EXPECT_TRUE(IsDBCSLeadByte(0xFC));
  EXPECT_FALSE(IsDBCSLeadByte(0xFD));
  EXPECT_FALSE(IsDBCSLeadByte('\\'));
}

TEST(Cp932Text, CharNextAndPrevWalkWholeCharacters) {
  // "a表\b" + half-width katakana: the trail byte 0x5C of 表 is no backslash.
  const char text[] = "a\x95\x5C\\b\xB1";
  const char* expected[] = {text, text + 1, text + 3, text + 4, text + 5, text + 6};
  const char* p = text;
  for (size_t i = 1; i < std::size(expected); ++i) {
    p = CharNextA(p);
    EXPECT_EQ(p, expected[i]) << "step " << i;
  }
  EXPECT_EQ(CharNextA(p), p);  // never past the terminator
  for (size_t i = std::size(expected) - 1; i > 0; --i)
    EXPECT_EQ(CharPrevA(text, expected[i]), expected[i - 1]);
  EXPECT_EQ(CharPrevA(text, text), text);

  const char cut[] = "x\x95";  // a lead byte right before the terminator steps one byte
  EXPECT_EQ(CharNextA(cut + 1), cut + 2);
}

TEST(Cp932Text, CopyLengthAndCompare) {
  char buffer[4];
  EXPECT_STREQ(lstrcpynA(buffer, "abcdef", 4), "abc");
  EXPECT_STREQ(lstrcpynA(buffer, "ab", 4), "ab");
  EXPECT_EQ(lstrlenA("表示"), 4);
  EXPECT_EQ(lstrlenA(nullptr), 0);

  EXPECT_EQ(lstrcmpiA("Wnd.ARC", "wnd.arc"), 0);
  EXPECT_LT(lstrcmpiA("abc", "abd"), 0);
  // Letters fold to upper case, so '_' (0x5F) sorts after every letter.
  EXPECT_LT(kp::text::CompareNoCaseAscii("a", "_"), 0);
  EXPECT_LT(kp::text::CompareNoCaseAscii("Z", "\x81\x40"), 0);         // bytes compare unsigned
  EXPECT_NE(kp::text::CompareNoCaseAscii("\x82\xA0", "\x82\xC0"), 0);  // no folding beyond ASCII
  EXPECT_EQ(kp::text::CompareNoCaseAsciiN("abcX", "ABCY", 3), 0);
  EXPECT_EQ(kp::text::FoldAscii('q'), 'Q');
  EXPECT_EQ(kp::text::FoldAscii('\xE0'), '\xE0');
}

// Case-insensitive compares walk characters: a single-byte letter folds, a
// double-byte character compares as it stands, so trail bytes that look like
// letters of the other case stay different.
TEST(Cp932Text, CompareIgnoringCaseFoldsOnlySingleByteLetters) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of the result
  };
  const Case cases[] = {
      {"\x89\x4A.dat", "\x89\x6A.dat", -1},  // 雨 / 泳: trail 'J' and 'j'
      {"\x83\x41.txt", "\x83\x61.txt", -1},  // ア / ヂ: trail 'A' and 'a'
      {"\x83\x5A", "\x83\x7A", -1},          // セ / ホ: trail 'Z' and 'z'
      {"\xE0\x6E", "\xE0\x4E", 1},           // 瀟 / 潘: lead from the upper range
      {"\x95\x5C"
       "a",
       "\x95\x5C"
       "A",
       0},  // a letter after a double-byte character folds
      {"x\x83\x41y", "X\x83\x41Y", 0},
      {"Wnd.ARC", "wnd.arc", 0},
      {"\x83", "\x83\x41", -1},  // a lead byte at the end is a single byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    const int forward = kp::text::CompareNoCaseAscii(c.a, c.b);
    const int backward = kp::text::CompareNoCaseAscii(c.b, c.a);
    EXPECT_EQ((forward > 0) - (forward < 0), c.order);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.order);
    EXPECT_EQ(lstrcmpiA(c.a, c.b), forward);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a, -1, c.b, -1),
              CSTR_EQUAL + c.order);
  }
  // Without NORM_IGNORECASE letters keep their case; counts bound the texts.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "Wnd", -1, "wnd", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "abcX", 3, "abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "ab", 2, "abc", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, nullptr, -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x10, "a", -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // The bounded form stops inside a character: its lead byte counts alone.
  EXPECT_EQ(kp::text::CompareNoCaseAsciiN("\x89\x4A", "\x89\x6A", 1), 0);
  EXPECT_LT(kp::text::CompareNoCaseAsciiN("\x89\x4A", "\x89\x6A", 2), 0);
  EXPECT_EQ(kp::text::CompareNoCaseAsciiN("ab\x89\x4A", "AB\x89\x6A", 3), 0);
}

TEST(Cp932Text, ConvertsToAndFromUtf8) {
  EXPECT_EQ(kp::text::Cp932ToUtf8("表示\\a"), "\xE8\xA1\xA8\xE7\xA4\xBA\\a");
  EXPECT_EQ(kp::text::Utf8ToCp932("\xE8\xA1\xA8\xE7\xA4\xBA"), "表示");
  EXPECT_EQ(kp::text::Cp932ToUtf8("a\x85\x40z"), "a?@z");         // unassigned code becomes '?'
  EXPECT_EQ(kp::text::Utf8ToCp932("a\xF0\x9F\x98\x80z"), "a?z");  // no CP932 form
  std::string out;
  EXPECT_FALSE(kp::text::ConvertUtf8ToCp932("\xF0\x9F\x98\x80", out, true));
}

std::string Wsprintf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(strlen(buffer)));
  return buffer;
}

TEST(Wsprintf, FollowsThePlatformRules) {
  EXPECT_EQ(Wsprintf("[%5d]", 42), "[   42]");
  EXPECT_EQ(Wsprintf("[%-5d]|", 42), "[42   ]|");
  EXPECT_EQ(Wsprintf("%05x", 0xAB), "000ab");
  EXPECT_EQ(Wsprintf("%05d", -42), "-0042");
  EXPECT_EQ(Wsprintf("%#x %#X %#x", 255, 255, 0), "0xff 0XFF 0");
  EXPECT_EQ(Wsprintf("%08X", 0xDEADBEEFu), "DEADBEEF");
  EXPECT_EQ(Wsprintf("%lu %ld %i", 4294967295u, -1, -7), "4294967295 -1 -7");
  EXPECT_EQ(Wsprintf("%u", -1), "4294967295");
  EXPECT_EQ(Wsprintf("%.3d|%5.3d", 7, 7), "007|  007");
  EXPECT_EQ(Wsprintf("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Wsprintf("[%3c]", 'x'), "[  x]");
  EXPECT_EQ(Wsprintf("%s|%hs|%ls", "表", "a", "b"), "表|a|b");
  EXPECT_EQ(Wsprintf("[%-4s][%4s][%.2s]", "ab", "ab", "abcd"), "[ab  ][  ab][ab]");
  EXPECT_EQ(Wsprintf("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Wsprintf("100%%"), "100%");
  EXPECT_EQ(Wsprintf("%f %q|%d", 5),
            "f q|5");  // unknown conversions are copied and take no argument
  // '*' takes its int argument so that later arguments stay in step; 64-bit sizes take 64 bits.
  EXPECT_EQ(Wsprintf("[%.*s][%*d]%s", 2, "abcd", 4, 7, "!"), "[ab][   7]!");
  EXPECT_EQ(Wsprintf("%I64u %lld %s", 0x100000000ull, -5ll, "x"), "4294967296 -5 x");
}

TEST(Wsprintf, CutsAt1024BytesWithTerminator) {
  std::string big(2000, 'x');
  char buffer[1100];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(wsprintfA(buffer, "%s", big.c_str()), 1023);
  EXPECT_EQ(strlen(buffer), 1023u);
  EXPECT_EQ(buffer[1024], '#');
}

TEST(StringCch, TerminatesAndReportsCuts) {
  char buffer[8];
  EXPECT_EQ(StringCchPrintfA(buffer, sizeof buffer, "%s-%03d", "ab", 5), S_OK);
  EXPECT_STREQ(buffer, "ab-005");
  EXPECT_EQ(StringCchPrintfA(buffer, sizeof buffer, "%.2f and more", 3.14159),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buffer, "3.14 an");
  EXPECT_EQ(StringCchPrintfA(buffer, 0, "x"), E_INVALIDARG);
}

// Debugger output reaches standard error only when KP_DEBUG_OUTPUT asks for
// it, converted to UTF-8.
TEST(DebuggerOutput, GoesToStandardErrorOnlyWhenAsked) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {{nullptr, ""}, {"", ""}, {"0", ""}, {"1", "\xe5\xae\x8c\xe4\xba\x86 Complete!\n"}};
  for (const auto& c : cases) {
    kptest::ScopedEnv env("KP_DEBUG_OUTPUT", c.value);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("\x8a\xae\x97\xb9 Complete!\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written) << (c.value ? c.value : "unset");
  }
}

}  // namespace
