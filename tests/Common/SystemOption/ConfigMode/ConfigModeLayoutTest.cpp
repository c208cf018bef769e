// The configuration screen's layout table: the values in their order, the
// piece lists sized by the record offsets, refused tables, and the start-up
// hook reading the table from "wnd.arc".
#include <gtest/gtest.h>

#include <string>

#include "Common/SystemOption/ConfigMode/Config1Fixture.h"
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "support/LogCapture.h"
#include "window/MessageBox.h"

namespace {

// The literal has its top bit set and is therefore unsigned; the cast makes it a negative HRESULT,
// which counts as a failure and compares directly with the loader's result.
constexpr HRESULT kMalformed = static_cast<HRESULT>(0x8007049C);

// The loaded layout is global, so the destructor clears it for the next test. Its body runs before
// m_folder is destroyed.
class ConfigModeLayoutTest : public ::testing::Test {
 protected:
  ~ConfigModeLayoutTest() override { ConfigModeShutdown(); }
  // Writes the table over the one before and loads it, so a test can load several in turn and see
  // what a later load does to an earlier one.
  HRESULT Load(const kptest::Config1Text& text) {
    m_folder.WriteLoose("wnd", "Config1.rcinfo.cd3", text.str());
    return LoadConfigModeLayout();
  }
  static DWORD Count(EConfigPieceList list) { return GetConfigModePieceCount(list); }
  kptest::LayoutFolder m_folder;
};

// The values count upwards, so an expected number is also the value's position. A piece takes six:
// the upper pieces hold 42 to 53, the lower one 54 to 59, the fixed ones 60 to 77 and the basic
// background 78 to 89, which leaves 90 for the cursor.
TEST_F(ConfigModeLayoutTest, ValuesInTheirOrder) {
  ASSERT_EQ(Load({}), S_OK);
  EXPECT_EQ(Count(CONFIG_PIECES_UPPER), 2u);
  EXPECT_EQ(Count(CONFIG_PIECES_LOWER), 1u);
  EXPECT_EQ(Count(CONFIG_PIECES_FIXED), 3u);
  EXPECT_EQ(Count(CONFIG_PIECES_BASIC_BACKGROUND), 2u);
  EXPECT_EQ(GetConfigModePieces(CONFIG_PIECES_UPPER)[1].x, 48);
  EXPECT_EQ(GetConfigModePieces(CONFIG_PIECES_LOWER)[0].height, 59);
  EXPECT_EQ(GetConfigModePieces(CONFIG_PIECES_BASIC_BACKGROUND)[1].height, 89);
  EXPECT_EQ(GetConfigModePieces(CONFIG_PIECES_FIXED)[2].runtime, nullptr);

  const SConfigModeLayout& l = GetConfigModeLayout();
  EXPECT_EQ(l.background.left, 1);
  EXPECT_EQ(l.background.marginBottom, 41);
  EXPECT_EQ(l.cursor.left, 90);
  EXPECT_EQ(l.tabHighlight.marginBottom, 171);
  // Buttons: rectangle, four pieces of which two values are dropped, text.
  EXPECT_EQ(l.buttons[0].hot.x, 172);
  EXPECT_EQ(l.buttons[0].states[0].x, 176);
  // Button pieces also advance by six, 176 to 182. Piece 3 starts at 194 and its sourceY is 197;
  // 198 and 199 are the dropped pair.
  EXPECT_EQ(l.buttons[0].states[1].x, 182);
  EXPECT_EQ(l.buttons[0].states[3].sourceY, 197);
  // A text carries the number of the next value without using it up. A button is thus 4 + 4 * 6 =
  // 28 values long, and button 3 lies 84 further on.
  EXPECT_STREQ(l.buttons[0].text, "T200");
  EXPECT_EQ(l.buttons[3].hot.height, 175 + 84);
  EXPECT_STREQ(l.buttons[3].text, "T284");
  EXPECT_EQ(l.tabGeometry.left, 284);
  EXPECT_EQ(l.tabGeometry.gap, 287);
  EXPECT_EQ(l.tabs[0].states[0].width, 292);
  EXPECT_STREQ(l.tabs[0].text, "T312");
  EXPECT_STREQ(l.tabs[1].text, "T336");
  EXPECT_EQ(l.track[0].x, 336);
  EXPECT_EQ(l.thumb[3].height, 383);
  // Basic page: radio list, four bars, check appearance, fifteen items.
  EXPECT_EQ(l.basic.radio.count, 2);
  EXPECT_EQ(l.basic.radio.options[0].rect.x, 384);
  // An option is a rectangle and eight pieces, 4 + 8 * 6 = 52 values, so two options fill 384 to
  // 487.
  EXPECT_EQ(l.basic.radio.options[1].pieces[7].height, 487);
  EXPECT_EQ(l.basic.bars[0].rect1.x, 488);
  EXPECT_EQ(l.basic.bars[0].rect2.x, 516);
  EXPECT_EQ(l.basic.bars[0].track.height, 547);
  // A bar takes 28 + 28 + 4 = 60 values, so the last one ends 3 * 60 after the first: 547 + 180 =
  // 727.
  EXPECT_EQ(l.basic.bars[3].track.height, 727);
  EXPECT_TRUE(l.basic.check.overlay);
  EXPECT_EQ(l.basic.check.off[0].x, 728);
  EXPECT_EQ(l.basic.check.on[3].height, 775);
  EXPECT_EQ(l.basic.items[0].rect.x, 776);
  EXPECT_STREQ(l.basic.items[0].text, "T780");
  EXPECT_EQ(l.basic.items[14].rect.height, 835);
  EXPECT_EQ(l.voice.x, 836);
  EXPECT_EQ(l.voice.pitch, 838);
  EXPECT_EQ(l.voice.check.rect.x, 839);
  EXPECT_STREQ(l.voice.bar.text, "T847");
  EXPECT_EQ(l.description.x, 847);
  EXPECT_EQ(l.description.height, 850);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());

