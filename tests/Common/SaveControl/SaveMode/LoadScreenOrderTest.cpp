// The load screen's steps in the orders a player can take them: whatever the
// order, the screen loads the slot that was asked about, and a slot whose
// file holds a save is never taken for an empty one (which would start the
// game from the beginning).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/SaveScreenTestSupport.h"
#include "tests/Game/AdvPart/AdvLoadTestSupport.h"
#include "tests/Game/AdvPart/AdvTextTestSupport.h"

namespace {

class LoadScreenOrderTest : public advtest::SaveScreenFixture {
 protected:
  // Frames until the screen is in state (at most limit).
  bool UntilState(CTWork_SaveLoadInter* screen, LONG state, int limit = 200) {
    return FramesUntil([&] { return screen->GetState() == state; }, limit);
  }
  // The screen's work once it is the root (before its page has loaded).
  CTWork_SaveLoadInter* RootScreen() {
    CTWork_SaveLoadInter* screen = nullptr;
    const bool root = FramesUntil([&] {
      screen = nullptr;
      return SUCCEEDED(FindTaskWork(controller.GetRoot(), &screen)) && screen != nullptr &&
             screen->GetState() != 0;
    });
    EXPECT_TRUE(root);
    return root ? screen : nullptr;
  }
  // Activates position twice (select, then load) and runs the screen to its
  // end; the slot number handed back.
  LONG LoadAt(CTWork_SaveLoadInter* screen, LONG position, LONG* result) {
    EXPECT_EQ(screen->Activate(position), S_OK);
    EXPECT_EQ(screen->Activate(position), S_OK);
    EXPECT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
    return *result;
  }
};

// A slot chosen while the page still loads (one slot a frame) moves the
// loading on past the slots before it; a slot chosen while the screen fades
// in has not been read at all. Either way the slot's save is loaded.
TEST_F(LoadScreenOrderTest, ASlotNotYetReadLoadsItsSave) {
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  struct Case {
    const char* name;
    LONG state;     // the state the screen is in when the player acts
    LONG target;    // and the page's loading position (-1: any)
    LONG first;     // the slot position chosen first (-1: none)
    LONG position;  // the slot position then loaded
  } cases[] = {
      {"chosen while the page loads", SAVE_MODE_PAGE_LOADING, 1, 2, 1},
      {"chosen while the screen fades in", SAVE_MODE_OPENING_FADE, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG result = 5;
    ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
    CTWork_SaveLoadInter* screen = RootScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
      return screen->GetState() == c.state && (c.target < 0 || screen->GetTarget() == c.target);
    }));
    if (c.first >= 0) {
      ASSERT_EQ(screen->Activate(c.first), S_OK);
      ASSERT_TRUE(UntilState(screen, SAVE_MODE_IDLE));
      // The page has loaded whole: the slot passed over shows its save.
      EXPECT_TRUE(screen->Slot(static_cast<DWORD>(c.position)).hasData);
      EXPECT_EQ(screen->GetSelected(), c.first);
    }
    EXPECT_EQ(LoadAt(screen, c.position, &result), c.position + 1);
  }
}

// --- the screen's steps as the player takes them, over a running adventure ------------

int g_pageFourWaits = 0;

// The test's page 4 (code 147 in a copy of the adventure's table): a wait
// that hands the frame's input to the system first, as a page does.
HRESULT PageFourWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  ++g_pageFourWaits;
  SAdvScriptContext context;
  HRESULT hr = GetAdvScriptContext(task, &context);
  if (FAILED(hr)) return hr;
  HRESULT result = S_OK;
  if (context.adventure->HandleSystemInput(&result, work, 0, &PageFourWaitStep, 0)) return result;
  return S_OK;
}
HRESULT PageFourWait(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  work->SetStep(&PageFourWaitStep, nullptr);
  return S_OK;
}

const ScenarioStepFunc* PageFourTable() {
  static std::array<ScenarioStepFunc, kAdvScriptCommandCount> table{};
  std::copy(GetAdvScriptCommandTable(), GetAdvScriptCommandTable() + kAdvScriptCommandCount,
            table.begin());
  table[147] = &PageFourWait;
  return table.data();
}

// The first task under parent (at any depth) whose work is a W, and its work.
template <class W>
W* FindWorkUnder(CTaskInfo* parent) {
  if (parent == nullptr) return nullptr;
  CTaskNode* head = parent->GetChildRing();
  for (CTaskNode* node = head->Next(); node != head; node = node->Next()) {
    if (node->GetKind() == CTaskNode::KIND_HEAD) continue;
    if (W* work = dynamic_cast<W*>(node->GetObject()->GetWork())) return work;
    if (W* work = FindWorkUnder<W>(node->GetObject())) return work;
  }
  return nullptr;
}

class LoadScreenPlayTest : public advtest::SkinnedAdventureFixture {
 protected:
  // x is the page: 3 while page 3 waits (a skip input turns it), 4 while
  // page 4 waits.
  std::string ScenarioText() const override {
    return std::string("label start\n") + advtest::kEndlessWait +
           "label pages\n"
           "cmd 33 (var 0x8001, int 3)\n"
           "cmd 102 (int 1000000, int 1)\n"
           "cmd 33 (var 0x8001, int 4)\n"
           "cmd 147 ()\n";
  }
  bool WithDialogs() const override { return true; }
  void SetUp() override {
    SkinnedAdventureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    scenario->SetCommandTable(PageFourTable(), kAdvScriptCommandCount, &ScriptStd_Skip);
    g_GameSystemInf.SetConfirmEnabled(kLoadConfirmation, true);
    g_GameSystemInf.SetLastSelectedSlot(0);
    g_pageFourWaits = 0;
  }
  void TearDown() override {
    RegisterAdvPartBeginGame(nullptr);
    SkinnedAdventureFixture::TearDown();
  }

