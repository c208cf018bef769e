// The main window on SDL's offscreen driver with the graphics object on the
// recording device: what synthesized SDL events do to the game (keys,
// mouse, wheel, focus, minimise, close with and without confirmation,
// Alt+Enter, Ctrl+Alt+F4), the letterbox of full screen on displays of
// every shape, the message loop, cross-thread message boxes and
// the keep-awake.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/LetterboxView.h"
#include "Platform/WindowTestSupport.h"

namespace {

using namespace frametest;
using namespace windowtest;

// Runs each test against a real window with the graphics device attached to it. Settings,
// graphics, input and run flags are process-wide objects, so SetUp brings them to one known state
// and TearDown puts the old settings back. Tests push SDL events, let Drain turn them into window
// messages, then read those globals and the recorded calls.
class MainWindowTest : public FrameFixture {
 protected:
  // The order matters: the settings and scripted boxes come first, because creating the window can
  // already use them, and the window comes before the base set-up, which gets it through
  // DeviceWindow().
  void SetUp() override {
    saved.windowed = g_GameSystemInf.IsWindowed();
    saved.left = g_GameSystemInf.GetWindowLeft();
    saved.top = g_GameSystemInf.GetWindowTop();
    saved.pause = g_GameSystemInf.IsPauseWhenInactive();
    saved.confirm = g_GameSystemInf.IsConfirmEnabled(8);
    saved.boot = *g_GameSystemInf.GetBootSettings();
    saved.autoHide = g_GameSystemInf.IsCursorAutoHide();
    saved.hideDelay = g_GameSystemInf.GetCursorHideDelay(true);
    g_GameSystemInf.SetWindowed(true);
    g_GameSystemInf.SetWindowPosition(100, 50);
    // With this on, losing the focus closes the frame gate; the focus test switches it off to see
    // the gate open again.
    g_GameSystemInf.SetPauseWhenInactive(true);
    // Entry 8 is the question asked on closing. It starts off, so a close goes straight through
    // unless a test turns it on.
    g_GameSystemInf.SetConfirmEnabled(8, false);
    SBootSettings boot = *g_GameSystemInf.GetBootSettings();
    // The chosen size differs on purpose from the 1024x576 window below, so a test can tell which
    // of the two a letterbox was made from.
    boot.width = 1280;
    boot.height = 720;
    g_GameSystemInf.SetBootSettings(&boot);
    SetFullScreenOnly(false);
    // Boxes are answered and recorded instead of waiting for a person; IDOK is the answer when a
    // test has queued no other.
    kp::platform::UseScriptedMessageBoxes(IDOK);
    SetRunFlags(RUN_FLAG_COLOR_DEPTH);
    ASSERT_NE(RegisterMainWindowClass(nullptr, nullptr), 0);
    ASSERT_TRUE(CreateMainWindow(nullptr, SW_SHOWNORMAL));
    window = GetMainWindow();
    FrameFixture::SetUp();
    // Set once more after the base set-up, so that the colour-depth flag holds whatever that
    // set-up did to the run flags.
    SetRunFlags(RUN_FLAG_COLOR_DEPTH);
    SWindowStyle styles[2];
    ASSERT_TRUE(GetWindowStyles(styles));
    // Index 0 is the windowed style and index 1 the full-screen style, the same numbers
    // GetWindowMode() returns.
    g_Graphics.SetWindowStyles(0, &styles[0]);
    g_Graphics.SetWindowStyles(1, &styles[1]);
    g_Graphics.SetWindowedStyle(100, 50);
    g_Graphics.ApplyWindowStyle(window, 0, 1024, 576, true);
    // The last pair is the back buffer, 1024x768, which is taller than the 1024x576 window; the
    // Alt+Enter test relies on that height.
    SetupLetterbox(true, 1024, 576, 1024, 576, 1024, 768);
    SetRunFlags(RUN_FLAG_RUNNING | RUN_FLAG_SCREEN_READY);
    SetTimer(window, MAIN_WINDOW_TIMER, MAIN_WINDOW_TIMER_PERIOD, nullptr);
    // Creation and styling leave messages and recorded calls behind. They are handled first and
    // the records emptied after, so a test that compares a whole list sees only what it caused
    // itself.
    DrainMessages();
    services.movieCalls.clear();
    kp::platform::TakeRecordedMessageBoxes();
  }

