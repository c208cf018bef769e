// The desktop's size as the window system reports it before the first window
// opens (under the virtual X display of the dialog tests, 1280 x 1024).
#include <gtest/gtest.h>

#include "support/ScopedEnv.h"
#include "window/Window.h"

namespace {

constexpr int kScreenWidth = 1280;  // the test display's screen (run_under_xvfb.sh)
constexpr int kScreenHeight = 1024;

// Windows are placed (centred, clamped to the work area) from these figures
// before any window exists: they are the real display's, not a stand-in.
TEST(DesktopSize, IsTheDisplaysOwnBeforeAnyWindowOpens) {
  kptest::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kScreenWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), kScreenHeight);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_LE(work.right - work.left, kScreenWidth);
  EXPECT_LE(work.bottom - work.top, kScreenHeight);
  EXPECT_GT(work.right - work.left, 0);
  const HMONITOR monitor = MonitorFromPoint(POINT{kScreenWidth - 1, kScreenHeight - 1},
                                            MONITOR_DEFAULTTONULL);
  ASSERT_NE(monitor, nullptr);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, kScreenWidth);
  EXPECT_EQ(info.rcMonitor.bottom, kScreenHeight);
  // A point past the real screen is on no display (it was inside the stand-in).
  EXPECT_EQ(MonitorFromPoint(POINT{1900, 1000}, MONITOR_DEFAULTTONULL), nullptr);
}

}  // namespace
