// Layout readers over ".rcinfo.cd3" tables written by our table writer and
// loaded as the screens load them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SystemOption/RcInfo.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "support/TempDir.h"

namespace {

using settingstest::Logged;
using settingstest::Put32;
using settingstest::ScopedLogCapture;

// Each test describes a table in memory, and Load sends it through the writer, a loose file and
// the loader before m_cursor reads it. An ASSERT inside Load leaves only Load, so after a failed
// load the test body still runs on, with a cursor that was given no table.
class LayoutReaderTest : public ::testing::Test {
 protected:
  // Writes the table as the loose file "Test.rcinfo.cd3" of "ui.arc" and
  // loads it.
  void Load(const kp::cd3::Table& table) {
    std::vector<BYTE> bytes;
    std::string error;
    ASSERT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
    m_data.write("ui/Test.rcinfo.cd3", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(SetDataFolder(m_data.enginePath().c_str()));
    ASSERT_EQ(LoadCd3FromArchive(&m_table, "Test.rcinfo.cd3", "ui.arc"), S_OK);
    m_cursor.SetTable(&m_table);
  }

  // The cursor holds on to the address of m_table, so it is declared after the table and destroyed
  // before it.
  kptest::TempDir m_data;
  CCdReader3Factor m_table;
  CCdReader31 m_cursor;
};

TEST_F(LayoutReaderTest, FramePointsAndPiecesFromTheirRecords) {
  kp::cd3::Table table;
  // A record notes d.size() before its own values go in, so the data of the records follow each
  // other without gaps: the 42 values of record 0 put record 1 at byte 168.
  std::vector<BYTE>& d = table.data;
  // Record 0: a frame (values 1..41), then a marker.
  table.code.push_back({1, 0, static_cast<DWORD>(d.size())});
  // Each value equals its place in the frame, so an expected number tells where a field was read
  // from: six sizes, nine parts of x, y and flags from 7 to 33, four limits from 34 and four
  // margins from 38.
  for (DWORD v = 1; v <= kRcInfoWindowFrameValues; ++v) Put32(d, v);
  Put32(d, 0xCAFE);
  // Record 1: three points.
  table.code.push_back({2, 0, static_cast<DWORD>(d.size())});
  for (LONG v : {10, -20, 30, 40, -50, 60}) Put32(d, static_cast<DWORD>(v));
  // Record 2: two pieces; record 3 marks their end.
  table.code.push_back({3, 0, static_cast<DWORD>(d.size())});
  for (DWORD v = 100; v < 112; ++v) Put32(d, v);
  table.code.push_back({4, 0, static_cast<DWORD>(d.size())});
  Put32(d, 7);
  Load(table);

  SRcInfoWindowFrame frame{};
  const POINT offsets[1] = {{3, 4}};
  frame.statusOffsets = offsets;
  frame.statusOffsetCount = 1;
  m_cursor.BeginParams();
  ReadRcInfoWindowFrame(&m_cursor, &frame);
  EXPECT_EQ(m_cursor.ReadParam(), 0xCAFEu);  // exactly 41 values were taken
  EXPECT_EQ(frame.left, 1);
  EXPECT_EQ(frame.centerHeight, 6);
  EXPECT_EQ(frame.parts[RCINFO_PART_TOP_LEFT].x, 7);
  EXPECT_EQ(frame.parts[RCINFO_PART_TOP_LEFT].flags, 9u);
  // The centre is the last of the nine parts: 7 + 8 * 3 = 31.
  EXPECT_EQ(frame.parts[RCINFO_PART_CENTER].x, 31);
  EXPECT_EQ(frame.parts[RCINFO_PART_CENTER].flags, 33u);
  EXPECT_EQ(frame.minWidth, 34);
  EXPECT_EQ(frame.maxHeight, 37);
  EXPECT_EQ(frame.marginLeft, 38);
  EXPECT_EQ(frame.marginBottom, 41);
  EXPECT_EQ(frame.statusOffsets, offsets);  // kept
  EXPECT_EQ(frame.statusOffsetCount, 1u);
  EXPECT_EQ(frame.texture, nullptr);

  m_cursor.Next();
  m_cursor.BeginParams();
  POINT points[3] = {};
  EXPECT_EQ(ReadRcInfoPoints(&m_cursor, points, 3), 3u);
  EXPECT_EQ(points[0].x, 10);
  EXPECT_EQ(points[0].y, -20);
  EXPECT_EQ(points[2].x, -50);
  EXPECT_EQ(points[2].y, 60);

  // A list whose length the table does not state is sized from the distance
  // between two records' data.
  m_cursor.Next();
  // Records 2 and 3 start 12 values of 4 bytes apart; those 48 bytes make two pieces of six values
  // each.
  const DWORD start = m_cursor.GetRecordDword(1);
  m_cursor.Next();
  const DWORD end = m_cursor.GetRecordDword(1);
  // Fetching the end moved the cursor on to record 3, and the pieces have to be read from record
  // 2.
  m_cursor.SetPosition(2 * kCd3RecordSize);
  m_cursor.BeginParams();
  const DWORD count = (end - start) / kRcInfoSpriteTableSize;
  ASSERT_EQ(count, 2u);
  SRcInfoSprite pieces[2];
  int marker = 0;
  // A non-null mark beforehand shows that the reader itself clears the pointer.
  for (SRcInfoSprite& p : pieces) p.runtime = &marker;
  EXPECT_EQ(ReadRcInfoSprites(&m_cursor, pieces, count), 2u);
  EXPECT_EQ(pieces[0].x, 100);
  EXPECT_EQ(pieces[0].height, 105);
  EXPECT_EQ(pieces[1].x, 106);
  EXPECT_EQ(pieces[1].height, 111);
  EXPECT_EQ(pieces[0].runtime, nullptr);
  EXPECT_EQ(pieces[1].runtime, nullptr);
  // The next value is the one of record 3, so the pieces took exactly their 12 values.
  EXPECT_EQ(m_cursor.ReadParam(), 7u);

  // A count of 0 reads nothing.
  m_cursor.SetPosition(1 * kCd3RecordSize);
  m_cursor.BeginParams();
  EXPECT_EQ(ReadRcInfoPoints(&m_cursor, nullptr, 0), 0u);
  EXPECT_EQ(ReadRcInfoSprites(&m_cursor, nullptr, 0), 0u);
  EXPECT_EQ(m_cursor.ReadParam(), 10u);
}

TEST_F(LayoutReaderTest, ReadsPastTheTableGiveZeros) {
  kp::cd3::Table table;
  table.code.push_back({1, 0, 0});
  Put32(table.data, 5);
  Put32(table.data, 6);
  Load(table);
  ScopedLogCapture log;
  m_cursor.BeginParams();
  // The nines prove that zeros seen afterwards were written by the reader. The table backs only
  // the first point, yet the returned count is the two that were asked for.
  POINT points[2] = {{9, 9}, {9, 9}};
  EXPECT_EQ(ReadRcInfoPoints(&m_cursor, points, 2), 2u);
  EXPECT_EQ(points[0].x, 5);
  EXPECT_EQ(points[0].y, 6);
  EXPECT_EQ(points[1].x, 0);
  EXPECT_EQ(points[1].y, 0);
}

TEST(LayoutFrameTest, LimitsAndTheFrameRefusals) {
  SRcInfoWindowFrame frame{};
  frame.left = 10;
  frame.right = 12;
  frame.top = 8;
  frame.bottom = 9;
  frame.centerWidth = 4;
  frame.centerHeight = 3;
  // With -1 in all four limits they are derived: at least 10 + 12 + 4 = 26 wide and 8 + 9 + 3 = 20
  // high.
  frame.minWidth = frame.minHeight = frame.maxWidth = frame.maxHeight = -1;
  LONG minW, minH, maxW, maxH;
  GetRcInfoFrameLimits(frame, &minW, &minH, &maxW, &maxH);
  EXPECT_EQ(minW, 26);
  EXPECT_EQ(minH, 20);
  EXPECT_EQ(maxW, 1024);
  EXPECT_EQ(maxH, 576);
  frame.left = 2000;  // a minimum above the screen is the maximum too
  GetRcInfoFrameLimits(frame, &minW, nullptr, &maxW, nullptr);
  EXPECT_EQ(minW, 2016);
  EXPECT_EQ(maxW, 2016);
  // 0x7FFFFFF0 + 12 + 4 is 0x80000000, one past the largest LONG, so the result stops at
  // 0x7FFFFFFF instead of turning negative.
  frame.left = 0x7FFFFFF0;  // sizes from a table that add up past the 32-bit range
  GetRcInfoFrameLimits(frame, &minW, nullptr, &maxW, nullptr);
  EXPECT_EQ(minW, 0x7FFFFFFF);
  EXPECT_EQ(maxW, 0x7FFFFFFF);
  frame.left = 10;
  frame.minWidth = 300;
  frame.maxWidth = 200;

  ScopedLogCapture log;
  // Two faults are present here, no picture and a minimum of 300 above a maximum of 200; the
  // missing picture is reported first.
  EXPECT_EQ(CheckRcInfoWindowFrame(frame), E_INVALIDARG);
  EXPECT_TRUE(Logged("window frame without a picture"));
  int picture = 0;
  frame.texture = reinterpret_cast<CTexture*>(&picture);
  EXPECT_EQ(CheckRcInfoWindowFrame(frame), E_INVALIDARG);
  EXPECT_TRUE(Logged("below its minimum"));
  frame.maxWidth = -1;
  EXPECT_EQ(CheckRcInfoWindowFrame(frame), S_OK);
  frame.parts[RCINFO_PART_RIGHT].y = -1;
  EXPECT_EQ(CheckRcInfoWindowFrame(frame), E_INVALIDARG);
  EXPECT_TRUE(Logged("negative source position"));
  // Put right again so that the next refusal can come only from the negative size.
  frame.parts[RCINFO_PART_RIGHT].y = 0;
  frame.bottom = -3;
  EXPECT_EQ(CheckRcInfoWindowFrame(frame), E_INVALIDARG);
  EXPECT_TRUE(Logged("negative size"));
}

}  // namespace
