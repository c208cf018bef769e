// The caret and text input of the window layer, on SDL's offscreen video
// driver, and the caret as the OpenGL backend draws it over a frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>
#include <vector>

#include "Platform/WindowTestSupport.h"
#include "d3d9/D3D9Caret.h"
#include "gl/GLContext.h"
#include "win32/Win32.h"
#include "window/Caret.h"
#include "window/Window.h"

namespace {

// Puts the Win32 caret calls through their paces on a window backed by an SDL window, and checks
// what the window layer reports for drawing. The fixture turns blinking off, so the result of
// Drawn depends on the calls a test makes and not on timing. GetCaretToDraw and
// CaretChangedSinceDrawn work as a pair: fetching the caret settles the pending change, and a
// later move or blink raises it again. The final test needs no window; it draws a caret rectangle
// into an OpenGL framebuffer and reads the pixels back.
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class CaretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterWindowClass(PlainProc, "KpCaretTest"));
    window = CreateWindowExA(0, "KpCaretTest", "caret", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    sdl = kp::platform::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    // With no blinking, a shown caret cannot drop into its off phase between ShowCaret and the
    // check.
    SetCaretBlinkTime(INFINITE);
  }
  void TearDown() override {
    // The blink time is not tied to the window, so it is put back here instead of leaking into
    // later tests.
    SetCaretBlinkTime(530);
    // Null when the test has already destroyed the window. The window has to go before its class
    // can be unregistered.
    if (window) DestroyWindow(window);
    kp::platform::ShutdownWindowSystem();
    EXPECT_TRUE(UnregisterClassA("KpCaretTest", nullptr));
  }
  // Not a plain query: it counts as drawing the caret, which the change tracking test depends on.
  // The rectangle starts zeroed.
  bool Drawn(RECT* rect = nullptr) {
    RECT r{};
    const bool shown = kp::platform::GetCaretToDraw(sdl, &r);
    if (rect) *rect = r;
    return shown;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so it outlives the window.
  windowtest::OffscreenVideo video_;
  HWND window = nullptr;
  SDL_Window* sdl = nullptr;
};

