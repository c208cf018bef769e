// The sample game as a player meets it: in its window on a virtual X display
// of its own (Xvfb) with a window manager (openbox), driven through the X
// server's own input (XTest: pointer moves, clicks, the wheel, keys) by a
// play script, and what the screen shows (the window as shown, dialogs and
// message boxes over it included) compared with stored pictures under
// tests/sample/golden/.
//
// The script's wait steps read the screen too; "wait N" waits N × 16 ms,
// "wait-window full-screen" / "wait-window windowed" wait until the game's
// window covers the screen / is framed at the game's size again, as the
// window manager shows it; "quit" asks the window manager to close the
// game's window.
//
// To store the pictures anew after an intended change, run with
// KP_UPDATE_GOLDEN=1, look at them, and commit them. KP_WINDOWED_SHOTS=DIR
// keeps every screenshot of a run in DIR, and the game's log.
#include <gtest/gtest.h>
#include <signal.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Lib/app/DataFile.h"
#include "autoplay/PlayScript.h"
#include "sample/SampleInstall.h"
#include "sample/XDesktop.h"
#include "sample/XPlayer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;
const char* const kSource = KP_TEST_SOURCE_DIR;

// A screenshot matches its stored picture when no more than this share of
// its pixels differ by more than golden::kTolerance * 8 in a channel (the
// text cursor of an entry blinks; fonts and GL are the machine's own).
constexpr double kDifferingShare = 0.005;

KeySym KeySymOf(const std::string& name) {
  std::string key;
  for (char c : name) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])))
    return XStringToKeysym(key.c_str());
  if (key.size() >= 2 && key[0] == 'f' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    const std::string upper = "F" + key.substr(1);
    return XStringToKeysym(upper.c_str());
  }
  static const std::pair<const char*, KeySym> kKeys[] = {
      {"return", XK_Return}, {"enter", XK_Return},   {"escape", XK_Escape},
      {"space", XK_space},   {"tab", XK_Tab},        {"backspace", XK_BackSpace},
      {"up", XK_Up},         {"down", XK_Down},      {"left", XK_Left},
      {"right", XK_Right},   {"pageup", XK_Page_Up}, {"pagedown", XK_Page_Down},
      {"home", XK_Home},     {"end", XK_End},        {"insert", XK_Insert},
      {"delete", XK_Delete}, {"ctrl", XK_Control_L}, {"shift", XK_Shift_L},
      {"alt", XK_Alt_L},
  };
  for (const auto& k : kKeys)
    if (key == k.first) return k.second;
  return NoSymbol;
}

using xdesktop::Child;

class WindowedPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin(kBin);
    if (!sampletest::SampleBuilt(bin))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
    sampletest::InstallSample(bin, dir_.path());
    StartDesktop("1920x1080x24");
  }
  void TearDown() override {
    game_.Stop();
    // The game's log goes with the shots, to be read with "kplog dump".
    if (const char* keep = std::getenv("KP_WINDOWED_SHOTS")) {
      std::error_code error;
      fs::copy_file(dir_.path() / "kp7365-zidir.log", fs::path(keep) / "kp7365-zidir.log",
                    fs::copy_options::overwrite_existing, error);
    }
    StopDesktop();
  }

  // A virtual X display of the test's own (the server picks its number) of
  // the size given ("WxHxDEPTH"), with the window manager.
  void StartDesktop(const char* size) {
    ASSERT_TRUE(xdesktop::StartDisplay(size, &server_, &display_)) << "Xvfb cannot start";
    player_ = std::make_unique<xplay::Player>(display_.c_str());
    ASSERT_TRUE(player_->ok()) << "no XTest on " << display_;
    ASSERT_TRUE(xdesktop::StartWindowManager(*player_, &wm_, dir_.path(), display_));
  }
  void StopDesktop() {
    wm_.Stop();
    player_.reset();
    server_.Stop();
  }

  void StartGame(const std::vector<std::string>& args) {
    game_.pid = sampletest::StartProgram(
        (dir_.path() / "kp7365.zidir").string(), args,
        sampletest::SampleEnvironment(
            dir_.path(), {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11", "GSETTINGS_BACKEND=memory",
                          sampletest::ReuseCheckVariable(dir_.path() / "reuse-check.txt")}));
    ASSERT_GT(game_.pid, 0);
  }

  // The game's first window on the screen (the main window, or a dialog
  // that comes before it); 0 after 30 s.
  Window WaitForWindow() {
    for (int i = 0; i < 600; ++i) {
      for (Window w : player_->ClientsOf(game_.pid)) {
        xplay::Rect r;
        if (player_->Place(w, &r)) return w;
      }
      xplay::SleepMs(50);
    }
    return 0;
  }

  // The game's largest window on the screen now (the main window under its
  // dialogs); 0 when none shows.
  Window GameWindow() { return xdesktop::LargestWindowOf(*player_, game_.pid); }

  // The game's exit status; -1 when it has not ended within 30 s.
  int WaitForExit() {
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      const pid_t done = waitpid(game_.pid, &status, WNOHANG);
      if (done == game_.pid) {
        game_.pid = -1;
        return sampletest::ExitStatusOf(status);
      }
      xplay::SleepMs(50);
    }
    return -1;
  }

  // The sprite figure by the gate and the texture movie in the top-left
  // corner, in the virtual screen.
  static constexpr RECT kFigure{40, 180, 220, 380};
  static constexpr RECT kTextureMovie{0, 0, 192, 108};
  // The save screen's large preview and slot 1's thumbnail show the saved
  // page: its texture movie (under its mosaic) and the figure at whatever
  // frame the save caught.
  static constexpr RECT kPreviewMovie{488, 140, 588, 196};
  static constexpr RECT kPreviewFigure{504, 226, 604, 320};
  static constexpr RECT kThumbnailMovie{48, 76, 80, 92};
  static constexpr RECT kThumbnailFigure{48, 92, 96, 148};

  // The screen over the window's inside, compared with the stored picture
  // tests/sample/golden/NAME.png (written anew with KP_UPDATE_GOLDEN=1). A
  // page still settling (a fade, the last glyphs under a loaded machine) is
  // grabbed again for up to 3 s before the difference counts. The figure's
  // place is left out of the game's own screen (GAME_SCREEN), never out of a
  // dialog shown before the game's window.
  void ExpectScreen(Window window, const std::string& name, bool gameScreen) {
    const std::string relative = "tests/sample/golden/" + name + ".png";
    const bool update = [] {
      const char* u = std::getenv("KP_UPDATE_GOLDEN");
      return u && *u == '1';
    }();
    std::vector<DWORD> stored;
    UINT width = 0, height = 0;
    if (!update) {
      ASSERT_TRUE(golden::ReadPng(golden::SourceRoot() / relative, &stored, &width, &height))
          << relative;
    }
    std::vector<DWORD> shot;
    xplay::Rect taken;
    size_t differing = 0;
    for (long long due = xplay::NowMs() + 3000;;) {
      xplay::Rect place;
      std::vector<uint32_t> pixels;
      ASSERT_TRUE(player_->Place(window, &place)) << name << ": the window is not shown";
      ASSERT_TRUE(player_->Grab(place, &pixels, &taken)) << name;
      shot.assign(pixels.begin(), pixels.end());
      if (update) break;
      if ((int(width) != taken.width || int(height) != taken.height) && xplay::NowMs() < due) {
        xplay::SleepMs(100);  // the window still changing between full screen and a window
        continue;
      }
      ASSERT_EQ(int(width), taken.width) << name;
      ASSERT_EQ(int(height), taken.height) << name;
      // The figure at the gate steps through its cells by the clock and the
      // texture movie loops: their places are not compared (the headless
      // play checks their colours).
      std::vector<RECT> moving{kFigure, kTextureMovie};
      if (name == "after_save")
        moving.insert(moving.end(),
                      {kPreviewMovie, kPreviewFigure, kThumbnailMovie, kThumbnailFigure});
      for (const RECT& r : moving)
        if (gameScreen && int(width) >= r.right && int(height) >= r.bottom)
          for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
              shot[size_t(y) * width + x] = stored[size_t(y) * width + x];
      differing = golden::CountDifferingPixels(stored, shot, golden::kTolerance * 8);
      if (double(differing) / double(stored.size()) <= kDifferingShare || xplay::NowMs() >= due)
        break;
      xplay::SleepMs(100);
    }
    if (const char* keep = std::getenv("KP_WINDOWED_SHOTS"))
      golden::WritePng(fs::path(keep) / (name + ".png"), shot, UINT(taken.width),
                       UINT(taken.height));
    if (update) {
      ASSERT_TRUE(golden::WritePng(golden::SourceRoot() / relative, shot, UINT(taken.width),
                                   UINT(taken.height)));
      return;
    }
    EXPECT_LE(double(differing) / double(stored.size()), kDifferingShare)
        << name << ": " << differing << " of " << stored.size() << " pixels differ from "
        << relative << " (KP_WINDOWED_SHOTS=DIR keeps the shots)";
  }

  // The whole screen into KP_WINDOWED_SHOTS, when set, as NAME.png.
  void KeepScreen(const std::string& name) {
    const char* keep = std::getenv("KP_WINDOWED_SHOTS");
    std::vector<uint32_t> pixels;
    xplay::Rect taken;
    if (keep &&
        player_->Grab({0, 0, player_->ScreenWidth(), player_->ScreenHeight()}, &pixels, &taken))
      golden::WritePng(fs::path(keep) / (name + ".png"),
                       std::vector<DWORD>(pixels.begin(), pixels.end()), UINT(taken.width),
                       UINT(taken.height));
  }

  // Plays the script against the window; false (with a failure) at the
  // first step that cannot be done.
  bool Play(const fs::path& path, Window window) {
    window = GameWindow() ? GameWindow() : window;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    kp::autoplay::PlayScript script;
    std::string error;
    if (!kp::autoplay::ReadPlayScript(text.str(), &script, &error)) {
      ADD_FAILURE() << path << ":" << error;
      return false;
    }
    xplay::Rect windowedPlace;
    bool wentFullScreen = false;
    for (const kp::autoplay::PlayStep& s : script.steps) {
      const std::string where = path.filename().string() + ":" + std::to_string(s.line) + ": ";
      using K = kp::autoplay::PlayStep;
      // Keys, releases and waits go to the server whatever shows (the last
      // key may end the game); the other steps need the game's window.
      // A wait for the window's mode looks for the window itself (it may be
      // made anew meanwhile).
      const bool needsWindow = s.kind != K::kWait && s.kind != K::kKey && s.kind != K::kKeyDown &&
                               s.kind != K::kKeyUp && s.kind != K::kRelease &&
                               s.kind != K::kWaitWindow;
      xplay::Rect r;
      if (!player_->Place(window, &r)) window = GameWindow();  // made anew (full screen)
      if (needsWindow && (!window || !player_->Place(window, &r))) {
        KeepScreen("failure");
        ADD_FAILURE() << where << "the game's window is not shown";
        return false;
      }
      // Back in a window after full screen, the window is where it was, its
      // title bar on the screen (checked at the screenshots).
      if (needsWindow) {
        if (player_->FullScreen(window))
          wentFullScreen = true;
        else if (!wentFullScreen)
          windowedPlace = r;
      }
      if (needsWindow && !wentFullScreen) windowedPlace_ = windowedPlace;
      if (s.kind == K::kScreenshot && wentFullScreen && !player_->FullScreen(window)) {
        // The window manager puts the frame back around the window after it
        // leaves full screen; on a busy machine that may come a moment later,
        // and the game places the window again for up to five seconds.
        for (int tries = 0; tries < 120 && (r.x != windowedPlace.x || r.y != windowedPlace.y);
             ++tries) {
          xplay::SleepMs(50);
          if (!player_->Place(window, &r)) break;
        }
        EXPECT_EQ(r.x, windowedPlace.x) << where << "the window is not back where it was";
        EXPECT_EQ(r.y, windowedPlace.y) << where << "the window is not back where it was";
        EXPECT_EQ(r.width, windowedPlace.width) << where;
        EXPECT_EQ(r.height, windowedPlace.height) << where;
        EXPECT_GE(r.y - player_->FrameTop(window), 0) << where << "the title bar is off the screen";
      }
      const int screenW = script.screenWidth > 0 ? script.screenWidth : std::max(r.width, 1);
      const int screenH = script.screenHeight > 0 ? script.screenHeight : std::max(r.height, 1);
      const xplay::Rect view = xdesktop::DrawnView(r, screenW, screenH);
      const int x = view.x + s.x * view.width / screenW, y = view.y + s.y * view.height / screenH;
      switch (s.kind) {
        case K::kWait: xplay::SleepMs(int(s.frames) * 16); break;
        case K::kWaitPixel: {
          const long long due = xplay::NowMs() + kp::autoplay::StepTimeLimitMs(s);
          uint32_t seen = 0;
          bool found = false;
          while (!found && xplay::NowMs() < due) {
            std::vector<uint32_t> pixel;
            xplay::Rect taken, now;
            // The window may move meanwhile (the game places it once shown).
            if (player_->Place(window, &now) &&
                player_->Grab(xdesktop::ScreenPoint(xdesktop::DrawnView(now, screenW, screenH), s.x,
                                                    s.y, screenW, screenH),
                              &pixel, &taken)) {
              seen = pixel[0];
              found = kp::autoplay::PixelWaitDone(s, int(seen >> 16 & 0xFF), int(seen >> 8 & 0xFF),
                                                  int(seen & 0xFF));
            }
            if (!found) xplay::SleepMs(20);
          }
          if (!found) {
            KeepScreen("failure");
            char text[16];
            std::snprintf(text, sizeof text, "#%06X", seen);
            ADD_FAILURE() << where << "the screen " << (s.unlike ? "still " : "") << "shows "
                          << text << " at (" << s.x << ", " << s.y << ")";
            return false;
          }
          break;
        }
        case K::kWaitWindow: {
          // As the player sees the window: full screen covers the whole
          // screen, and the window manager says so; a window has its frame
          // (a title bar) again around an inside of the game's size (as it
          // was before full screen, else the script's screen).
          const int wantW = windowedPlace.width > 0 ? windowedPlace.width : script.screenWidth;
          const int wantH = windowedPlace.height > 0 ? windowedPlace.height : script.screenHeight;
          const long long due = xplay::NowMs() + kp::autoplay::StepTimeLimitMs(s);
          std::string seen = "no window shown";
          bool found = false;
          while (!found && xplay::NowMs() < due) {
            const Window w = GameWindow();
            xplay::Rect inside;
            if (w && player_->Place(w, &inside)) {
              const bool stateFull = player_->FullScreen(w);
              const xplay::Rect frame = player_->FrameAround(w, inside);
              found = s.fullScreen ? stateFull && inside.x == 0 && inside.y == 0 &&
                                         inside.width == player_->ScreenWidth() &&
                                         inside.height == player_->ScreenHeight()
                                   : !stateFull && frame.y < inside.y && inside.width == wantW &&
                                         inside.height == wantH;
              seen = std::to_string(inside.width) + "x" + std::to_string(inside.height) + " at (" +
                     std::to_string(inside.x) + ", " + std::to_string(inside.y) + "), " +
                     (frame.y < inside.y ? "framed" : "no frame") +
                     (stateFull ? ", full screen to the window manager" : "");
              if (found) window = w;
            }
            if (!found) xplay::SleepMs(20);
          }
          if (!found) {
            KeepScreen("failure");
            ADD_FAILURE() << where << "the game's window is not "
                          << (s.fullScreen ? "full screen"
                                           : "a framed window of " + std::to_string(wantW) + "x" +
                                                 std::to_string(wantH))
                          << " (" << seen << ")";
            return false;
          }
          break;
        }
        case K::kMove: player_->Move(x, y); break;
        case K::kClick:
          player_->Move(x, y);
          xplay::SleepMs(40);
          player_->Button(unsigned(s.button), true);
          xplay::SleepMs(60);
          player_->Button(unsigned(s.button), false);
          break;
        case K::kPress:
          player_->Move(x, y);
          xplay::SleepMs(40);
          player_->Button(unsigned(s.button), true);
          break;
        case K::kRelease: player_->Button(unsigned(s.button), false); break;
        case K::kWheel:
          player_->Move(x, y);
          xplay::SleepMs(40);
          player_->Button(s.wheel > 0 ? 4 : 5, true);
          player_->Button(s.wheel > 0 ? 4 : 5, false);
          break;
        case K::kKey:
        case K::kKeyDown:
        case K::kKeyUp: {
          const KeySym sym = KeySymOf(s.name);
          if (sym == NoSymbol) {
            ADD_FAILURE() << where << "no X key for " << s.name;
            return false;
          }
          if (s.kind != K::kKeyUp) player_->Key(sym, true);
          if (s.kind == K::kKey) xplay::SleepMs(60);
          if (s.kind != K::kKeyDown) player_->Key(sym, false);
          break;
        }
        case K::kScreenshot:
          KeepScreen(s.name + "_screen");
          ExpectScreen(window, s.name, script.screenWidth > 0);
          break;
        case K::kQuit: player_->RequestClose(window); break;
        case K::kStage: break;  // names the reads after it in the game's own record
        case K::kDialogChoose:
        case K::kDialogCheck:
        case K::kDialogClick:
          // The player's own hands on a dialog are the script's clicks and keys.
          ADD_FAILURE() << where << "dialog steps are for headless runs";
          return false;
      }
    }
    return true;
  }

  // The saves the sample ships (sample/saves.script, played at build time)
  // as the install folder's Savedata.
  void InstallShippedSaves() {
    const fs::path shipped = fs::path(kBin) / "sample_saves";
    ASSERT_TRUE(fs::exists(shipped / "kp7365-trial-a-0001.bin"))
        << "the shipped saves are not built (target sample_saves)";
    fs::copy(shipped, dir_.path() / "Savedata", fs::copy_options::recursive);
  }

  // A script of the test's own, written into the install folder.
  fs::path WriteScript(const char* name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << "timeout 30000\nscreen 1024 576\n" << text;
    return path;
  }

  // The settings file the game writes, and its contents read into the
  // settings object (with the sample's data folder for its configuration).
  std::string SettingsFile() const {
    return (dir_.path() / "Savedata" / "kp7365-trial-Sys.bin").string();
  }
  void ReadStoredSettings() {
    std::string data = (dir_.path() / "data").string();
    for (char& c : data)
      if (c == '/') c = '\\';
    ASSERT_TRUE(SetDataFolder((data + "\\").c_str()));
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    ASSERT_EQ(ReadSystemFile(SettingsFile().c_str(), &g_GameSystemInf, &g_KeyAssignInfo), S_OK);
  }

  // The settings the game stored, read back: the window's stored place, and
  // the pop-up menus set to open at the mouse cursor (the settings sheet's
  // "マウスカーソルの位置").
  void SetMenusToOpenAtThePointer(POINT* storedPlace) {
    const std::string file = SettingsFile();
    ASSERT_NO_FATAL_FAILURE(ReadStoredSettings());
    *storedPlace = {g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop()};
    g_GameSystemInf.SetShortcutMenuPosition(2);
    ASSERT_EQ(WriteSystemFile(file.c_str(), &g_GameSystemInf, &g_KeyAssignInfo), S_OK);
  }

  // The display settings the game stored.
  void ReadStoredBootSettings(SBootSettings* boot, bool* windowed) {
    ASSERT_NO_FATAL_FAILURE(ReadStoredSettings());
    *boot = *g_GameSystemInf.GetBootSettings();
    *windowed = g_GameSystemInf.IsWindowed();
  }

  // Whether the window, or a window inside it, has the keyboard's focus (a
  // box takes its keys once it has).
  bool HasFocus(Window w) {
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    bool inside = false;
    while (focus != 0 && focus != PointerRoot && !inside) {
      inside = focus == w;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      focus = parent == root ? 0 : parent;
    }
    XCloseDisplay(display);
    return inside;
  }

  // Where the game's window showed in the last play before it first went
  // full screen (its inside on the screen).
  xplay::Rect windowedPlace_{};
  kptest::TempDir dir_;
  std::string display_;
  Child server_, wm_, game_;
  std::unique_ptr<xplay::Player> player_;
};

