// The text-window commands run from scenarios: ruby and font runs placed on
// the page, font styles into the scene, the text mode, the tray display, the
// window motions and their waits, the script close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/AdvWindow.h"
#include "tests/Game/AdvPart/AdvTextTestSupport.h"

namespace {

// Builds one scenario out of labelled command snippets, which the tests below run one at a time by
// label on the adventure the fixture sets up. After each run the effect is read back from where
// the command left it: the text pack's page, the scene parameters, the tray task, the message
// window or the log. Commands that wait are followed frame by frame, and those that end the
// application are run apart, as parameters, with their error code looked up in the result. The
// snippets share one adventure within a test, so a later run starts from the state the earlier
// ones left.
std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("ruby_add",
        "cmd 67 (int 1, int 3, int 2, int 7, str \"yomi\", int 4)\n"
        "cmd 67 (int 2, int 3, int 1, int 1, str \"yo\", int 5)\n");
  s.Add("ruby_zero", "cmd 67 (int 0, int 3, int 2, int 0, str \"yomi\", int 4)\n");
  s.Add("ruby_delete", "cmd 68 (int 4)\n");
  s.Add("style", "cmd 69 (int 5, int 0xFF000000, int 0x00FF00)\n");
  s.Add("style_zero", "cmd 69 (int 0, int 0xFF000001, int 0xFF000000)\n");
  s.Add("font_run", "cmd 71 (int 1, int 2, int 3, int 5, int 0xFF000000, int 0xFF000000)\n");
  s.Add("face", "cmd 70 (int 1)\n");
  s.Add("mode3", "cmd 73 (int 3)\n");
  s.Add("mode1", "cmd 73 (int 1)\n");
  s.Add("tray_on", "cmd 66 (int 1)\n");
  s.Add("tray_off", "cmd 66 (int 0)\n");
  s.Add("show_window1", "cmd 63 (int 1, int 1, int 0)\n");
  s.Add("hide", "cmd 63 (int 0, int 0, int 0)\n");
  // The two show_wait snippets differ in the last argument of cmd 64 alone: with 0 the wait holds
  // even in skip mode, with 1 skip mode cuts it short.
  s.Add("show_wait", "cmd 63 (int 0, int 1, int 1)\ncmd 64 (int 0, int 0)\n");
  s.Add("show_wait_skippable", "cmd 63 (int 0, int 1, int 1)\ncmd 64 (int 0, int 1)\n");
  s.Add("open", "cmd 61 ()\n");
  s.Add("close", "cmd 62 (int 0)\n");
  s.Add("close_if", "cmd 340 ()\n");
  s.Add("position", "cmd 78 (int 100, int 200)\n");
  s.Add("output2", "cmd 72 (int 2)\n");
  s.Add("speaker", "cmd 84 (int -4)\n");
  s.Add("clear", "cmd 83 (int 0)\n");
  return s.str();
}

class AdvWindowCommandsTest : public advtest::SkinnedAdventureFixture {
 protected:
  std::string ScenarioText() const override { return Scenario(); }
  // The commands under test are expected to act on pack 0, so it is the one the checks read.
  static CAdvTextInfoPack& Pack() { return g_AdvTextInfoPacks[0]; }
  CTaskInfo* Window() { return adventure->MessageWindowSlot(); }
};

TEST_F(AdvWindowCommandsTest, RubyAndFontRunsArePlacedFromTheWritePosition) {
  // The page's current line 2, column 10.
  ASSERT_EQ(Pack().Page().stream.AppendText("l0\nl1\n0123456789"), S_OK);
  // The text went straight into the stream, so the pack's line information has to be brought up to
  // date before a command places a run by it.
  Pack().SyncLineInfo();
  ASSERT_TRUE(Run("ruby_add"));
  EXPECT_EQ(X(), 1);
  std::vector<STextRubyEntry> entries;
  Pack().Page().commandRuby.ForEachEntry([&](const STextRubyEntry& e) { entries.push_back(e); });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].line, 2);
  EXPECT_EQ(entries[0].column, 12);
  EXPECT_EQ(entries[0].flags, 3);  // kind 7 reads as 3
  EXPECT_EQ(entries[1].line, 3);
  EXPECT_EQ(entries[1].column, 2);
  EXPECT_TRUE(entries[1].committed);

  ASSERT_TRUE(Run("font_run"));
  ASSERT_EQ(Pack().Page().fonts.Entries().size(), 1u);
  EXPECT_EQ(Pack().Page().fonts.Entries()[0].line, 2);
  // The same rule as for rubies: column argument 2 from write column 10 gives 10 + 2 - 1 = 11.
  EXPECT_EQ(Pack().Page().fonts.Entries()[0].column, 11);
  EXPECT_EQ(Pack().Page().fonts.Entries()[0].faceId, -1);

  // Deleting id 4 leaves id 5 and a deletion record.
  ASSERT_TRUE(Run("ruby_delete"));
  // The lambda appends, so the entries of the first pass must go before the list is collected
  // again.
  entries.clear();
  Pack().Page().commandRuby.ForEachEntry([&](const STextRubyEntry& e) { entries.push_back(e); });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, 5u);
  EXPECT_EQ(entries[1].key, 4u);
  EXPECT_EQ(entries[1].baseLength, 0);
}

