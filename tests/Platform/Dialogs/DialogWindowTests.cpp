// What the X server shows of a dialog over an SDL window (under a virtual X
// display): asked through a connection of the test's own, as a player's
// screen would show it.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Platform/DialogXSupport.h"
#include "Platform/WindowTestSupport.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "support/ScopedEnv.h"

namespace {

constexpr int kCommentTemplate = 163;  // the save-comment dialog

INT_PTR EndingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

class DialogWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        windowtest::RegisterControlHost(ICC_WIN95_CLASSES, &DefWindowProcA, "KpDialogWindowOwner"));
    owner_ = CreateWindowExA(0, "KpDialogWindowOwner", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                             40, 800, 450, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    x_.reset(XOpenDisplay(nullptr));
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    if (owner_) DestroyWindow(owner_);
    UnregisterClassA("KpDialogWindowOwner", nullptr);
    kp::platform::ShutdownWindowSystem();
  }
  kptest::ScopedEnv driver_{"SDL_VIDEODRIVER", "x11"};
  HWND owner_ = nullptr;
  xtest::XConnection x_;
};

// The answered dialog leaves the screen at once, whichever way it is
// answered: the game draws its next frames over the place without a GTK
// event loop running again, so nothing may stay queued on GTK's side.
TEST_F(DialogWindows, AnAnsweredModalDialogIsGoneFromTheScreenWhenItsCallReturns) {
  struct Case {
    const char* name;
    void (*answer)(HWND);
    INT_PTR result;
  } cases[] = {
      {"decide", [](HWND d) { kp::platform::ClickDlgItem(d, IDOK); }, IDOK},
      {"Return", [](HWND d) { kp::platform::PressKey(d, 0xff0d /* Return */); }, IDOK},
      {"close box", [](HWND d) { kp::platform::ClickCloseBox(d); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    unsigned long xid = 0;
    bool shown = false;
    kp::platform::OnDialogShown(kCommentTemplate, [&](HWND d) {
      kp::platform::DrainDialogEvents();
      xid = kp::platform::DialogXWindow(d);
      shown = xid && xtest::IsOnScreen(x_.get(), xid);
      c.answer(d);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kCommentTemplate), owner_, &EndingProc, 0),
              c.result)
        << c.name;
    ASSERT_NE(xid, 0u) << c.name;
    EXPECT_TRUE(shown) << c.name << ": the dialog was on the screen while it asked";
    EXPECT_FALSE(xtest::IsOnScreen(x_.get(), xid)) << c.name << ": the dialog stays on the screen";
  }
}

}  // namespace
