// System input during a waiting command: each tray command opens its screen
// (the screens run as the pending root) and the same waiting step resumes
// afterwards; replay mode blocks save and load; hiding; the release rule;
// the automatic-save question; the menu's items and the BGM switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "support/AdventureFixture.h"

namespace {

using AdvPart::AdventureProcedures;
using AdvPart::CTWork_Adventure;

// Plays the adventure frame by frame while its scenario stands in a waiting step, and checks what
// each input does to the adventure's procedure and to the scenario. SetUp starts a new game, swaps
// in a command table with a waiting command of its own and jumps to it. Press gives one frame its
// action bits; most inputs tested here suspend the scenario and move the adventure to another
// procedure, and ExpectResumed then checks the way back. g_waitCalls is shared by the step and the
// fixture: as long as it grows, the step is running.
int g_waitCalls = 0;

// The test's waiting command (code 147 in a copy of the adventure's table):
// waits for ever, handing every frame's input to the system first.
HRESULT TestWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  // Counted before the input is looked at, so a frame whose input the system takes counts as well.
  ++g_waitCalls;
  SAdvScriptContext context;
  HRESULT hr = GetAdvScriptContext(task, &context);
  if (FAILED(hr)) return hr;
  HRESULT result = S_OK;
  // The step passes itself as the one to resume, which is what GetResumeStep and GetStep are
  // compared with later. When the call returns true the input was taken and result is the step's
  // answer; otherwise the step simply stays set for the next frame.
  if (context.adventure->HandleSystemInput(&result, work, 0, &TestWaitStep, 0)) return result;
  return S_OK;
}
HRESULT TestWaitCommand(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  // The command itself only installs the step; the waiting is done by the step, frame after frame.
  work->SetStep(&TestWaitStep, nullptr);
  return S_OK;
}

const ScenarioStepFunc* TestTable() {
  // The scenario is given a pointer to this table, so it must outlive the call. It is a copy,
  // which leaves the adventure's own table as it is for other tests; each call fills it with the
  // same entries again.
  static std::array<ScenarioStepFunc, kAdvScriptCommandCount> table{};
  std::copy(GetAdvScriptCommandTable(), GetAdvScriptCommandTable() + kAdvScriptCommandCount,
            table.begin());
  table[147] = &TestWaitCommand;
  return table.data();
}

class SystemInputTest : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    // A skip or a failed ASSERT in the base SetUp returns only from that method, so it must be
    // asked for here before its controller is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The long wait under "start" keeps the scenario away from command 147 until the test's table
    // is in place; only the jump to "wait" reaches it.
    WriteScenario("main", "label start\ncmd 102 (int 1000000, int 0)\nlabel wait\ncmd 147 ()\n");
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
    SetResumeSlot(0);
    // The counter outlives a test, so without the reset the check at the end of SetUp could pass
    // on calls made by an earlier one.
    g_waitCalls = 0;
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return Adventure() != nullptr; }));
    adventure = Adventure();
    // The scenario goes on at the waiting command.
    CTWork_Scenario* scenario = nullptr;
    ASSERT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenario), S_OK);
    scenario->SetCommandTable(TestTable(), kAdvScriptCommandCount, &ScriptStd_Skip);
    ASSERT_EQ(ScenarioTaskJumpToLabel(adventure->GetScenarioTask(), "main", "wait", false), S_OK);
    ASSERT_EQ(ScenarioTaskDispatch(adventure->GetScenarioTask()), S_OK);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    // The step must have run before a test presses anything, since the step is what hands the
    // input to the system.
    ASSERT_GT(g_waitCalls, 0);
  }
  // The adventure at its main procedure, or null.
  CTWork_Adventure* Adventure() {
    // Null until the part has its adventure task and that task has reached Main, so SetUp can ask
    // again every frame until it is there.
    CTWork_AdvPart* part = nullptr;
    CTWork_Adventure* w = nullptr;
    if (FAILED(FindTaskWork(controller.GetRoot(), &part)) || part == nullptr ||
        part->adventureTask == nullptr ||
        part->adventureTask->GetProcedure() != &AdventureProcedures::Main ||
        FAILED(GetTaskWork(part->adventureTask, &w)))
      return nullptr;
    return w;
  }
  // One frame with the actions pressed.
  bool Press(DWORD actions) {
    g_InputPlus.SetActionWords(0, actions, 0, 0);
    const bool ran = Frame();
    // The actions are cleared after the one frame; left set, they would count as pressed in the
    // following frames too and could start the command again.
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return ran;
  }
  TaskProcedure Procedure() { return adventure->GetOwnTask()->GetProcedure(); }
  CTWork_Scenario* Scenario() {
    CTWork_Scenario* scenario = nullptr;
    EXPECT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenario), S_OK);
    return scenario;
  }
  CTWork_SaveLoadInter* Screen() {
    CTWork_SaveLoadInter* screen = nullptr;
    if (FAILED(FindTaskWork(controller.GetRoot(), &screen))) return nullptr;
    return screen;
  }
  // Back out of an open save or load screen and wait for the adventure.
  void LeaveScreen() {
    // The screen takes some frames to become the root and load its pages. State 9 is its idle
    // state, and only then is the back button used.
    ASSERT_TRUE(FramesUntil([&] { return Screen() != nullptr && Screen()->GetState() == 9; }));
    ASSERT_EQ(Screen()->Activate(kSaveModeBackId), S_OK);
    ASSERT_TRUE(FramesUntil([&] { return Procedure() == &AdventureProcedures::Main; }));
  }
  void ExpectResumed() {
    ASSERT_TRUE(Frame());  // the resume wrapper hands the step back
    EXPECT_EQ(Procedure(), &AdventureProcedures::Main);
    EXPECT_EQ(Scenario()->GetStep(), &TestWaitStep);
    EXPECT_FALSE(adventure->GetScenarioTask()->IsSuspended());
    // The count is taken after the scenario is found running again, so the growth checked below
    // comes from frames after the resume and not from the wait before the input.
    const int calls = g_waitCalls;
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_GT(g_waitCalls, calls);  // the same step runs again
  }

  CTWork_Adventure* adventure = nullptr;
};

