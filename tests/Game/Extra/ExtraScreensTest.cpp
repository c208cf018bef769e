// The three extras screens: the music room's track table and navigation, the
// memory screen's navigation and locked memories, the gallery's pages,
// variations and navigation, answered as the selection tracker asks them.
#include <gtest/gtest.h>

#include "Game/Extra/ExtrasFixture.h"

namespace {

using extrastest::ExtrasFixture;

// Packs an item the way the answer functions take it: group in the high word, index in the low
// word, so Id(2, 1) is 0x20001. Indices start at 1, which leaves 0 free to mean that no item is
// selected.
INT32 Id(INT32 group, INT32 index) { return (group << 16) | index; }

// Each test starts a screen with StartOn and then calls its answer function directly, so a key or
// choice is checked without running further frames.
class ExtraScreensTest : public ExtrasFixture {};

// --- music room ------------------------------------------------------------------------------

TEST_F(ExtraScreensTest, TheTrackTableFollowsItsRule) {
  // The rows sit at the ends of columns and lists, where the rule could slip. Each column holds
  // ten tracks 40 apart: track 10 lies at y 83 + 9 * 40 = 443, and track 11 starts the column at x
  // 415. Titles are 24 apart, so track 20 has titleY 1 + 19 * 24 = 457. Marks are 20 apart and run
  // on from list 0 into list 1, whose track 5 gets 401 + 4 * 20 = 481; its track 11 begins a new
  // mark column at 827.
  const struct {
    DWORD list, track;
    LONG x, y, titleX, titleY, width, markX, markY;
    BYTE left, right, up, down;
    INT32 music;
  } rows[] = {
      {0, 1, 107, 83, 1, 1, 116, 803, 1, 11, 11, 10, 2, 1},
      {0, 10, 107, 443, 1, 217, 37, 803, 181, 20, 20, 9, 1, 10},
      {0, 11, 415, 83, 1, 241, 104, 803, 201, 1, 1, 20, 12, 11},
      {0, 20, 415, 443, 1, 457, 37, 803, 381, 10, 10, 19, 11, 20},
      {1, 5, 107, 243, 190, 97, 104, 803, 481, 15, 15, 4, 6, 25},
      {1, 8, 107, 363, 190, 169, 187, 803, 541, 8, 8, 7, 9, 28},  // no track right of it
      {1, 11, 415, 83, 190, 241, 131, 827, 1, 1, 1, 16, 12, 31},
      {1, 16, 415, 283, 190, 361, 187, 827, 101, 6, 6, 15, 11, 36},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.list) + "/" + std::to_string(r.track));
    const SExtraTrack& t = GetExtraTrack(r.list, r.track);
    EXPECT_EQ(t.x, r.x);
    EXPECT_EQ(t.y, r.y);
    EXPECT_EQ(t.titleX, r.titleX);
    EXPECT_EQ(t.titleY, r.titleY);
    EXPECT_EQ(t.titleWidth, r.width);
    EXPECT_EQ(t.markX, r.markX);
    EXPECT_EQ(t.markY, r.markY);
    EXPECT_EQ(t.left, r.left);
    EXPECT_EQ(t.right, r.right);
    EXPECT_EQ(t.up, r.up);
    EXPECT_EQ(t.down, r.down);
    // The music number continues from the 20 tracks of list 0 into list 1, so track 5 of list 1 is
    // 20 + 5 = 25.
    EXPECT_EQ(ExtraTrackMusic(r.list, r.track), r.music);
  }
}

