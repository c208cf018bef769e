// SDL's video and the GL driver brought up at start-up on a thread of their
// own: the first window (and every other user of SDL's video) waits for it,
// the window takes the driver it loaded over, and the window system's shut-down
// leaves nothing of it behind.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <thread>

#include "Platform/WindowTestSupport.h"
#include "window/Window.h"

namespace {

std::atomic<int> g_afterVideoCalls{0};
std::atomic<bool> g_videoRanThen{false};
std::thread::id g_afterVideoThread;

void NoteAfterVideo() {
  g_videoRanThen = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  g_afterVideoThread = std::this_thread::get_id();
  ++g_afterVideoCalls;
}

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(EarlyVideo, RunsBesideTheCallerAndTheFirstWindowWaitsForIt) {
  windowtest::OffscreenVideo video;
  kp::platform::ShutdownWindowSystem();
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  g_afterVideoCalls = 0;
  ASSERT_TRUE(kp::platform::BeginEarlyVideoStart(NoteAfterVideo));
  // Once until the window system shuts down.
  EXPECT_FALSE(kp::platform::BeginEarlyVideoStart(NoteAfterVideo));

  ASSERT_TRUE(windowtest::RegisterWindowClass(PlainProc, "EarlyVideoTest"));
  HWND window = CreateWindowExA(0, "EarlyVideoTest", "early", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(kp::platform::GetSdlWindow(window), nullptr);
  // The thread had started video when it called back, once, off this thread.
  EXPECT_EQ(g_afterVideoCalls.load(), 1);
  EXPECT_TRUE(g_videoRanThen.load());
  EXPECT_NE(g_afterVideoThread, std::this_thread::get_id());
  kp::platform::AwaitEarlyVideoStart();  // nothing left to wait for
  DestroyWindow(window);
  UnregisterClassA("EarlyVideoTest", nullptr);

  kp::platform::ShutdownWindowSystem();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

TEST(EarlyVideo, AStartNoWindowTookOverEndsWithTheWindowSystem) {
  windowtest::OffscreenVideo video;
  kp::platform::ShutdownWindowSystem();
  g_afterVideoCalls = 0;
  ASSERT_TRUE(kp::platform::BeginEarlyVideoStart(NoteAfterVideo));
  kp::platform::AwaitEarlyVideoStart();
  EXPECT_EQ(g_afterVideoCalls.load(), 1);
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
  kp::platform::ShutdownWindowSystem();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  // And a new start may follow.
  ASSERT_TRUE(kp::platform::BeginEarlyVideoStart(nullptr));
  kp::platform::ShutdownWindowSystem();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

}  // namespace
