// The back-log decoration lists read by the start-up hook: the two lists,
// refused record lists and offsets, and the table read from "wnd.arc".
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/BackLogControl/BackLogLists.h"
#include "Common/BackLogControl/RecordArray.h"
#include "Common/Menu/MenuLayout.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "support/LogCapture.h"

namespace {

// What the loader returns for a table it can read but whose record list is malformed; a missing
// table gives another result. The cast is needed because the top bit is set and HRESULT is signed.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);

// 302 layout values, then back and front lists of 6 values a piece.
std::string BackLogText(int back, int front, const std::string& records = "") {
  std::ostringstream t;
  // A caller's own record lines replace the three usual ones, so a test can break the record list
  // while the data below stays well formed.
  t << (records.empty() ? "rec 101 0 @back\nrec 102 0 @front\nrec 900 0 @end\n" : records + "\n");
  t << "data {\n  u32";
  // The layout values are their own numbers from 1, so a field read back tells its place in the
  // table.
  for (int v = 1; v <= 302; ++v) t << ' ' << v;
  t << "\n  @back:\n";
  for (int i = 0; i < back; ++i) {
    t << "  u32";
    // Value v of piece i is 500 + 10 * i + v here and 700 + 10 * i + v in the front list, so a
    // mix-up of lists, pieces or fields shows in the number.
    for (int v = 0; v < 6; ++v) t << ' ' << (500 + 10 * i + v);
    t << "\n";
  }
  t << "  @front:\n";
  for (int i = 0; i < front; ++i) {
    t << "  u32";
    for (int v = 0; v < 6; ++v) t << ' ' << (700 + 10 * i + v);
    t << "\n";
  }
  t << "  @end:\n}\n";
  return t.str();
}

class BackLogListsTest : public ::testing::Test {
 protected:
  // The lists are global to the program and would otherwise reach the next test.
  ~BackLogListsTest() override { FreeBackLogLists(); }
  HRESULT Load(const std::string& text) {
    m_folder.WriteLoose("wnd", "BackLog.rcinfo.cd3", text);
    return LoadBackLogLists();
  }
  kptest::LayoutFolder m_folder;
};

TEST_F(BackLogListsTest, BackAndFrontDecorations) {
  ASSERT_EQ(Load(BackLogText(2, 3)), S_OK);
  ASSERT_EQ(GetBackLogBackDecorationCount(), 2u);
  ASSERT_EQ(GetBackLogFrontDecorationCount(), 3u);
  const SRcInfoSprite& back = GetBackLogBackDecorations()[1];
  // Back piece 1 starts at 500 + 10 = 510; sourceX is its value 2 and height its value 5. Front
  // piece 2 has its width as value 4: 700 + 20 + 4 = 724.
  EXPECT_EQ(back.x, 510);
  EXPECT_EQ(back.sourceX, 512);
  EXPECT_EQ(back.height, 515);
  EXPECT_EQ(back.runtime, nullptr);
  EXPECT_EQ(GetBackLogFrontDecorations()[2].width, 724);
  FreeBackLogLists();
  // A second release in a row has to be harmless.
  FreeBackLogLists();
  EXPECT_EQ(GetBackLogBackDecorationCount(), 0u);
  EXPECT_EQ(GetBackLogFrontDecorations(), nullptr);
}

TEST_F(BackLogListsTest, MalformedRecordListsAreRefused) {
  // The logged text is checked besides the result, since all five cases return the same code.
  struct Case {
    const char* name;
    std::string records;
    const char* logged;
  } cases[] = {
      {"a fourth record", "rec 101 0 @back rec 102 0 @front rec 900 0 @end rec 901 0 @end",
       "BackLog.rcinfo.cd3"},
      {"code 103 second", "rec 101 0 @back rec 103 0 @front rec 900 0 @end", "param=0x00000001"},
      {"two records", "rec 101 0 @back rec 102 0 @front", "records=2"},
      {"falling offsets", "rec 101 0 @front rec 102 0 @back rec 900 0 @end", "error"},
      {"past the data", "rec 101 0 @back rec 102 0 @front rec 900 0 0x7FFFFFF8", "error"},
  };
  // Valid lists are loaded first, so that the empty lists after the first case show that a refused
  // table also drops the lists held before.
  ASSERT_EQ(Load(BackLogText(1, 1)), S_OK);
  for (const Case& c : cases) {
    kptest::LogCapture log;
    EXPECT_EQ(Load(BackLogText(1, 2, c.records)), kBroken) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    EXPECT_EQ(GetBackLogBackDecorationCount(), 0u) << c.name;
    EXPECT_EQ(GetBackLogFrontDecorations(), nullptr) << c.name;
  }
}

TEST_F(BackLogListsTest, TheHookReadsTheTableFromTheArchive) {
  const kptest::TempDir& dir = m_folder.dir();
  // The table is built outside the folder's loose "wnd" files and packed into "wnd.arc", so the
  // hook can only find it in the archive.
  dir.write("src/backlog.txt", BackLogText(1, 4));
  const std::string root = dir.path().string();
  ASSERT_EQ(kptest::RunTool("cd3 build '" + root + "/src/backlog.txt' '" + root +
                            "/src/backlog.cd3' >/dev/null"),
            0);
  ASSERT_EQ(kptest::RunTool("vpak create '" + root + "/wnd.arc' 'BackLog.rcinfo.cd3=" + root +
                            "/src/backlog.cd3' >/dev/null"),
            0);
  m_folder.Use();
  ASSERT_EQ(BackLogStartup(), S_OK);
  EXPECT_EQ(GetBackLogBackDecorationCount(), 1u);
  EXPECT_EQ(GetBackLogFrontDecorationCount(), 4u);
  // The shut-down hook may run twice.
  BackLogShutdown();
  BackLogShutdown();
  EXPECT_EQ(GetBackLogFrontDecorationCount(), 0u);
  EXPECT_EQ(GetBackLogFrontDecorations(), nullptr);
  // A missing table fails with its load result.
  kptest::LayoutFolder empty;
  empty.Use();
  const HRESULT hr = BackLogStartup();
  EXPECT_TRUE(FAILED(hr));
  // Not the code for a malformed table: here nothing was there to parse.
  EXPECT_NE(hr, kBroken);
}

TEST(RecordArray, OverflowingCountsAreRefused) {
  std::unique_ptr<SRcInfoSprite[]> pieces;
  // The smallest count whose size in bytes no longer fits 32 bits.
  EXPECT_EQ(NewRecordArray(E_OUTOFMEMORY, &pieces, 0xFFFFFFFFu / sizeof(SRcInfoSprite) + 1),
            E_OUTOFMEMORY);
  EXPECT_EQ(pieces, nullptr);
  ASSERT_EQ(NewRecordArray(E_OUTOFMEMORY, &pieces, 3), S_OK);
  EXPECT_EQ(pieces[2].width, 0);
  // The menu decorations (28 bytes) likewise, with the caller's error code.
  std::unique_ptr<SMenuDecoration[]> decorations;
  // 0xFFFFFFFF / 28 + 1 is 153391690, and 28 times that is 2 to the power of 32 plus 24. A wrapped
  // product would ask for 24 bytes, less than one record.
  EXPECT_EQ(NewRecordArray(E_FAIL, &decorations, 0xFFFFFFFFu / sizeof(SMenuDecoration) + 1),
            E_FAIL);
  EXPECT_EQ(decorations, nullptr);
  // A count of zero is valid and succeeds.
  ASSERT_EQ(NewRecordArray(E_FAIL, &decorations, 0), S_OK);
}

}  // namespace