// The save with its comment dialog, the pages after it (the dialog gone),
// the wheel, and the quit question of a close request, answered.
TEST_F(WindowedPlay, SavesWithTheCommentDialogAndQuitsOnTheQuestion) {
  StartGame({});
  const Window game = WaitForWindow();
  ASSERT_NE(game, 0u) << "the game's window did not show";
  // Its title is the game's name, which the product library gives.
  EXPECT_EQ(player_->Title(game), reinterpret_cast<const char*>(u8"夕暮れの約束"));
  const char* script = std::getenv("KP_WINDOWED_SCRIPT");  // another script, to try one out
  ASSERT_TRUE(
      Play(script ? fs::path(script) : fs::path(kSource) / "sample" / "windowed.script", game));
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "Savedata" / "kp7365-trial-a-0001.bin"));
  // Frames drawn or shown only in part, or not again, looked as drawn in full.
  const sampletest::ReuseReport report =
      sampletest::ReadReuseReport(dir_.path() / "reuse-check.txt");
  ASSERT_TRUE(report.read) << report.text;
  EXPECT_EQ(report.differ, 0u) << report.differences;
  EXPECT_GT(report.presentsInPart, 0u) << report.text;

  // Started again on the same display, the window comes up where it was
  // (full screen and back kept its place in the settings it wrote).
  const xplay::Rect before = windowedPlace_;
  StartGame({});
  const Window again = WaitForWindow();
  ASSERT_NE(again, 0u) << "the game's window did not show again";
  const fs::path title = dir_.path() / "title.script";
  std::ofstream(title) << "timeout 30000\nscreen 1024 576\n"
                          "wait-pixel 390 370 #283060 8\n";  // the title
  ASSERT_TRUE(Play(title, again));
  xplay::Rect after;
  ASSERT_TRUE(player_->Place(GameWindow(), &after));
  EXPECT_EQ(after.x, before.x) << "the window came up elsewhere than it was";
  EXPECT_EQ(after.y, before.y) << "the window came up elsewhere than it was";
}

