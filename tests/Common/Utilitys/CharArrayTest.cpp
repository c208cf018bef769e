/*
 * Exercises a fixed-capacity text buffer, both as an array that owns its storage and as a stream
 * laid over a caller's buffer. Text goes in through formatting, counted appends or assignment, and
 * the tests compare the text with the stored length, because a direct write to the buffer leaves
 * the length behind until UpdateLength. The capacity counts characters without the terminator.
 * Text that does not fit is refused whole: Format then empties the buffer, while appends and
 * assignment keep what was there.
 */
#include "Common/Utilitys/CharArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef CCharArray<char, 64> Name64;

TEST(CharArray, FreshArrayIsEmptyWithCapacity64) {
  Name64 a;
  EXPECT_EQ(0u, a.GetLength());
  EXPECT_EQ(64u, a.GetCapacity());
  EXPECT_STREQ("", a.GetBuffer());
  EXPECT_EQ(a.GetBuffer(), a.GetString());
  EXPECT_EQ(a.GetBuffer(), a.c_str());
}

TEST(CharArray, FormatFitsExactlyTheCapacity) {
  Name64 a;
  std::string s64(64, 'x');
  EXPECT_TRUE(a.Format("%s", s64.c_str()));
  EXPECT_EQ(64u, a.GetLength());
  EXPECT_EQ(s64, a.GetString());

  std::string s65(65, 'y');
  EXPECT_FALSE(a.Format("%s", s65.c_str()));
  EXPECT_EQ(0u, a.GetLength());
  EXPECT_STREQ("", a.GetString());
}

TEST(CharArray, FormatOfEmptyTextReportsFalse) {
  Name64 a;
  a.Format("abc");
  // False does not always mean overflow: empty output gives it too, and "abc" is still replaced.
  EXPECT_FALSE(a.Format("%s", ""));
  EXPECT_STREQ("", a.GetString());
}

TEST(CharArray, AppendFormatThatDoesNotFitKeepsEarlierText) {
  Name64 a;
  ASSERT_TRUE(a.Format("seq%02d_", 7));
  EXPECT_STREQ("seq07_", a.GetString());
  EXPECT_TRUE(a.AppendFormat("%s", "anim"));
  EXPECT_STREQ("seq07_anim", a.GetString());

  std::string big(64 - 10 + 1, 'z');  // one byte more than the room left
  EXPECT_FALSE(a.AppendFormat("%s", big.c_str()));
  EXPECT_EQ(10u, a.GetLength());
  EXPECT_STREQ("seq07_anim", a.GetString());

  std::string rest(54, 'z');  // exactly the room left
  EXPECT_TRUE(a.AppendFormat("%s", rest.c_str()));
  EXPECT_EQ(64u, a.GetLength());
  EXPECT_FALSE(a.AppendFormat("%c", 'q'));
  EXPECT_EQ(64u, a.GetLength());
}

TEST(CharArray, AppendN) {
  Name64 a;
  a.Format("ab");
  EXPECT_EQ(1, a.AppendN("xyz", 0));
  EXPECT_STREQ("ab", a.GetString());
  EXPECT_EQ(2u, a.GetLength());

  EXPECT_EQ(1, a.AppendN("cdef", 2));
  EXPECT_STREQ("abcd", a.GetString());

  std::string tooLong(61, 'q');  // room is 60
  // An oversized count is refused whole, not cut down to the 60 that would fit.
  EXPECT_EQ(0, a.AppendN(tooLong.c_str(), 61));
  EXPECT_STREQ("abcd", a.GetString());
  EXPECT_EQ(1, a.AppendN(tooLong.c_str(), 60));
  EXPECT_EQ(64u, a.GetLength());
}

TEST(CharArray, AppendNNeverSplitsADoubleByteCharacter) {
  Name64 a;
  const char* text = "a\x82\xa0";  // 'a' and one double-byte character
  // A count of 2 ends between 0x82 and its trail byte, so only 'a' is taken and the call still
  // succeeds.
  EXPECT_EQ(1, a.AppendN(text, 2));
  EXPECT_STREQ("a", a.GetString());
  EXPECT_EQ(1u, a.GetLength());
  EXPECT_EQ(1, a.AppendN(text, 3));
  EXPECT_STREQ("aa\x82\xa0", a.GetString());
  EXPECT_EQ(4u, a.GetLength());
}

TEST(CharArray, AppendNStopsAtTheTerminator) {
  Name64 a;
  // The count is an upper limit, so a shorter source is no error.
  EXPECT_EQ(1, a.AppendN("ab", 5));
  EXPECT_EQ(2u, a.GetLength());
  EXPECT_STREQ("ab", a.GetString());
}

TEST(CharArray, LengthOperations) {
  Name64 a;
  a.Format("abcdef");
  a.SetLength(3);
  EXPECT_STREQ("abc", a.GetString());
  // This overwrites the terminator that SetLength put at index 3, so index 4 needs a new one
  // before UpdateLength recounts to 4.
  a.GetBuffer()[3] = 'Z';
  a.GetBuffer()[4] = 0;
  a.UpdateLength();
  EXPECT_EQ(4u, a.GetLength());
  a.SetLength(1000);  // clamped to the capacity
  EXPECT_EQ(64u, a.GetLength());
  // Index 64 is the terminator's place beyond the capacity.
  EXPECT_EQ(0, a.GetString()[64]);
  a.Clear();
  EXPECT_EQ(0u, a.GetLength());
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(0, a.GetString()[i]);
}

TEST(CharArray, AssignAndOperators) {
  Name64 a;
  Name64 b;
  b.Format("hello");
  EXPECT_EQ(0, a.Assign(b));
  EXPECT_STREQ("hello", a.GetString());
  EXPECT_EQ(5u, a.GetLength());

  Name64 c(a);  // the copy has storage of its own
  EXPECT_NE(a.GetBuffer(), c.GetBuffer());
  EXPECT_STREQ("hello", c.GetString());

  c.Format("x");
  a = c;
  EXPECT_STREQ("x", a.GetString());
  // Through the base reference the assignment accepts a stream of another capacity.
  ICharStream<char>& sa = a;
  sa = b;
  EXPECT_STREQ("hello", a.GetString());
}

TEST(CharArray, AssigningALongerStreamFails) {
  CCharArray<char, 100> big;
  big.Format("%s", std::string(65, 'w').c_str());
  Name64 a;
  a.Format("keep");
  EXPECT_EQ(-1, a.Assign(big));
  EXPECT_STREQ("keep", a.GetString());
  ICharStream<char>& sa = a;
  // The operator cannot return Assign's -1, so it throws that value as an int.
  try {
    sa = big;
    FAIL() << "no exception";
  } catch (int e) {
    EXPECT_EQ(-1, e);
  }
  EXPECT_STREQ("keep", a.GetString());
}

TEST(CharArray, StreamOverACallersBuffer) {
  // Eight characters plus the terminator; the stream is told only the 8.
  char buffer[9];
  ICharStream<char> s(buffer, 8);
  EXPECT_TRUE(s.Format("%d", 12345678));
  EXPECT_STREQ("12345678", buffer);
  EXPECT_FALSE(s.AppendFormat("9"));
  EXPECT_STREQ("12345678", buffer);

  ICharStream<char> bare;
  EXPECT_EQ(0u, bare.GetCapacity());
  EXPECT_FALSE(bare.Format("x"));
  EXPECT_EQ(0, bare.AppendN("x", 1));
  bare.Clear();
  EXPECT_EQ(0u, bare.GetLength());
}

}  // namespace
