// The adventure's choice commands run from a scenario with the choice
// window's layout and picture in "wnd.arc": the count rules of both codes,
// the text limit, usages, the pick into "rv" and the automatic save.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Common/WindowControl/ChoiceWindowLayout.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace {

std::string Text(const std::string& text) { return "str \"" + text + "\""; }

std::string Scenario() {
  const std::string a224(224, 'a');
  const std::string a225(225, 'a');
  advtest::LabelledScenario s;
  // Seven parameters: three pairs; the seventh is read neither way.
  s.Add("three_of_seven", "cmd 101 (" + Text("A") + ", int 0, " + Text("B") + ", int 0, " +
                              Text("C") + ", int 1, int 9)\n");
  s.Add("left_out",
        "cmd 101 (" + Text("A") + ", int 0, " + Text("B") + ", int 2, " + Text("C") + ", int 0)\n");
  s.Add("plain_224", "cmd 100 (" + Text(a224) + ", " + Text("B") + ")\n");
  s.Add("seven_plain", "cmd 100 (" + Text("A") + ", " + Text("B") + ", " + Text("C") + ", " +
                           Text("D") + ", " + Text("E") + ", " + Text("F") + ", " + Text("G") +
                           ")\n");
  s.Add("plain_225", "cmd 100 (" + Text(a225) + ", " + Text("B") + ")\n");
  s.Add("usage_3", "cmd 101 (" + Text("A") + ", int 0, " + Text("B") + ", int 3)\n");
  s.Add("none_usable", "cmd 101 (" + Text("A") + ", int 1, " + Text("B") + ", int 2)\n");
  return s.str();
}

class AdvChoiceCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    const std::vector<BYTE> layout = windowtest::TableBytes(windowtest::ChoiceValues());
    pictest::SPictureSpec picture;
    picture.width = picture.height = 256;
    const std::vector<BYTE> frames = pictest::Build4ag("SelectionWnd.4ag", {picture});
    extraWndMembers = {{"SelectionWnd.rcinfo.cd3", std::string(layout.begin(), layout.end())},
                       {"SelectionWnd.4ag", std::string(frames.begin(), frames.end())}};
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The choices' face drawn with the fixture's grid font.
    SFontTableRow row{};
    row.id = 2;
    std::strcpy(row.face, kptest::kFieldFamily);
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
    ASSERT_EQ(LoadChoiceWindowLayout(), S_OK);
    StartAdventure(Scenario());
  }

  CTWork_Dest* Window() {
    CTWork_Dest* work = nullptr;
    CTaskInfo* task = adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE);
    if (task == nullptr || FAILED(FindTaskWork(task, &work))) return nullptr;
    return work;
  }
  // Frames until the window waits for the pick (its picture loads on the
  // worker).
  bool UntilWaiting() {
    return FramesUntil(
        [&] {
          std::this_thread::yield();
          return Window() != nullptr && Window()->GetState() == kChoiceWaiting;
        },
        5000);
  }
  // Picks the shown choice and runs frames until the command has ended.
  bool Pick(DWORD shown) {
    GsUIF::CItem* button = Window()->GetEntry(shown).button;
    GsUIF::SNotice notice{9, button};
    button->SendToParent(GsUIF::kMsgNotify, &notice);
    return FramesUntil([&] { return X() == 1; });
  }
};

TEST_F(AdvChoiceCommandsTest, SevenParametersGiveThreeChoicesAndTheSecondPickSetsRvTwo) {
  ASSERT_TRUE(Run("three_of_seven"));
  ASSERT_TRUE(UntilWaiting());
  EXPECT_EQ(Window()->GetShownCount(), 3u);
  EXPECT_EQ(Window()->GetEntry(2).look, 3u);  // usage 1: shown, not selectable
  EXPECT_EQ(X(), 0);
  Rv() = 0;
  ASSERT_TRUE(Pick(1));
  EXPECT_EQ(Rv(), 2);
  EXPECT_EQ(adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE), nullptr);
  SAutoSaveEntry newest{};
  ASSERT_EQ(GetAutoSaveEntry(0, &newest), S_OK);
  EXPECT_EQ(newest.situation, static_cast<DWORD>(AUTOSAVE_CHOICE));
}

TEST_F(AdvChoiceCommandsTest, RvCountsLeftOutChoicesToo) {
  ASSERT_TRUE(Run("left_out"));
  ASSERT_TRUE(UntilWaiting());
  EXPECT_EQ(Window()->GetShownCount(), 2u);
  ASSERT_TRUE(Pick(1));
  EXPECT_EQ(Rv(), 3);  // "C", the third choice of the command
}

TEST_F(AdvChoiceCommandsTest, ATextOf224CharactersIsAccepted) {
  ASSERT_TRUE(Run("plain_224"));
  ASSERT_TRUE(UntilWaiting());
  ASSERT_TRUE(Pick(0));
  EXPECT_EQ(Rv(), 1);
}