  // Undoes SetUp in reverse: the base fixture goes while its window still exists, then the window,
  // its services and its class. A test that closed the window leaves GetMainWindow() null, hence
  // the check before destroying.
  void TearDown() override {
    FrameFixture::TearDown();
    if (GetMainWindow()) DestroyWindow(GetMainWindow());
    ReleaseMainWindowServices();
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA(GetMainWindowClassName(), nullptr);
    ResetMainWindowState();
    DrainMessages();  // a WM_QUIT of the destroyed window
    g_InputPlus.ClearAssignments();
    g_GameSystemInf.SetWindowed(saved.windowed);
    g_GameSystemInf.SetWindowPosition(saved.left, saved.top);
    g_GameSystemInf.SetPauseWhenInactive(saved.pause);
    g_GameSystemInf.SetConfirmEnabled(8, saved.confirm);
    g_GameSystemInf.SetBootSettings(&saved.boot);
    g_GameSystemInf.SetCursorAutoHide(saved.autoHide);
    g_GameSystemInf.SetCursorHideDelay(saved.hideDelay);
  }

  // Gives the base fixture this window to put its device on, so it must not be asked before SetUp
  // has created the window.
  HWND DeviceWindow() override { return window; }

  // Passes the accelerator table, without which Alt+Enter and Ctrl+Alt+F4 would stay plain key
  // messages. The result is dropped; tests that expect WM_QUIT call DrainMessages themselves.
  void Drain() { DrainMessages(true, GetMainAccelerators(), window); }

  // Each event carries the modifier state of its own moment. The releases are sent too, so Alt is
  // not left held and a second call makes a fresh press.
  void PushAltEnter() {
    PushKey(window, SDL_SCANCODE_LALT, true, KMOD_LALT);
    PushKey(window, SDL_SCANCODE_RETURN, true, KMOD_LALT);
    PushKey(window, SDL_SCANCODE_RETURN, false, KMOD_LALT);
    PushKey(window, SDL_SCANCODE_LALT, false);
  }

  // Runs the loop until it ends (each call to the frame function counted).
  int RunLoop() { return RunMessageLoop(); }

  // As a member it also outlives TearDown, because gtest destroys the test object only after
  // TearDown has returned.
  OffscreenVideo video;  // constructed before the fixture's set-up
  // Settings as they were before the test. The cursor values are kept too, although only the
  // cursor test changes them.
  struct {
    bool windowed, pause, confirm, autoHide;
    LONG left, top;
    SBootSettings boot;
    DWORD hideDelay;
  } saved{};
  // Keeps its value after the window is destroyed, which lets tests ask IsWindow(window) about the
  // old handle while GetMainWindow() is already null.
  HWND window = nullptr;
};

TEST_F(MainWindowTest, CreationMakesTheGameWindowAndInstallsItsServices) {
  EXPECT_TRUE(GetRunFlags() & RUN_FLAG_NOT_MINIMIZED);
  char title[128];
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, GetFrameworkName());
  EXPECT_NE(FindWindowA(GetMainWindowClassName(), nullptr), nullptr);
  EXPECT_NE(GetMainAccelerators(), nullptr);
  // WS_VISIBLE is masked out, so the comparison covers the style alone and not whether the window
  // is shown.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & ~static_cast<LONG>(WS_VISIBLE), 0x02CB0000);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(client.bottom, 576);
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_TRUE(SDL_GetWindowFlags(kp::platform::GetSdlWindow(window)) & SDL_WINDOW_OPENGL);
  EXPECT_TRUE(IsWindowActive());
  EXPECT_TRUE(IsFrameAllowed());
  SWindowStyle styles[2];
  ASSERT_TRUE(GetWindowStyles(styles));
  EXPECT_EQ(styles[1].style, 0x82000000u);
  EXPECT_EQ(styles[1].exStyle, 8u);
  EXPECT_FALSE(GetWindowStyles(nullptr));
}

