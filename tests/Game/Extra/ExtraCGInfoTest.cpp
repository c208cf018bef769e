// The gallery table reader over tables our cd3 writer builds: a good table
// read whole, and each malformed value or overrun refused with nothing kept.
#include <gtest/gtest.h>

#include "Game/Extra/ExtraCGInfo.h"
#include "Game/Extra/ExtrasFixture.h"

namespace {

// Table text is compiled to bytes, stored under the name the gallery loader looks for, and read
// back through LoadExtraCGInfo. Text that begins with "rec" is taken as a complete source;
// anything else is wrapped as the data block of a single record, so the malformed cases need to
// spell out only their values. The data folder is set for the one load and emptied again before
// the result is returned.
HRESULT ReadText(const std::string& data, SExtraCGInfo* info) {
  const std::string text =
      data.rfind("rec", 0) == 0 ? data : "rec 1 0 @start\ndata {\n@start:\n" + data + "}\n";
  const std::vector<BYTE> bytes = extrastest::Cd3(text);
  // The data block is the table's tail: read it through the loader's path.
  kptest::TempDir dir;
  dir.write("kp7340/ExtraCG.CGInfo.cd3", std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  const HRESULT hr = LoadExtraCGInfo(info);
  SetDataFolder("");
  return hr;
}

// A valid header for one group of 4 columns by 3 rows with two sheets. The last two values, 8 and
// 4, allow 32 thumbnails, numbered 0 to 31.
const char kHeader[] = " u32 1 4 3 124 94 8 8 300 90 2 1 1 8 4\n";

TEST(ExtraCGInfoTest, AGoodTableIsReadWhole) {
  SExtraCGInfo info;
  ASSERT_EQ(ReadText(extrastest::CGInfoText(), &info), S_OK);
  EXPECT_EQ(info.groupCount, 2u);
  // 4 columns by 3 rows make 12 cells, so the 13 entries of the first group run over onto a second
  // page.
  EXPECT_EQ(info.CellsPerPage(), 12u);
  ASSERT_EQ(info.groups.size(), 2u);
  ASSERT_EQ(info.groups[0].size(), 13u);
  EXPECT_EQ(info.groups[0][4].thumbnail, 4u);
  ASSERT_EQ(info.groups[1][0].variations.size(), 3u);
  EXPECT_EQ(info.groups[1][0].variations[2].type, 2);
  EXPECT_EQ(info.groups[1][0].variations[2].picture, 12u);
}

TEST(ExtraCGInfoTest, MalformedTablesAreRefused) {
  const std::string header = kHeader;
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"six groups", " u32 6 4 3 124 94 8 8 300 90 2 1 1 8 4\n"},
      {"no groups", " u32 0 4 3 124 94 8 8 300 90 2 1 1 8 4\n"},
      {"no columns", " u32 1 0 3 124 94 8 8 300 90 2 1 1 8 4 u32 0\n"},
      {"five sheets", " u32 1 4 3 124 94 8 8 300 90 5 1 1 8 4 u32 0\n"},
      {"sheet not below N", header + " u32 1 1 0 2 0 u8 0 u32 1\n"},
      {"thumbnail not below SC x SR", header + " u32 1 1 0 0 32 u8 0 u32 1\n"},
      {"picture 0", header + " u32 1 1 0 0 0 u8 0 u32 0\n"},
      {"picture 97", header + " u32 1 1 0 0 0 u8 0 u32 97\n"},
      {"type 3", header + " u32 1 1 0 0 0 u8 3 u32 1\n"},
      {"entries overrun", header + " u32 1000000 1 0 0 0 u8 0 u32 1\n"},
      {"variations overrun", header + " u32 1 9 0 0 0 u8 0 u32 1\n"},
      {"header cut", " u32 1 4 3\n"},
  };
  // Cases built on kHeader differ from a good table in one value, such as sheet 2 of 2 or
  // thumbnail 32 of 32. Several fail only after the header has been accepted, so the empty groups
  // show that nothing read before the bad value is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SExtraCGInfo info;
    EXPECT_EQ(ReadText(c.data, &info), static_cast<HRESULT>(0x8007049C));
    EXPECT_TRUE(info.groups.empty());
  }
}

}  // namespace
