// The message text, its waits and breaks, run from scenarios on the adventure
// fixture: what reaches the page, the back-log and the tray, the read flags,
// skip and manual line-break mode, and the ruby records the reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/BackLogControl/TextRecord.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "tests/Game/AdvPart/AdvTextTestSupport.h"

namespace {

// The first child task of parent whose work is of class W, and its work.
template <class W>
CTaskInfo* ChildWith(CTaskInfo* parent, W** work) {
  CTaskNode* head = parent->GetChildRing();
  for (CTaskNode* node = head->Next(); node != head; node = node->Next()) {
    if (node->GetKind() == CTaskNode::KIND_HEAD) continue;
    *work = dynamic_cast<W*>(node->GetObject()->GetWork());
    if (*work != nullptr) return node->GetObject();
  }
  return nullptr;
}

std::string Text(int textId, const char* line) {
  return "cmd 1 op=1 (rec 3 0 {u32 " + std::to_string(textId) + " 0}, str \"" + line + "\")\n";
}

// A text with one ruby entry given as the data of its reference.
std::string RubyText(const std::string& data) {
  return "cmd 1 op=0x10001 (rec 3 0 {u32 40 0}, str \"abc\", dref {" + data + "})\n";
}

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("text", Text(5, "hello"));
  s.Add("text_b", Text(6, "second"));
  s.Add("named", "cmd 1 op=2 (rec 3 1 {u32 7 0}, str \"Misaki\", str \"line\")\n");
  s.Add("speaker", "cmd 84 (int 5)\ncmd 1 op=1 (rec 3 0 {u32 8 300012}, str \"voiced\")\n");
  s.Add("voiced", "cmd 1 op=1 (rec 3 0 {u32 15 300012}, str \"voiced\")\n");
  s.Add("ruby_ok", RubyText("ruby 1 2 1 1 \"b\""));
  s.Add("ruby_empty", RubyText("ruby 1 2 1 0 \"\""));
  s.Add("ruby_long", RubyText("ruby 1 2 1 0 \"" + std::string(1025, 'r') + "\""));
  s.Add("ruby_line0", RubyText("ruby 0 2 1 0 \"b\""));
  // Claims 1024 bytes of text near the end of the data block.
  s.Add("ruby_outside", RubyText("hex \"01 00 02 00 01 00 00 00 5A A1 96 3C\""));
  s.Add("break_click", Text(14, "page") + "cmd 82 (int 1, int 9)\n");
  s.Add("break_page", Text(10, "page") + "cmd 80 (int 0, int 10)\n");
  s.Add("break_page2", Text(10, "page") + "cmd 81 (int 0, int 10)\n");
  s.Add("break_window2", Text(11, "page") + "cmd 82 (int 2, int 11)\n");
  s.Add("new_line", Text(12, "one") + "cmd 79 ()\n" + Text(12, "two"));
  s.Add("breaks_auto", "cmd 79 ()\ncmd 82 (int 1, int 13)\n");
  return s.str();
}

class AdvTextCommandsTest : public advtest::SkinnedAdventureFixture {
 protected:
  std::string ScenarioText() const override { return Scenario(); }
  static CAdvTextInfoPack& Pack() { return g_AdvTextInfoPacks[0]; }
  static bool IsRead(DWORD id) { return GetReadTextFlags()->IsSet("main", id); }
  // The tray's whole enabled mask. Bits 0x20 and 0x40 belong to no button
  // and keep the state they were created with (on).
  static constexpr DWORD kNoButtonBits = 0x60;
  DWORD TrayMask() {
    CTWork_SystemTray* tray = nullptr;
    EXPECT_EQ(GetTaskWork(adventure->GetTrayTask(), &tray), S_OK);
    return tray ? tray->GetEnabledMask() : 0;
  }
  // Frames until the click wait runs.
  bool UntilClickWait() {
    return FramesUntil([&] { return scenario->GetStep() == &AdvText::ClickWait; }, 10);
  }
  static bool HistoryHas(const std::string& text) {
    for (auto it = TextHistoryBegin(); it != TextHistoryEnd(); ++it)
      if (text == (*it)->GetTextOrEmpty()) return true;
    return false;
  }
};