TEST_F(ExtraScreensTest, MusicRoomKeysMoveAsTabulated) {
  ASSERT_NO_FATAL_FAILURE(StartOn(3, &ExtraBGMInputMove));
  TWork_CExtraBGM* w = Screen<TWork_CExtraBGM>();
  ASSERT_NE(w, nullptr);
  // The list button is group 2 with index 0, unlike tracks (group 1) and tabs (group 3), which
  // count from 1.
  const INT32 button = 2 << 16;
  // The group keys run tracks, list button, tabs and round again. Up and down wrap inside a column
  // of ten, so track 20 leads down to 11. Among the tabs, right from 2 lands on 4 because tab 3 is
  // the music room itself.
  const struct {
    INT32 from;
    DWORD key;
    INT32 to;
  } cases[] = {
      {0, 0, 0},
      {0, kInputUp, Id(1, 1)},
      {0, kInputNextGroup, button},
      {0, kInputPreviousGroup, Id(3, 1)},
      {Id(1, 1), kInputUp, Id(1, 10)},
      {Id(1, 20), kInputDown, Id(1, 11)},
      {Id(1, 3), kInputRight, Id(1, 13)},
      {Id(1, 3), kInputNextGroup, button},
      {Id(1, 3), kInputPreviousGroup, Id(3, 1)},
      {button, kInputNextGroup, Id(3, 1)},
      {button, kInputPreviousGroup, Id(1, 1)},
      {button, kInputLeft, 0},
      {Id(3, 2), kInputRight, Id(3, 4)},
      {Id(3, 4), kInputRight, Id(3, 1)},
      {Id(3, 1), kInputNextGroup, Id(1, 1)},
      {Id(3, 1), kInputPreviousGroup, button},
  };
  // NavigateWith sends code 5 when the start is 0 and code 6 otherwise, so the rows starting at 0
  // test the first key press with nothing selected.
  for (const auto& c : cases)
    EXPECT_EQ(NavigateWith(w, &ExtraBGMAnswer, c.from, c.key), c.to)
        << std::hex << c.from << " " << c.key;
  // List 1, track 8 has no neighbour in the right column: it stays.
  w->list = 1;
  // List 1 has 16 tracks, so its right column holds only 11 to 16. Track 8 would pair with 18,
  // which does not exist.
  EXPECT_EQ(NavigateWith(w, &ExtraBGMAnswer, Id(1, 8), kInputRight), Id(1, 8));
  EXPECT_EQ(NavigateWith(w, &ExtraBGMAnswer, Id(1, 8), kInputLeft), Id(1, 8));
  EXPECT_EQ(NavigateWith(w, &ExtraBGMAnswer, Id(1, 16), kInputDown), Id(1, 11));
}

TEST_F(ExtraScreensTest, ChoosingATrackPlaysItAndTheHubFollowsTheMusicRoom) {
  ASSERT_NO_FATAL_FAILURE(StartOn(3, &ExtraBGMInputMove));
  TWork_CExtraBGM* w = Screen<TWork_CExtraBGM>();
  CTaskInfo* task = Hub()->screenTask;
  w->list = 1;
  // Code 1 activates an item. The answer only records the procedure to run in nextStep, so the
  // test installs that step itself before calling it.
  ExtraBGMAnswer(w, 1, Id(1, 5));
  ASSERT_EQ(w->nextStep, &ExtraBGMPlayMove);
  SetTaskProcedure(task, w->nextStep, nullptr);
  ASSERT_EQ(Step(task), TaskResult::Continue);  // nothing plays: on at once
  EXPECT_EQ(GetExtrasMusic(w->hubTask), 25u);
  EXPECT_EQ(task->GetProcedure(), &ExtraBGMInputMove);
  // The list button switches lists; a tab leaves.
  w->nextStep = nullptr;
  ExtraBGMAnswer(w, 1, 2 << 16);
  EXPECT_EQ(w->list, 0u);
  EXPECT_EQ(w->buttonState, 2u);
  // The chosen tab has to be in pointedTab by the time LeaveExtraScreen runs, since that step
  // takes its target from there.
  ExtraBGMAnswer(w, 1, Id(3, 4));
  EXPECT_EQ(w->pointedTab, 4u);
  EXPECT_EQ(w->nextStep, &LeaveExtraScreen);
}

// --- memory replay ------------------------------------------------------------------------------