namespace {

// Since value n is n, the expected numbers are running positions: three icons of 10 values (1 to
// 30), two frames of 41 (to 112), two arrows of 4 * 6 (to 160), the thumb frame (to 201), four
// points (to 209), the close button (to 233), four colours (to 237) and 65 single values (to 302).
TEST(BackLogLayout, ValuesInTheirOrder) {
  kptest::LayoutFolder folder;
  folder.WriteLoose("wnd", "BackLog.rcinfo.cd3", BackLogText(1, 1));
  SBackLogLayout l;
  ASSERT_EQ(LoadBackLogLayout(&l), S_OK);
  EXPECT_EQ(l.icons[0].x, 1);
  EXPECT_EQ(l.icons[2].interval, 30);
  EXPECT_EQ(l.frontFrame.left, 31);
  EXPECT_EQ(l.frontFrame.marginBottom, 71);
  EXPECT_EQ(l.backFrame.left, 72);
  EXPECT_EQ(l.upArrow[0].x, 113);
  EXPECT_EQ(l.upArrow[3].height, 136);
  EXPECT_EQ(l.downArrow[0].x, 137);
  EXPECT_EQ(l.thumbFrame.left, 161);
  EXPECT_EQ(l.thumbPoints[0].x, 202);
  EXPECT_EQ(l.thumbPoints[3].y, 209);
  EXPECT_EQ(l.closeButton[0].x, 210);
  EXPECT_EQ(l.highlightColours[0], 234u);
  EXPECT_EQ(l.highlightColours[3], 237u);
  EXPECT_EQ(l.Value(BACKLOG_PICTURE_EDGE), 238);
  // Single value n lies at 237 + n, so number 62 is 299.
  EXPECT_EQ(l.Value(BACKLOG_VOICE_FADE_TIME), 238 + 61);
  EXPECT_EQ(l.Value(kBackLogSingleValues), 302);

  kptest::LayoutFolder empty;
  empty.Use();
  EXPECT_TRUE(FAILED(LoadBackLogLayout(&l)));
  EXPECT_EQ(l.frontFrame.left, 31);  // kept
}

}  // namespace
