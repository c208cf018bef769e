// The extras screens driven through the selection tracker by keys: a track
// chosen in the music room, the gallery's viewer opened, stepped, hidden
// until a click or key, and closed by cancel, and cancel on each screen's
// list leaving the extras.
#include <gtest/gtest.h>

#include "Common/SoundControl/StaticSe.h"
#include "Game/Extra/ExtrasFixture.h"

namespace {

INT32 Id(INT32 group, INT32 index) { return (group << 16) | index; }

class ExtraInputTest : public extrastest::ExtrasFixture {};

TEST_F(ExtraInputTest, AKeyChosenTrackPlaysAndBecomesTheHubsMusic) {
  ASSERT_NO_FATAL_FAILURE(StartOn(3, &ExtraBGMInputMove));
  TWork_CExtraBGM* w = Screen<TWork_CExtraBGM>();
  CTaskInfo* task = Hub()->screenTask;
  ASSERT_EQ(Step(task, 0, kInputDown), TaskResult::Continue);
  EXPECT_EQ(w->current, Id(1, 1));
  EXPECT_EQ(w->pointedTrack, 1u);
  ASSERT_EQ(Step(task, 0, kInputDown), TaskResult::Continue);
  EXPECT_EQ(w->pointedTrack, 2u);
  ASSERT_EQ(Step(task, kInputDecide), TaskResult::Continue);
  EXPECT_EQ(task->GetProcedure(), &ExtraBGMPlayMove);
  ASSERT_EQ(Step(task), TaskResult::Continue);
  EXPECT_EQ(GetExtrasMusic(w->hubTask), 2u);
  // The next-group key reaches the list button, decide switches the list.
  ASSERT_EQ(Step(task, 0, kInputNextGroup), TaskResult::Continue);
  EXPECT_EQ(w->buttonState, 1u);
  ASSERT_EQ(Step(task, kInputDecide), TaskResult::Continue);
  EXPECT_EQ(w->list, 1u);
}

TEST_F(ExtraInputTest, TheViewerStepsSeenVariationsHidesAndClosesOnCancel) {
  SetCgViewed(9);
  SetCgViewed(11);  // the second group's entry: variations 1 and 3 seen
  ASSERT_NO_FATAL_FAILURE(StartOn(1, &ExtraCGInputMove));
  TWork_CExtraCG* w = Screen<TWork_CExtraCG>();
  CTaskInfo* task = Hub()->screenTask;
  w->currentGroup = 2;
  ASSERT_EQ(Step(task, 0, kInputRight), TaskResult::Continue);
  EXPECT_EQ(w->current, Id(1, 1));
  ASSERT_EQ(Step(task, kInputDecide), TaskResult::Continue);
  ASSERT_EQ(task->GetProcedure(), &ExtraCGOpenMove);
  ASSERT_TRUE(FramesUntil([&] { return task->GetProcedure() == &ExtraCGViewerMove; }));
  EXPECT_EQ(w->currentVariation, 0);
  EXPECT_EQ(w->seenCount, 2u);
  EXPECT_EQ(w->a.record.type, 1);  // a tall picture from its top
  EXPECT_FLOAT_EQ(w->scrollOffset, -576.0f);
  // Down: the "next" button; decide steps over the unseen variation 2.
  ASSERT_EQ(Step(task, 0, kInputDown), TaskResult::Continue);
  EXPECT_EQ(w->nextState, 2u);
  ASSERT_EQ(Step(task, kInputDecide), TaskResult::Continue);
  EXPECT_EQ(w->currentVariation, 2);
  EXPECT_EQ(w->a.record.type, 2);
  ASSERT_TRUE(FramesUntil([&] { return task->GetProcedure() == &ExtraCGViewerMove; }));
  // The dot of the unseen variation cannot be activated.
  w->current = Id(7, 2);
  ASSERT_EQ(Step(task, kInputDecide), TaskResult::Continue);
  EXPECT_EQ(task->GetProcedure(), &ExtraCGViewerMove);
  EXPECT_EQ(w->currentVariation, 2);
  // Hide: the picture alone until any of 0x183.
  w->current = Id(8, 1);
  ASSERT_EQ(Step(task, kInputDecide), TaskResult::Continue);
  EXPECT_EQ(task->GetProcedure(), &ExtraCGHiddenMove);
  ASSERT_EQ(Step(task, 0, kInputDown), TaskResult::Continue);
  EXPECT_EQ(task->GetProcedure(), &ExtraCGHiddenMove);
  ASSERT_EQ(Step(task, kInputLeftClick), TaskResult::Continue);
  EXPECT_EQ(task->GetProcedure(), &ExtraCGViewerMove);
  EXPECT_EQ(w->hideState, 1u);
  // Cancel closes the viewer and the gallery takes input again.
  ASSERT_EQ(Step(task, kInputCancel), TaskResult::Continue);
  EXPECT_EQ(task->GetProcedure(), &ExtraCGCloseMove);
  ASSERT_TRUE(FramesUntil([&] { return task->GetProcedure() == &ExtraCGInputMove; }));
  EXPECT_EQ(w->current, 0);
  EXPECT_EQ(w->pointedCell, 0u);
}

// Cancel or a right click on the gallery, the memories or the music room
// goes back as tab 4 does: a fade to black, then the game the extras were
// entered from.
TEST_F(ExtraInputTest, CancelOnAListLeavesTheExtras) {
  const struct {
    DWORD tab;
    TaskProcedure input;
    DWORD action;
  } cases[] = {
      {1, &ExtraCGInputMove, kInputCancel},
      {2, &ExtraMemoryInputMove, kInputRightClick},
      {3, &ExtraBGMInputMove, kInputCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    ASSERT_NO_FATAL_FAILURE(StartOn(c.tab, c.input));
    CTaskInfo* task = Hub()->screenTask;
    TWork_CExtraCommon* screen = GetExtraCommon(task);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(Step(task, c.action), TaskResult::Continue);
    EXPECT_EQ(task->GetProcedure(), &LeaveExtraScreen);
    EXPECT_EQ(screen->pointedTab, kExtraTabLeave);
    ASSERT_TRUE(RunFrame());
    EXPECT_NE(screen->fadeTask, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return controller.GetRoot() == game; }));
  }
}

TEST_F(ExtraInputTest, TheWheelTurnsGalleryPagesAroundWithoutASound) {
  ASSERT_NO_FATAL_FAILURE(StartOn(1, &ExtraCGInputMove));
  TWork_CExtraCG* w = Screen<TWork_CExtraCG>();
  CTaskInfo* task = Hub()->screenTask;
  const auto wheel = [&](LONG notches) {
    PlayRequestedSystemSe();
    g_MouseWheel.notches = notches;
    Step(task);
    g_MouseWheel.notches = 0;
    EXPECT_EQ(GetRequestedSystemSe(), -1);
  };
  wheel(-1);
  EXPECT_EQ(w->currentPage, 2u);
  wheel(-1);
  EXPECT_EQ(w->currentPage, 1u);  // after the last comes the first
  wheel(1);
  EXPECT_EQ(w->currentPage, 2u);  // before the first comes the last
}

}  // namespace
