// Windows and message queues over SDL's offscreen driver: the messages that
// SDL events become, geometry, activation, timers, accelerators, the keyboard
// table, cross-thread sends and the screen-saver inhibit.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/WindowTestSupport.h"
#include "win32/Win32.h"
#include "window/Window.h"

namespace {

using namespace windowtest;

// The tests drive windows by pushing SDL events or calling the API, and then read what the window
// procedure was told. TestProc logs every message, lets g_override answer it and otherwise hands
// it to DefWindowProcA. Take empties the log, so each step judges only its own messages, and
// Messages, Find and InOrder examine the copy. Pushed events reach the procedure only once the
// queue is pumped, so a DrainMessages or a similar loop comes between a push and its check. The
// thread id is logged to show which thread ran the procedure.
struct Logged {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};

// Guards g_log, since windows owned by worker threads log through the same TestProc.
std::mutex g_logMutex;
std::vector<Logged> g_log;
// Answers a message in place of the default handling; an empty optional lets the message through.
// It has no lock, so set it before starting threads that run window procedures.
std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> g_override;

// Logs before asking the override, so a message the override swallows still shows up in the log.
LRESULT TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    // The lock ends with this block. The override and DefWindowProcA can send further messages
    // that re-enter TestProc on the same thread, and a std::mutex still held would deadlock there.
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back({window, message, wParam, lParam, GetCurrentThreadId()});
  }
  if (g_override) {
    // Tests whether there is an answer, not its value, so an override that returns 0 still stops
    // the default handling.
    if (auto answer = g_override(window, message, wParam, lParam)) return *answer;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Swaps the log out under the lock, leaving it empty. Tests also call it just to throw away what
// earlier steps logged.
std::vector<Logged> Take() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::vector<Logged> out;
  out.swap(g_log);
  return out;
}

// Reduces a log to its message numbers for comparing an exact sequence, where InOrder would let
// extra messages pass.
std::vector<UINT> Messages(const std::vector<Logged>& log) {
  std::vector<UINT> out;
  for (const Logged& l : log) out.push_back(l.message);
  return out;
}

// The first entry of message in log; the answer points into log, so log must
// outlive it (a temporary log is refused).
const Logged* Find(const std::vector<Logged>& log, UINT message) {
  for (const Logged& l : log)
    if (l.message == message) return &l;
  // Null when the message is absent, so make sure it is there before reading through the result.
  return nullptr;
}
const Logged* Find(std::vector<Logged>&& log, UINT message) = delete;

// Whether the messages appear in this order (others may come between).
bool InOrder(const std::vector<Logged>& log, std::initializer_list<UINT> wanted) {
  // Each log entry moves the iterator by one step at most, so a message wanted twice must be
  // logged twice. With WM_CLOSE and WM_DESTROY wanted, a WM_MOVE between them is passed over. An
  // empty list is always in order.
  auto it = wanted.begin();
  for (const Logged& l : log)
    if (it != wanted.end() && l.message == *it) ++it;
  return it == wanted.end();
}

// It holds neither WS_VISIBLE nor WS_THICKFRAME: windows made with it start hidden, and the frame
// test adds the sizing border itself.
constexpr DWORD kGameStyle = 0x02CB0000;  // caption, system menu, min/max boxes

// Gives each test a registered class and a clean window system. The video_ member is built before
// SetUp and destroyed after TearDown, so the offscreen driver is chosen before a window is made
// and stays chosen until the last one is gone.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override and the log are globals that outlive a test, so leftovers are cleared before
    // anything is checked.
    g_override = nullptr;
    Take();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS is what lets a second click arrive as WM_LBUTTONDBLCLK; the arrow cursor and the
    // black brush below are checked by later tests as well.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = TestProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "KpWindowTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  void TearDown() override {
    // Dropped before the shutdown, because messages sent while windows close must not reach a
    // lambda that refers to locals of the finished test.
    g_override = nullptr;
    // Windows go before their class: a class cannot be unregistered while a window of it exists.
    kp::platform::ShutdownWindowSystem();
    EXPECT_TRUE(UnregisterClassA("KpWindowTest", nullptr));
  }

  // A shown game-style window with a 1024x576 client area at (100, 50).
  HWND MakeWindow() {
    // Grows the wanted client area to the outer size CreateWindowExA takes, 1030x605. The outer
    // corner is what lands at (100, 50); the client area begins 3 further right and 26 further
    // down, at (103, 76), and the tests count from there.
    RECT r{0, 0, 1024, 576};
    AdjustWindowRectEx(&r, kGameStyle, FALSE, 0);
    HWND w = CreateWindowExA(0, "KpWindowTest", "テスト", kGameStyle, 100, 50, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    if (w) ShowWindow(w, SW_SHOW);
    // Pumps and discards the messages of creation and showing, so a test starts with an empty
    // queue and log.
    DrainMessages();
    Take();
    return w;
  }

  OffscreenVideo video_;
};

