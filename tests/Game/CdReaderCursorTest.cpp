// The data-table cursor (CCdReader31) over tables written by the cd3 writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Game/CdReader/CdReader31.h"
#include "tests/Game/CdReaderTestSupport.h"

namespace {

using namespace cd3test;

// m_table is declared before m_cursor, so it is destroyed after the cursor that was given its
// address.
class CdReaderCursor : public ::testing::Test {
 protected:
  void Load(const std::string& source) {
    ASSERT_EQ(LoadBytes(m_dir, Compile(source), &m_table), S_OK);
    m_cursor.SetTable(&m_table);
  }
  void Load(const char8_t* source) { Load(std::string(reinterpret_cast<const char*>(source))); }
  kptest::TempDir m_dir;
  CCdReader3Factor m_table;
  CCdReader31 m_cursor;
};

TEST_F(CdReaderCursor, WalksEveryRecordOnceThenWraps) {
  Load("rec 1 10 100\nrec 2 20 200\nrec 3 30 300");
  EXPECT_EQ(m_cursor.GetPosition(), 0);
  EXPECT_EQ(m_cursor.GetCode(), 1);
  // Next gives 0 after a step to the following record and 1 when it wraps to the first. Positions
  // count bytes, so the third record is at 16.
  EXPECT_EQ(m_cursor.Next(), 0);
  EXPECT_EQ(m_cursor.GetCode(), 2);
  EXPECT_EQ(m_cursor.GetRecordWord(1), 20);
  EXPECT_EQ(m_cursor.GetRecordDword(1), 200u);
  EXPECT_EQ(m_cursor.Next(), 0);
  EXPECT_EQ(m_cursor.GetPosition(), 16);
  EXPECT_EQ(m_cursor.Next(), 1);
  EXPECT_EQ(m_cursor.GetPosition(), 0);
  EXPECT_EQ(m_cursor.GetCode(), 1);
}

TEST_F(CdReaderCursor, OneRecordWrapsAtOnce) {
  Load("rec 9 0 0x12345678");
  EXPECT_EQ(m_cursor.Next(), 1);
  EXPECT_EQ(m_cursor.GetCode(), 9);
  // Words and dwords index the 8-byte record from its start: words 2 and 3 are the low and high
  // half of the operand, and dword 0 is the code with the short operand above it, here 9 with 0.
  EXPECT_EQ(m_cursor.GetRecordWord(2), 0x5678);
  EXPECT_EQ(m_cursor.GetRecordWord(3), 0x1234);
  EXPECT_EQ(m_cursor.GetRecordDword(0), 9u);
}

TEST_F(CdReaderCursor, EmptyCodeHasNoRecord) {
  Load("data {u32 1}");
  // Without a record, reads give 0 and Next reports a wrap, so a loop that runs until Next gives 1
  // ends at once.
  EXPECT_EQ(m_cursor.GetRecordPointer(), nullptr);
  EXPECT_EQ(m_cursor.GetCode(), 0);
  EXPECT_EQ(m_cursor.GetRecordDword(1), 0u);
  EXPECT_EQ(m_cursor.Next(), 1);
  EXPECT_EQ(m_cursor.TryBeginParams(), 0);
}

TEST_F(CdReaderCursor, SetPositionKeepsInsideTheCode) {
  Load("rec 1 0 0\nrec 2 0 0\nrec 3 0 0");
  m_cursor.SetPosition(16);
  EXPECT_EQ(m_cursor.GetCode(), 3);
  m_cursor.SetPosition(24);  // the end of the code: no record there
  EXPECT_EQ(m_cursor.GetPosition(), 24);
  EXPECT_EQ(m_cursor.GetRecordPointer(), nullptr);
  EXPECT_EQ(m_cursor.GetCode(), 0);
  EXPECT_EQ(m_cursor.Next(), 1);
  EXPECT_EQ(m_cursor.GetCode(), 1);

  // The code has 24 bytes: 32 and 25 are past the end, 12 is no multiple of 8, and the rest are
  // negative. Starting from 8 each time shows that a refused position moves the cursor to 0 and
  // does not leave it alone.
  for (LONG bad : {32, 25, 12, -8, -1}) {
    m_cursor.SetPosition(8);
    m_cursor.SetPosition(bad);
    EXPECT_EQ(m_cursor.GetPosition(), 0) << bad;
  }
  // Word and dword indices outside the record read nothing.
  EXPECT_EQ(m_cursor.GetRecordWord(4), 0);
  EXPECT_EQ(m_cursor.GetRecordWord(-1), 0);
  EXPECT_EQ(m_cursor.GetRecordDword(2), 0u);
}

TEST_F(CdReaderCursor, SeeksLabels) {
  Load("rec 1 0 0\nlabel two\ncall two_c\nrec 2 0 0\nreturn three_r\nrec 3 0 0");
  EXPECT_EQ(m_cursor.GetLabelCount(), 1);
  ASSERT_NE(m_cursor.GetLabelRecord(0), nullptr);
  EXPECT_EQ(m_cursor.GetLabelRecord(1), nullptr);

  EXPECT_EQ(m_cursor.SeekLabel("two"), 1);
  EXPECT_EQ(m_cursor.GetCode(), 2);
  EXPECT_EQ(m_cursor.SeekReturnLabel("three_r"), 1);
  EXPECT_EQ(m_cursor.GetCode(), 3);
  EXPECT_EQ(m_cursor.SeekCallLabel("two_c"), 1);
  EXPECT_EQ(m_cursor.GetPosition(), 8);

  // Starting away from 0 shows that a failed seek leaves the cursor where it was, unlike a refused
  // SetPosition.
  m_cursor.SetPosition(16);
  EXPECT_EQ(m_cursor.SeekLabel("none"), 0);
  EXPECT_EQ(m_cursor.SeekLabel("two_c"), 0) << "call names are not labels";
  EXPECT_EQ(m_cursor.SeekCallLabel("two"), 0);
  EXPECT_EQ(m_cursor.GetPosition(), 16);
}

// The names the scenario engine uses answer as the reader's own operations.
TEST_F(CdReaderCursor, ScenarioEngineNamesOfPositionsAndLabels) {
  Load("rec 1 0 0\nlabel two\ncall two_c\nrec 2 0 0\nreturn three_r\nrec 3 0 0");
  // The table's Find calls give the byte offset, or -1 for an unknown name; the cursor's Seek
  // calls move it and answer 1 or 0.
  EXPECT_EQ(m_table.FindLabel("two"), 8);
  EXPECT_EQ(m_table.FindArgLabel("two_c"), 8);
  EXPECT_EQ(m_table.FindReturnLabel("three_r"), 16);
  EXPECT_EQ(m_table.FindLabel("two_c"), -1);
  EXPECT_EQ(m_table.FindArgLabel("none"), -1);
  EXPECT_EQ(m_cursor.SeekArgLabel("two_c"), 1);
  EXPECT_EQ(m_cursor.GetDataPosition(), 8);
  EXPECT_EQ(m_cursor.SeekArgLabel("two"), 0);
  // An offset equal to the block size leaves the cursor at the end of the
  // block; one byte more puts it at the start.
  m_cursor.SetDataPosition(24);
  EXPECT_EQ(m_cursor.GetDataPosition(), 24);
  EXPECT_EQ(m_cursor.GetRecordPointer(), nullptr);
  m_cursor.SetDataPosition(8);
  m_cursor.SetDataPosition(25);
  EXPECT_EQ(m_cursor.GetDataPosition(), 0);
}

TEST_F(CdReaderCursor, ReadsRecordValues) {
  Load(
      u8R"(
rec 1 0 {u32 0x11223344 u16 0xBEEF u8 7 lstr "メニュー"}
rec 2 0 none
rec 3 0 {xtext "abc"}
)");
  ASSERT_NE(m_cursor.BeginParams(), nullptr);
  EXPECT_EQ(m_cursor.ReadParam(), 0x11223344u);
  EXPECT_EQ(m_cursor.ReadU16(), 0xBEEF);
  EXPECT_EQ(m_cursor.ReadByte(), 7);
  // lstr stores a length byte and then unscrambled text, hence the mask of 0 below. Four
  // characters of two bytes each in CP932 give 8, and the plain literal compared with must have
  // that encoding too.
  BYTE length = m_cursor.ReadByte();
  ASSERT_EQ(length, 8);
  char text[16];
  m_cursor.ReadXorString(text, length, 0);
  EXPECT_STREQ(text, "メニュー");
  // 4 + 2 + 1 + 1 + 8 = 16, which is also where the data of the third record starts, so the same
  // offset is expected there after TryBeginParams.
  const DWORD end = m_cursor.GetDataOffset();

  // No data: the read position stays where it was.
  m_cursor.Next();
  EXPECT_EQ(m_cursor.TryBeginParams(), 0);
  EXPECT_EQ(m_cursor.GetDataOffset(), end);

  m_cursor.Next();
  ASSERT_EQ(m_cursor.TryBeginParams(), 1);
  EXPECT_EQ(m_cursor.GetDataOffset(), end);
  // The fill proves that the terminator comes from the call.
  std::memset(text, 'z', sizeof text);
  m_cursor.ReadXorString(text, 0, kTableScramble);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(m_cursor.GetDataOffset(), end) << "an empty text does not move";
  m_cursor.ReadXorString(text, 3, kTableScramble);
  EXPECT_STREQ(text, "abc");
}

TEST_F(CdReaderCursor, ReadsStayInsideTheDataBlock) {
  Load("rec 1 0 {u8 1 2 3 4 5 6}\nrec 2 0 4\nrec 3 0 100");
  m_cursor.BeginParams();
  // Bytes 1 2 3 4 are read low byte first. A read that does not fit gives 0 and moves to the end,
  // skipping the 2 bytes left.
  EXPECT_EQ(m_cursor.ReadParam(), 0x04030201u);
  EXPECT_EQ(m_cursor.ReadParam(), 0u) << "only 2 bytes are left";
  EXPECT_EQ(m_cursor.GetDataOffset(), 6u);
  EXPECT_EQ(m_cursor.ReadByte(), 0);

  m_cursor.Next();  // operand 4: two bytes left
  m_cursor.BeginParams();
  EXPECT_EQ(m_cursor.ReadU16(), 0x0605);
  EXPECT_EQ(m_cursor.ReadU16(), 0);
  m_cursor.BeginParams();
  char text[8];
  std::memset(text, 'z', sizeof text);
  m_cursor.ReadXorString(text, 5, 0);
  EXPECT_EQ(std::string(text), "") << "a text past the end reads as empty";

  m_cursor.Next();  // operand beyond the data block
  // TryBeginParams refuses an offset outside the data, while BeginParams stops at its end, where
  // reads give 0.
  EXPECT_EQ(m_cursor.TryBeginParams(), 0);
  EXPECT_EQ(m_cursor.BeginParams(), m_table.GetData() + m_table.GetDataSize());
  EXPECT_EQ(m_cursor.ReadByte(), 0);
}

TEST(CdReaderCursorUnbound, ReadsNothing) {
  // A cursor without a table answers these calls as one over an empty table would.
  CCdReader31 cursor;
  EXPECT_EQ(cursor.GetTable(), nullptr);
  EXPECT_EQ(cursor.GetCode(), 0);
  EXPECT_EQ(cursor.Next(), 1);
  EXPECT_EQ(cursor.SeekLabel("a"), 0);
  EXPECT_EQ(cursor.ReadParam(), 0u);
  EXPECT_EQ(cursor.TryBeginParams(), 0);
}

}  // namespace