// SIGTERM while the quit question of a close request shows: the box ends
// unanswered and the program ends in order (its message loop left, the
// shut-down run), with status 0. A loaded machine may take a while over the
// shut-down: the wait for the exit bounds a hang only, the log shows the order.
TEST_F(WindowedPlay, EndsInOrderOnATerminationSignalWhileTheQuitQuestionShows) {
  StartGame({});
  const Window game = WaitForWindow();
  ASSERT_NE(game, 0u) << "the game's window did not show";
  const fs::path script = dir_.path() / "close.script";
  std::ofstream(script) << "timeout 30000\nscreen 1024 576\n"
                           "wait-pixel 390 370 #283060 8\n"  // the title
                           "quit\n"
                           "wait-pixel 510 250 #F6F5F4 6\n";  // the question shows
  ASSERT_TRUE(Play(script, game));
  ASSERT_EQ(kill(game_.pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(), 0);
  std::ostringstream dump;
  dump << (fs::path(kBin) / "kplog") << " dump " << (dir_.path() / "kp7365-zidir.log");
  std::string log;
  if (FILE* in = popen(dump.str().c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) log.append(buffer, n);
    pclose(in);
  }
  const size_t signal = log.find("termination signal : the program ends");
  ASSERT_NE(signal, std::string::npos) << log;
  EXPECT_NE(log.find("main massage loop - leave", signal), std::string::npos) << log;
}

// Ctrl+Alt+F4 in the window, as a player presses it: the program ends at once
// with status 0, no question asked.
TEST_F(WindowedPlay, QuitsAtOnceOnControlAltF4) {
  StartGame({});
  const Window game = WaitForWindow();
  ASSERT_NE(game, 0u) << "the game's window did not show";
  player_->PassFunctionKeysToPrograms();
  const fs::path script = dir_.path() / "quit.script";
  std::ofstream(script) << "timeout 30000\nscreen 1024 576\n"
                           "wait-pixel 390 370 #283060 8\n"  // the title
                           "keydown ctrl\nkeydown alt\nkey f4\nkeyup alt\nkeyup ctrl\n";
  ASSERT_TRUE(Play(script, game));
  EXPECT_EQ(WaitForExit(), 0);
}

// The start-up dialog ("boot") and the settings sheet ("setting") as shown,
// every control whole where its template puts it.
TEST_F(WindowedPlay, ShowsTheStartUpDialogAndTheSettingsSheetWhole) {
  for (const char* option : {"boot", "setting"}) {
    SCOPED_TRACE(option);
    StartGame({option});
    const Window dialog = WaitForWindow();
    ASSERT_NE(dialog, 0u) << "the dialog did not show";
    ASSERT_TRUE(Play(fs::path(kSource) / "sample" / (std::string("windowed_") + option + ".script"),
                     dialog));
    EXPECT_EQ(WaitForExit(), 0);
  }
}

// A 5:4 screen (1280 × 1024) after a run on a larger one, as a player who
// changed monitors meets it: the first start centred the window; the next,
// from the place stored on the larger screen, moves it wholly onto this one; the title's pop-up menu opens at
// the pointer, moved only as far as the screen needs; the window dragged
// partly off the screen goes full screen, where the picture is letterboxed
// and the pointer lights and chooses a title item where it is drawn, and the
// page's menu opens at the pointer; the quit question takes the keys its
// buttons name (Y in the first run, then N and Y).
TEST_F(WindowedPlay, OnAFiveByFourScreenTheWindowMenuAndPointerFitTheScreen) {
  // The first run, on the larger screen: the window dragged towards its
  // lower right, then closed by the quit question's Y.
  StartGame({});
  const Window first = WaitForWindow();
  ASSERT_NE(first, 0u) << "the game's window did not show";
  ASSERT_TRUE(Play(
      WriteScript("title.script", "wait-pixel 390 370 #283060 8\nwait-window windowed\n"), first));
  // No place stored yet: centred on the screen (the game places its window
  // once shown, and again until it stays; 10 s at most).
  xplay::Rect inside, frame;
  const auto frameCentre = [&](int* x, int* y) {
    ASSERT_TRUE(player_->Place(GameWindow(), &inside));
    frame = player_->FrameAround(GameWindow(), inside);
    *x = frame.x + frame.width / 2;
    *y = frame.y + frame.height / 2;
  };
  int centreX = 0, centreY = 0;
  for (long long due = xplay::NowMs() + 10000;; xplay::SleepMs(50)) {
    ASSERT_NO_FATAL_FAILURE(frameCentre(&centreX, &centreY));
    if ((std::abs(centreX - player_->ScreenWidth() / 2) <= 16 &&
         std::abs(centreY - player_->ScreenHeight() / 2) <= 16) ||
        xplay::NowMs() >= due)
      break;
  }
  EXPECT_NEAR(centreX, player_->ScreenWidth() / 2, 16);
  EXPECT_NEAR(centreY, player_->ScreenHeight() / 2, 16);
  // Dragged towards the lower right: the window manager shows it there.
  player_->MoveWindow(GameWindow(), 800, 500);
  for (long long due = xplay::NowMs() + 10000;
       player_->Place(GameWindow(), &inside) && xplay::NowMs() < due; xplay::SleepMs(50)) {
    frame = player_->FrameAround(GameWindow(), inside);
    if (frame.x == 800 && frame.y == 500) break;
  }
  ASSERT_EQ(frame.x, 800) << "the window was not moved";
  ASSERT_EQ(frame.y, 500) << "the window was not moved";
  ASSERT_TRUE(Play(WriteScript("close.script",
                               "quit\n"
                               "wait-pixel 510 250 #F6F5F4 6\n"   // the question
                               "wait-pixel 450 222 #8BAFDB 10\n"  // its title bar active:
                               "key y\n"),                        // its "はい(Y)" takes the key
                   first));
  ASSERT_EQ(WaitForExit(), 0) << "Y did not answer the quit question";
  POINT stored{};
  SetMenusToOpenAtThePointer(&stored);
  EXPECT_GT(stored.x + 1030, 1280) << "the stored place fits the smaller screen: nothing to test";
  EXPECT_GT(stored.y + 605, 1024) << "the stored place fits the smaller screen: nothing to test";

  StopDesktop();
  StartDesktop("1280x1024x24");
  StartGame({});
  const Window game = WaitForWindow();
  ASSERT_NE(game, 0u) << "the game's window did not show";
  ASSERT_TRUE(Play(WriteScript("title.script", "wait-pixel 390 370 #283060 8\n"), game));
  ASSERT_TRUE(player_->Place(GameWindow(), &inside));
  frame = player_->FrameAround(GameWindow(), inside);
  EXPECT_GE(frame.x, 0) << "the window is off the screen's left";
  EXPECT_GE(frame.y, 0) << "the title bar is off the screen";
  EXPECT_LE(frame.x + frame.width, player_->ScreenWidth()) << "the window is off the right";
  EXPECT_LE(frame.y + frame.height, player_->ScreenHeight()) << "the window is off the bottom";

  ASSERT_TRUE(Play(fs::path(kSource) / "sample" / "windowed_menus.script", game));

  // Dragged partly off the screen, then full screen.
  player_->MoveWindow(GameWindow(), 700, 650);
  for (int i = 0; i < 100 && player_->Place(GameWindow(), &inside) && inside.y < 650; ++i)
    xplay::SleepMs(50);
  ASSERT_GT(inside.y + inside.height, player_->ScreenHeight()) << "the window was not moved off";
  ASSERT_TRUE(Play(fs::path(kSource) / "sample" / "windowed_five_four.script", game));
  EXPECT_EQ(WaitForExit(), 0);
}

// A small screen under a desktop panel, as a netbook's player meets it, each
// start a fresh one (no settings): on 1024 x 600 with a 40 px panel at the
// top the window cannot lie on the work area, so the game runs full screen,
// the whole picture on the screen; on a screen just large enough for the
// window under the panel it opens a window wholly on the work area, which
// Alt+Enter switches to full screen.
TEST_F(WindowedPlay, OnASmallScreenUnderAPanelTheGameShowsWhole) {
  struct Case {
    const char* size;
    bool window;
  } cases[] = {{"1024x600x24", false}, {"1030x645x24", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    StopDesktop();
    StartDesktop(c.size);
    player_->AddTopPanel(40);
    xplay::Rect work;
    for (int i = 0; i < 200 && !(player_->WorkArea(&work) && work.y == 40); ++i) xplay::SleepMs(50);
    ASSERT_EQ(work.y, 40) << "the window manager keeps no room for the panel";
    std::filesystem::remove_all(dir_.path() / "Savedata");
    StartGame({});
    const Window game = WaitForWindow();
    ASSERT_NE(game, 0u) << "the game's window did not show";
    ASSERT_TRUE(Play(WriteScript("title.script", "wait-pixel 390 370 #283060 8\n"), game));
    // The game's window as it settles (placed, or switched), for 10 s at most.
    xplay::Rect inside, frame;
    const auto settles = [&](auto shows) {
      for (long long due = xplay::NowMs() + 10000;; xplay::SleepMs(50)) {
        const Window w = GameWindow();
        const bool placed = w && player_->Place(w, &inside);
        if (placed) frame = player_->FrameAround(w, inside);
        if ((placed && shows(w)) || xplay::NowMs() >= due) return;
      }
    };
    const auto fullScreen = [&](Window w) {
      return player_->FullScreen(w) && inside.x == 0 && inside.y == 0 &&
             inside.width == player_->ScreenWidth() && inside.height == player_->ScreenHeight();
    };
    if (c.window) {
      const auto onTheWorkArea = [&](Window w) {
        return !player_->FullScreen(w) && frame.x >= work.x && frame.y >= work.y &&
               frame.x + frame.width <= work.x + work.width &&
               frame.y + frame.height <= work.y + work.height;
      };
      settles(onTheWorkArea);
      EXPECT_FALSE(player_->FullScreen(GameWindow()));
      EXPECT_GE(frame.x, work.x) << "the window is off the work area's left";
      EXPECT_GE(frame.y, work.y) << "the title bar is under the panel";
      EXPECT_LE(frame.x + frame.width, work.x + work.width) << "the window is off the right";
      EXPECT_LE(frame.y + frame.height, work.y + work.height) << "the window is off the bottom";
      ASSERT_TRUE(
          Play(WriteScript("switch.script", "keydown alt\nkey return\nkeyup alt\n"), GameWindow()));
    }
    // Full screen: the whole screen, the picture letterboxed on it.
    settles(fullScreen);
    EXPECT_TRUE(player_->FullScreen(GameWindow()));
    EXPECT_EQ(inside.x, 0);
    EXPECT_EQ(inside.y, 0);
    EXPECT_EQ(inside.width, player_->ScreenWidth());
    EXPECT_EQ(inside.height, player_->ScreenHeight());
    ASSERT_TRUE(Play(WriteScript("title.script", "wait-pixel 390 370 #283060 8\n"), game));
    player_->PassFunctionKeysToPrograms();
    ASSERT_TRUE(Play(
        WriteScript("quit.script", "keydown ctrl\nkeydown alt\nkey f4\nkeyup alt\nkeyup ctrl\n"),
        GameWindow()));
    EXPECT_EQ(WaitForExit(), 0);
  }
}

// Settings the game wrote on a 1920 x 1080 screen, then two starts on a
// 1024 x 600 one, without and with a 40 px panel at the top, as a player who
// moved the install to a small screen meets them: the window cannot fit, so
// the first start asks to run full screen only (the settings say windowed)
// and, answered yes, comes up full screen on the whole screen although the
// settings hold the larger screen's size; the second asks nothing and comes
// up the same.
TEST_F(WindowedPlay, SettingsFromALargerScreenComeUpWholeOnASmallScreen) {
  for (const int panel : {0, 40}) {
    SCOPED_TRACE(panel);
    StopDesktop();
    StartDesktop("1920x1080x24");
    std::filesystem::remove_all(dir_.path() / "Savedata");
    player_->PassFunctionKeysToPrograms();
    const std::string quit = "keydown ctrl\nkeydown alt\nkey f4\nkeyup alt\nkeyup ctrl\n";
    StartGame({});
    const Window large = WaitForWindow();
    ASSERT_NE(large, 0u) << "the game's window did not show";
    ASSERT_TRUE(Play(WriteScript("title.script", "wait-pixel 390 370 #283060 8\n"), large));
    ASSERT_TRUE(Play(WriteScript("quit.script", quit), GameWindow()));
    ASSERT_EQ(WaitForExit(), 0);
    SBootSettings stored{};
    bool windowed = false;
    ASSERT_NO_FATAL_FAILURE(ReadStoredBootSettings(&stored, &windowed));
    ASSERT_EQ(stored.width, 1920u) << "the settings hold no larger size: nothing to test";
    ASSERT_EQ(stored.height, 1080u);
    ASSERT_TRUE(windowed);

    StopDesktop();
    StartDesktop("1024x600x24");
    xplay::Rect work;
    if (panel) {
      player_->AddTopPanel(panel);
      for (int i = 0; i < 200 && !(player_->WorkArea(&work) && work.y == panel); ++i)
        xplay::SleepMs(50);
      ASSERT_EQ(work.y, panel) << "the window manager keeps no room for the panel";
    }
    player_->PassFunctionKeysToPrograms();
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      StartGame({});
      const Window first = WaitForWindow();
      ASSERT_NE(first, 0u) << "nothing showed";
      if (start == 1) {
        // The full-screen-only question, before the game's window: はい(Y)
        // once the box has the keyboard.
        EXPECT_EQ(GameWindow(), first);
        const long long focusDue = xplay::NowMs() + 30000 * kp::autoplay::kStepTimeScale;
        for (long long due = focusDue; !HasFocus(first) && xplay::NowMs() < due;)
          xplay::SleepMs(20);
        ASSERT_TRUE(HasFocus(first)) << "the question never took the keyboard";
        player_->Key(XK_y, true);
        xplay::SleepMs(60);
        player_->Key(XK_y, false);
      }
      // The game's window, full screen on the whole screen (a bound on a
      // hang only), its title drawn.
      xplay::Rect inside;
      Window game = 0;
      const long long shownDue = xplay::NowMs() + 30000 * kp::autoplay::kStepTimeScale;
      for (long long due = shownDue; xplay::NowMs() < due; xplay::SleepMs(50)) {
        game = GameWindow();
        if (game && player_->Place(game, &inside) && player_->FullScreen(game) && inside.x == 0 &&
            inside.y == 0 && inside.width == player_->ScreenWidth() &&
            inside.height == player_->ScreenHeight())
          break;
      }
      ASSERT_NE(game, 0u) << "the game's window did not show";
      EXPECT_TRUE(player_->FullScreen(game));
      EXPECT_EQ(inside.x, 0);
      EXPECT_EQ(inside.y, 0);
      EXPECT_EQ(inside.width, player_->ScreenWidth());
      EXPECT_EQ(inside.height, player_->ScreenHeight());
      ASSERT_TRUE(Play(WriteScript("title.script", "wait-pixel 390 370 #283060 8\n"), game));
      KeepScreen("larger_settings_" + std::to_string(panel) + "_" + std::to_string(start));
      ASSERT_TRUE(Play(WriteScript("quit.script", quit), GameWindow()));
      EXPECT_EQ(WaitForExit(), 0);
    }
    // What the next start finds: full screen at this screen's size.
    ASSERT_NO_FATAL_FAILURE(ReadStoredBootSettings(&stored, &windowed));
    EXPECT_EQ(stored.width, 1024u);
    EXPECT_EQ(stored.height, 600u);
    EXPECT_FALSE(windowed);
  }
}

// From the save the sample ships in slot 1 to the end, the title, the extras'
// memory replay and back, then the load screen opened from the title: it
// takes the keys (right and down move the focus) and the pointer (a slot
// lights under it, a click selects it); the title's exit item ends the game
// (sample/windowed_ending.script: the headless sample/play_ending.script's
// steps, each input awaited by what the game shows once it took it).
TEST_F(WindowedPlay, LoadsFromTheTitleAfterTheEndByThePointerAndTheKeys) {
  ASSERT_NO_FATAL_FAILURE(InstallShippedSaves());
  StartGame({});
  const Window game = WaitForWindow();
  ASSERT_NE(game, 0u) << "the game's window did not show";
  ASSERT_TRUE(Play(fs::path(kSource) / "sample" / "windowed_ending.script", game));
  EXPECT_EQ(WaitForExit(), 0);
}

}  // namespace