TEST_F(SystemInputTest, SaveAndLoadOpenTheirScreensAndTheSameStepResumes) {
  struct Row {
    const char* name;
    DWORD action;
    TaskProcedure first;
  };
  const TaskProcedure loadBegin = AdventureProcedures::ScreenBeginStep(AdvPart::SCREEN_LOAD);
  for (const Row& row :
       {Row{"save", 0x100000, AdventureProcedures::ScreenBeginStep(AdvPart::SCREEN_SAVE)},
        Row{"load", 0x200000, loadBegin}}) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Press(row.action));
    // The frame of the press already changes the procedure and suspends the scenario; the screen
    // itself opens in later frames.
    EXPECT_EQ(Procedure(), row.first);
    EXPECT_TRUE(adventure->GetScenarioTask()->IsSuspended());
    EXPECT_EQ(adventure->GetResumeStep(), &TestWaitStep);
    LeaveScreen();
    // Leaving the load screen by its back button gives -1. The save row compares the value with
    // itself, so no result is fixed for it.
    EXPECT_EQ(adventure->GetDialogResult(),
              row.first == loadBegin ? -1 : adventure->GetDialogResult());
    ExpectResumed();
  }
}

// The back-log and configuration commands open their screens as the new
// root over the adventure.
class OtherScreenTest : public SystemInputTest,
                        public ::testing::WithParamInterface<std::pair<DWORD, const char*>> {};

TEST_P(OtherScreenTest, OpensItsScreenAsTheRoot) {
  ASSERT_TRUE(Press(GetParam().first));
  EXPECT_TRUE(adventure->GetScenarioTask()->IsSuspended());
  ASSERT_TRUE(FramesUntil(
      [&] {
        // The root is fetched anew each frame because the screen takes its place, and it may have
        // no work yet. The name is compared as a string, since two equal texts can have different
        // addresses.
        ITaskWork* work = controller.GetRoot()->GetWork();
        return work != nullptr && std::string(work->GetName()) == GetParam().second;
      },
      10));
}

// Each pair is the action bit to press and the class name that the new root's work must answer.
INSTANTIATE_TEST_SUITE_P(BackLogAndConfiguration, OtherScreenTest,
                         ::testing::Values(std::make_pair(0x8000u, "CTWork_RecordInter"),
                                           std::make_pair(0x80000u, "CTWork_ConfigInter")));

