// Input from the X server reaches the message queue at the next look, on the
// virtual X display of these tests: a look for messages reads the connection
// only when something is there to read, and an event Xlib has read already
// (while it waited for a reply) counts as something.
#include <gtest/gtest.h>
#include <poll.h>

#include "Platform/WindowTestSupport.h"
#include "support/ScopedEnv.h"
#include "window/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct WaitCase {
  const char* name;
  bool readByXlib;  // the program's own connection has read the event already
};

class WindowInputWait : public ::testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterWindowClass(HostProc, "KpInputWaitTest"));
    window_ = CreateWindowExA(0, "KpInputWaitTest", "input", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(kp::platform::GetSdlWindow(window_), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    own_ = info.info.x11.display;
    xwindow_ = info.info.x11.window;
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA("KpInputWaitTest", nullptr);
  }

  // Takes what the window system has until nothing more comes.
  void Settle() {
    XSync(own_, False);
    windowtest::DrainMessages();
    XSync(own_, False);
    windowtest::DrainMessages();
  }

  kptest::ScopedEnv driver_{"SDL_VIDEODRIVER", "x11"};
  HWND window_ = nullptr;
  Display* own_ = nullptr;
  Display* other_ = nullptr;
  Window xwindow_ = 0;
};

TEST_P(WindowInputWait, APointerMoveIsTakenAtTheNextLook) {
  const WaitCase& c = GetParam();
  Settle();
  // Another client moves the pointer into the window: the server sends the
  // window's owner its crossing and motion events.
  for (int x : {20, 40}) {
    SCOPED_TRACE(x);
    XWarpPointer(other_, 0, xwindow_, 0, 0, 0, 0, x, 30);
    XSync(other_, False);
    if (c.readByXlib) {
      // A round trip of the program's own connection reads what came
      // meanwhile into Xlib's queue: nothing is left on the connection itself.
      XSync(own_, False);
    } else {
      // The events wait on the connection.
      pollfd connection{ConnectionNumber(own_), POLLIN, 0};
      ASSERT_EQ(poll(&connection, 1, 5000), 1);
    }
    bool moved = false;
    MSG msg;
    for (int look = 0; look < 8 && !moved; ++look)
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        moved = moved || (msg.message == WM_MOUSEMOVE && msg.hwnd == window_);
        DispatchMessageA(&msg);
      }
    EXPECT_TRUE(moved);
  }
}

INSTANTIATE_TEST_SUITE_P(Input, WindowInputWait,
                         ::testing::Values(WaitCase{"OnTheConnection", false},
                                           WaitCase{"ReadByXlib", true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