TEST_F(WindowTest, CreationSendsItsMessagesAndMakesAnOpenGLWindow) {
  RECT r{0, 0, 1024, 576};
  ASSERT_TRUE(AdjustWindowRectEx(&r, kGameStyle, FALSE, 0));
  // The model's frame is 3 pixels left, right and below, and 26 above: 1024 + 3 = 1027 and 576 + 3
  // = 579.
  EXPECT_EQ(r.left, -3);
  EXPECT_EQ(r.top, -26);
  EXPECT_EQ(r.right, 1027);
  EXPECT_EQ(r.bottom, 579);

  HWND w = CreateWindowExA(0, "KpWindowTest", "title", kGameStyle, 10, 20, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  auto log = Take();
  EXPECT_TRUE(InOrder(log, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  const Logged* size = Find(log, WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->wParam, static_cast<WPARAM>(SIZE_RESTORED));
  // WM_SIZE carries the client size, not the outer 1030x605 given at creation.
  EXPECT_EQ(size->lParam, MAKELPARAM(1024, 576));
  // WM_MOVE carries the client corner: 10 + 3 = 13 and 20 + 26 = 46.
  EXPECT_EQ(Find(log, WM_MOVE)->lParam, MAKELPARAM(13, 46));

  SDL_Window* sdl = kp::platform::GetSdlWindow(w);
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
  int cw = 0, ch = 0;
  SDL_GetWindowSize(sdl, &cw, &ch);
  // The SDL window is as large as the client area; the frame is not part of it.
  EXPECT_EQ(cw, 1024);
  EXPECT_EQ(ch, 576);
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(client.bottom, 576);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(kp::platform::WindowFromSdlWindowId(SDL_GetWindowID(sdl)), w);

  ShowWindow(w, SW_SHOW);
  log = Take();
  // Showing the window also activates it and gives it the focus, with the application told before
  // the window.
  EXPECT_TRUE(InOrder(log, {WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(GetFocus(), w);

  EXPECT_TRUE(DestroyWindow(w));
  log = Take();
  EXPECT_TRUE(InOrder(log, {WM_DESTROY, WM_NCDESTROY}));
  // After destruction the handle is dead for each lookup, and the foreground no longer names it.
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(kp::platform::GetSdlWindow(w), nullptr);
}

// A -1 answer to WM_CREATE makes CreateWindowExA return null, but the half-made window still gets
// WM_DESTROY, so a program can release what it set up.
TEST_F(WindowTest, CreateAnswerOfMinusOneFailsTheCreation) {
  g_override = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CREATE) return -1;
    return std::nullopt;
  };
  HWND w = CreateWindowExA(0, "KpWindowTest", "x", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  EXPECT_EQ(w, nullptr);
  EXPECT_TRUE(InOrder(Take(), {WM_CREATE, WM_DESTROY}));
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  // An unknown class fails before there is a window, and the reason is left in the last error.
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, KeysBecomeKeyMessagesWithVirtualKeyCodes) {
  HWND w = MakeWindow();
  // The flag marks keys whose messages carry the extended bit: the arrows, Page Down and right
  // Ctrl do, while right Shift and the keypad's 5 do not. Letters and digits use their character
  // as the key code.
  struct Case {
    SDL_Scancode code;
    WPARAM key;
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_A, 'A', false},           {SDL_SCANCODE_7, '7', false},
      {SDL_SCANCODE_0, '0', false},           {SDL_SCANCODE_F5, VK_F5, false},
      {SDL_SCANCODE_SPACE, VK_SPACE, false},  {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
      {SDL_SCANCODE_LEFT, VK_LEFT, true},     {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
      {SDL_SCANCODE_KP_5, VK_NUMPAD5, false}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, false},
      {SDL_SCANCODE_RCTRL, VK_CONTROL, true}, {SDL_SCANCODE_SLASH, VK_OEM_2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PushKey(w, c.code, true);
    DrainMessages();
    // The top bit of the key state means down, which makes the signed result negative. The state
    // is read after the drain because it follows the messages already taken, not the events still
    // waiting.
    EXPECT_LT(GetKeyState(static_cast<int>(c.key)), 0);
    PushKey(w, c.code, false);
    DrainMessages();
    EXPECT_GE(GetKeyState(static_cast<int>(c.key)), 0);
    auto log = Take();
    ASSERT_EQ(Messages(log), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    EXPECT_EQ(log[0].wParam, c.key);
    EXPECT_EQ(log[1].wParam, c.key);
    // Bit 24 is the extended flag. The two checks below read bits 30 and 31 together, the former
    // state and the direction: 0 for a fresh press, 3 for a release.
    EXPECT_EQ((log[0].lParam >> 24) & 1, c.extended ? 1 : 0);
    EXPECT_EQ((log[0].lParam >> 30) & 3, 0);  // was up, is going down
    EXPECT_EQ((log[1].lParam >> 30) & 3, 3);  // was down, is going up
  }
  // The side of a modifier is kept in the table too.
  PushKey(w, SDL_SCANCODE_LSHIFT, true);
  DrainMessages();
  EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
  BYTE table[256];
  ASSERT_TRUE(GetKeyboardState(table));
  // A left Shift also sets the entry for Shift of either side; the top bit of a table byte means
  // down.
  EXPECT_EQ(table[VK_SHIFT] & 0x80, 0x80);
  PushKey(w, SDL_SCANCODE_LSHIFT, false);
  // Caps Lock reads as toggled from the keyboard's lock state.
  PushKey(w, SDL_SCANCODE_CAPSLOCK, true, KMOD_CAPS);
  DrainMessages();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  PushKey(w, SDL_SCANCODE_CAPSLOCK, false, KMOD_CAPS);
  DrainMessages();
  // After the release the down bit is clear and only the toggle bit remains, so the whole value is
  // 1.
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
}

// TranslateMessage posts a WM_CHAR for each key press that makes a character, automatic repeats
// included.
TEST_F(WindowTest, TranslateMessageMakesCharactersAndRepeatsAreMarked) {
  HWND w = MakeWindow();
  PushKey(w, SDL_SCANCODE_B, true);
  PushKey(w, SDL_SCANCODE_B, true, 0, true);
  PushKey(w, SDL_SCANCODE_B, false);
  PushKey(w, SDL_SCANCODE_LSHIFT, true);
  PushKey(w, SDL_SCANCODE_1, true);
  DrainMessages(true);
  auto log = Take();
  std::vector<WPARAM> chars;
  for (const Logged& l : log)
    if (l.message == WM_CHAR) chars.push_back(l.wParam);
  // The press and its repeat give a 'b' each, and 1 with Shift gives '!'. The events carry no
  // modifier bits, so Shift is known from its own key press; Shift itself and the releases give no
  // character.
  EXPECT_EQ(chars, (std::vector<WPARAM>{'b', 'b', '!'}));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].message, WM_KEYDOWN);
  EXPECT_EQ(log[1].message, WM_CHAR);
  // Entry 2 is the repeated press, because the character of the first press is delivered before
  // the next key.
  EXPECT_EQ((log[2].lParam >> 30) & 1, 1);  // the repeat was already down
}

// Messages are drained without translation here, so the log holds the key messages and what the
// default handling makes of them.
TEST_F(WindowTest, AltMakesSystemKeysAndAltF4AsksToClose) {
  HWND w = MakeWindow();
  PushKey(w, SDL_SCANCODE_LALT, true, KMOD_LALT);
  PushKey(w, SDL_SCANCODE_RETURN, true, KMOD_LALT);
  DrainMessages();
  auto log = Take();
  ASSERT_EQ(Messages(log), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN}));
  EXPECT_EQ(log[0].wParam, static_cast<WPARAM>(VK_MENU));
  EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(VK_RETURN));
  // Bit 29 is set when Alt is held during the key.
  EXPECT_EQ((log[1].lParam >> 29) & 1, 1);
  // With Ctrl held as well the keys are ordinary key messages.
  PushKey(w, SDL_SCANCODE_RETURN, false, KMOD_LALT);
  PushKey(w, SDL_SCANCODE_LCTRL, true, KMOD_LALT | KMOD_LCTRL);
  PushKey(w, SDL_SCANCODE_F4, true, KMOD_LALT | KMOD_LCTRL);
  PushKey(w, SDL_SCANCODE_F4, false, KMOD_LALT | KMOD_LCTRL);
  PushKey(w, SDL_SCANCODE_LCTRL, false, KMOD_LALT);
  DrainMessages();
  log = Take();
  // Points into log, so it must be read before log is assigned again further down.
  const Logged* f4 = nullptr;
  for (const Logged& l : log)
    if (l.wParam == VK_F4 && (l.message == WM_KEYDOWN || l.message == WM_SYSKEYDOWN)) f4 = &l;
  ASSERT_NE(f4, nullptr);
  EXPECT_EQ(f4->message, WM_KEYDOWN);
  // F4 as an ordinary key message has no default meaning, so the window lives on.
  EXPECT_TRUE(IsWindow(w));
  // Alt+F4 alone: the default handling asks the window to close.
  PushKey(w, SDL_SCANCODE_F4, true, KMOD_LALT);
  DrainMessages();
  log = Take();
  // Each step follows from the default handling of the one before: the system key becomes a close
  // command, that becomes WM_CLOSE, and WM_CLOSE destroys the window.
  EXPECT_TRUE(InOrder(log, {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(w));
  // The window is gone, so the keys still held are let go without naming one.
  PushKey(nullptr, SDL_SCANCODE_F4, false, KMOD_LALT);
  PushKey(nullptr, SDL_SCANCODE_LALT, false);
  DrainMessages();
}

TEST_F(WindowTest, AcceleratorsTranslateAltEnterAndCtrlAltF4) {
  HWND w = MakeWindow();
  // The modifiers have to match as a whole: Enter needs Alt, and F4 needs Alt and Ctrl together.
  const ACCEL entries[] = {{FVIRTKEY | FALT, VK_RETURN, 40001},
                           {FVIRTKEY | FALT | FCONTROL, VK_F4, 41485}};
  HACCEL table = CreateAcceleratorTableA(entries, 2);
  ASSERT_NE(table, nullptr);
  // Takes the log on each call, so each check sees only the commands since the last one.
  auto commands = [] {
    std::vector<WPARAM> out;
    for (const Logged& l : Take())
      if (l.message == WM_COMMAND) out.push_back(l.wParam);
    return out;
  };
  PushKey(w, SDL_SCANCODE_RETURN, true);  // no Alt: no command
  PushKey(w, SDL_SCANCODE_RETURN, false);
  DrainMessages(true, table, w);
  EXPECT_TRUE(commands().empty());

  PushKey(w, SDL_SCANCODE_LALT, true, KMOD_LALT);
  PushKey(w, SDL_SCANCODE_RETURN, true, KMOD_LALT);
  PushKey(w, SDL_SCANCODE_RETURN, false, KMOD_LALT);
  DrainMessages(true, table, w);
  // The low word is the command id and a high word of 1 marks it as coming from an accelerator.
  // There is one command: the release of Enter adds none.
  EXPECT_EQ(commands(), (std::vector<WPARAM>{MAKEWPARAM(40001, 1)}));

  // Alt is still down from the step before, so Ctrl and F4 complete the second entry.
  PushKey(w, SDL_SCANCODE_LCTRL, true, KMOD_LALT | KMOD_LCTRL);
  PushKey(w, SDL_SCANCODE_F4, true, KMOD_LALT | KMOD_LCTRL);
  DrainMessages(true, table, w);
  EXPECT_EQ(commands(), (std::vector<WPARAM>{MAKEWPARAM(41485, 1)}));
  EXPECT_TRUE(IsWindow(w));  // translated: never reached the default Alt+F4 handling
  PushKey(w, SDL_SCANCODE_F4, false, KMOD_LALT | KMOD_LCTRL);
  PushKey(w, SDL_SCANCODE_LCTRL, false, KMOD_LALT);
  PushKey(w, SDL_SCANCODE_LALT, false);
  DrainMessages();
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  // The handle died with the first call, so a second destruction fails.
  EXPECT_FALSE(DestroyAcceleratorTable(table));
}

TEST_F(WindowTest, MouseMessagesUseClientCoordinatesAfterHitTestAndCursor) {
  HWND w = MakeWindow();
  PushMotion(w, 100, 50);
  DrainMessages();
  auto log = Take();
  ASSERT_TRUE(InOrder(log, {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
  // Converts the client corner to screen coordinates: 100 + 3 = 103 and 50 + 26 = 76.
  const RECT client = [&] {
    POINT p{0, 0};
    ClientToScreen(w, &p);
    return RECT{p.x, p.y, 0, 0};
  }();
  EXPECT_EQ(client.left, 103);
  EXPECT_EQ(client.top, 76);
  // Hit testing uses screen coordinates, 103 + 100 = 203 and 76 + 50 = 126, while WM_MOUSEMOVE
  // below keeps the client's (100, 50).
  EXPECT_EQ(Find(log, WM_NCHITTEST)->lParam, MAKELPARAM(203, 126));
  EXPECT_EQ(LOWORD(Find(log, WM_SETCURSOR)->lParam), HTCLIENT);
  // The low word of WM_SETCURSOR is the hit-test answer and the high word the mouse message that
  // caused it.
  EXPECT_EQ(HIWORD(Find(log, WM_SETCURSOR)->lParam), WM_MOUSEMOVE);
  EXPECT_EQ(Find(log, WM_MOUSEMOVE)->lParam, MAKELPARAM(100, 50));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));  // the class cursor
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 203);
  EXPECT_EQ(p.y, 126);

  PushButton(w, SDL_BUTTON_LEFT, true, 10, 20);
  DrainMessages();
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  const std::vector<Logged> clicks = Take();
  ASSERT_NE(Find(clicks, WM_LBUTTONDOWN), nullptr);
  // The button flags include the button just pressed.
  EXPECT_EQ(Find(clicks, WM_LBUTTONDOWN)->wParam, MK_LBUTTON);
  PushButton(w, SDL_BUTTON_LEFT, false, 10, 20);
  PushButton(w, SDL_BUTTON_RIGHT, true, 11, 21);
  PushButton(w, SDL_BUTTON_RIGHT, false, 11, 21);
  PushButton(w, SDL_BUTTON_MIDDLE, true, 12, 22);
  // The click count of 2 turns this press into a double click.
  PushButton(w, SDL_BUTTON_LEFT, true, 12, 22, 2);
  DrainMessages();
  log = Take();
  std::vector<Logged> buttons;
  // The range covers the button messages alone, leaving out moves and the wheel.
  for (const Logged& l : log)
    if (l.message >= WM_LBUTTONDOWN && l.message <= WM_MBUTTONDBLCLK) buttons.push_back(l);
  ASSERT_EQ(Messages(buttons), (std::vector<UINT>{WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                                  WM_MBUTTONDOWN, WM_LBUTTONDBLCLK}));
  EXPECT_EQ(buttons[1].wParam, MK_RBUTTON);
  EXPECT_EQ(buttons[1].lParam, MAKELPARAM(11, 21));
  // The middle button was never let go, so its flag joins that of the left one.
  EXPECT_EQ(buttons[4].wParam, MK_LBUTTON | MK_MBUTTON);

  PushWheel(w, 1);
  PushWheel(w, -2);
  DrainMessages();
  std::vector<short> deltas;
  for (const Logged& l : Take())
    if (l.message == WM_MOUSEWHEEL) deltas.push_back(GET_WHEEL_DELTA_WPARAM(l.wParam));
  // One wheel step is 120 and the sign gives the direction, so -2 steps make -240. The delta must
  // be read as a signed 16-bit value.
  EXPECT_EQ(deltas, (std::vector<short>{120, -240}));
}

// A disabled window (a modal dialog over it) gets no input messages, but the
// pointer's place and the keys let go meanwhile are kept; enabled again, it
// gets a move at the resting pointer.
TEST_F(WindowTest, ADisabledWindowKeepsThePointerAndReleasesButNoMessages) {
  HWND w = MakeWindow();
  PushKey(w, SDL_SCANCODE_LALT, true);
  PushKey(w, SDL_SCANCODE_ESCAPE, true);
  PushMotion(w, 10, 10);
  DrainMessages();
  ASSERT_LT(GetKeyState(VK_MENU), 0);
  EnableWindow(w, FALSE);
  // Discards the messages from before and during the disabling, so the loop below judges only
  // input that came to the disabled window.
  Take();
  PushKey(w, SDL_SCANCODE_LALT, false);
  PushKey(w, SDL_SCANCODE_ESCAPE, false);
  PushKey(w, SDL_SCANCODE_Y, true);  // a press the window never sees
  PushMotion(w, 880, 540);
  PushButton(w, SDL_BUTTON_LEFT, true, 880, 540);
  DrainMessages();
  for (const Logged& l : Take()) {
    EXPECT_FALSE(l.message >= WM_KEYFIRST && l.message <= WM_KEYLAST) << l.message;
    EXPECT_FALSE(l.message >= WM_MOUSEFIRST && l.message <= WM_MOUSELAST) << l.message;
  }
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  EXPECT_GE(GetKeyState(VK_LMENU), 0);
  EXPECT_GE(GetKeyState(VK_ESCAPE), 0);
  // Presses made while the window is disabled are not entered in the key table, though the
  // releases above are. Alt and Escape therefore do not stay stuck down after a dialog.
  EXPECT_GE(GetKeyState('Y'), 0);
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 103 + 880);
  EXPECT_EQ(p.y, 76 + 540);

  // No event is pushed after this, so the move that follows comes from the remembered pointer
  // place.
  EnableWindow(w, TRUE);
  DrainMessages();
  const auto log = Take();
  ASSERT_TRUE(InOrder(log, {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
  EXPECT_EQ(Find(log, WM_MOUSEMOVE)->lParam, MAKELPARAM(880, 540));
  PushKey(w, SDL_SCANCODE_Y, false);
  DrainMessages();
}

// A tracking request is good for one leave. The pointer goes out, in and out again, but nobody
// asks anew after the first WM_MOUSELEAVE, so the second exit is silent.
TEST_F(WindowTest, MouseLeaveComesOnceAfterTracking) {
  HWND w = MakeWindow();
  PushMotion(w, 5, 5);
  DrainMessages();
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, w, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  PushWindowEvent(w, SDL_WINDOWEVENT_LEAVE);
  PushWindowEvent(w, SDL_WINDOWEVENT_ENTER);
  PushWindowEvent(w, SDL_WINDOWEVENT_LEAVE);
  DrainMessages();
  int leaves = 0;
  for (const Logged& l : Take()) leaves += l.message == WM_MOUSELEAVE;
  EXPECT_EQ(leaves, 1);
}

TEST_F(WindowTest, FocusLossAndGainSendTheActivationMessages) {
  HWND w = MakeWindow();
  PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
  DrainMessages();
  auto log = Take();
  // On losing the focus the window is told before the application; on gaining it, below, the
  // application comes first.
  EXPECT_TRUE(InOrder(log, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  EXPECT_EQ(Find(log, WM_ACTIVATE)->wParam, static_cast<WPARAM>(WA_INACTIVE));
  EXPECT_EQ(Find(log, WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);

  PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED);
  PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED);  // repeated: nothing more
  DrainMessages();
  log = Take();
  // The exact comparison shows that the second focus event added nothing.
  EXPECT_EQ(Messages(log), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(GetForegroundWindow(), w);
}

TEST_F(WindowTest, MinimiseRestoreAndMaximiseFollowTheProgramsAnswer) {
  HWND w = MakeWindow();
  PushWindowEvent(w, SDL_WINDOWEVENT_MINIMIZED);
  DrainMessages();
  auto log = Take();
  const Logged* size = Find(log, WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(w, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  // The normal position stays the outer corner from before minimising, which is what a program
  // saves to reopen its window.
  EXPECT_EQ(placement.rcNormalPosition.left, 100);
  EXPECT_EQ(placement.rcNormalPosition.top, 50);

  PushWindowEvent(w, SDL_WINDOWEVENT_RESTORED);
  DrainMessages();
  log = Take();
  size = Find(log, WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(size->lParam, MAKELPARAM(1024, 576));
  EXPECT_FALSE(IsIconic(w));

  // A program that handles SC_MAXIMIZE itself keeps the window as it is.
  g_override = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    // The low four bits of a system command belong to the system, so they are masked off before
    // comparing.
    if (m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_MAXIMIZE) return 0;
    return std::nullopt;
  };
  PushWindowEvent(w, SDL_WINDOWEVENT_MAXIMIZED);
  DrainMessages();
  log = Take();
  // SDL's maximise event is turned into a system command, so the procedure can swallow it and the
  // window does not count as maximised.
  EXPECT_NE(Find(log, WM_SYSCOMMAND), nullptr);
  EXPECT_FALSE(IsZoomed(w));
  // Without the override the same event reaches the default handling, which carries the maximising
  // out.
  g_override = nullptr;
  PushWindowEvent(w, SDL_WINDOWEVENT_MAXIMIZED);
  DrainMessages();
  EXPECT_TRUE(IsZoomed(w));
  log = Take();
  size = Find(log, WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
}

TEST_F(WindowTest, CloseIsAskedAndMayBeRefused) {
  HWND w = MakeWindow();
  bool allow = false;
  // Captures allow by reference, so setting it to true later changes the answer without installing
  // a new override.
  g_override = [&allow](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CLOSE && !allow) return 0;
    return std::nullopt;
  };
  PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
  DrainMessages();
  auto log = Take();
  EXPECT_TRUE(InOrder(log, {WM_SYSCOMMAND, WM_CLOSE}));
  // A close from the window system takes the same road as Alt+F4: SC_CLOSE first, then WM_CLOSE.
  EXPECT_EQ(Find(log, WM_SYSCOMMAND)->wParam, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_TRUE(IsWindow(w));
  allow = true;
  PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
  DrainMessages();
  EXPECT_TRUE(InOrder(Take(), {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, GeometryPlacementAndMonitors) {
  HWND w = MakeWindow();
  ASSERT_TRUE(SetWindowPos(w, HWND_TOPMOST, 0, 0, 800, 600, SWP_FRAMECHANGED));
  auto log = Take();
  EXPECT_EQ(Find(log, WM_MOVE)->lParam, MAKELPARAM(3, 26));
  // The frame comes off the outer size: 800 - 6 = 794 wide and 600 - 29 = 571 high.
  EXPECT_EQ(Find(log, WM_SIZE)->lParam, MAKELPARAM(794, 571));
  EXPECT_EQ(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST, static_cast<LONG>(WS_EX_TOPMOST));
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);
  int cw = 0, ch = 0;
  SDL_GetWindowSize(kp::platform::GetSdlWindow(w), &cw, &ch);
  EXPECT_EQ(cw, 794);
  EXPECT_EQ(ch, 571);

  // Full-screen style: no frame, the client area is the whole window.
  SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE));
  // SWP_FRAMECHANGED makes the new style count for the frame, so the client area grows to the full
  // 1024x768.
  SetWindowPos(w, nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(client.bottom, 768);
  EXPECT_NE(GetWindowLongA(w, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);

  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(w, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(placement.rcNormalPosition.right, 1024);

  HMONITOR monitor = MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST);
  // Monitor handles are display numbers counted from 1, which is why 7 is refused below.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(monitor), 1u);
  MONITORINFOEXA info{};
  // The size of the extended structure is what asks for the device name to be filled in.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, 1024);  // the offscreen driver's display
  EXPECT_EQ(info.rcMonitor.bottom, 768);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY1");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(7)), &info));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1024);
  // Starts as something other than black, so a colour of 0 afterwards proves that the call wrote
  // it.
  COLORREF colour = 1;
  EXPECT_TRUE(kp::platform::GetBrushColor(
      reinterpret_cast<HBRUSH>(GetClassLongPtrA(w, GCLP_HBRBACKGROUND)), &colour));
  EXPECT_EQ(colour, 0u);
}

// Displays given in place of the system's answer every screen and monitor
// query: a primary monitor right of a taller second one, each with a panel.
TEST_F(WindowTest, GivenDisplaysAnswerTheScreenAndMonitorQueries) {
  HWND w = MakeWindow();
  {
    // The primary comes first in the list though it lies to the right. The displays are in force
    // until the end of this block, where the object gives them back.
    windowtest::GivenDisplays displays{{RECT{1920, 0, 3840, 1080}, RECT{1920, 40, 3840, 1080}},
                                       {RECT{0, 0, 1920, 1200}, RECT{0, 0, 1920, 1160}}};
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
    // The virtual screen spans both displays: 0 to 3840 across, and as high as the taller one,
    // 1200.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3840);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1200);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.left, 1920);
    EXPECT_EQ(work.top, 40);

    struct Case {
      const char* name;
      POINT point;
      DWORD flags;
      uintptr_t monitor;
    } cases[] = {
        {"on the primary", {2000, 50}, MONITOR_DEFAULTTONULL, 1},
        {"on the second", {100, 1100}, MONITOR_DEFAULTTONULL, 2},
        {"below the primary", {2000, 1150}, MONITOR_DEFAULTTONULL, 0},
        {"below the primary, nearest", {2000, 1150}, MONITOR_DEFAULTTONEAREST, 1},
        {"left of the second, nearest", {-300, 10}, MONITOR_DEFAULTTONEAREST, 2},
    };
    // The point (2000, 1150) is 70 below the primary's lower edge at 1080 and 80 right of the
    // second display's edge at 1920, so it lies on neither and the primary is the nearest.
    for (const Case& c : cases)
      EXPECT_EQ(reinterpret_cast<uintptr_t>(MonitorFromPoint(c.point, c.flags)), c.monitor)
          << c.name;
    MONITORINFO info{};
    // The plain structure's size is given here, so no device name is asked for.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcMonitor.bottom, 1200);
    EXPECT_EQ(info.rcWork.bottom, 1160);
    EXPECT_EQ(info.dwFlags, 0u);

    ASSERT_TRUE(SetWindowPos(w, nullptr, 100, 100, 800, 600, SWP_NOZORDER));
    // The window spans 100 to 900 across and 100 to 700 down, wholly on the second display.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)), 2u);
  }
  // Given back: the offscreen driver's one display.
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

// A move report read after a later move of the program's own tells of a
// place the window has left (leaving full screen, the window manager's frame
// on its way back): the rectangle, and the placement the game stores, stay
// where the window is. A move by the window system itself is followed.
TEST_F(WindowTest, AStaleMoveReportLeavesThePlaceTheProgramGave) {
  HWND w = MakeWindow();
  SDL_Window* sdl = kp::platform::GetSdlWindow(w);
  ASSERT_NE(sdl, nullptr);
  // SWP_NOSIZE makes the zero width and height count for nothing; only the corner moves.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  // Only the event is pushed and the SDL window itself is not moved there, so the report disagrees
  // with where the window is.
  PushWindowEvent(w, SDL_WINDOWEVENT_MOVED, -1, -20);
  DrainMessages();
  RECT r{};
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(w, &placement));
  EXPECT_EQ(placement.rcNormalPosition.left, 300);
  EXPECT_EQ(placement.rcNormalPosition.top, 200);

  Take();
  // Moving the SDL window first makes the report after it agree with the real place, so this one
  // is followed.
  SDL_SetWindowPosition(sdl, 503, 426);  // moved by the window system: the inside's place
  PushWindowEvent(w, SDL_WINDOWEVENT_MOVED, 503, 426);
  DrainMessages();
  ASSERT_TRUE(GetWindowRect(w, &r));
  // The report gives the client corner, so the frame is taken off: 503 - 3 = 500 and 426 - 26 =
  // 400.
  EXPECT_EQ(r.left, 500);
  EXPECT_EQ(r.top, 400);
  auto log = Take();
  ASSERT_NE(Find(log, WM_MOVE), nullptr);
  EXPECT_EQ(Find(log, WM_MOVE)->lParam, MAKELPARAM(503, 426));
}

TEST_F(WindowTest, QueueOrderQuitAndTimers) {
  HWND w = MakeWindow();
  PostMessageA(w, WM_USER + 1, 1, 0);
  PostQuitMessage(7);
  PostMessageA(w, WM_USER + 2, 2, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1);
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 2);  // WM_QUIT waits for the posted messages
  // GetMessageA returns FALSE for WM_QUIT, which ends a program's message loop, and wParam holds
  // the exit code.
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  // The quit message is delivered once and leaves the queue empty.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

  ASSERT_EQ(SetTimer(w, 1, 20, nullptr), 1u);
  const DWORD start = timeGetTime();
  // Blocks until the timer is due, since nothing else is queued.
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.wParam, 1u);
  // The bound leaves 5 ms of slack below the 20 ms interval.
  EXPECT_GE(timeGetTime() - start, 15u);
  DispatchMessageA(&msg);
  const std::vector<Logged> timers = Take();
  EXPECT_NE(Find(timers, WM_TIMER), nullptr);
  ASSERT_TRUE(KillTimer(w, 1));
  EXPECT_FALSE(KillTimer(w, 1));
  // Longer than the interval, so a timer still running would have left a message for the check
  // below.
  Sleep(30);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

  // Destroying a window drops its queued messages and timers.
  SetTimer(w, 2, 10, nullptr);
  PostMessageA(w, WM_USER + 3, 0, 0);
  DestroyWindow(w);
  // Outlasts the 10 ms timer, so the empty queue shows that both the timer and the posted message
  // went with the window.
  Sleep(20);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, SendFromAnotherThreadWaitsForTheWindowThread) {
  HWND w = MakeWindow();
  g_override = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 5) return static_cast<LRESULT>(wp * 2);
    return std::nullopt;
  };
  const DWORD mainThread = GetCurrentThreadId();
  std::atomic<bool> done{false};
  LRESULT answer = 0;
  std::thread sender([&] {
    // Blocks this thread until the window's own thread has run the procedure. The answer needs no
    // atomic, because the main thread reads it only after the join.
    answer = SendMessageA(w, WM_USER + 5, 21, 0);
    done = true;
  });
  Sleep(50);
  EXPECT_FALSE(done.load());  // nobody served the queue yet
  // The waiting thread's pump: serves sent messages only.
  MSG msg;
  while (!done.load()) {
    // The flag limits the call to sent messages. They are handled inside the call and never
    // returned, so it reports FALSE even when it has just served one.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE));
    Sleep(1);
  }
  sender.join();
  EXPECT_EQ(answer, 42);
  const std::vector<Logged> log = Take();  // Find points into it
  const Logged* handled = Find(log, WM_USER + 5);
  ASSERT_NE(handled, nullptr);
  // The procedure ran on the thread that owns the window, not on the sender's.
  EXPECT_EQ(handled->thread, mainThread);

  // A window thread blocked in GetMessage serves a send and wakes for a post.
  std::thread other([&] {
    // Gives the main thread time to block in GetMessageA before the send arrives.
    Sleep(20);
    EXPECT_EQ(SendMessageA(w, WM_USER + 5, 5, 0), 10);
    PostMessageA(w, WM_USER + 6, 0, 0);
  });
  // The send is answered inside this call with 5 * 2 = 10; only the posted message makes it
  // return.
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 6);
  other.join();
}

// Each thread sends to the other's window. This ends only if a thread waiting for its own answer
// still serves sends coming in; otherwise both would wait for ever.
TEST_F(WindowTest, MutualSendsBetweenThreadsDoNotBlock) {
  HWND w = MakeWindow();
  std::atomic<HWND> workerWindow{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<LRESULT> fromMain{0};
  std::atomic<bool> finished{false};
  g_override = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 7) return 70;
    if (m == WM_USER + 8) return 80;
    return std::nullopt;
  };
  std::thread worker([&] {
    // A message-only window on the worker thread answers WM_USER + 8.
    HWND own = CreateWindowExA(0, "KpWindowTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
    // Publishes the handle; the main thread waits for it before sending.
    workerWindow = own;
    while (!stop.load()) {
      // The worker sends to the main window while the main thread sends to it.
      fromMain = SendMessageA(w, WM_USER + 7, 0, 0);
      MSG msg;
      // Lets the worker answer sends that arrive between two of its own.
      PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
      Sleep(1);
    }
    DestroyWindow(own);
    // Set last, so the main thread stops serving only when the worker will send nothing more.
    finished = true;
  });
  while (!workerWindow.load()) Sleep(1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SendMessageA(workerWindow.load(), WM_USER + 8, 0, 0), 80);
  stop = true;
  // Keep serving until the worker's last send has been answered.
  while (!finished.load()) {
    // Joining at once could hang: the worker may still be waiting in SendMessageA for this thread
    // to answer.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    Sleep(1);
  }
  worker.join();
  EXPECT_EQ(fromMain.load(), 70);
}

// The sender must not wait for ever on a thread that ends with the message unanswered; it gets 0
// instead.
TEST_F(WindowTest, SendToAThreadThatEndsAnswersZero) {
  std::atomic<HWND> own{nullptr};
  std::atomic<bool> release{false};
  std::thread owner([&] {
    own = CreateWindowExA(0, "KpWindowTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                          nullptr);
    while (!release.load()) Sleep(1);
    // Ends without serving its queue.
  });
  while (!own.load()) Sleep(1);
  std::thread releaser([&] {
    // Gives the send below time to be waiting already when the owner thread ends.
    Sleep(30);
    release = true;
  });
  EXPECT_EQ(SendMessageA(own.load(), WM_USER, 0, 0), 0);
  owner.join();
  releaser.join();
  EXPECT_FALSE(PostThreadMessageA(0xFFFFFFF0u, WM_USER, 0, 0));
  // Posting to an id that no thread has fails at once and leaves the reason in the last error.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(WindowTest, ScreenSaverIsInhibitedOnlyWhileAsked) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  kp::platform::KeepDisplayAwake(60);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  // Waits past the 60 ms asked for; the pump that follows lets the expired request be dropped.
  Sleep(90);
  DrainMessages();
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());

  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  Sleep(20);
  DrainMessages();
  // A continuous request has no time limit, so waiting and pumping do not end it.
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  // The call returns the state it replaces; ES_CONTINUOUS alone clears the display request.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST_F(WindowTest, CursorVisibilityFollowsTheCounterAndNullCursor) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  // Loading the same system cursor again gives the same handle, so handles can be compared.
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(221)), nullptr);
  SetCursor(arrow);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // SetCursor returns the cursor it replaces; a null cursor hides the pointer whatever the counter
  // says.
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  SetCursor(arrow);
  // The counter goes from 0 to -1, and the pointer shows only while it is 0 or more, so the arrow
  // set just before stays hidden until the counter is back at 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// The frame the window manager tells around a framed window is what
// WindowManagerFrameRect gives, by the window's style; windows keep the
// model's frame as their own rectangle, what is centred over them.
TEST_F(WindowTest, TheWindowManagersFrameIsTheFitsAndNotThePlacements) {
  // The three styles differ in what lets a window be resized: kGameStyle has the maximise box,
  // this one adds a sizing frame, and the next has neither.
  constexpr DWORD kSizingStyle = kGameStyle | WS_THICKFRAME;
  constexpr DWORD kFixedStyle = kGameStyle & ~WS_MAXIMIZEBOX;
  RECT r{0, 0, 1024, 576};
  // None told (no X window manager here): the model's frame.
  ASSERT_TRUE(kp::platform::WindowManagerFrameRect(&r, kGameStyle, 0));
  EXPECT_EQ(r.left, -3);
  EXPECT_EQ(r.top, -26);
  EXPECT_EQ(r.right, 1027);
  EXPECT_EQ(r.bottom, 579);

  // Left, top, right, bottom: a pixel's border and a 20 px title bar, and a
  // sizing handle under a window it may resize (a sizing frame, or a maximise
  // box: the window manager maximises only what it may resize).
  const RECT fixed{1, 20, 1, 1}, resizable{1, 20, 1, 5};
  // From here until the reset at the end, framed styles get these sizes in place of the model's.
  kp::platform::SetWindowManagerFramesForTesting(&fixed, &resizable);
  struct Case {
    DWORD style, exStyle;
    RECT outer;
  } cases[] = {
      {kFixedStyle, 0, {-1, -20, 1025, 577}},
      {kGameStyle, 0, {-1, -20, 1025, 581}},
      {kSizingStyle, 0, {-1, -20, 1025, 581}},
      {kFixedStyle, WS_EX_CLIENTEDGE, {-3, -22, 1027, 579}},
      {WS_POPUP, 0, {0, 0, 1024, 576}},  // no frame: none told
  };
  // Each side moves outward by its frame: the fixed one ends at 576 + 1 = 577 and the resizable
  // one at 576 + 5 = 581. The client edge adds 2 more on each side, so -1 becomes -3 and 577
  // becomes 579.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    r = RECT{0, 0, 1024, 576};
    ASSERT_TRUE(kp::platform::WindowManagerFrameRect(&r, c.style, c.exStyle));
    EXPECT_EQ(r.left, c.outer.left);
    EXPECT_EQ(r.top, c.outer.top);
    EXPECT_EQ(r.right, c.outer.right);
    EXPECT_EQ(r.bottom, c.outer.bottom);
  }
  r = RECT{0, 0, 1024, 576};
  // The reported frames do not reach this call, which still answers with the model's 26 above and
  // 3 below.
  ASSERT_TRUE(AdjustWindowRectEx(&r, kGameStyle, FALSE, 0));
  EXPECT_EQ(r.top, -26);
  EXPECT_EQ(r.bottom, 579);
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  RECT window{}, client{};
  ASSERT_TRUE(GetWindowRect(w, &window));
  ASSERT_TRUE(GetClientRect(w, &client));
  // The window keeps the model's frame too: 1024 + 3 + 3 = 1030 and 576 + 26 + 3 = 605.
  EXPECT_EQ(window.right - window.left, 1030);
  EXPECT_EQ(window.bottom - window.top, 605);
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(client.bottom, 576);
  // Takes the given frames back so that later tests meet the model's again.
  kp::platform::SetWindowManagerFramesForTesting(nullptr, nullptr);
  EXPECT_FALSE(kp::platform::WindowManagerFrameRect(nullptr, kGameStyle, 0));
}

}  // namespace