TEST_F(ExtraScreensTest, MemoryKeysMoveAsTabulatedAndALockedMemoryIgnoresActivation) {
  ASSERT_NO_FATAL_FAILURE(StartOn(2, &ExtraMemoryInputMove));
  TWork_CExtraMemory* w = Screen<TWork_CExtraMemory>();
  // Six memories stand in two rows of three: left from 1 wraps to 3, and up from 1 wraps to 4.
  // Tabs are group 2 here, and tab 2, the memory screen's own, is stepped over in both directions.
  const struct {
    INT32 from;
    DWORD key;
    INT32 to;
  } cases[] = {
      {0, 0, 0},
      {0, kInputRight, Id(1, 1)},
      {0, kInputNextGroup, Id(2, 1)},
      {Id(1, 1), kInputLeft, Id(1, 3)},
      {Id(1, 1), kInputUp, Id(1, 4)},
      {Id(1, 5), kInputDown, Id(1, 2)},
      {Id(1, 6), kInputRight, Id(1, 4)},
      {Id(1, 6), kInputPreviousGroup, Id(2, 1)},
      {Id(2, 1), kInputRight, Id(2, 3)},
      {Id(2, 3), kInputLeft, Id(2, 1)},
      {Id(2, 4), kInputNextGroup, Id(1, 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NavigateWith(w, &ExtraMemoryAnswer, c.from, c.key), c.to)
        << std::hex << c.from << " " << c.key;
  // The unlock flag counts from 0 and the item index from 1, so flag 2 opens memory 3 and leaves
  // memory 1 locked.
  SetMemoryUnlocked(2);
  w->nextStep = nullptr;
  ExtraMemoryAnswer(w, 1, Id(1, 1));  // locked
  EXPECT_EQ(w->nextStep, nullptr);
  ExtraMemoryAnswer(w, 1, Id(1, 3));
  EXPECT_EQ(w->nextStep, &ExtraMemoryStartReplayMove);
  EXPECT_EQ(w->replayMemory, 3u);
  EXPECT_STREQ(GetExtraMemory(3).label, "回想03");
}

// --- picture gallery ----------------------------------------------------------------------------

TEST_F(ExtraScreensTest, GalleryPagesCellsAndKeys) {
  ASSERT_NO_FATAL_FAILURE(StartOn(1, &ExtraCGInputMove));
  TWork_CExtraCG* w = Screen<TWork_CExtraCG>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->PageCount(), 2u);  // 13 entries on pages of 12
  EXPECT_EQ(w->CellsOnPage(), 12u);
  // Cells count from 1: (6 - 1) % 4 gives column 1 and (6 - 1) / 4 gives row 1, hence x 432 and y
  // 192 with the fixture's cell size, gap and origin.
  const POINT cell6 = w->CellPosition(6);  // column 1, row 1
  EXPECT_EQ(cell6.x, 1 * (124 + 8) + 300);
  EXPECT_EQ(cell6.y, 1 * (94 + 8) + 90);
  // Groups are cells (1), page buttons (2) and tabs (4). Cells wrap within their own row or column
  // of the 4 x 3 page, so 5 leads left to 8 and 10 leads down to 2.
  const struct {
    INT32 from;
    DWORD key;
    INT32 to;
  } cases[] = {
      {0, kInputDown, Id(1, 1)},
      {0, kInputNextGroup, Id(4, 1)},
      {Id(1, 1), kInputUp, Id(1, 9)},
      {Id(1, 10), kInputDown, Id(1, 2)},
      {Id(1, 5), kInputLeft, Id(1, 8)},
      {Id(1, 8), kInputRight, Id(1, 5)},
      {Id(1, 6), kInputNextGroup, Id(4, 1)},
      {Id(2, 2), kInputRight, Id(2, 1)},
      {Id(2, 1), kInputLeft, Id(2, 2)},
      {Id(2, 1), kInputPreviousGroup, Id(1, 1)},
      {Id(2, 1), kInputNextGroup, Id(4, 1)},
      {Id(4, 2), kInputLeft, Id(4, 4)},
      {Id(4, 4), kInputRight, Id(4, 2)},
      {Id(4, 3), kInputPreviousGroup, Id(1, 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NavigateWith(w, &ExtraCGGalleryAnswer, c.from, c.key), c.to)
        << std::hex << c.from << " " << c.key;
  // On the second page the single cell wraps onto itself, never past the last entry.
  w->currentPage = 2;
  EXPECT_EQ(w->CellsOnPage(), 1u);
  EXPECT_EQ(NavigateWith(w, &ExtraCGGalleryAnswer, Id(1, 1), kInputUp), Id(1, 1));
  EXPECT_EQ(NavigateWith(w, &ExtraCGGalleryAnswer, Id(1, 1), kInputRight), Id(1, 1));
  // The group buttons are never selectable; the tree walks cells, pages, tabs.
  EXPECT_NE(ExtraCGGalleryAnswer(w, 10, Id(3, 1)), 0);
  // The only cell of page 2 leads on to the first page button, and the last page button to the
  // tabs.
  EXPECT_EQ(ExtraCGGalleryAnswer(w, 14, Id(1, 1)), Id(2, 1));
  EXPECT_EQ(ExtraCGGalleryAnswer(w, 14, Id(2, 2)), Id(4, 1));
}

TEST_F(ExtraScreensTest, AGroupThatFillsOnePageHasNoPageButtons) {
  // Replaces the 13-entry table from SetUp and must be written before StartOn starts the gallery.
  // Twelve entries fill the 4 x 3 cells exactly, so there is one page and the walk goes from the
  // last cell straight to the tabs.
  const std::vector<BYTE> info = extrastest::Cd3(extrastest::CGInfoText(12));
  dir.write("kp7340/ExtraCG.CGInfo.cd3", std::string(info.begin(), info.end()));
  ASSERT_NO_FATAL_FAILURE(StartOn(1, &ExtraCGInputMove));
  TWork_CExtraCG* w = Screen<TWork_CExtraCG>();
  EXPECT_EQ(w->PageCount(), 1u);
  EXPECT_EQ(ExtraCGGalleryAnswer(w, 14, Id(1, 12)), Id(4, 1));
}

TEST_F(ExtraScreensTest, OnlySeenVariationsOpenAnEntryAndAreSteppedThrough) {
  SExtraCGEntry e;
  e.variations = {{0, 5}, {0, 6}, {0, 7}};
  EXPECT_FALSE(IsExtraCGEntryOpen(e));  // shows the locked image, does not open
  // Viewed flags count from 0 and picture numbers from 1, so flag 4 stands for picture 5.
  SetCgViewed(4);
  SetCgViewed(6);  // variations 1 and 3 seen
  EXPECT_TRUE(IsExtraCGEntryOpen(e));
  // Indices count from 0 and wrap. Going forward from 0 skips the unseen variation 1 and lands on
  // 2, until picture 6 has been seen as well.
  EXPECT_EQ(StepExtraCGVariation(e, 2, true), 0);
  EXPECT_EQ(StepExtraCGVariation(e, 0, false), 2);
  EXPECT_EQ(StepExtraCGVariation(e, 0, true), 2);
  SetCgViewed(5);
  EXPECT_EQ(StepExtraCGVariation(e, 0, true), 1);
}

TEST_F(ExtraScreensTest, ViewerKeysRingThroughItsButtons) {
  ASSERT_NO_FATAL_FAILURE(StartOn(1, &ExtraCGInputMove));
  TWork_CExtraCG* w = Screen<TWork_CExtraCG>();
  w->currentGroup = 2;  // one entry of three variations
  w->openEntry = 0;
  w->currentVariation = 1;
  const INT32 previous = Id(5, 1), next = Id(6, 1), hide = Id(8, 1), close = Id(9, 1);
  // The group keys enter group 7 at the current variation, Id(7, 2) for index 1, while the arrows
  // enter it at its near end: Id(7, 1) from next and Id(7, 3) from hide.
  const struct {
    INT32 from;
    DWORD key;
    INT32 to;
  } cases[] = {
      {0, kInputUp, previous},
      {0, kInputDown, next},
      {0, kInputLeft, Id(7, 2)},
      {0, kInputNextGroup, hide},
      {previous, kInputLeft, close},
      {previous, kInputDown, next},
      {previous, kInputNextGroup, Id(7, 2)},
      {next, kInputUp, previous},
      {next, kInputRight, Id(7, 1)},
      {Id(7, 1), kInputLeft, next},
      {Id(7, 3), kInputRight, hide},
      {Id(7, 2), kInputPreviousGroup, next},
      {hide, kInputUp, Id(7, 3)},
      {hide, kInputPreviousGroup, Id(7, 2)},
      {hide, kInputRight, close},
      {close, kInputUp, hide},
      {close, kInputNextGroup, previous},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NavigateWith(w, &ExtraCGViewerAnswer, c.from, c.key), c.to)
        << std::hex << c.from << " " << c.key;
}

}  // namespace