TEST_F(AdvChoiceCommandsTest, TheLoadScreenFromTheTrayHoldsTheChoicesUntilItCloses) {
  ASSERT_TRUE(Run("three_of_seven"));
  ASSERT_TRUE(UntilWaiting());
  EXPECT_NE(Window()->GetFlags() & CTWork_Dest::kFlagEnabled, 0u);
  g_InputPlus.SetActionWords(0, 0x200000, 0, 0);  // the tray's load
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_EQ(adventure->GetOwnTask()->GetProcedure(),
            AdvPart::AdventureProcedures::ScreenBeginStep(AdvPart::SCREEN_LOAD));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Window()->GetFlags() & CTWork_Dest::kFlagEnabled, 0u);
  auto screen = [&] {
    CTWork_SaveLoadInter* work = nullptr;
    return SUCCEEDED(FindTaskWork(controller.GetRoot(), &work)) ? work : nullptr;
  };
  ASSERT_TRUE(FramesUntil([&] { return screen() != nullptr && screen()->GetState() == 9; }));
  ASSERT_EQ(screen()->Activate(kSaveModeBackId), S_OK);
  ASSERT_TRUE(FramesUntil([&] {
    return adventure->GetOwnTask()->GetProcedure() == &AdvPart::AdventureProcedures::Main &&
           (Window()->GetFlags() & CTWork_Dest::kFlagEnabled) != 0;
  }));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Pick(0));
  EXPECT_EQ(Rv(), 1);
}

// Keys move the focus out of the choice window to the tray's first button,
// and the tray's request for the item beyond it gets the last choice: the
// adventure answers each window's request.
TEST_F(AdvChoiceCommandsTest, KeysMoveTheFocusBetweenTheChoicesAndTheTray) {
  ASSERT_TRUE(Run("three_of_seven"));
  ASSERT_TRUE(UntilWaiting());
  CTaskInfo* tray = adventure->GetTrayTask();
  ASSERT_TRUE(IsTaskActive(tray));
  GsUIF::CItem* firstTrayButton = SystemTrayGetEdgeButton(tray, true);
  GsUIF::CItem* lastChoice =
      DestGetEdgeButton(adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE), false);
  ASSERT_NE(firstTrayButton, nullptr);
  ASSERT_NE(lastChoice, nullptr);
  auto press = [](DWORD key) {
    GsUIF::CItem* focus = g_UIControl.GetFocus();
    GsUIF::SActionRecord actions{0, key, key, 0};
    if (focus != nullptr) focus->SendMessage(GsUIF::kMsgActions, &actions);
  };
  auto leaves = [&](GsUIF::CItem* from, GsUIF::CItem* to) {
    for (DWORD key : {kInputDown, kInputRight, kInputUp, kInputLeft}) {
      g_UIControl.SetFocus(from, 0);
      press(key);
      if (g_UIControl.GetFocus() == to) return true;
    }
    return false;
  };
  EXPECT_TRUE(leaves(lastChoice, firstTrayButton));
  // The tray's buttons wrap among themselves; where none is left in the
  // direction (the others disabled), the tray asks for the item beyond it.
  GsUIF::SFocusMoveRequest request{GsUIF::kNavUp, nullptr, firstTrayButton};
  firstTrayButton->SendToParent(GsUIF::kMsgFocusMoveRequest, &request);
  EXPECT_EQ(request.candidate, lastChoice);
  g_UIControl.SetFocus(nullptr, 0);
  ASSERT_TRUE(Pick(0));
}

// The window borrows the command work's glyph buffer: deleting the work while
// the window waits (a jump) ends the window and releases its work first.
TEST_F(AdvChoiceCommandsTest, DeletingTheCommandWorkEndsTheWindowFirst) {
  ASSERT_TRUE(Run("three_of_seven"));
  ASSERT_TRUE(UntilWaiting());
  CTaskInfo* window = adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE);
  ASSERT_NE(window, nullptr);
  scenario->SetCommandWork(nullptr);
  EXPECT_EQ(adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE), nullptr);
  EXPECT_EQ(window->GetWork(), nullptr);
  EXPECT_FALSE(window->IsActive());
}

// A slot loaded during the choices ends the adventure with the window open:
// the window's work goes with the adventure, before the command work.
TEST_F(AdvChoiceCommandsTest, EndingTheAdventureDuringTheChoicesReleasesTheWindowFirst) {
  ASSERT_TRUE(Run("three_of_seven"));
  ASSERT_TRUE(UntilWaiting());
  CTaskInfo* window = adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE);
  ASSERT_NE(window, nullptr);
  CTaskInfo* own = adventure->GetOwnTask();
  ASSERT_TRUE(ReleaseTaskWorkNow(own));
  adventure = nullptr;
  EXPECT_EQ(window->GetWork(), nullptr);
  own->Stop();
  ClearLog();
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(LogHas("error"));
}

struct RefusedCase {
  const char* label;
  const char* message;  // logged before the failure; null: none asked
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class AdvChoiceRefusalTest : public AdvChoiceCommandsTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AdvChoiceRefusalTest, TheCommandFailsAndEndsTheApplication) {
  ClearLog();
  const bool ran = Run(GetParam().label) && Frame() && Frame();
  EXPECT_FALSE(ran);
  EXPECT_EQ(X(), 0);
  EXPECT_TRUE(LogHas("error"));
  if (GetParam().message != nullptr) {
    EXPECT_TRUE(LogHas(GetParam().message));
  }
  EXPECT_EQ(adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvChoiceRefusalTest,
                         ::testing::Values(RefusedCase{"seven_plain", nullptr},
                                           RefusedCase{"plain_225", "選択肢のテキストが不正です。"},
                                           RefusedCase{"usage_3", "条件の値が不正です。 usage=3"},
                                           RefusedCase{"none_usable",
                                                       "選択可能な選択肢が１つもありません。"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