TEST_F(SystemInputTest, HidingWaitsForAClickAndShowsWhatWasVisible) {
  ASSERT_TRUE(Press(0x10000));
  EXPECT_EQ(Procedure(), &AdventureProcedures::HideBegin);
  // Hiding takes three steps: the press selects HideBegin, this frame hides the window and the
  // tray, and the next one reaches HideWait, where a click is awaited.
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(adventure->IsInterfaceHidden());
  EXPECT_FALSE(IsTaskVisible(adventure->GetTrayTask()));
  EXPECT_EQ(adventure->HideInterface(), E_FAIL);  // already hidden
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Procedure(), &AdventureProcedures::HideWait);
  ASSERT_TRUE(Press(0x1));
  EXPECT_FALSE(adventure->IsInterfaceHidden());
  EXPECT_TRUE(IsTaskVisible(adventure->GetTrayTask()));
  // Showing is refused when nothing is hidden, just as hiding was refused above when it was
  // already done.
  EXPECT_EQ(adventure->ShowInterface(), E_FAIL);
  ExpectResumed();
}

TEST_F(SystemInputTest, ReplayModeBlocksSaveAndLoad) {
  adventure->SetReplayMode(true);
  // The same two bits open the save and load screens in the first test; here the procedure must
  // still be Main after the press.
  for (DWORD action : {0x100000u, 0x200000u}) {
    ASSERT_TRUE(Press(action));
    EXPECT_EQ(Procedure(), &AdventureProcedures::Main);
  }
  adventure->SetReplayMode(false);
}

TEST_F(SystemInputTest, AutoModeIsToggledByItsTrayCommand) {
  ASSERT_FALSE(IsAutoMode());
  ASSERT_TRUE(Press(0x4000));
  EXPECT_TRUE(IsAutoMode());
  EXPECT_EQ(Procedure(), &AdventureProcedures::Main);
  // The second press takes the same way back, which also leaves automatic mode off for the tests
  // that follow.
  ASSERT_TRUE(Press(0x4000));
  EXPECT_FALSE(IsAutoMode());
}

TEST_F(SystemInputTest, ReleasingTwiceWithoutForceIsRefused) {
  EXPECT_EQ(adventure->ReleaseResources(false), S_OK);
  EXPECT_EQ(adventure->ReleaseResources(false), MAKE_HRESULT_VALUE(0x80040202));
  EXPECT_EQ(adventure->ReleaseResources(true), S_OK);
  // Two releases have succeeded by now, one of them forced, yet one restore undoes both and the
  // next is refused: the state is released or not, and is not a count.
  EXPECT_EQ(adventure->RestoreResources(false), S_OK);
  EXPECT_EQ(adventure->RestoreResources(false), MAKE_HRESULT_VALUE(0x80040202));
}

TEST_F(SystemInputTest, TheMenuOpensAndClosingItWithoutAChoiceResumes) {
  ASSERT_TRUE(Press(0x200));
  EXPECT_NE(adventure->GetPopupMenuTask(), nullptr);
  EXPECT_TRUE(adventure->GetScenarioTask()->IsSuspended());
  // The pop-up reports "nothing chosen".
  STaskRequest request{adventure->GetPopupMenuTask(), 0, 0};
  // The test speaks for the pop-up by sending its request straight to the adventure's task. The
  // procedure changes within this call, before any frame runs; the next frame then acts on the
  // choice.
  adventure->GetOwnTask()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  EXPECT_EQ(Procedure(), &AdventureProcedures::MenuDispatch);
  ASSERT_TRUE(Frame());
  ExpectResumed();
}

TEST_F(SystemInputTest, TheMenuBgmItemSwitchesTheSetting) {
  const bool before = g_GameSystemInf.IsBgmEnabled();
  // Two rounds: the first turns the setting over, the second turns it back, so the player's
  // setting ends as it began.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Press(0x200));
    // The last field carries the chosen item, here 6 for the BGM switch, where the test above sent
    // 0 for no choice.
    STaskRequest request{adventure->GetPopupMenuTask(), 0, 6};
    adventure->GetOwnTask()->Notify(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(g_GameSystemInf.IsBgmEnabled(), i == 0 ? !before : before);
    // One more frame lets the waiting step come back, so the next press finds it running.
    ASSERT_TRUE(Frame());
  }
}

