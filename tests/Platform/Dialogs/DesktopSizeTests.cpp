// The desktop's size as the window system reports it before the first window
// opens (under the virtual X display of the dialog tests, 1280 x 1024).
#include <gtest/gtest.h>

#include "d3d9/D3D9.h"
#include "support/ScopedEnv.h"
#include "window/Window.h"

namespace {

constexpr int kScreenWidth = 1280;  // the test display's screen (run_under_xvfb.sh)
constexpr int kScreenHeight = 1024;

// Start-up reads the adapter's display mode before it places its window;
// from then on the screen's figures are the real display's, not a stand-in.
TEST(DesktopSize, IsTheDisplaysOwnBeforeAnyWindowOpens) {
  kptest::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  d3d->Release();
  EXPECT_EQ(mode.Width, UINT(kScreenWidth));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kScreenWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), kScreenHeight);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_LE(work.right - work.left, kScreenWidth);
  EXPECT_LE(work.bottom - work.top, kScreenHeight);
  EXPECT_GT(work.right - work.left, 0);
  const HMONITOR monitor =
      MonitorFromPoint(POINT{kScreenWidth - 1, kScreenHeight - 1}, MONITOR_DEFAULTTONULL);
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
