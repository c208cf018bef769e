// The sample game's screen mode as a player changes it from the window
// manager and the settings page, on a virtual X display of its own (Xvfb)
// with a window manager (openbox), driven through the X server's own input
// (XTest): the maximise box takes the game to full screen and Alt+Enter
// brings the window back where it was; a game that runs full screen only
// (its window cannot lie on the work area) offers no window on its settings
// page, and a click there keeps full screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "autoplay/PlayScript.h"
#include "sample/SampleInstall.h"
#include "sample/XDesktop.h"
#include "sample/XPlayer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;

// A time limit for what the game shows, long enough for a loaded machine.
long long Limit(long long ms) { return ms * kp::autoplay::kStepTimeScale; }

using xdesktop::Child;

struct Colour {
  int r, g, b;
};
// The settings page's chosen option, a button lit under the pointer, and its
// description's text.
constexpr Colour kOptionChosen{0xD8, 0x92, 0xA6};
constexpr Colour kButtonLit{0x50, 0x70, 0xB0};
constexpr Colour kWhite{0xFF, 0xFF, 0xFF};

class WindowedScreenMode : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin(kBin);
    if (!sampletest::SampleBuilt(bin))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
    sampletest::InstallSample(bin, dir_.path());
  }
  void TearDown() override {
    game_.Stop();
    wm_.Stop();
    player_.reset();
    server_.Stop();
  }

  // A virtual X display of the size given ("WxHxDEPTH") with the window
  // manager, and a panel of the height given along its top (none for 0).
  void StartDesktop(const char* size, int panel) {
    ASSERT_TRUE(xdesktop::StartDisplay(size, &server_, &display_)) << "Xvfb cannot start";
    player_ = std::make_unique<xplay::Player>(display_.c_str());
    ASSERT_TRUE(player_->ok()) << "no XTest on " << display_;
    ASSERT_TRUE(xdesktop::StartWindowManager(*player_, &wm_, dir_.path(), display_));
    if (panel > 0) {
      player_->AddTopPanel(panel);
      xplay::Rect work;
      for (int i = 0; i < 200 && !(player_->WorkArea(&work) && work.y == panel); ++i)
        xplay::SleepMs(50);
      ASSERT_EQ(work.y, panel) << "the window manager keeps no room for the panel";
    }
  }

  // The game started afresh (no settings), its window on the screen.
  void StartGame() {
    fs::remove_all(dir_.path() / "Savedata");
    game_.pid = sampletest::StartProgram(
        (dir_.path() / "kp7365.zidir").string(), {},
        sampletest::SampleEnvironment(dir_.path(), {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11",
                                                    "GSETTINGS_BACKEND=memory"}));
    ASSERT_GT(game_.pid, 0);
    for (long long due = xplay::NowMs() + Limit(30000); !Game() && xplay::NowMs() < due;)
      xplay::SleepMs(50);
    ASSERT_NE(Game(), 0u) << "the game's window did not show";
  }

  // The game's largest window on the screen now; 0 when none shows.
  Window Game() { return xdesktop::LargestWindowOf(*player_, game_.pid); }

  // The game's window inside on the screen (empty when none shows).
  xplay::Rect Inside() {
    xplay::Rect r;
    const Window w = Game();
    if (!w || !player_->Place(w, &r)) return {};
    return r;
  }

  bool FullScreen() {
    const Window w = Game();
    const xplay::Rect r = Inside();
    return w && player_->FullScreen(w) && r.x == 0 && r.y == 0 &&
           r.width == player_->ScreenWidth() && r.height == player_->ScreenHeight();
  }

  // Waits until the test holds, for the limit at most.
  template <typename Test>
  bool WaitUntil(Test test, long long ms = 10000) {
    for (long long due = xplay::NowMs() + Limit(ms);; xplay::SleepMs(20)) {
      if (test()) return true;
      if (xplay::NowMs() >= due) return false;
    }
  }

  // The place of the virtual screen's point (x, y) on the screen: the
  // 1024 x 576 screen letterboxed into the window's inside.
  xplay::Rect ScreenPoint(int x, int y) {
    return xdesktop::ScreenPoint(xdesktop::DrawnView(Inside(), 1024, 576), x, y, 1024, 576);
  }

  // Whether the game shows the colour (within 8 in each channel) at the
  // virtual screen's point.
  bool Shows(int x, int y, Colour want) {
    std::vector<uint32_t> pixel;
    xplay::Rect taken;
    if (!player_->Grab(ScreenPoint(x, y), &pixel, &taken)) return false;
    const int seen[3] = {int(pixel[0] >> 16 & 0xFF), int(pixel[0] >> 8 & 0xFF),
                         int(pixel[0] & 0xFF)};
    const int wanted[3] = {want.r, want.g, want.b};
    for (int k = 0; k < 3; ++k)
      if (std::abs(seen[k] - wanted[k]) > 8) return false;
    return true;
  }
  ::testing::AssertionResult WaitForColour(int x, int y, Colour want, long long ms = 30000) {
    if (WaitUntil([&] { return Shows(x, y, want); }, ms)) return ::testing::AssertionSuccess();
    std::vector<uint32_t> pixel;
    xplay::Rect taken;
    const xplay::Rect inside = Inside();
    char seen[16] = "nothing";
    if (player_->Grab(ScreenPoint(x, y), &pixel, &taken))
      std::snprintf(seen, sizeof seen, "#%06X", pixel[0]);
    return ::testing::AssertionFailure()
           << "the screen shows " << seen << " at (" << x << ", " << y << "), the window's inside "
           << inside.width << "x" << inside.height << " at (" << inside.x << ", " << inside.y
           << ")";
  }

  void MoveTo(int x, int y) {
    const xplay::Rect p = ScreenPoint(x, y);
    player_->Move(p.x, p.y);
  }
  void Click(int x, int y, unsigned button = 1) {
    MoveTo(x, y);
    xplay::SleepMs(40);
    player_->Button(button, true);
    xplay::SleepMs(60);
    player_->Button(button, false);
  }
  void AltEnter() {
    player_->Key(XK_Alt_L, true);
    player_->Key(XK_Return, true);
    xplay::SleepMs(60);
    player_->Key(XK_Return, false);
    player_->Key(XK_Alt_L, false);
  }

  // The title, taking the pointer (an item lit under it). A move the game
  // missed while it changed its screen mode is made again.
  ::testing::AssertionResult AtTheTitle() {
    MoveTo(100, 100);  // off the items
    auto shown = WaitForColour(390, 370, {0x28, 0x30, 0x60});
    if (!shown) return shown;
    int step = 0;
    if (WaitUntil(
            [&] {
              MoveTo(511 + step++ % 2, 387);
              return WaitUntil([&] { return Shows(390, 370, {0xF0, 0xC0, 0xD0}); }, 500);
            },
            30000))
      return ::testing::AssertionSuccess();
    return WaitForColour(390, 370, {0xF0, 0xC0, 0xD0}, 0);  // "new game" lit
  }

  kptest::TempDir dir_;
  std::string display_;
  Child server_, wm_, game_;
  std::unique_ptr<xplay::Player> player_;
};