TEST_F(SystemInputTest, TheMenuHoldsOneAutomaticSaveItemPerSave) {
  const LONG autoId = GetPartMenuHeaderValue(PART_MENU_AUTO_SAVE_ITEM_ID);
  ASSERT_EQ(autoId, 113);
  // Gives the number of entries below the automatic-save item, or -1 if the menu has no such item.
  // With no saves at all the item is still there with an empty sub-menu, which gives 0 and not -1.
  auto autoItems = [&]() -> LONG {
    for (auto it = adventure->Menu().ItemsBegin(); it != adventure->Menu().ItemsEnd(); ++it)
      if (it->id == autoId && it->subMenu != nullptr) return it->subMenu->GetItemCount();
    return -1;
  };
  for (DWORD saves = 0; saves <= 3; ++saves) {
    SCOPED_TRACE(saves);
    // Without clearing, the saves of the rounds would add up to 0, 1, 3 and 6 in place of 0, 1, 2
    // and 3.
    ClearAutoSaveRing();
    for (DWORD i = 0; i < saves; ++i) ASSERT_EQ(AutoSave(AUTOSAVE_CHOICE), S_OK);
    ASSERT_EQ(CountAutoSaves(), saves);
    ASSERT_EQ(AdvPart::BuildAdvMenu(&adventure->Menu(), adventure, false), S_OK);
    EXPECT_EQ(autoItems(), static_cast<LONG>(saves));
  }
  // Each item shows the picture of its situation and rank: the sub-table's
  // row of the situation, one item width right per older save.
  ClearAutoSaveRing();
  for (DWORD situation : {AUTOSAVE_START, AUTOSAVE_CHOICE, AUTOSAVE_CHOICE})
    ASSERT_EQ(AutoSave(situation), S_OK);
  ASSERT_EQ(AdvPart::BuildAdvMenu(&adventure->Menu(), adventure, false), S_OK);
  GsMenu::CMenu* sub = nullptr;
  for (auto it = adventure->Menu().ItemsBegin(); it != adventure->Menu().ItemsEnd(); ++it)
    if (it->id == autoId) sub = it->subMenu;
  ASSERT_NE(sub, nullptr);
  const LONG width = GetPartMenuHeaderValue(PART_MENU_ITEM_WIDTH);
  // The list runs from the newest save to the oldest, the reverse of the saving order above. The
  // rank counts within one situation: the older choice moves one width to the right, but the start
  // save is the first of its kind and stays at x 0.
  const POINT expected[3] = {{0, 20}, {width, 20}, {0, 0}};  // choice 1, choice 2, start 1
  for (LONG age = 0; age < 3; ++age) {
    GsMenu::SMenuItem item{};
    ASSERT_EQ(sub->GetItemAt(age, &item), S_OK);
    EXPECT_EQ(item.labelPositions[0].x,
              expected[age].x + GetPartMenuHeaderValue(PART_MENU_IMAGE_1_X))
        << age;
    // The header keeps the y of the picture directly after its x, hence the + 1.
    EXPECT_EQ(item.labelPositions[0].y,
              expected[age].y + GetPartMenuHeaderValue(PART_MENU_IMAGE_1_X + 1))
        << age;
  }
  ASSERT_EQ(AdvPart::BuildAdvMenu(&adventure->Menu(), adventure, true), S_OK);
  EXPECT_EQ(autoItems(), -1);  // the replay table has no automatic saves
}

TEST(AutoSaveQuestionTest, TheCountIsAFullWidthDigitCappedAtNine) {
  char text[100];
  // The age of 12 is above the limit and is shown as a full-width 9. The start save below gets a
  // sentence without a number, so its age of 1 does not appear.
  SAutoSaveEntry choice{101, AUTOSAVE_CHOICE, 12};
  ASSERT_EQ(AdvPart::FormatAutoSaveQuestion(choice, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "９つ前の選択に戻ります。よろしいですか？");
  SAutoSaveEntry start{101, AUTOSAVE_START, 1};
  ASSERT_EQ(AdvPart::FormatAutoSaveQuestion(start, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "開始位置に戻ります。よろしいですか？");
}

}  // namespace

namespace {

TEST_F(SystemInputTest, AYesForAnAutomaticSaveWithoutAFileResumesTheCommand) {
  ClearAutoSaveRing();  // no entry: file index 0
  // These calls set up by hand what a menu choice and its question would leave: the step to
  // resume, the age of the chosen save and 1 as the answer yes. The scenario is suspended too, so
  // that ExpectResumed has something to see undone.
  adventure->SetResume(&TestWaitStep, 0);
  adventure->SetAutoSaveAge(2);
  adventure->SetDialogResult(1);
  AdventureProcedures::SuspendScenario(adventure);
  SetTaskProcedure(adventure->GetOwnTask(), &AdventureProcedures::AutoSaveWait, nullptr);
  ASSERT_TRUE(Frame());
  // The answer is still the 1 set above; a load that had been prepared would have put another
  // value in its place.
  EXPECT_EQ(adventure->GetDialogResult(), 1);  // no file 0 was prepared for loading
  ExpectResumed();
}

}  // namespace
