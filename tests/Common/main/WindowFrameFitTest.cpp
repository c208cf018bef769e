// Whether the game's window fits the work area, and where it lies on it, is
// judged by the frame the window manager tells, where it tells one: a work
// area just short of the model's own frame still takes the window when the
// real frame fits, and the real frame is placed wholly on the work area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Common/MainWindow/MainWindow.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/main/Boot.h"
#include "Platform/WindowTestSupport.h"
#include "window/MessageBox.h"

namespace {

// The frames a window manager tells, as its frame extents read (left, right,
// top, bottom): 1, 1, 20, 1 around a window of fixed size (a pixel's border
// and a 20 px title bar), 1, 1, 20, 5 around one it may maximise (a sizing
// handle under it), as the game's window with its maximise box is.
class GivenFrames {
 public:
  GivenFrames() {
    const RECT fixed{1, 20, 1, 1}, resizable{1, 20, 1, 5};
    kp::platform::SetWindowManagerFramesForTesting(&fixed, &resizable);
  }
  ~GivenFrames() { kp::platform::SetWindowManagerFramesForTesting(nullptr, nullptr); }
  GivenFrames(const GivenFrames&) = delete;
  GivenFrames& operator=(const GivenFrames&) = delete;
};

// The work area under a 40 px panel, as wide and as high as given.
bool WindowFits(LONG width, LONG height, bool frameTold) {
  SetFullScreenOnly(false);
  g_GameSystemInf.SetWindowed(false);  // nothing asked
  const windowtest::GivenDisplays displays{
      {RECT{0, 0, width, 40 + height}, RECT{0, 40, width, 40 + height}}};
  std::unique_ptr<GivenFrames> frames;
  if (frameTold) frames = std::make_unique<GivenFrames>();
  kp::platform::TakeRecordedMessageBoxes();
  EXPECT_TRUE(CheckMonitor());
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  const bool fits = !IsFullScreenOnly();
  SetFullScreenOnly(false);
  return fits;
}

TEST(WindowFrameFit, TheWindowManagersFrameDecidesWhetherTheWindowFits) {
  windowtest::OffscreenVideo video;
  g_GameSystemInf.ResetToDefaults();
  // 1024 x 576 inside the frame of a window that may be maximised: 1026 x
  // 601 in all.
  struct Case {
    LONG width, height;
    bool fits;
  } cases[] = {
      {1026, 601, true},  {1026, 602, true},  {1029, 604, true}, {1027, 600, false},
      {1025, 604, false}, {1029, 596, false}, {1030, 605, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(WindowFits(c.width, c.height, true), c.fits);
  }
  // No frame told: the model's own (1030 x 605 in all).
  EXPECT_FALSE(WindowFits(1029, 604, false));
  EXPECT_TRUE(WindowFits(1030, 605, false));
}

// The place stored for the window, its frame by the window metrics (3 px
// sides, a 23 px title bar) at that place: the window manager's frame around
// the same inside (2 px further in at the sides, 6 px lower at the top, 2 px
// lower at the bottom) lies wholly on the work area, for a new window and for
// a stored place off it, where the work area holds that frame.
TEST(WindowFrameFit, TheWindowManagersFrameIsPlacedWhollyOnTheWorkArea) {
  windowtest::OffscreenVideo video;
  g_GameSystemInf.ResetToDefaults();
  const GivenFrames frames;
  struct Case {
    LONG width, height;  // the work area, under a 40 px panel
    bool stored;         // a place stored before, else a new window
    LONG left, top;
  } cases[] = {
      {1030, 605, false, 0, 0},    {1026, 601, false, 0, 0},   {1029, 604, false, 0, 0},
      {1280, 680, false, 0, 0},    {1030, 605, true, 0, 40},   {1030, 605, true, 900, 900},
      {1280, 680, true, -200, -5}, {1280, 680, true, 200, 99}, {1026, 601, true, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                 (c.stored ? "stored " + std::to_string(c.left) + "," + std::to_string(c.top)
                           : std::string("new")));
    const windowtest::GivenDisplays displays{
        {RECT{0, 0, c.width, 40 + c.height}, RECT{0, 40, c.width, 40 + c.height}}};
    g_GameSystemInf.SetWindowPosition(c.left, c.top);
    PlaceWindow(!c.stored);
    const LONG left = g_GameSystemInf.GetWindowLeft(), top = g_GameSystemInf.GetWindowTop();
    const RECT frame{left + 2, top + 6, left + 3 + 1024 + 1, top + 26 + 576 + 5};
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(frame.top, 40);
    EXPECT_LE(frame.right, c.width);
    EXPECT_LE(frame.bottom, 40 + c.height);
    if (c.stored && c.left == 200) {
      // A place on the work area stays.
      EXPECT_EQ(left, 200);
      EXPECT_EQ(top, 99);
    }
    if (!c.stored) {
      // A new window: the frame centred, to a pixel.
      EXPECT_LE(std::abs((frame.left - 0) - (c.width - frame.right)), 1);
      EXPECT_LE(std::abs((frame.top - 40) - (40 + c.height - frame.bottom)), 1);
    }
  }
}

}  // namespace
