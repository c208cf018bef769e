/*
 * Checks the byte format that keeps a debug window's rectangle, column widths and column order, in
 * memory and as a file. Encoding is compared with bytes built by hand, then decoding is given
 * damaged copies, which it must refuse without touching the caller's placement. The file tests
 * rely on the same encoder for their expected contents.
 */
#include "Common/DebugControl/DebugPlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "support/TempDir.h"

namespace {

// The negative left edge checks that signed values survive, and the three order entries all differ
// from their own index, so an order that was not read would show.
SDebugWindowPlacement ThreeColumns() {
  SDebugWindowPlacement p;
  p.left = -20;
  p.top = 40;
  p.width = 640;
  p.height = 300;
  p.widths = {120, 80, 200};
  p.order = {2, 0, 1};
  return p;
}

// Low byte first: 0xFFFFFFEC, which is -20, becomes EC FF FF FF.
std::vector<BYTE> LE32(std::initializer_list<DWORD> values) {
  std::vector<BYTE> out;
  for (DWORD v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  return out;
}

TEST(DebugPlacement, TheChunksBytesAreExactAndReadBack) {
  const std::vector<BYTE> bytes = EncodeDebugPlacement(ThreeColumns());
  std::vector<BYTE> expected = {'D', 'B', 'L', 'W'};
  // Four rectangle values and the column count follow the tag, which makes 24 bytes; then come
  // three widths and three order entries. With the CRC the chunk is 24 + 24 + 2 = 50 bytes.
  for (BYTE b : LE32({0xFFFFFFECu, 40, 640, 300, 3, 120, 80, 200, 2, 0, 1})) expected.push_back(b);
  // The CRC covers the first 24 bytes only, stored big-endian at the end.
  const WORD crc = Crc16Update(expected.data(), 24, nullptr);
  expected.push_back(static_cast<BYTE>(crc >> 8));
  expected.push_back(static_cast<BYTE>(crc));
  EXPECT_EQ(bytes, expected);

  SDebugWindowPlacement read;
  ASSERT_TRUE(DecodeDebugPlacement(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.left, -20);
  EXPECT_EQ(read.top, 40);
  EXPECT_EQ(read.width, 640);
  EXPECT_EQ(read.height, 300);
  EXPECT_EQ(read.widths, ThreeColumns().widths);
  EXPECT_EQ(read.order, ThreeColumns().order);

  // No columns at all is a placement too.
  SDebugWindowPlacement bare;
  const std::vector<BYTE> empty = EncodeDebugPlacement(bare);
  // Header and CRC alone: 24 + 2.
  EXPECT_EQ(empty.size(), 26u);
  EXPECT_TRUE(DecodeDebugPlacement(empty.data(), empty.size(), &read));
  // `read` still held three widths from the decode above, so decoding must replace them, not add
  // to them.
  EXPECT_TRUE(read.widths.empty());
}

TEST(DebugPlacement, ADamagedChunkIsIgnored) {
  const std::vector<BYTE> good = EncodeDebugPlacement(ThreeColumns());
  struct Case {
    const char* what;
    size_t offset;  // byte changed (SIZE_MAX: the file is cut by one byte)
    BYTE value;
  };
  // The order entries start at 24 + 12 = 36, past the bytes the CRC covers, so only a check of the
  // order itself can refuse them. The original 2, 0, 1 becomes 2, 2, 1 in one case and 3, 0, 1 in
  // the other.
  const Case cases[] = {
      {"tag", 0, 'X'},
      {"rectangle under the CRC", 5, 0x77},
      {"CRC", good.size() - 1, static_cast<BYTE>(good.back() ^ 1)},
      {"column count (CRC made to hold below)", 20, 4},
      {"order repeats a column", 24 + 12 + 4, 2},
      {"order names a column past the last", 24 + 12, 3},
      {"size", SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = good;
    if (c.offset == SIZE_MAX) {
      bytes.pop_back();
    } else {
      bytes[c.offset] = c.value;
    }
    // Four columns would need 24 + 32 + 2 = 58 bytes, but the chunk has 50. The CRC is renewed so
    // that the size check is what refuses it.
    if (c.offset == 20) {  // a count that does not fit the size, with a CRC that holds
      const WORD crc = Crc16Update(bytes.data(), 24, nullptr);
      bytes[bytes.size() - 2] = static_cast<BYTE>(crc >> 8);
      bytes[bytes.size() - 1] = static_cast<BYTE>(crc);
    }
    SDebugWindowPlacement read = ThreeColumns();
    // A marker the chunk does not contain, to show that a refused chunk leaves the caller's
    // placement alone.
    read.left = 999;
    EXPECT_FALSE(DecodeDebugPlacement(bytes.data(), bytes.size(), &read)) << c.what;
    EXPECT_EQ(read.left, 999) << c.what;
  }
  // The writer keeps 64 columns at most, and more are never read, even when
  // the size and the CRC hold.
  SDebugWindowPlacement many;
  for (int i = 0; i < 65; ++i) {
    many.widths.push_back(10);
    many.order.push_back(i);
  }
  std::vector<BYTE> bytes = EncodeDebugPlacement(many);
  ASSERT_EQ(bytes.size(), 24u + 8 * 64 + 2);
  SDebugWindowPlacement read;
  EXPECT_TRUE(DecodeDebugPlacement(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.order.size(), 64u);
  // Built by hand because the encoder stops at 64. Size, CRC and order are all consistent, which
  // leaves the column limit as the reason to refuse it.
  bytes = {'D', 'B', 'L', 'W'};
  for (BYTE b : LE32({0, 0, 100, 100, 65})) bytes.push_back(b);
  for (DWORD i = 0; i < 65; ++i)
    for (BYTE b : LE32({10})) bytes.push_back(b);
  for (DWORD i = 0; i < 65; ++i)
    for (BYTE b : LE32({i})) bytes.push_back(b);
  const WORD crc = Crc16Update(bytes.data(), 24, nullptr);
  bytes.push_back(static_cast<BYTE>(crc >> 8));
  bytes.push_back(static_cast<BYTE>(crc));
  EXPECT_FALSE(DecodeDebugPlacement(bytes.data(), bytes.size(), &read));
}

TEST(DebugPlacement, TheFileIsWrittenAnewAndADamagedOneLeavesTheDefaults) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "DebugVars.dblw";
  // Longer than the 50 bytes written next, so any old tail left in the file would show in the
  // comparison.
  dir.write("DebugVars.dblw", std::string(100, 'z'));
  ASSERT_TRUE(SaveDebugPlacementFile(path.c_str(), ThreeColumns()));
  const std::vector<BYTE> good = EncodeDebugPlacement(ThreeColumns());
  EXPECT_EQ(dir.read("DebugVars.dblw"), std::string(good.begin(), good.end()));
  SDebugWindowPlacement read;
  ASSERT_TRUE(LoadDebugPlacementFile(path.c_str(), &read));
  EXPECT_EQ(read.order, ThreeColumns().order);

  dir.write("DebugVars.dblw", std::string(good.begin(), good.end() - 1));
  // Emptied first, so that widths appearing after the failed load could only come from the damaged
  // file.
  read = SDebugWindowPlacement{};
  EXPECT_FALSE(LoadDebugPlacementFile(path.c_str(), &read));
  EXPECT_TRUE(read.widths.empty());
  EXPECT_FALSE(LoadDebugPlacementFile((dir.enginePath() + "none.dblw").c_str(), &read));
  // An empty path and a folder that does not exist must both be reported as failures.
  EXPECT_FALSE(SaveDebugPlacementFile("", ThreeColumns()));
  EXPECT_FALSE(SaveDebugPlacementFile((dir.enginePath() + "no\\such\\DebugLog.dblw").c_str(),
                                      ThreeColumns()));
}

}  // namespace