TEST_F(CaretTest, ACaretIsMadeHiddenShowsWhereItIsPlacedAndGoesWithItsWindow) {
  EXPECT_FALSE(SetCaretPos(1, 1));  // no caret yet
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(CreateCaret(window, nullptr, 2, 24));
  EXPECT_FALSE(Drawn());
  ASSERT_TRUE(SetCaretPos(40, 50));
  ASSERT_TRUE(ShowCaret(window));
  RECT r{};
  ASSERT_TRUE(Drawn(&r));
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 50);
  // Right and bottom are exclusive: 40 + 2 = 42 and 50 + 24 = 74.
  EXPECT_EQ(r.right, 42);
  EXPECT_EQ(r.bottom, 74);
  POINT p{};
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 40);

  // Hides count: two hides need two shows.
  ASSERT_TRUE(HideCaret(nullptr));
  // The null window above meant this thread's caret, so both hides count against the same one.
  ASSERT_TRUE(HideCaret(window));
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_FALSE(Drawn());
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_TRUE(Drawn());

  // Another thread has no caret and cannot make one on this window.
  std::thread([&] {
    EXPECT_FALSE(ShowCaret(nullptr));
    EXPECT_FALSE(CreateCaret(window, nullptr, 2, 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }).join();
  // The refused calls on the other thread left this thread's caret shown.
  EXPECT_TRUE(Drawn());

  ASSERT_TRUE(DestroyCaret());
  EXPECT_FALSE(Drawn());
  EXPECT_FALSE(DestroyCaret());

  ASSERT_TRUE(CreateCaret(window, nullptr, 0, 0));
  ASSERT_TRUE(ShowCaret(nullptr));
  ASSERT_TRUE(Drawn(&r));
  // A width of 0 still gives a visible caret, one pixel wide.
  EXPECT_EQ(r.right - r.left, 1);
  ASSERT_TRUE(DestroyWindow(window));
  // Keeps TearDown from destroying the window a second time.
  window = nullptr;
  EXPECT_FALSE(SetCaretPos(0, 0));  // went with its owner
}

TEST_F(CaretTest, AnUnchangedFrameIsPresentedAgainWhenTheCaretChangesOrBlinks) {
  EXPECT_FALSE(kp::platform::CaretChangedSinceDrawn(sdl));
  ASSERT_TRUE(CreateCaret(window, nullptr, 2, 10));
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_TRUE(kp::platform::CaretChangedSinceDrawn(sdl));
  // Fetching the caret marks its present state as drawn, so the next check finds nothing due.
  ASSERT_TRUE(Drawn());
  EXPECT_FALSE(kp::platform::CaretChangedSinceDrawn(sdl));
  ASSERT_TRUE(SetCaretPos(5, 5));
  EXPECT_TRUE(kp::platform::CaretChangedSinceDrawn(sdl));
  ASSERT_TRUE(Drawn());

  // Blinking: the off phase comes and the frame is due again.
  SetCaretBlinkTime(1);
  bool changed = false;
  // Stops at the first change; the limit of 2000 sleeps makes a caret that fails to blink a test
  // failure and not a hang.
  for (int i = 0; i < 2000 && !changed; ++i) {
    Sleep(1);
    changed = kp::platform::CaretChangedSinceDrawn(sdl);
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(GetCaretBlinkTime(), 1u);
  ASSERT_TRUE(DestroyCaret());
}

TEST_F(CaretTest, TextInputFollowsTheInputMethodSwitchAndReportsThePreviousState) {
  // The result is ignored because the state before the first call is not assumed; the later calls
  // return the state set by the one before.
  WINNLSEnableIME(window, FALSE);
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_FALSE(WINNLSEnableIME(window, TRUE));
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_TRUE(WINNLSEnableIME(window, TRUE));
  EXPECT_TRUE(WINNLSEnableIME(nullptr, FALSE));
  EXPECT_FALSE(SDL_IsTextInputActive());
}

// The caret's rectangle over a frame: light left half, dark right half,
// nothing else touched.
TEST(CaretDrawing, TheCaretShowsLightAndDarkOverTheFrame) {
  std::string error;
  std::unique_ptr<kpgl::GLContext> context = kpgl::GLContext::Create(nullptr, &error);
  if (!context) GTEST_SKIP() << "no OpenGL 3.3 (EGL surfaceless) here: " << error;
  ASSERT_TRUE(context->MakeCurrent());
  const kpgl::GLFunctions& f = context->Functions();
  constexpr int kW = 16, kH = 8;
  GLuint fbo = 0, colour = 0;
  f.GenFramebuffers(1, &fbo);
  f.GenRenderbuffers(1, &colour);
  f.BindRenderbuffer(GL_RENDERBUFFER, colour);
  f.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
  f.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  ASSERT_EQ(f.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // A scissor left enabled would confine the clear to part of the target.
  f.Disable(GL_SCISSOR_TEST);
  // Blue differs from both caret halves, so a pixel the caret left alone can be told apart.
  f.ClearColor(0, 0, 1, 1);
  f.Clear(GL_COLOR_BUFFER_BIT);

  // Covers x 3 to 6 and y 2 to 4. The height is needed to flip rows: top-down 2 to 4 are GL rows 5
  // to 3.
  kpd3d::DrawCaretRect(f, RECT{3, 2, 7, 5}, kH);  // 4 wide, 3 high, top-down
  std::vector<uint32_t> pixels(kW * kH);
  f.ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // Rows read bottom-up: top-down row y is GL row kH - 1 - y.
  auto at = [&](int x, int y) { return pixels[size_t(kH - 1 - y) * kW + size_t(x)] & 0xFFFFFFu; };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      // The light half ends at x = 3 + 4 / 2 = 5. Blue sits in the third byte, hence 0xFF0000 once
      // alpha is masked off.
      const uint32_t want = !inside ? 0xFF0000u : x < 5 ? 0xFFFFFFu : 0x000000u;  // ABGR bytes
      EXPECT_EQ(at(x, y), want) << x << "," << y;
    }
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  f.DeleteFramebuffers(1, &fbo);
  f.DeleteRenderbuffers(1, &colour);
}

}  // namespace