// The window manager may maximise the game's window (its maximise box shows),
// and a maximise takes the game to full screen; any other resize is put back;
// Alt+Enter brings the window back at its size where it was.
TEST_F(WindowedScreenMode, TheMaximiseBoxGivesFullScreenAndAltEnterTheWindowBack) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop("1280x720x24", 0));
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(AtTheTitle());
  const Window game = Game();
  EXPECT_TRUE(player_->Allows(game, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_TRUE(player_->Allows(game, "_NET_WM_ACTION_MAXIMIZE_VERT"));
  // The window placed where it stays.
  xplay::Rect before = Inside();
  ASSERT_TRUE(WaitUntil([&] {
    const xplay::Rect now = Inside();
    const bool same = now.x == before.x && now.y == before.y;
    before = now;
    return same && player_->FrameTop(game) > 0;
  }));
  ASSERT_EQ(before.width, 1024);
  ASSERT_EQ(before.height, 576);
  // The sizing handle's drag: the window takes its own size back.
  EXPECT_TRUE(player_->ResizeIsPutBack(game, 800, 450, 1024, 576, Limit(10000)))
      << "a resize by the window manager was kept";
  ASSERT_TRUE(WaitUntil([&] {
    const xplay::Rect r = Inside();
    return r.x == before.x && r.y == before.y && r.width == 1024 && r.height == 576;
  })) << "the window is not back at its size where it was";

  player_->RequestMaximise(game);
  ASSERT_TRUE(WaitUntil([&] { return FullScreen(); })) << "the maximise gave no full screen";
  ASSERT_TRUE(AtTheTitle());  // the picture on the whole screen, taking the pointer

  AltEnter();
  ASSERT_TRUE(WaitUntil([&] {
    const xplay::Rect r = Inside();
    return !player_->FullScreen(Game()) && r.x == before.x && r.y == before.y &&
           r.width == before.width && r.height == before.height;
  })) << "the window is not back where it was";
  EXPECT_FALSE(player_->Maximised(Game()));
  ASSERT_TRUE(AtTheTitle());
}

// 1029 x 644 under a 40 px panel: a work area of 1029 x 604, short of the
// window model's frame (3 px sides, a 23 px title bar) but large enough for
// the window manager's own: the game starts in its window, the frame wholly
// on the work area.
TEST_F(WindowedScreenMode, AWorkAreaThatHoldsTheRealFrameTakesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop("1029x644x24", 40));
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(AtTheTitle());
  const Window game = Game();
  EXPECT_FALSE(player_->FullScreen(game)) << "the game started full screen only";
  xplay::Rect inside, work;
  ASSERT_TRUE(WaitUntil([&] {
    inside = Inside();
    return player_->FrameTop(game) > 0 && inside.width == 1024 && inside.height == 576;
  })) << "no framed window of 1024 x 576: "
      << inside.width << "x" << inside.height;
  ASSERT_TRUE(player_->WorkArea(&work));
  const xplay::Rect frame = player_->FrameAround(game, inside);
  EXPECT_GE(frame.x, work.x);
  EXPECT_GE(frame.y, work.y);
  EXPECT_LE(frame.x + frame.width, work.x + work.width);
  EXPECT_LE(frame.y + frame.height, work.y + work.height);
}

