// The trackbar's least form: a range and a position that stays inside it.
#include <gtest/gtest.h>

#include "Platform/WindowTestSupport.h"
#include "dialogs/CommonControls.h"

namespace {

// Creates a trackbar as the child of a plain host window and drives it with messages sent through
// the host by control id. The test walks one control through a series of range and position
// changes, so each expectation builds on the messages before it.
LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class TrackbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterControlHost(ICC_BAR_CLASSES, &HostProc, "KpTrackbarHost"));
    dialog_ = CreateWindowExA(0, "KpTrackbarHost", "host", WS_POPUP, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(dialog_, nullptr);
    // For a child window the menu argument carries the control id, the 1040 that Send addresses.
    bar_ = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | TBS_HORZ, 0, 0, 150, 30, dialog_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1040)), nullptr, nullptr);
    ASSERT_NE(bar_, nullptr);
  }
  void TearDown() override {
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA("KpTrackbarHost", nullptr);
  }
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageA(dialog_, 1040, message, wParam, lParam);
  }

  windowtest::OffscreenVideo video_;
  HWND dialog_ = nullptr;
  HWND bar_ = nullptr;
};

TEST_F(TrackbarTest, PositionStaysInsideTheRange) {
  EXPECT_EQ(GetDlgItem(dialog_, 1040), bar_);
  EXPECT_EQ(Send(TBM_GETRANGEMIN, 0, 0), 0);
  // A new trackbar runs from 0 to 100 before any range is set.
  EXPECT_EQ(Send(TBM_GETRANGEMAX, 0, 0), 100);

  Send(TBM_SETRANGEMIN, TRUE, 10);
  Send(TBM_SETRANGEMAX, TRUE, 45);
  EXPECT_EQ(Send(TBM_GETPOS, 0, 0), 10);  // moved onto the new minimum
  Send(TBM_SETPOS, TRUE, 21);
  EXPECT_EQ(Send(TBM_GETPOS, 0, 0), 21);
  Send(TBM_SETPOS, TRUE, 99);
  EXPECT_EQ(Send(TBM_GETPOS, 0, 0), 45);
  Send(TBM_SETPOS, TRUE, -3);
  EXPECT_EQ(Send(TBM_GETPOS, 0, 0), 10);

  Send(TBM_SETPOS, TRUE, 40);
  // The low word is the minimum and the high word the maximum, so the position 40 is pulled down
  // to 30.
  Send(TBM_SETRANGE, TRUE, MAKELONG(0, 30));
  EXPECT_EQ(Send(TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(Send(TBM_GETRANGEMAX, 0, 0), 30);
  EXPECT_EQ(Send(TBM_GETPOS, 0, 0), 30);

  EXPECT_EQ(Send(TBM_SETPAGESIZE, 0, 5), 20);
  EXPECT_EQ(Send(TBM_GETPAGESIZE, 0, 0), 5);
  EXPECT_EQ(Send(TBM_SETLINESIZE, 0, 2), 1);
  EXPECT_EQ(Send(TBM_GETLINESIZE, 0, 0), 2);
}

}  // namespace
