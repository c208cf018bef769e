// The dialog commands and the click wait run from scenarios: the texts the
// dialogs get (escapes, formats), the answers in "rv", the optional query,
// the clear-data save prompt, and fast-forward against the click wait.
#include <gtest/gtest.h>

#include <string>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "tests/Game/AdvPart/AdvTextTestSupport.h"

namespace {

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("escapes", "cmd 295 (str \"X\\\\qY\\\\nZ\")\n");
  s.Add("drop", "cmd 295 (str \"X\\\\kY\")\n");
  s.Add("trail", "cmd 295 (str \"\\x83\\x5C\\\\n\")\n");
  s.Add("format", "cmd 306 op=1 (int 0, str \"%d-%s\", int 5, str \"x\")\n");
  s.Add("format_mismatch", "cmd 306 op=0 (int 7, str \"%d-%s\", str \"5\", str \"x\")\n");
  s.Add("format_more", "cmd 306 op=1 (int 0, str \"%d%d\", int 5)\n");
  s.Add("query", "cmd 294 (str \"sure?\", str \"yes\", str \"no\")\n");
  s.Add("optional", "cmd 331 (str \"sure?\", str \"yes\", str \"no\")\n");
  s.Add("clear_data", "cmd 167 ()\n");
  s.Add("click0", "cmd 104 (int 0)\n");
  s.Add("save_screen", "cmd 293 ()\n");
  return s.str();
}

class AdvDialogCommandsTest : public advtest::SkinnedAdventureFixture {
 protected:
  std::string ScenarioText() const override { return Scenario(); }
  template <class W>
  W* DialogWork() {
    auto* dialog = dynamic_cast<AdvPart::CKymWork_Dialog*>(scenario->GetCommandWork());
    if (dialog == nullptr || dialog->dialogTask == nullptr) return nullptr;
    return dynamic_cast<W*>(dialog->dialogTask->GetWork());
  }
  std::string MessageText() {
    auto* work = DialogWork<CTWork_MessageDialogEs>();
    return work ? work->text : "<none>";
  }
  // Answers the open dialog before it runs (the fixture has no dialog
  // pictures) and lets the command end.
  void Answer(LONG answer) {
    auto* dialog = dynamic_cast<AdvPart::CKymWork_Dialog*>(scenario->GetCommandWork());
    ASSERT_NE(dialog, nullptr);
    dialog->answer = answer;
    StopTaskIfAny(dialog->dialogTask);
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 10));
  }
  void Close() { Answer(0); }
};

TEST_F(AdvDialogCommandsTest, DialogTextsAreUnescaped) {
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {{"escapes", "X\"Y\nZ"}, {"drop", "XY"}, {"trail", "\x83\x5C\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Run(c.label));
    EXPECT_EQ(MessageText(), c.text);
    Close();
  }
}

TEST_F(AdvDialogCommandsTest, FormattedMessagesCheckEachConversionAgainstItsValue) {
  ASSERT_TRUE(Run("format"));
  EXPECT_EQ(MessageText(), "5-x");
  Close();

  for (const char* label : {"format_mismatch", "format_more"}) {
    SCOPED_TRACE(label);
    ClearLog();
    ASSERT_TRUE(Run(label));
    EXPECT_NE(MessageText().find("%d"), std::string::npos);
    Close();
    EXPECT_TRUE(LogHas("error"));
    EXPECT_EQ(LogHas("第１引数の値が不正です。"), std::string(label) == "format_mismatch");
  }
}

TEST_F(AdvDialogCommandsTest, QueriesPutTheAnswerIntoRv) {
  ASSERT_TRUE(Run("query"));
  auto* query = DialogWork<CTWork_QueryDialogEs>();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->yes, "yes");
  Rv() = 9;
  Answer(1);
  EXPECT_EQ(Rv(), 1);

  // Switched off, the optional query asks nothing and answers 0.
  g_GameSystemInf.SetConfirmEnabled(17, false);
  Rv() = 9;
  ASSERT_TRUE(Run("optional"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  EXPECT_EQ(Rv(), 0);
}

// The clear-data prompt asks as an interrupting screen: the fixture loads
// the dialogs so that the question runs and is answered with a click.
class ClearDataPromptTest : public AdvDialogCommandsTest {
 protected:
  bool WithDialogs() const override { return true; }
  // Runs the command and clicks a button of its question once it is up.
  void AskAndClick(DWORD button) {
    ASSERT_TRUE(Run("clear_data"));
    CTWork_QueryDialog* box = nullptr;
    ASSERT_TRUE(FramesUntil([&] { return (box = InterruptingQuery()) != nullptr; }, 40));
    // The adventure waits under the question.
    EXPECT_EQ(GetRootStackDepth(), 1);
    CTaskWork_QueryDialogInter* host = nullptr;
    ASSERT_EQ(GetTaskWork(controller.GetRoot(), &host), S_OK);
    EXPECT_EQ(host->text, "いままでのプレイ内容をセーブしますか？");
    EXPECT_EQ(host->no, "いいえ");
    EXPECT_EQ(X(), 0);
    Click(box->GetButton(button)->item);
  }
  bool SaveScreenIsRoot() {
    ITaskWork* work = controller.GetRoot()->GetWork();
    return work != nullptr && std::string(work->GetName()) == "CTWork_SaveLoadInter";
  }
};

TEST_F(ClearDataPromptTest, AnsweredNoTheCommandEndsWithoutASaveScreen) {
  ASSERT_NO_FATAL_FAILURE(AskAndClick(CTWork_QueryDialog::kNo));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 40));
  EXPECT_EQ(GetRootStackDepth(), 0);
  EXPECT_FALSE(IsRootChangePending());
  EXPECT_FALSE(SaveScreenIsRoot());
  // The scene-reset request and the title stay set.
  EXPECT_TRUE(adventure->GetSceneResetRequest());
  char title[kSaveTitleSize];
  g_LocalSceneParam.GetSaveTitle(title);
  EXPECT_STREQ(title, "クリアデータ");
  EXPECT_EQ(adventure->GetOwnTask()->GetProcedure(), &AdvPart::AdventureProcedures::Main);
}

TEST_F(ClearDataPromptTest, AnsweredYesTheSaveScreenOpens) {
  ASSERT_NO_FATAL_FAILURE(AskAndClick(CTWork_QueryDialog::kYes));
  ASSERT_TRUE(FramesUntil([&] { return SaveScreenIsRoot(); }, 40));
  EXPECT_EQ(X(), 0);
}

TEST_F(AdvDialogCommandsTest, TheSaveScreenCommandEndsTheModesAndOpensTheScreen) {
  SetSkipMode(true);
  SetAutoMode(true);
  ASSERT_TRUE(Run("save_screen"));
  EXPECT_FALSE(IsSkipMode());
  EXPECT_FALSE(IsAutoMode());
  EXPECT_FALSE(adventure->AreResourcesReleased());
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(adventure->AreResourcesReleased());
  EXPECT_TRUE(IsRootChangePending() || GetRootStackDepth() > 0);
}

TEST_F(AdvDialogCommandsTest, AnUnskippableClickWaitPassesOnAPressOnlyAndEndsSkipMode) {
  SetSkipMode(true);
  g_InputPlus.SetActionWords(0x1000, 0x1000, 0, 0);
  ASSERT_TRUE(Run("click0"));
  EXPECT_FALSE(IsSkipMode());
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Run("click0"));
  g_InputPlus.SetActionWords(0x1000, 0, 0, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  g_InputPlus.SetActionWords(0x1000, 0x1000, 0, 0);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
}

}  // namespace
