// The load screen's steps in the orders a player can take them: whatever the
// order, the screen loads the slot that was asked about, and a slot whose
// file holds a save is never taken for an empty one (which would start the
// game from the beginning).
#include <gtest/gtest.h>

#include "Game/AdvPart/SaveScreenTestSupport.h"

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

}  // namespace