// Both the key and the button are down and up again before the input is updated once. They must
// still read as pressed in that frame, so the input has to buffer presses and not just sample the
// current state.
TEST_F(MainWindowTest, KeysButtonsAndTheWheelReachTheInput) {
  PushKey(window, SDL_SCANCODE_Z, true);
  PushKey(window, SDL_SCANCODE_Z, false);  // pressed and released between frames
  PushMotion(window, 100, 100);
  PushButton(window, SDL_BUTTON_RIGHT, true, 100, 100);
  PushButton(window, SDL_BUTTON_RIGHT, false, 100, 100);
  PushWheel(window, 1);
  Drain();
  EXPECT_TRUE(IsMouseTracked());
  EXPECT_EQ(GetLastHitTestCode(), HTCLIENT);
  EXPECT_EQ(GetMouseWheelNotches(), 1);
  EXPECT_EQ(GetWheelScrollLines(), 3u);
  // Update takes in what Drain delivered, so the key bytes can be read only after it; EndFrame and
  // EndFrameWheel then close the frame.
  g_InputPlus.Update(true, false, 16);
  EXPECT_EQ(g_InputPlus.GetKeyByte('Z'), 0x80);
  EXPECT_EQ(g_InputPlus.GetKeyByte(VK_RBUTTON), 0x80);
  g_InputPlus.EndFrame();
  EndFrameWheel(16);

  // Leaving the window ends the tracking that the motion started and resets the hit-test code from
  // HTCLIENT to 0.
  PushWindowEvent(window, SDL_WINDOWEVENT_LEAVE);
  Drain();
  EXPECT_FALSE(IsMouseTracked());
  EXPECT_EQ(GetLastHitTestCode(), 0);
}

TEST_F(MainWindowTest, FocusLossClosesTheGateAndPausesAMovie) {
  ASSERT_TRUE(IsFrameAllowed());
  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
  Drain();
  EXPECT_FALSE(IsWindowActive());
  EXPECT_FALSE(IsFrameAllowed());
  EXPECT_EQ(services.movieCalls, (std::vector<std::string>{"pause"}));
  // The window is still inactive here. The gate opens just because the setting changed, so it is
  // worked out when asked and not stored at the focus event.
  g_GameSystemInf.SetPauseWhenInactive(false);
  EXPECT_TRUE(IsFrameAllowed());
  g_GameSystemInf.SetPauseWhenInactive(true);

  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
  Drain();
  EXPECT_TRUE(IsWindowActive());
  EXPECT_TRUE(IsFocusGained());
  EXPECT_EQ(services.movieCalls, (std::vector<std::string>{"pause", "resume"}));
  // The focus-gained mark lasts until a frame has run, so it is read before this call and again
  // after it.
  ASSERT_TRUE(RunFrame());
  EXPECT_FALSE(IsFocusGained());  // one frame only
}

