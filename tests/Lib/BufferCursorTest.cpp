// Field copies into and out of memory buffers with a budget and a running CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/BufferCursor.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"

namespace {

// Shared with the log hook, which is a plain function and can't capture a local; a test has to
// reset it before counting.
int g_errorLines = 0;
int CountErrors(DWORD, const char* text, uintptr_t) {
  if (std::strstr(text, "error")) ++g_errorLines;
  return 0;
}

}  // namespace

TEST(BufferCursor, BudgetEqualToLengthLeavesZero) {
  BYTE buffer[8] = {};
  BYTE* cursor = buffer;
  DWORD remaining = 4;
  // The budget is spent to exactly 4 - 4 = 0, which still counts as fitting.
  EXPECT_TRUE(WriteToBuffer(&cursor, &remaining, "abcd", 4, nullptr));
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(cursor, buffer + 4);
  // Over budget: nothing changes.
  EXPECT_FALSE(WriteToBuffer(&cursor, &remaining, "e", 1, nullptr));
  EXPECT_EQ(cursor, buffer + 4);
  EXPECT_EQ(buffer[4], 0);
  // No budget: any length goes.
  EXPECT_TRUE(WriteToBuffer(&cursor, nullptr, "efgh", 4, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "abcdefgh");
  // A null cursor or a null source is refused even when there is no budget to exceed.
  EXPECT_FALSE(WriteToBuffer(nullptr, nullptr, "e", 1, nullptr));
  EXPECT_FALSE(WriteToBuffer(&cursor, nullptr, nullptr, 1, nullptr));
}

TEST(BufferCursor, FieldsRoundTripWithTheSameCrc) {
  int32_t a = -5;
  uint16_t b = 0xBEEF;
  char c[6] = "hello";
  SBufferField out[] = {{&a, sizeof a}, {&b, sizeof b}, {c, sizeof c}};
  std::vector<BYTE> buffer(32);
  BYTE* writeCursor = buffer.data();
  DWORD budget = 32;
  WORD writeCrc = 0;
  ASSERT_TRUE(WriteFieldsToBuffer(out, 3, &writeCursor, &budget, &writeCrc));
  // The fields are packed without gaps: 4 + 2 + 6 = 12 bytes, the last including the string's
  // terminator.
  EXPECT_EQ(budget, 32u - 12u);
  // A CRC carried from field to field, starting at 0, must equal one pass over the 12 bytes.
  EXPECT_EQ(writeCrc, Crc16Update(buffer.data(), 12, nullptr));

  int32_t a2 = 0;
  uint16_t b2 = 0;
  char c2[6] = {};
  SBufferField in[] = {{&a2, sizeof a2}, {&b2, sizeof b2}, {c2, sizeof c2}};
  const BYTE* readCursor = buffer.data();
  DWORD readBudget = 12;
  WORD readCrc = 0;
  ASSERT_TRUE(ReadFieldsFromBuffer(in, 3, &readCursor, &readBudget, &readCrc));
  EXPECT_EQ(readCrc, writeCrc);
  EXPECT_EQ(readBudget, 0u);
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);
  EXPECT_STREQ(c2, c);

  // A list that runs out of budget stops at the failing field.
  readCursor = buffer.data();
  readBudget = 7;
  a2 = 0;
  b2 = 0;
  // Of 7 bytes the first two fields take 6, and the 6-byte string no longer fits in the 1 left.
  // The call fails without undoing anything: fields already read, cursor and budget keep their
  // progress.
  EXPECT_FALSE(ReadFieldsFromBuffer(in, 3, &readCursor, &readBudget, nullptr));
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(readBudget, 1u);
  EXPECT_EQ(readCursor, buffer.data() + 6);
}

TEST(BufferCursor, ReadPastBudgetChangesNothingAndLogs) {
  const BYTE source[4] = {1, 2, 3, 4};
  const BYTE* cursor = source;
  DWORD remaining = 3;
  WORD crc = 0x1111;
  BYTE out[4] = {};
  g_errorLines = 0;
  SetLogLineHook(&CountErrors);
  // Four bytes against a budget of 3. The two calls after it ask for 1 byte, which would fit, so
  // their null pointers are what gets them refused.
  EXPECT_FALSE(ReadFromBuffer(&cursor, &remaining, out, 4, &crc));
  EXPECT_FALSE(ReadFromBuffer(nullptr, &remaining, out, 1, &crc));
  EXPECT_FALSE(ReadFromBuffer(&cursor, &remaining, nullptr, 1, &crc));
  // The hook is removed before the checks, so later log lines don't reach the counter. Three
  // refused reads give three error lines.
  SetLogLineHook(nullptr);
  EXPECT_EQ(g_errorLines, 3);
  EXPECT_EQ(cursor, source);
  EXPECT_EQ(remaining, 3u);
  EXPECT_EQ(crc, 0x1111);
  EXPECT_EQ(out[0], 0);
}