TEST_F(AdvTextCommandsTest, ATextIsShownRecordedAndWaitsForTheAdvance) {
  ASSERT_TRUE(Show("text"));
  EXPECT_EQ(X(), 0);
  EXPECT_TRUE(Pack().HasText());
  EXPECT_TRUE(HistoryHas("hello"));
  EXPECT_FALSE(IsRead(5));
  // Typing: the first button (the text is unread). Then, unread and not
  // fast, the click wait enables every button but skip.
  EXPECT_EQ(TrayMask(), 1u | kNoButtonBits);
  ASSERT_TRUE(UntilClickWait());
  EXPECT_EQ(TrayMask(), 509u);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);

  ASSERT_TRUE(Press(0x1));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(IsRead(5));
  EXPECT_FALSE(Pack().HasText());
  EXPECT_EQ(TrayMask(), 1u | kNoButtonBits);

  // Read now: all buttons while waiting, the first two after.
  ASSERT_TRUE(Show("text"));
  ASSERT_TRUE(UntilClickWait());
  EXPECT_EQ(TrayMask(), 511u);
  ASSERT_TRUE(Press(0x1));
  EXPECT_EQ(TrayMask(), 3u | kNoButtonBits);
}

TEST_F(AdvTextCommandsTest, SkipModePassesReadTextInOneFrameAndStopsAtUnreadText) {
  ASSERT_EQ(GetReadTextFlags()->Set("main", 5), S_OK);
  SetSkipMode(true);
  ClearTextHistory();
  ASSERT_TRUE(Run("text"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(HistoryHas("hello"));
  EXPECT_TRUE(IsSkipMode());

  // Unread: skip ends, the notice opens and the text waits.
  // (The dialog is closed before it runs: the fixture has no dialog pictures.)
  ASSERT_TRUE(Run("text_b"));
  EXPECT_FALSE(IsSkipMode());
  CTWork_MessageDialogEs* dialog = nullptr;
  CTaskInfo* dialogTask = ChildWith(adventure->GetScenarioTask(), &dialog);
  ASSERT_NE(dialogTask, nullptr);
  EXPECT_EQ(dialog->text, "未読テキストをスキップすることはできません。");
  StopTaskIfAny(dialogTask);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
}

TEST_F(AdvTextCommandsTest, FastForwardHeldPassesBothWaitsWithTheFastTrayMask) {
  // Read: the first button and skip; unread: the first button only.
  ASSERT_EQ(GetReadTextFlags()->Set("main", 6), S_OK);
  g_InputPlus.SetActionWords(0x1000, 0, 0, 0);
  ASSERT_TRUE(Run("text_b"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(TrayMask(), 3u | kNoButtonBits);
  ASSERT_TRUE(Run("text"));
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(TrayMask(), 1u | kNoButtonBits);
}

// Texts with voices: characters whose voices are on and a voice bank on the
// null sound.
class AdvTextVoiceTest : public AdvTextCommandsTest {
 protected:
  bool WithVoices() const override { return true; }
};

TEST_F(AdvTextVoiceTest, ASpeakerGivesThePackTheVoiceRebuiltForItAndTheTextsOwnVoicePlays) {
  g_GameSystemInf.SetVoiceContinueMode(0);
  ASSERT_TRUE(Show("speaker"));
  EXPECT_EQ(X(), 0);
  EXPECT_EQ(Pack().GetVoiceId(), 500012u);
  // Voice 12 of character 3, not of the speaker.
  ASSERT_NE(VoiceObject(12), nullptr);
  EXPECT_TRUE(AdvSound::IsVoiceNumberPlaying(12));
  EXPECT_TRUE(IsCharacterVoiceHeard(3));
  // The advance fades the voice out.
  ASSERT_TRUE(Press(0x1));
  EXPECT_EQ(Pack().GetCharColourId(), -1);
  EXPECT_EQ(AdvSound::GetSoundState(12, AdvSound::SOUND_TYPE_VOICE), 3);
}

TEST_F(AdvTextVoiceTest, AReadTextInSkipModePlaysNoVoiceButIsRecorded) {
  ASSERT_EQ(GetReadTextFlags()->Set("main", 15), S_OK);
  SetSkipMode(true);
  ClearTextHistory();
  ASSERT_TRUE(Run("voiced"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(HistoryHas("voiced"));
  EXPECT_EQ(VoiceObject(12), nullptr);
  EXPECT_FALSE(AdvSound::IsVoicePlaying());
}

TEST_F(AdvTextVoiceTest, AutoModeWaitsForTheVoiceAfterTheTimer) {
  g_GameSystemInf.SetPageWaitBase(100);
  SetAutoMode(true);
  ASSERT_TRUE(Run("voiced"));
  CTaskInfo* tray = adventure->GetTrayTask();
  ASSERT_TRUE(FramesUntil([&] { return SystemTrayIsAutoWaiting(tray); }, 10));
  ASSERT_TRUE(FramesUntil([&] { return !SystemTrayIsAutoWaiting(tray); }, 100));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
  ASSERT_TRUE(AdvSound::IsVoicePlaying());
  EXPECT_EQ(X(), 0);
  AdvSound::StopVoices();
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 4));
  SetAutoMode(false);
}

TEST_F(AdvTextCommandsTest, ANameOnlyOpensAMessage) {
  ClearLog();
  ASSERT_TRUE(Show("named"));
  EXPECT_TRUE(Pack().HasNameLine());
  ASSERT_TRUE(Press(0x1));
  // With text on the page the name is dropped.
  ASSERT_EQ(Pack().Page().stream.AppendText("before"), S_OK);
  ASSERT_TRUE(Show("named"));
  EXPECT_FALSE(Pack().HasNameLine());
  EXPECT_TRUE(LogHas("テキストクリア直後でなければネームを表示することはできません。"));
}

TEST_F(AdvTextCommandsTest, RubyEntriesMoveToTheWritePosition) {
  ASSERT_TRUE(Show("ruby_ok"));
  std::vector<STextRubyEntry> entries;
  Pack().Page().textRuby.ForEachEntry([&](const STextRubyEntry& e) { entries.push_back(e); });
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].line, 0);
  EXPECT_EQ(entries[0].column, 1);
  EXPECT_EQ(entries[0].flags, 1);
}

TEST_F(AdvTextCommandsTest, ManualLineBreaksEndAtOnceAndTheBreaksWait) {
  Pack().SetTextMode(1);
  ASSERT_TRUE(Run("new_line"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 4));
  EXPECT_TRUE(IsRead(12));
  EXPECT_EQ(Pack().Page().stream.GetLineCount(), 2u);

  ResetTextInfoPacks(-1);
  Pack().SetTextMode(1);
  ASSERT_TRUE(Show("break_click"));
  EXPECT_EQ(X(), 0);
  EXPECT_FALSE(IsRead(9));
  ASSERT_TRUE(Press(0x1));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(IsRead(9));
}

TEST_F(AdvTextCommandsTest, InAutomaticLineBreakModeNewLinesAndBreaksOnlyLog) {
  ClearLog();
  ASSERT_TRUE(Run("breaks_auto"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("自動改行が有効になっているので何もせず通過します。"));
}

TEST_F(AdvTextCommandsTest, AutoModeAdvancesWhenTheTrayTimerRunsOut) {
  g_GameSystemInf.SetPageWaitBase(500);
  SetAutoMode(true);
  ASSERT_TRUE(Run("text"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 100));
  SetAutoMode(false);
}

// Commands that end the application, with the code its box shows.
struct SFailure {
  const char* label;
  bool manualBreak;
  const char* code;
};

class AdvTextFailureTest : public AdvTextCommandsTest,
                           public ::testing::WithParamInterface<SFailure> {};

TEST_P(AdvTextFailureTest, EndsTheApplicationWithItsCode) {
  if (GetParam().manualBreak) Pack().SetTextMode(1);
  EXPECT_NE(Failing(GetParam().label, 40).find(GetParam().code), std::string::npos);
}

// Ruby entries of length 0 or 1025, on line 0, or reaching out of the data
// block are broken data; text breaks type the page and then fail (80 and 81
// are not implemented; window 2 does not exist).
INSTANTIATE_TEST_SUITE_P(Cases, AdvTextFailureTest,
                         ::testing::Values(SFailure{"ruby_empty", false, "8007049c"},
                                           SFailure{"ruby_long", false, "8007049c"},
                                           SFailure{"ruby_line0", false, "8007049c"},
                                           SFailure{"ruby_outside", false, "8007049c"},
                                           SFailure{"break_page", true, "80004001"},
                                           SFailure{"break_page2", true, "80004001"},
                                           SFailure{"break_window2", true, "80004005"}));

}  // namespace