TEST_F(AdvWindowCommandsTest, FontStyleSetsTheSceneAndLogsWhatItCannotRead) {
  // Known values go in first, so that a kept colour and a changed scale can both be told from
  // leftovers.
  g_LocalSceneParam.SetTextColor(0x123456);
  ASSERT_EQ(g_LocalSceneParam.SetTextScale(100), S_OK);
  ASSERT_TRUE(Run("style"));
  EXPECT_EQ(X(), 1);
  // Size 5 gives scale 150. The colour argument 0xFF000000 leaves the text colour as it was, while
  // the plain 0x00FF00 goes to both decoration colours.
  EXPECT_EQ(g_LocalSceneParam.GetTextScale(), 150u);
  EXPECT_EQ(g_LocalSceneParam.GetTextColor(), 0x123456u);
  EXPECT_EQ(g_LocalSceneParam.GetTextDecorationColor(), 0x00FF00u);
  EXPECT_EQ(g_LocalSceneParam.GetTextSecondDecorationColor(), 0x00FF00u);

  ClearLog();
  ASSERT_TRUE(Run("style_zero"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("サイズの指定が不正です。"));
  // The refused size 0 keeps the scale from the run before, yet the rest of the command still
  // applies: colour argument 0xFF000001 sets the text colour to 0xFFFFFF.
  EXPECT_EQ(g_LocalSceneParam.GetTextScale(), 150u);
  EXPECT_EQ(g_LocalSceneParam.GetTextColor(), 0xFFFFFFu);

  ASSERT_TRUE(Run("face"));
  EXPECT_EQ(Pack().GetFontFace(), 0x2000000);
  ASSERT_TRUE(Run("speaker"));
  EXPECT_EQ(Pack().GetCharColourId(), -1);
}

TEST_F(AdvWindowCommandsTest, TrayDisplayAlwaysEndsSkipAndAutoMode) {
  for (const char* label : {"tray_on", "tray_off"}) {
    SCOPED_TRACE(label);
    // Both modes are switched on again in each pass, because the pass before has ended them.
    SetSkipMode(true);
    SetAutoMode(true);
    ASSERT_TRUE(Run(label));
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(IsSkipMode());
    EXPECT_FALSE(IsAutoMode());
  }
  // The loop ran tray_off last, so the tray is hidden here.
  EXPECT_FALSE(IsTaskVisible(adventure->GetTrayTask()));
  ASSERT_TRUE(Run("tray_on"));
  EXPECT_TRUE(IsTaskVisible(adventure->GetTrayTask()));
}

TEST_F(AdvWindowCommandsTest, WindowMotionsAreWaitedForUnlessSkippable) {
  // The waits below need a motion that takes some frames, so the interface animation is turned on
  // first.
  g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  ClearLog();
  ASSERT_TRUE(Run("show_window1"));
  EXPECT_TRUE(LogHas("現状では個別に操作することはできません。"));
  // Naming window 1 is logged but not refused: the message window opens all the same.
  EXPECT_TRUE(AdvWindowIsOpen(Window()));
  ASSERT_TRUE(Run("hide"));
  EXPECT_FALSE(AdvWindowIsOpen(Window()));

  // Not skippable: even skip mode waits for the motion.
  SetSkipMode(true);
  ASSERT_TRUE(Run("show_wait"));
  EXPECT_EQ(X(), 0);
  EXPECT_TRUE(AdvWindowIsMoving(Window()));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 60));
  // Hiding puts the window back to closed, so the skippable show starts from the same state as the
  // one before it.
  ASSERT_TRUE(Run("hide"));
  ASSERT_TRUE(Run("show_wait_skippable"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  // Skip mode goes off again so that the close and open below run their motions at normal length.
  SetSkipMode(false);

  // Close and open wait for their motions.
  ASSERT_TRUE(Run("close"));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 60));
  EXPECT_FALSE(AdvWindowIsOpen(Window()));
  ASSERT_TRUE(Run("open"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 60));
  EXPECT_TRUE(AdvWindowIsOpen(Window()));
  // With the script-close option off (as the fixture's settings have it) 340
  // ends at once and leaves the window.
  ASSERT_FALSE(g_GameSystemInf.TestOptionWordBit0());
  ASSERT_TRUE(Run("close_if"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(AdvWindowIsOpen(Window()));
}

TEST_F(AdvWindowCommandsTest, PositionAndClearActOnTheCurrentPack) {
  ASSERT_TRUE(Run("position"));
  EXPECT_EQ(Pack().MessageWindowPosition().x, 100);
  EXPECT_EQ(Pack().MessageWindowPosition().y, 200);
  // The page needs text first, or the check after the clear would pass without the command doing
  // anything.
  ASSERT_EQ(Pack().Page().stream.AppendText("text"), S_OK);
  ASSERT_TRUE(Run("clear"));
  EXPECT_FALSE(Pack().HasText());
}

// The parameter pairs a snippet's label with the hexadecimal error code expected in the failure's
// text. A failing command ends the application, so each case gets a test, and with it a fixture,
// of its own.
class AdvWindowFailureTest
    : public AdvWindowCommandsTest,
      public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(AdvWindowFailureTest, EndsTheApplicationWithItsCode) {
  EXPECT_NE(Failing(GetParam().first).find(GetParam().second), std::string::npos);
}

// A ruby on line 0, text mode 3, output window 2: E_FAIL; text mode 1: the
// window takes no mode (E_NOTIMPL).
INSTANTIATE_TEST_SUITE_P(Cases, AdvWindowFailureTest,
                         ::testing::Values(std::make_pair("ruby_zero", "80004005"),
                                           std::make_pair("mode3", "80004005"),
                                           std::make_pair("mode1", "80004001"),
                                           std::make_pair("output2", "80004005")));

}  // namespace
