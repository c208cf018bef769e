// Whether the game's window fits the work area is judged by the frame the
// window manager tells, where it tells one: a work area just short of the
// model's own frame still takes the window when the real frame fits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/MainWindow/MainWindow.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/main/Boot.h"
#include "Platform/WindowTestSupport.h"
#include "window/MessageBox.h"

namespace {

// The frames a window manager tells, as its frame extents read (left, right,
// top, bottom) 1, 1, 20, 1: a pixel's border and a 20 px title bar.
class GivenFrames {
 public:
  GivenFrames() {
    const RECT frame{1, 20, 1, 1};
    kp::platform::SetWindowManagerFramesForTesting(&frame, &frame);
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
  // 1024 x 576 inside that frame: 1026 x 597 in all.
  struct Case {
    LONG width, height;
    bool fits;
  } cases[] = {
      {1026, 597, true},  {1026, 598, true},  {1029, 604, true}, {1027, 600, true},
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

}  // namespace