TEST_F(MainWindowTest, MinimisingStopsTheFramesUntilRestored) {
  PushWindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
  Drain();
  EXPECT_FALSE(GetRunFlags() & RUN_FLAG_NOT_MINIMIZED);
  EXPECT_FALSE(IsFrameAllowed());
  PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
  Drain();
  EXPECT_TRUE(GetRunFlags() & RUN_FLAG_NOT_MINIMIZED);
  EXPECT_TRUE(IsFrameAllowed());
  // No box appears because the colour depth is still sufficient; the next test restores the window
  // without it.
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST_F(MainWindowTest, ADisplayBelowSixteenBitsMinimisesTheWindow) {
  // For WM_DISPLAYCHANGE the first parameter is the bits per pixel and the second packs width and
  // height. 8 is below the limit of 16, so the flag is cleared and the window minimised; 32 sets
  // the flag again.
  SendMessageA(window, WM_DISPLAYCHANGE, 8, MAKELPARAM(1024, 768));
  EXPECT_FALSE(GetRunFlags() & RUN_FLAG_COLOR_DEPTH);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_FALSE(IsFrameAllowed());
  SendMessageA(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  EXPECT_TRUE(GetRunFlags() & RUN_FLAG_COLOR_DEPTH);
  // Restored while the desktop is below 16 bits: the player is told.
  ClearRunFlags(RUN_FLAG_COLOR_DEPTH);
  // Restoring is refused: the box is shown with the main window as its owner and the window ends
  // up minimised again.
  ShowWindow(window, SW_RESTORE);
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "１６ビットカラー以上にしてから実行して下さい。");
  EXPECT_EQ(boxes[0].caption, "情報");
  EXPECT_EQ(boxes[0].owner, window);
  EXPECT_TRUE(IsIconic(window));
}

TEST_F(MainWindowTest, ClosingAsksWhenTheSettingSaysSoAndNoKeepsTheGame) {
  g_GameSystemInf.SetConfirmEnabled(8, true);
  // Answers are queued before the event, since the box is answered while the close message is
  // being handled.
  kp::platform::QueueMessageBoxAnswer(IDNO);
  PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
  Drain();
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "ゲームを終了します。\nよろしいですか？");
  // MB_DEFBUTTON2 makes No the default button, so a stray Enter does not end the game.
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(boxes[0].owner, window);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(GetMainWindow(), window);

  kp::platform::QueueMessageBoxAnswer(IDYES);
  PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
  // DrainMessages returns true when it meets WM_QUIT. By then the window is gone, the run flags
  // are cleared and the movie has been told to stop first.
  EXPECT_TRUE(DrainMessages());  // WM_QUIT
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(GetMainWindow(), nullptr);
  EXPECT_EQ(GetRunFlags(), 0u);
  ASSERT_FALSE(services.movieCalls.empty());
  EXPECT_EQ(services.movieCalls[0], "stop");
}