  CTWork_SaveLoadInter* Screen() {
    CTWork_SaveLoadInter* screen = nullptr;
    if (FAILED(FindTaskWork(controller.GetRoot(), &screen))) return nullptr;
    return screen;
  }
  bool ScreenIdle() { return Screen() != nullptr && Screen()->GetState() == SAVE_MODE_IDLE; }
  // The load question once it takes the answer, or null.
  CTWork_QueryDialog* Question() {
    CTWork_QueryDialog* box =
        Screen() ? FindWorkUnder<CTWork_QueryDialog>(Screen()->ownTask) : nullptr;
    return box != nullptr && box->GetState() == 4 ? box : nullptr;
  }
  // A click of the left button on item's middle: the pointer over it, the
  // button down, then up.
  bool Click(GsUIF::CItem* item) {
    if (item == nullptr) return false;
    const LONG x = item->GetAbsoluteX() + item->GetWidth() / 2;
    const LONG y = item->GetAbsoluteY() + item->GetHeight() / 2;
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
    bool ran = Frame();
    g_InputPlus.SetActionWords(kInputLeftClick, kInputLeftClick, 0, 0);
    ran = ran && Frame();
    g_InputPlus.SetActionWords(0, 0, 0, kInputLeftClick);
    ran = ran && Frame();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return ran;
  }
  // Clicks the slot at position on the shown page, then the load button:
  // the question, once it takes the answer.
  CTWork_QueryDialog* AskToLoad(LONG position) {
    EXPECT_TRUE(Click(Screen()->Button(position)));
    EXPECT_EQ(Screen()->GetSelected(), position);
    EXPECT_TRUE(Click(Screen()->Button(kSaveModeExecuteId)));
    EXPECT_TRUE(FramesUntil([&] { return Question() != nullptr; }));
    return Question();
  }

  static constexpr DWORD kLoadConfirmation = 2;
};

// Saved on page 3 into slot 8, on to page 4, then the load screen: its page
// 2, and slot 10 clicked at once, while that page still reads its slots (the
// click moves the reading past slot 8); then slot 8, load, Escape on the
// question, slot 10 (empty), slot 8, load, yes. The game goes on from the
// save of slot 8: page 3.
TEST_F(LoadScreenPlayTest, AQuestionLeftWithEscapeAndAnotherSlotChosenLoadsTheSlotAskedAbout) {
  ASSERT_TRUE(Run("pages"));
  ASSERT_TRUE(Frame());
  ASSERT_EQ(X(), 3);
  ASSERT_EQ(WriteSlotFileNow(8), S_OK);  // the save on page 3
  const DWORD savedPosition = g_LocalSceneParam.GetScenarioPosition();
  ASSERT_TRUE(Press(kInputDecide));  // on to page 4
  ASSERT_TRUE(FramesUntil([&] { return g_pageFourWaits > 0; }));
  ASSERT_EQ(X(), 4);

  CTaskInfo* playing = adventure->GetOwnTask();
  ASSERT_TRUE(Press(0x200000));  // the load screen
  ASSERT_TRUE(FramesUntil([&] { return ScreenIdle(); }));
  ASSERT_TRUE(Click(Screen()->Button(kSaveModeFirstPageId + 1)));  // page 2
  ASSERT_EQ(Screen()->GetState(), SAVE_MODE_PAGE_LOADING);
  // Slot 10 pressed and let go in the next two frames, the pointer already
  // on it: the page has read at most slots 6 and 7 by then.
  GsUIF::CItem* last = Screen()->Button(4);
  g_InputPlus.SetMousePos((static_cast<DWORD>(last->GetAbsoluteX() + 4) & 0xFFFF) |
                          (static_cast<DWORD>(last->GetAbsoluteY() + 4) << 16));
  g_InputPlus.SetActionWords(kInputLeftClick, kInputLeftClick, 0, 0);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, kInputLeftClick);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  ASSERT_EQ(Screen()->GetSelected(), 4);
  EXPECT_TRUE(Screen()->Slot(7).needsRefresh);  // slot 8 passed over, not yet read
  ASSERT_TRUE(FramesUntil([&] { return ScreenIdle(); }));

  CTWork_QueryDialog* question = AskToLoad(2);
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(Press(kInputCancel));  // Escape: no load
  ASSERT_TRUE(FramesUntil([&] { return ScreenIdle(); }));
  ASSERT_TRUE(Click(Screen()->Button(4)));
  EXPECT_EQ(Screen()->GetSelected(), 4);
  question = AskToLoad(2);
  ASSERT_NE(question, nullptr);
  RegisterAdvPartBeginGame(&AdvPartEntry);
  ASSERT_TRUE(Click(question->GetButton(CTWork_QueryDialog::kYes)->item));

  // The game starts anew from slot 8 and waits on page 3.
  ASSERT_TRUE(FramesUntil(
      [&] {
        CTaskInfo* task = advtest::PartAdventureTask(controller);
        return task != nullptr && task != playing &&
               task->GetProcedure() == &AdvPart::AdventureProcedures::Main;
      },
      400));
  EXPECT_EQ(GetResumeSlot(), 8u);
  EXPECT_EQ(X(), 3);
  EXPECT_EQ(g_LocalSceneParam.GetScenarioPosition(), savedPosition);
}

}  // namespace