// 1024 x 600 under a 40 px panel: the window cannot lie on the work area, the
// game runs full screen only; its settings page offers no window, and a click
// on "ウインドウ" keeps full screen.
TEST_F(WindowedScreenMode, FullScreenOnlyTheSettingsPageOffersNoWindow) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop("1024x600x24", 40));
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(WaitUntil([&] { return FullScreen(); })) << "the game did not start full screen";
  ASSERT_TRUE(AtTheTitle());
  // The title's menu (at the screen's lower right corner), its "設定".
  MoveTo(700, 200);
  ASSERT_TRUE(WaitForColour(390, 370, {0x28, 0x30, 0x60}));
  Click(700, 200, 3);
  ASSERT_TRUE(WaitForColour(900, 390, {0xF0, 0xF0, 0xF8}));  // its body
  MoveTo(900, 519);
  ASSERT_TRUE(WaitForColour(940, 519, {0x61, 0x78, 0xC3}));  // "設定" lit
  Click(900, 519);
  ASSERT_TRUE(WaitForColour(260, 124, kOptionChosen));  // "フルスクリーン" chosen
  // The screen takes the pointer: "キャンセル" lit under it, its description
  // shown below.
  MoveTo(880, 540);
  player_->Button(2, true);
  ASSERT_TRUE(WaitForColour(880, 540, kButtonLit));
  ASSERT_TRUE(WaitForColour(114, 460, kWhite));
  player_->Button(2, false);

  // "ウインドウ" clicked once the screen reads the pointer over it (the
  // description of "キャンセル" gone).
  MoveTo(400, 124);
  player_->Button(2, true);
  ASSERT_TRUE(WaitUntil([&] { return !Shows(114, 460, kWhite); }));
  player_->Button(2, false);
  Click(400, 124);
  // Taken in order: once "詳細設定" lights, the click has been.
  MoveTo(160, 540);
  player_->Button(2, true);
  ASSERT_TRUE(WaitForColour(160, 540, kButtonLit));
  player_->Button(2, false);
  EXPECT_TRUE(Shows(260, 124, kOptionChosen)) << "full screen is no longer chosen";
  EXPECT_FALSE(Shows(400, 124, kOptionChosen)) << "the window is chosen";
  EXPECT_TRUE(FullScreen()) << "the settings page opened a window";
}

}  // namespace