TEST_F(MainWindowTest, ClosingWithoutConfirmationEndsAtOnceThroughTheDestroyHandler) {
  // A lambda that becomes a plain function pointer cannot capture, so it reports through a static.
  // The static is cleared on entry because it keeps its value if the test is run again.
  static HWND destroyed = nullptr;
  destroyed = nullptr;
  // The handler takes over the end of the window: it forgets the handle and posts its own quit
  // code.
  SetMainWindowDestroyHandler([](HWND w) {
    destroyed = w;
    ForgetMainWindow();
    PostQuitMessage(3);
  });
  PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  // GetMessageA returns 0 on WM_QUIT and leaves the code given to PostQuitMessage in wParam, so 3
  // shows that the installed handler ran.
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(destroyed, window);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST_F(MainWindowTest, AltEnterSwitchesTheScreenModeBothWays) {
  PushAltEnter();
  Drain();
  EXPECT_FALSE(g_GameSystemInf.IsWindowed());
  EXPECT_EQ(g_Graphics.GetWindowMode(), 1u);
  EXPECT_TRUE(GetRunFlags() & RUN_FLAG_SCREEN_READY);
  // A switch makes two calls on the movie, in this order: one as it begins and one when the new
  // view is known.
  EXPECT_EQ(services.movieCalls, (std::vector<std::string>{"begin", "view"}));
  // Full screen: the letterbox of the screen's own shape, whatever the
  // chosen 1280x720.
  SLetterboxView screen{};
  ComputeLetterboxView(&screen, nullptr, nullptr, GetSystemMetrics(SM_CXSCREEN),
                       GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(GetLetterboxView()->x, screen.x);
  EXPECT_EQ(GetLetterboxView()->y, screen.y);
  EXPECT_EQ(GetLetterboxView()->width, screen.width);
  EXPECT_EQ(GetLetterboxView()->height, screen.height);
  EXPECT_EQ(g_GameSystemInf.GetWindowLeft(), 100);  // the windowed position was kept

  PushAltEnter();
  Drain();
  EXPECT_TRUE(g_GameSystemInf.IsWindowed());
  EXPECT_EQ(g_Graphics.GetWindowMode(), 0u);
  EXPECT_EQ(GetLetterboxView()->width, 1024u);
  EXPECT_EQ(GetVirtualScreenRect()->height, 768);  // the whole back buffer
  EXPECT_FALSE(HasExitError());
}

// Full screen on displays of every shape, whatever the chosen 1280x720 and
// wherever the window was: the picture (the back buffer's virtual-screen
// rectangle, stretched over the window) and the pointer go through the same
// letterbox, so a point drawn at a place of the virtual screen is read back
// as that place.
TEST_F(MainWindowTest, InFullScreenThePictureAndThePointerShareTheLetterboxOfTheDisplaysShape) {
  // At 448 across, a 1024 wide window would end at 1472, beyond the 1024 and 1280 wide displays.
  // The position goes to both the settings and the graphics object, and must not shift any view
  // below.
  g_GameSystemInf.SetWindowPosition(448, 263);  // partly off the smaller displays
  g_Graphics.SetWindowedStyle(448, 263);
  PushAltEnter();
  Drain();
  ASSERT_EQ(g_Graphics.GetWindowMode(), 1u);
  // Expected views, for a 1024x576 virtual screen. The smaller of the two scales wins and the rest
  // is split evenly. At 1680x1050 the scales are 1.640625 and about 1.82, so the picture is
  // 1680x945 and (1050 - 945) / 2 = 52.5 becomes 52. At 2560x1080 the height decides: 1.875 gives
  // 1920x1080 with 320 free on each side.
  struct Case {
    const char* shape;
    int width, height;
    SLetterboxView view;
  } cases[] = {
      {"5:4", 1280, 1024, {0, 152, 1280, 720, 1.25, 1.25}},
      {"4:3", 1024, 768, {0, 96, 1024, 576, 1.0, 1.0}},
      {"16:10", 1680, 1050, {0, 52, 1680, 945, 1.640625, 1.640625}},
      {"21:9", 2560, 1080, {320, 0, 1920, 1080, 1.875, 1.875}},
      {"16:9", 1920, 1080, {0, 0, 1920, 1080, 1.875, 1.875}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // The window as the display has it, then the mode's set-up.
    SetWindowPos(window, nullptr, 0, 0, c.width, c.height, SWP_NOZORDER);
    // None of these arguments is the display's size; it has to come from the window, so the window
    // must be resized first. The last pair is the 1280x720 back buffer.
    SetupLetterbox(false, 1280, 720, 1024, 576, 1280, 720);
    const SLetterboxView* view = GetLetterboxView();
    EXPECT_EQ(view->x, c.view.x);
    EXPECT_EQ(view->y, c.view.y);
    EXPECT_EQ(view->width, c.view.width);
    EXPECT_EQ(view->height, c.view.height);
    // The picture where the view is (to the pixel, after the stretch).
    const SViewRect* drawn = GetVirtualScreenRect();
    // The drawn rectangle is in back-buffer pixels, so it is scaled to the window before
    // comparing: on the 2560 wide display 160 becomes 320. One pixel of tolerance is needed
    // because back-buffer edges are whole numbers; at 1050 lines one of them covers about 1.46
    // window lines.
    EXPECT_NEAR(drawn->x * c.width / 1280.0, view->x, 1.0);
    EXPECT_NEAR(drawn->y * c.height / 720.0, view->y, 1.0);
    EXPECT_NEAR(drawn->width * c.width / 1280.0, view->width, 1.0);
    EXPECT_NEAR(drawn->height * c.height / 720.0, view->height, 1.0);
    // A pointer on a drawn place reads as that place.
    const POINT places[] = {{0, 0}, {511, 387}, {1023, 575}};
    for (const POINT& p : places) {
      // Rounds up to the first window pixel inside the virtual pixel. At 1680 wide, 511 lies at
      // 838.36 and becomes 839, which maps back to 511.39 and so to 511; rounding down to 838
      // would give 510.78, which falls in pixel 510.
      const LONG wx = view->x + static_cast<LONG>((p.x * view->width + 1023) / 1024);
      const LONG wy = view->y + static_cast<LONG>((p.y * view->height + 575) / 576);
      // The position is packed as in a mouse message, x in the low 16 bits and y in the high 16.
      g_InputPlus.SetMousePos(static_cast<DWORD>(wx) | static_cast<DWORD>(wy) << 16);
      // Starts at -1, which is none of the places, so outputs that were not written cannot pass.
      LONG x = -1, y = -1;
      GetVirtualCursorPos(2, &x, &y);
      EXPECT_EQ(x, p.x) << "at " << wx << ", " << wy;
      EXPECT_EQ(y, p.y) << "at " << wx << ", " << wy;
    }
  }
}

// A window the window system gives another shape: the letterbox (and the
// movie's view) follow its inside.
TEST_F(MainWindowTest, AWindowGivenAnotherShapeTakesItsLetterbox) {
  SetWindowPos(window, nullptr, 0, 0, 1100, 900, SWP_NOMOVE | SWP_NOZORDER);
  Drain();
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  // Makes sure the inside really became taller than 16:9. If the window system had kept the old
  // shape, the comparisons below would prove nothing.
  ASSERT_GT(client.bottom * 16, client.right * 9) << "the window kept its 16:9 inside";
  SLetterboxView want{};
  ComputeLetterboxView(&want, nullptr, nullptr, client.right, client.bottom);
  EXPECT_EQ(GetLetterboxView()->y, want.y);
  EXPECT_EQ(GetLetterboxView()->width, want.width);
  EXPECT_EQ(GetLetterboxView()->height, want.height);
  // Just the view is sent, without the "begin" of a mode switch, because the window stays
  // windowed.
  EXPECT_EQ(services.movieCalls, (std::vector<std::string>{"view"}));
}

TEST_F(MainWindowTest, AltEnterDoesNothingWhenFullScreenOnlyAndOnlyFlipsTheSettingWhileLost) {
  // Full screen only, no way of asking switches: Alt+Enter, the maximise
  // box, or the switch the settings page posts straight to the window.
  SetFullScreenOnly(true);
  // Alt+Enter has a null function because PushAltEnter belongs to the fixture, and these
  // captureless lambdas cannot reach it; the loop calls it directly instead.
  const std::pair<const char*, void (*)(HWND)> asks[] = {
      {"Alt+Enter", nullptr},
      {"maximise", [](HWND w) { PushWindowEvent(w, SDL_WINDOWEVENT_MAXIMIZED); }},
      {"posted switch", [](HWND w) { PostMessageA(w, WM_KP_SWITCH_SCREEN_MODE, 0, 0); }},
  };
  for (const auto& [name, ask] : asks) {
    SCOPED_TRACE(name);
    if (ask)
      ask(window);
    else
      PushAltEnter();
    Drain();
    EXPECT_TRUE(g_GameSystemInf.IsWindowed());
    EXPECT_EQ(g_Graphics.GetWindowMode(), 0u);
    EXPECT_TRUE(services.movieCalls.empty());
  }
  // Lifted before the second half, otherwise the Alt+Enter below would be refused for the first
  // reason and the lost device would not be tested.
  SetFullScreenOnly(false);

  // With the device lost, the setting flips at once but the graphics object stays in mode 0, so
  // the two disagree until the reset.
  recorder->SimulateDeviceLost();
  PushAltEnter();
  Drain();
  EXPECT_FALSE(g_GameSystemInf.IsWindowed());
  EXPECT_EQ(g_Graphics.GetWindowMode(), 0u);  // switched when the device is reset
  EXPECT_TRUE(GetRunFlags() & RUN_FLAG_SCREEN_READY);
}

TEST_F(MainWindowTest, AFailedSwitchRecordsTheErrorAndQuits) {
  // The switch needs a device reset, so making resets fail stops it part-way; the game then
  // records the error and quits instead of going on without a screen.
  recorder->FailResets(E_FAIL, 20);
  PushAltEnter();
  EXPECT_TRUE(DrainMessages(true, GetMainAccelerators(), window));
  EXPECT_TRUE(HasExitError());
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(MainWindowTest, TheMaximiseBoxSwitchesToFullScreen) {
  PushWindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
  Drain();
  // The maximise request is turned into a mode switch, so the window must not be left in the
  // maximised state as well.
  EXPECT_FALSE(IsZoomed(window));
  EXPECT_EQ(g_Graphics.GetWindowMode(), 1u);
}

TEST_F(MainWindowTest, CtrlAltF4QuitsWithoutTheCloseConfirmation) {
  // The question is switched on so that the empty box list at the end means something: a normal
  // close would have asked here.
  g_GameSystemInf.SetConfirmEnabled(8, true);
  PushKey(window, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
  PushKey(window, SDL_SCANCODE_LALT, true, KMOD_LCTRL | KMOD_LALT);
  PushKey(window, SDL_SCANCODE_F4, true, KMOD_LCTRL | KMOD_LALT);
  EXPECT_TRUE(DrainMessages(true, GetMainAccelerators(), window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

// Ctrl+Alt+F4 whose releases arrive in the same batch of input as the press
// still quits: the accelerator reads the modifiers as they were at the press.
TEST_F(MainWindowTest, CtrlAltF4ReadAfterItsReleasesStillQuits) {
  g_GameSystemInf.SetConfirmEnabled(8, true);
  PushKey(window, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
  PushKey(window, SDL_SCANCODE_LALT, true, KMOD_LCTRL | KMOD_LALT);
  PushKey(window, SDL_SCANCODE_F4, true, KMOD_LCTRL | KMOD_LALT);
  // These releases are queued before anything is drained. If the accelerator looked at the keys as
  // they are when the message is read, Ctrl and Alt would already be up and the shortcut would be
  // missed.
  PushKey(window, SDL_SCANCODE_F4, false, KMOD_LCTRL | KMOD_LALT);
  PushKey(window, SDL_SCANCODE_LALT, false, KMOD_LCTRL);
  PushKey(window, SDL_SCANCODE_LCTRL, false);
  EXPECT_TRUE(DrainMessages(true, GetMainAccelerators(), window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST_F(MainWindowTest, TheLoopRunsFramesWhileTheGateIsOpenAndEndsWithTheQuitRequest) {
  static int frames = 0;
  frames = 0;
  // Returns true for frames 1 and 2 and false for the third, which ends the loop; exactly three
  // frames run and the window is destroyed on the way out.
  SetFrameFunction([] { return ++frames < 3; });
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(frames, 3);
  EXPECT_FALSE(IsWindow(window));
  // The frame function is global, so the test's own is taken out before the next test.
  SetFrameFunction(nullptr);
}

TEST_F(MainWindowTest, WithTheGateClosedTheLoopWaitsForMessages) {
  static int frames = 0;
  frames = 0;
  SetFrameFunction([] {
    ++frames;
    return true;
  });
  PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
  // The loop blocks this thread, so the request to quit has to come from another one. The pause
  // gives the loop time with the gate closed, in which a frame run by mistake would be counted.
  // The handle is copied into the thread.
  std::thread closer([w = window] {
    Sleep(60);
    PostMessageA(w, WM_KP_QUIT_REQUEST, 0, 0);
  });
  EXPECT_EQ(RunLoop(), 0);
  closer.join();
  EXPECT_EQ(frames, 0);
  SetFrameFunction(nullptr);
}

TEST_F(MainWindowTest, BoxesAskedForByOtherThreadsAreShownByTheMainWindow) {
  std::atomic<bool> done{false};
  std::thread asker([&] {
    ReportErrorBox(KP_HERE, nullptr, MB_OK | MB_ICONERROR, "cap", "from %s", "worker");
    done = true;
  });
  // The main thread keeps handling messages until the worker's call has returned. Joining at once
  // would stop it from showing the box that the worker is waiting for.
  while (!done.load()) {
    Drain();
    Sleep(1);
  }
  asker.join();
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "from worker");
  EXPECT_EQ(boxes[0].owner, window);

  // While the main thread waits for a job, the job's box is still shown.
  struct BoxJob : IThreadJob {
    const char* GetName() override { return "BoxJob"; }
    DWORD Run(IThreadJobHandlerInterface*) override {
      ReportErrorBox(KP_HERE, nullptr, MB_OK, nullptr, "job box");
      return TWR_OK;
    }
  };
  DWORD handle = 0;
  // The job object is handed over to the worker; the test keeps just the handle to wait on.
  ASSERT_EQ(g_ThreadWorker.AddJob(&handle, new BoxJob, 1000), static_cast<DWORD>(TWR_OK));
  // Nothing is drained here, so the wait itself must handle the job's request for a box; a plain
  // blocking wait would leave both threads waiting for each other.
  EXPECT_EQ(g_ThreadWorker.WaitForJob(handle), S_OK);
  boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "job box");
  // The job gave no caption, and the framework's name takes its place.
  EXPECT_EQ(boxes[0].caption, GetFrameworkName());
}

TEST_F(MainWindowTest, TheCursorHidesAfterTheIdleDelay) {
  static DWORD clock = 0;
  clock = 1000;
  // A clock moved by hand makes the delay exact, without real waiting: input at 1000, looked at
  // again at 2500, is 1500 ms idle against a limit of 1000.
  g_InputPlus.SetClock([] { return clock; });
  g_GameSystemInf.SetCursorAutoHide(true);
  g_GameSystemInf.SetCursorHideDelay(1000);
  PushMotion(window, 50, 50);
  Drain();
  g_InputPlus.UpdateIdleTime();
  clock += 1500;
  g_InputPlus.UpdateIdleTime();
  // The cursor is chosen while WM_SETCURSOR is handled, so the message is sent by hand once the
  // idle time has passed.
  SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), nullptr);
  PushButton(window, SDL_BUTTON_LEFT, true, 50, 50);
  Drain();
  EXPECT_NE(GetCursor(), nullptr);
  // The button goes up again and the input takes the buffered press: a
  // later test must not start with a click it never made.
  PushButton(window, SDL_BUTTON_LEFT, false, 50, 50);
  Drain();
  g_InputPlus.Update(false, false, 0);
  g_InputPlus.EndFrame();
  // The real clock has to come back, because the input object outlives this test.
  g_InputPlus.SetClock(nullptr);
}

TEST_F(MainWindowTest, HoldingAKeyKeepsTheScreenAwakeWithoutSyntheticInput) {
  // Leaves Return as the sole assigned key, so the held key is what keeps the screen awake.
  g_InputPlus.ClearAssignments();
  ASSERT_TRUE(g_InputPlus.AddAssignment(0x80, 0, VK_RETURN));
  MoveCost() = 100;
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  PushKey(window, SDL_SCANCODE_RETURN, true);
  Drain();
  int renewals = 0;
  LONG previous = GetKeepAwakeCountdown();
  for (int i = 0; i < 50; ++i) {  // 5 s of frames of 104 ms
    ASSERT_TRUE(RunFrame());
    const LONG now = GetKeepAwakeCountdown();
    // The countdown falls between renewals, so a rise marks one. On the first frame the full
    // interval counts as well, because the countdown may have stood there already and then shows
    // no rise.
    if (now > previous || (i == 0 && now == static_cast<LONG>(kKeepAwakeInterval))) ++renewals;
    previous = now;
  }
  // Fifty frames of 104 ms are 5.2 s, so five or six renewals mean about one a second: neither one
  // in each frame nor a single one at the key press.
  EXPECT_GE(renewals, 5);
  EXPECT_LE(renewals, 6);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  // No key message was made up: only the real key reached the window.
  MSG msg;
  // PM_NOREMOVE only looks: the queue must hold no key message, though the key has been held for
  // fifty frames.
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE));
  PushKey(window, SDL_SCANCODE_RETURN, false);
  Drain();
}

}  // namespace