  // Release must leave neither counts nor pointers behind, or a caller could walk freed pieces.
  ReleaseConfigModeLayout();
  for (DWORD k = 0; k < CONFIG_PIECE_LISTS; ++k) {
    EXPECT_EQ(Count(static_cast<EConfigPieceList>(k)), 0u);
    EXPECT_EQ(GetConfigModePieces(static_cast<EConfigPieceList>(k)), nullptr);
  }
}

TEST_F(ConfigModeLayoutTest, EmptyListsAndFewerOptions) {
  kptest::Config1Text text;
  text.pieces[0] = 0;
  text.pieces[3] = 0;
  // Zero and three options both load, while four are refused in the next test.
  text.radioOptions = 0;
  ASSERT_EQ(Load(text), S_OK);
  EXPECT_EQ(Count(CONFIG_PIECES_UPPER), 0u);
  EXPECT_EQ(Count(CONFIG_PIECES_FIXED), 3u);
  EXPECT_EQ(GetConfigModeLayout().basic.radio.count, 0);
  text.radioOptions = 3;
  ASSERT_EQ(Load(text), S_OK);
  EXPECT_EQ(GetConfigModeLayout().basic.radio.count, 3);
}

TEST_F(ConfigModeLayoutTest, MalformedTablesAreRefusedWithNothingKept) {
  struct Case {
    const char* name;
    kptest::Config1Text text;
    const char* logged;
  };
  Case cases[] = {
      {"five records", {}, "records=5"},
      {"seven records", {}, "records=7"},
      {"falling offsets", {}, "param="},
      {"offset past the data", {}, "param=0x7FFFFFF8"},
      {"four radio options", {}, "radio options=4"},
      {"a short table", {}, "ends early"},
  };
  // The tables start out well formed; each gets one defect here, so a refusal has a single cause.
  cases[0].text.records = 5;
  cases[1].text.records = 7;
  cases[2].text.reversed = true;
  cases[3].text.pastData = true;
  cases[4].text.radioOptions = 4;
  cases[5].text.truncated = true;
  for (const Case& c : cases) {
    // A good table goes in first, so the null pointers checked at the end show that a refused load
    // also drops the earlier layout.
    ASSERT_EQ(Load({}), S_OK) << c.name;
    kptest::LogCapture log;
    EXPECT_EQ(Load(c.text), kMalformed) << c.name;
    EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    // Taking the boxes empties the record, so the count of one holds for each case on its own.
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].text, "「Config1.rcinfo」ファイルの書式が不正です。Ａ") << c.name;
    EXPECT_EQ(boxes[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR)) << c.name;
    for (DWORD k = 0; k < CONFIG_PIECE_LISTS; ++k)
      EXPECT_EQ(GetConfigModePieces(static_cast<EConfigPieceList>(k)), nullptr) << c.name;
  }
}

TEST_F(ConfigModeLayoutTest, TheHookReadsTheTableFromTheArchive) {
  const kptest::TempDir& dir = m_folder.dir();
  kptest::Config1Text text;
  text.pieces[1] = 4;
  dir.write("src/config1.txt", text.str());
  const std::string root = dir.path().string();
  ASSERT_EQ(kptest::RunTool("cd3 build '" + root + "/src/config1.txt' '" + root +
                            "/src/config1.cd3' >/dev/null"),
            0);
  // The member name matches the loose file's name in Load; here the table is compiled from its
  // text and packed, so the hook reads it the way it reads "wnd.arc".
  ASSERT_EQ(kptest::RunTool("vpak create '" + root + "/wnd.arc' 'Config1.rcinfo.cd3=" + root +
                            "/src/config1.cd3' >/dev/null"),
            0);
  m_folder.Use();
  ASSERT_EQ(ConfigModeStartup(), S_OK);
  EXPECT_EQ(Count(CONFIG_PIECES_LOWER), 4u);
  // Three lower pieces more than the usual one move every later value by 3 * 6 = 18: T847 becomes
  // T865.
  EXPECT_STREQ(GetConfigModeLayout().voice.bar.text, "T865");
  ConfigModeShutdown();
  EXPECT_EQ(Count(CONFIG_PIECES_LOWER), 0u);

  // A missing table fails with the reader's result and no box.
  kptest::LayoutFolder empty;
  empty.Use();
  const HRESULT hr = ConfigModeStartup();
  EXPECT_TRUE(FAILED(hr));
  // The malformed code is kept for a table that was read but is wrong, so a missing one must give
  // another result.
  EXPECT_NE(hr, kMalformed);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

}  // namespace
