// The whole program in this process: the sample game's product library on a
// temporary install folder whose data folder holds the sample game's data (made by our
// data tools), an offscreen window, the recording device and the null sound
// output. Start-up runs to the logo part, which here ends the run; the window's
// destroy sequence then writes both files (retrying the settings file while
// the player answers yes) and releases everything before the shut-down hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Common/BackLogControl/TextRecord.h"
#include "Common/DebugControl/DebugOverlay.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/Initial/Initial.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/SaveControl/SaveTemporaries.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/main/Boot.h"
#include "Common/main/Datapath.h"
#include "Common/main/MainLoop.h"
#include "Common/main/Startup.h"
#include "Lib/app/DataFileFailure.h"
#include "Platform/WindowTestSupport.h"
#include "TpxBootCfg/TpxBootCfg.h"
#include "gdi/FontCheck.h"
#include "gdi/Gdi.h"
#include "support/DamagedMember.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "win32/Win32.h"
#include "window/Caret.h"
#include "window/MessageBox.h"
#include "window/Window.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCursorWarning[] =
    "カーソルを読み込めませんでした。\n一部のカーソルは代替カーソルが使用されます。";
// The quit's question when a folder stands where the settings file goes: the
// write is refused, and it will be until the folder is mended.
std::string SettingsRetry(const std::string& saveFolder) {
  return "システム設定ファイルに書き込めませんでした。\nhr=0x80070005\n\n保存先ファイルのアクセス権"
         "がありませんでした。\n保存先に書き込めるようにするまで、再度書き込んでも同じく失敗しま"
         "す。\n保存先フォルダ: " +
         DisplayPath(saveFolder.c_str()) + "\n\n［はい］で再度、書き込み。［いいえ］で終了。";
}

// What the logo part found when start-up handed over.
struct LogoVisit {
  bool reached = false;
  DWORD clock = 0;
  HWND window = nullptr;
  bool device = false;
  bool controller = false;
  bool padThisRun = false;
  bool captures = false;      // the two capture textures, made and apart
  bool savePictures = false;  // the save screen's pictures and a thumbnail, as a save leaves them
  std::string saveFolder;
};
// An engine path (backslashes) as a host path.
fs::path HostPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return fs::path(path);
}

LogoVisit& Visit() {
  static LogoVisit visit;
  return visit;
}

// The settings file is made unwritable (a folder in its place) so that the
// destroy sequence asks whether to try again.
TaskResult LogoProbe(CTaskInfo*) {
  LogoVisit& v = Visit();
  v.reached = true;
  v.clock = g_GameClock.GetRawTotal();
  v.window = GetMainWindow();
  v.device = g_Graphics.GetDevice() != nullptr;
  v.controller = GetTaskController() != nullptr;
  v.padThisRun = UsePadThisRun();
  v.captures = GetCaptureTexture() != nullptr && GetSecondCaptureTexture() != nullptr &&
               GetCaptureTexture() != GetSecondCaptureTexture();
  v.saveFolder = GetSaveFolderPath();
  v.savePictures = SUCCEEDED(LoadSaveModePictures(nullptr, nullptr)) &&
                   SUCCEEDED(GetSaveThumbnail(true)->Create(&g_Graphics, 512, 288,
                                                            g_Graphics.GetBackBufferFormat()));
  char path[MAX_PATH];
  if (MakeSaveFolderFilePath(path, sizeof path, GetSystemFileName())) {
    const fs::path host = HostPath(path);
    fs::remove(host);
    fs::create_directory(host);
  }
  kp::platform::QueueMessageBoxAnswer(IDYES);
  kp::platform::QueueMessageBoxAnswer(IDNO);
  return TaskResult::Exit;
}

// What the first shut-down hook finds: the destroy sequence is over.
struct ShutdownVisit {
  int calls = 0;
  bool window = true;
  bool device = true;
  bool controller = true;
  bool captures = true;
  bool savePictures = true;
  size_t boxes = 0;
};
ShutdownVisit& AfterDestroy() {
  static ShutdownVisit visit;
  return visit;
}
void FirstShutdownHook() {
  ShutdownVisit& v = AfterDestroy();
  ++v.calls;
  v.window = GetMainWindow() != nullptr;
  v.device = g_Graphics.GetDevice() != nullptr;
  v.controller = GetTaskController() != nullptr;
  v.captures = GetCaptureTexture() != nullptr || GetSecondCaptureTexture() != nullptr;
  v.savePictures = SaveModePicturesLoaded() || GetSaveThumbnail(true)->GsGetWidth() != 0;
}
void OtherShutdownHook() { ++AfterDestroy().calls; }

// The program over a temporary install folder whose data folder is the
// sample game's.
class StartupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path data = fs::path(KP_TOOLS_DIR) / "data";
    ASSERT_TRUE(fs::exists(data / "CDFiles.arc")) << "the sample game's data (target sample_game)";
    fs::create_directories(dir_.path() / "game");
    fs::create_directory_symlink(data, dir_.path() / "game" / "data");
    fs::create_directories(dir_.path() / "run");
    runtime_.emplace("XDG_RUNTIME_DIR", (dir_.path() / "run").string().c_str());
    installDir_.emplace("KP7365_INSTALL_DIR", (dir_.path() / "game").string().c_str());
    SetProductLibraryName(product_.c_str());
    AfterDestroy() = ShutdownVisit{};  // each run counts its own shut-down
  }
  void TearDown() override {
    SetBootLibrary(nullptr);
    SetDirect3DFactory(nullptr);
    SetFullScreenOnly(false);
    SetShutdownHooks(nullptr);
    SetLogoPartStart(nullptr);
    SetProductLibraryName(nullptr);
  }
  int Run(const char* words) {
    std::string line = words;
    const int code = WinMain(nullptr, nullptr, line.data(), SW_SHOW);
    // The offscreen video driver's display (1024 x 768) is too small for the
    // window once started: each run starts on the headless desktop.
    kp::platform::ShutdownWindowSystem();
    return code;
  }

  kptest::TempDir dir_;
  std::optional<kptest::ScopedEnv> runtime_;
  kptest::ScopedEnv backend_{"KP_D3D9_BACKEND", "recording"};
  kptest::ScopedEnv sound_{"KP_DSOUND_BACKEND", "null"};
  windowtest::OffscreenVideo video_;
  std::optional<kptest::ScopedEnv> installDir_;
  // The sample game's product library: its names fit the sample's data.
  const std::string product_ = std::string(KP_TOOLS_DIR) + "/kp7365.zidir.so";
};

TEST_F(StartupRun, StartUpReachesTheLogoAndTheDestroySequenceWritesAndReleases) {
  SetLogoPartStart(LogoProbe);
  const ShutdownHook hooks[kShutdownHookCount] = {FirstShutdownHook, OtherShutdownHook,
                                                  OtherShutdownHook, OtherShutdownHook};
  SetShutdownHooks(hooks);
  SetUsePadThisRun(false);  // the settings' default (pads on) is taken at start-up

  EXPECT_EQ(Run(""), 0);
  const LogoVisit& v = Visit();
  ASSERT_TRUE(v.reached);
  EXPECT_GE(v.clock, 1000u);  // the initial chain holds the logo back for a second
  EXPECT_NE(v.window, nullptr);
  EXPECT_TRUE(v.device);
  EXPECT_TRUE(v.controller);
  EXPECT_TRUE(v.padThisRun);
  EXPECT_TRUE(v.captures);
  EXPECT_TRUE(v.savePictures);

  // The settings file is asked about twice (yes, then no) with the window as
  // owner; the global save is written all the same.
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  // (The test program carries no game cursor: the warning about the
  // replacement cursor comes first.)
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, kCursorWarning);
  for (const auto& box : std::vector(boxes.begin() + 1, boxes.end())) {
    EXPECT_EQ(box.text, SettingsRetry(v.saveFolder));
    EXPECT_EQ(box.owner, v.window);
  }
  const fs::path saves = HostPath(v.saveFolder);
  EXPECT_TRUE(fs::is_directory(saves / GetSystemFileName()));
  EXPECT_TRUE(fs::is_regular_file(saves / GetGlobalSaveFileName()));

  // The four hooks ran once, after the window, the device and the task
  // controller were gone.
  const ShutdownVisit& after = AfterDestroy();
  EXPECT_EQ(after.calls, 4);
  EXPECT_FALSE(after.window);
  EXPECT_FALSE(after.device);
  EXPECT_FALSE(after.controller);
  EXPECT_FALSE(after.captures);
  EXPECT_FALSE(after.savePictures);
  EXPECT_EQ(GetStartupDirect3D(), nullptr);
}

// --- two runs in one process ------------------------------------------------------------

int& LogoVisits() {
  static int visits = 0;
  return visits;
}
TaskResult CountingLogo(CTaskInfo*) {
  ++LogoVisits();
  return TaskResult::Exit;
}

TEST_F(StartupRun, ASecondRunInTheSameProcessStartsAsTheFirst) {
  SetLogoPartStart(CountingLogo);
  LogoVisits() = 0;
  for (int run = 1; run <= 2; ++run) {
    EXPECT_EQ(Run(""), 0) << run;
    EXPECT_EQ(LogoVisits(), run);
    // The window class went with the window; the first run's boxes only.
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExA(nullptr, GetStartupState().names.instanceName, &info)) << run;
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << run;
    EXPECT_EQ(boxes[0].text, kCursorWarning);
  }
}

// --- a device that cannot be made -------------------------------------------------------

// The boot library's dialog answers with a display choice the device cannot
// take: an adapter that does not exist, or the reference device the recording
// device does not offer.
struct DeviceChoice {
  UINT adapter = 0;
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
};
DeviceChoice& Choice() {
  static DeviceChoice choice;
  return choice;
}
HRESULT ChoosingDialog(INT* result, SBootCfgDlgParam* param) {
  param->adapter = Choice().adapter;
  param->deviceType = Choice().type;
  param->windowed = TRUE;
  *result = 1;
  return S_OK;
}

TEST_F(StartupRun, ADeviceThatCannotBeMadeEndsWithItsClassAndLeavesNothingBehind) {
  const SBootLibrary library = {DllVersion, ChoosingDialog, BootCfgDlg_GetAdapterDisplayMode};
  struct Case {
    DeviceChoice choice;
    DWORD errorClass;  // the exit-error box's class
  } cases[] = {
      {{7, D3DDEVTYPE_HAL}, EXIT_ERROR_D3D_DEVICE},
      {{0, D3DDEVTYPE_REF}, EXIT_ERROR_D3D_MODE},
  };
  for (const Case& c : cases) {
    Choice() = c.choice;
    SetBootLibrary(&library);
    kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(Run(""), 1);  // ended on an error
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    const std::string classText = ExitErrorClassText(c.errorClass);
    EXPECT_EQ(boxes.back().text.rfind(classText + " [ hr", 0), 0u) << boxes.back().text;
    EXPECT_EQ(GetMainWindow(), nullptr);
    EXPECT_EQ(FindWindowA(GetStartupState().names.instanceName, nullptr), nullptr);
    EXPECT_EQ(g_Graphics.GetDevice(), nullptr);
    EXPECT_EQ(GetTaskController(), nullptr);
  }
  // The process is left as it was: a whole run reaches the logo afterwards.
  SetBootLibrary(nullptr);
  Visit() = LogoVisit{};
  SetLogoPartStart(LogoProbe);
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(Visit().reached);
  kp::platform::TakeRecordedMessageBoxes();
}

// --- a full-screen start ---------------------------------------------------------------

HRESULT FullScreenDialog(INT* result, SBootCfgDlgParam* param) {
  *param->displayMode = D3DDISPLAYMODE{1280, 720, 60, D3DFMT_X8R8G8B8};
  param->windowed = FALSE;
  *result = 1;
  return S_OK;
}
struct ModeVisit {
  bool reached = false;
  DWORD windowMode = 0;
  UINT width = 0, height = 0;
};
ModeVisit& DeviceMode() {
  static ModeVisit visit;
  return visit;
}
TaskResult ModeProbe(CTaskInfo*) {
  ModeVisit& v = DeviceMode();
  v.reached = true;
  v.windowMode = g_Graphics.GetWindowMode();
  IDirect3DSurface9* backBuffer = nullptr;
  if (g_Graphics.GetDevice() && SUCCEEDED(g_Graphics.GetDevice()->GetBackBuffer(
                                    0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(backBuffer->GetDesc(&desc))) {
      v.width = desc.Width;
      v.height = desc.Height;
    }
    backBuffer->Release();
  }
  return TaskResult::Exit;
}

// A start in full screen makes the device for full screen, its back buffer
// the chosen mode's size; a windowed start after it, for a window again.
TEST_F(StartupRun, AFullScreenStartMakesAFullScreenDevice) {
  const SBootLibrary library = {DllVersion, FullScreenDialog, BootCfgDlg_GetAdapterDisplayMode};
  SetBootLibrary(&library);
  SetLogoPartStart(ModeProbe);
  DeviceMode() = ModeVisit{};
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(DeviceMode().reached);
  EXPECT_EQ(DeviceMode().windowMode, 1u);
  EXPECT_EQ(DeviceMode().width, 1280u);
  EXPECT_EQ(DeviceMode().height, 720u);

  const SBootLibrary windowed = {DllVersion, ChoosingDialog, BootCfgDlg_GetAdapterDisplayMode};
  Choice() = DeviceChoice{};
  SetBootLibrary(&windowed);
  DeviceMode() = ModeVisit{};
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(DeviceMode().reached);
  EXPECT_EQ(DeviceMode().windowMode, 0u);
  EXPECT_EQ(DeviceMode().width, 1024u);
  EXPECT_EQ(DeviceMode().height, 768u);
  kp::platform::TakeRecordedMessageBoxes();
}

// --- settings made on a larger screen --------------------------------------------------

// The screen a run starts on: the platform's test displays give its size and
// work area, and the Direct3D objects of start-up and of the boot library
// (recording ones) its desktop mode and the modes it offers.
D3D9RecordingConfig& ScreenModes() {
  static D3D9RecordingConfig config;
  return config;
}
IDirect3D9* ScreenDirect3D() { return KpDirect3DCreate9Recording(&ScreenModes()); }
HRESULT ScreenDialog(INT* result, SBootCfgDlgParam* param) {
  IDirect3D9* d3d = ScreenDirect3D();
  param->direct3D = d3d;
  const HRESULT hr = BootCfgDlg(result, param);
  param->direct3D = nullptr;
  d3d->Release();
  return hr;
}
HRESULT ScreenDisplayMode(D3DDISPLAYMODE* mode, BootCfgErrorCallback callback, IDirect3D9*) {
  IDirect3D9* d3d = ScreenDirect3D();
  const HRESULT hr = BootCfgDlg_GetAdapterDisplayMode(mode, callback, d3d);
  d3d->Release();
  return hr;
}
// A screen of the size, a panel of that height at its top; the modes offered
// are the game's sizes that fit and the desktop's.
kp::platform::DisplayArea OnScreen(UINT width, UINT height, LONG panel) {
  D3D9RecordingConfig& config = ScreenModes();
  config.desktopMode = {width, height, 60, D3DFMT_X8R8G8B8};
  config.modes.clear();
  static constexpr UINT kGameSizes[][2] = {{1024, 576}, {1024, 768}, {1280, 720}};
  for (const auto& size : kGameSizes)
    if (size[0] <= width && size[1] <= height)
      config.modes.push_back({size[0], size[1], 60, D3DFMT_X8R8G8B8});
  config.modes.push_back(config.desktopMode);
  return {RECT{0, 0, LONG(width), LONG(height)}, RECT{0, panel, LONG(width), LONG(height)}};
}
// The boot dialog's choice on the first, larger screen: full screen at its
// desktop's size.
HRESULT FullScreenAtTheDesktop(INT* result, SBootCfgDlgParam* param) {
  *param->displayMode = ScreenModes().desktopMode;
  param->windowed = FALSE;
  *result = 1;
  return S_OK;
}

// Settings written on a 1920 x 1080 screen, then the game started on a smaller
// one, twice: a stored full-screen mode the screen does not offer (the size
// the defaults took from the larger desktop, or one chosen there) gives way to
// the desktop's, and that is what the next start finds in the settings. On
// 1024 x 600, with or without a panel, the window cannot fit: the first start
// asks whether to run full screen only, the second has nothing to ask.
TEST_F(StartupRun, SettingsFromALargerScreenStartFullScreenOnASmallerOne) {
  const SBootLibrary screen = {DllVersion, ScreenDialog, ScreenDisplayMode};
  const SBootLibrary fullScreen = {DllVersion, FullScreenAtTheDesktop, ScreenDisplayMode};
  SetDirect3DFactory(ScreenDirect3D);
  SetLogoPartStart(ModeProbe);
  struct Case {
    const char* name;
    bool fullScreenOnLarger;  // the player chose full screen on the larger screen
    UINT width, height;
    LONG panel;
    bool asks;  // the first start asks to run full screen only
  } cases[] = {
      {"1024x600", false, 1024, 600, 0, true},
      {"1024x600 under a 40 px panel", false, 1024, 600, 40, true},
      {"full screen on 1920x1080, then 1280x720", true, 1280, 720, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case from no settings (the save folder of the run before, if any).
    if (*GetSaveFolderPath()) fs::remove_all(HostPath(GetSaveFolderPath()));
    SetFullScreenOnly(false);  // as a new process starts
    {
      const windowtest::GivenDisplays larger{OnScreen(1920, 1080, 0)};
      SetBootLibrary(c.fullScreenOnLarger ? &fullScreen : &screen);
      DeviceMode() = ModeVisit{};
      ASSERT_EQ(Run(""), 0);
      ASSERT_TRUE(DeviceMode().reached);
      EXPECT_EQ(DeviceMode().windowMode, c.fullScreenOnLarger ? 1u : 0u);
    }
    const windowtest::GivenDisplays smaller{OnScreen(c.width, c.height, c.panel)};
    SetBootLibrary(&screen);
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      kp::platform::TakeRecordedMessageBoxes();
      kp::platform::ClearMessageBoxAnswers();
      if (start == 1 && c.asks) kp::platform::QueueMessageBoxAnswer(IDYES);
      DeviceMode() = ModeVisit{};
      EXPECT_EQ(Run(""), 0);
      const auto boxes = kp::platform::TakeRecordedMessageBoxes();
      kp::platform::ClearMessageBoxAnswers();
      ASSERT_TRUE(DeviceMode().reached) << (boxes.empty() ? "" : boxes.back().text);
      EXPECT_EQ(DeviceMode().windowMode, 1u);
      EXPECT_EQ(DeviceMode().width, c.width);
      EXPECT_EQ(DeviceMode().height, c.height);
      // The question of the first start, and the cursor warning.
      ASSERT_EQ(boxes.size(), start == 1 && c.asks ? 2u : 1u);
      if (boxes.size() == 2) {
        EXPECT_EQ(boxes[0].text.rfind("現在の画面解像度がウインドウモードで起動できるサイズを", 0),
                  0u);
      }
      EXPECT_EQ(boxes.back().text, kCursorWarning);
    }
  }
}

// --- what start-up leaves in place ----------------------------------------------------

// What the logo part finds of start-up's own set-up.
struct SetupVisit {
  bool reached = false;
  DWORD historyLineBytes = 0;
  DWORD historyCapacity = 0;
  std::string saveFolder;
};
SetupVisit& StartupSetup() {
  static SetupVisit visit;
  return visit;
}
TaskResult SetupProbe(CTaskInfo*) {
  SetupVisit& v = StartupSetup();
  v.reached = true;
  v.historyLineBytes = GetTextHistory().GetMaxLineBytes();
  v.historyCapacity = GetTextHistory().GetCapacity();
  v.saveFolder = GetSaveFolderPath();
  return TaskResult::Exit;
}

// A save killed midway leaves "<file>.tmp": the next start removes those of
// its own files (system file, global save, slot files of its base name) and
// nothing else. The start-up job also sets the back-log's display lines.
TEST_F(StartupRun, StartUpRemovesItsOwnStaleSaveTemporariesAndSetsTheHistoryLines) {
  SetLogoPartStart(SetupProbe);
  StartupSetup() = SetupVisit{};
  ASSERT_EQ(Run(""), 0);
  ASSERT_TRUE(StartupSetup().reached);
  EXPECT_EQ(StartupSetup().historyLineBytes, 72u);
  EXPECT_EQ(StartupSetup().historyCapacity, 500u);

  const fs::path saves = HostPath(StartupSetup().saveFolder);
  const std::string base = GetSlotFileBaseName();
  const std::vector<std::string> own = {std::string(GetSystemFileName()) + ".tmp",
                                        std::string(GetGlobalSaveFileName()) + ".tmp",
                                        base + "-a-0001.bin.tmp", base + "-q-2003.bin.tmp"};
  const std::vector<std::string> others = {base + "-a-0001.bin", base + "-a-x.bin.tmp",
                                           "other-a-0001.bin.tmp", "notes.tmp"};
  for (const auto& name : own) std::ofstream(saves / name).put('x');
  for (const auto& name : others) std::ofstream(saves / name).put('x');
  kp::platform::TakeRecordedMessageBoxes();
  StartupSetup() = SetupVisit{};
  ASSERT_EQ(Run(""), 0);
  EXPECT_TRUE(StartupSetup().reached);
  for (const auto& name : own) EXPECT_FALSE(fs::exists(saves / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(saves / name)) << name;
  kp::platform::TakeRecordedMessageBoxes();
}

// A file where the save folder goes: the start shows its own box, which
// says so, and ends with a failure status; no second, generic box follows.
TEST_F(StartupRun, ASaveFolderThatIsAFileEndsWithItsOwnBoxAlone) {
  SetLogoPartStart(SetupProbe);
  StartupSetup() = SetupVisit{};
  ASSERT_EQ(Run(""), 0);
  ASSERT_TRUE(StartupSetup().reached);
  std::string folder = StartupSetup().saveFolder;
  if (!folder.empty()) folder.pop_back();  // the trailing separator
  const fs::path saves = HostPath(folder);
  fs::remove_all(saves);
  std::ofstream(saves).put('x');
  kp::platform::TakeRecordedMessageBoxes();
  StartupSetup() = SetupVisit{};
  EXPECT_EQ(Run(""), 1);
  EXPECT_FALSE(StartupSetup().reached);
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("セーブフォルダと同名のファイルが既に存在しています"),
            std::string::npos)
      << boxes[0].text;
  fs::remove(saves);
}

// --- termination signals ------------------------------------------------------------------

int& SignalFrames() {
  static int frames = 0;
  return frames;
}
// Sends the program SIGTERM (or SIGINT) once, then keeps the logo running;
// a program that does not end gives up after about ten seconds of frames.
int g_signal = SIGTERM;
TaskResult SignallingLogo(CTaskInfo*) {
  if (SignalFrames()++ == 0) kill(getpid(), g_signal);
  return SignalFrames() > 600 ? TaskResult::Exit : TaskResult::Continue;
}

// SIGTERM and SIGINT end a running game as closing it would, without the quit
// question: the shut-down runs in its order (the hooks after the window and
// the device are gone) and writes the settings and the global save.
TEST_F(StartupRun, ATerminationSignalEndsTheRunningGameInOrderUnasked) {
  for (int signal : {SIGTERM, SIGINT}) {
    g_signal = signal;
    SignalFrames() = 0;
    AfterDestroy() = ShutdownVisit{};
    SetLogoPartStart(SignallingLogo);
    const ShutdownHook hooks[kShutdownHookCount] = {FirstShutdownHook, OtherShutdownHook,
                                                    OtherShutdownHook, OtherShutdownHook};
    SetShutdownHooks(hooks);
    char path[MAX_PATH];
    std::string systemFile, globalSave;
    kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(Run(""), 0);
    EXPECT_LT(SignalFrames(), 600) << signal;
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << signal;  // the cursor warning alone: no question
    EXPECT_EQ(boxes[0].text, kCursorWarning);
    EXPECT_EQ(AfterDestroy().calls, 4);
    EXPECT_FALSE(AfterDestroy().window);
    EXPECT_FALSE(AfterDestroy().device);
    ASSERT_TRUE(MakeSaveFolderFilePath(path, sizeof path, GetSystemFileName()));
    EXPECT_TRUE(fs::is_regular_file(HostPath(path))) << signal;
    ASSERT_TRUE(MakeSaveFolderFilePath(path, sizeof path, GetGlobalSaveFileName()));
    EXPECT_TRUE(fs::is_regular_file(HostPath(path))) << signal;
    fs::remove_all(HostPath(GetSaveFolderPath()));
  }
}

// --- data failures ------------------------------------------------------------------------

// The sample's data folder with one archive changed: missing, or cut short.
class StartupDataRun : public StartupRun {
 protected:
  // halvedMember: the archive copied whole with that member's size halved.
  void UseDataWith(const std::string& archive, bool truncated, const char* halvedMember = nullptr) {
    const fs::path sample = fs::path(KP_TOOLS_DIR) / "data";
    const fs::path data = dir_.path() / "game" / "data";
    fs::remove_all(data);  // the link to the sample's folder, or an earlier copy
    fs::create_directories(data);
    for (const auto& entry : fs::directory_iterator(sample)) {
      const std::string name = entry.path().filename().string();
      if (name != archive) {
        fs::create_symlink(entry.path(), data / name);
      } else if (halvedMember != nullptr) {
        fs::copy_file(entry.path(), data / name);
        ASSERT_TRUE(kptest::HalveMemberSize(data / name, halvedMember));
      } else if (truncated) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes(static_cast<size_t>(fs::file_size(entry.path()) / 2), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(data / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
    }
  }
};

// A missing or damaged archive ends the program with its message, naming the
// file, and a non-zero exit status.
TEST_F(StartupDataRun, AMissingOrTruncatedArchiveEndsNamingItWithAFailureStatus) {
  struct Case {
    const char* archive;
    bool truncated;
  } cases[] = {{"wnd.arc", false}, {"wnd.arc", true}, {"CDFiles.arc", false}};
  for (const Case& c : cases) {
    UseDataWith(c.archive, c.truncated);
    SetLogoPartStart(CountingLogo);
    kp::platform::TakeRecordedMessageBoxes();
    EXPECT_NE(Run(""), 0) << c.archive << c.truncated;
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_FALSE(boxes.empty()) << c.archive << c.truncated;
    bool named = false;
    for (const auto& box : boxes) named = named || box.text.find(c.archive) != std::string::npos;
    std::string texts;
    for (const auto& box : boxes) texts += box.text + " | ";
    EXPECT_TRUE(named) << c.archive << c.truncated << " : " << texts;
  }
}

// A member that opens whole but that its reader refuses ends the start with
// the reader's code, the box naming the archive and the member.
TEST_F(StartupDataRun, AMemberItsReaderRefusesEndsTheStartNamingIt) {
  ASSERT_NO_FATAL_FAILURE(UseDataWith("CDFiles.arc", false, "variable.bin"));
  SetLogoPartStart(CountingLogo);
  kp::platform::TakeRecordedMessageBoxes();
  EXPECT_NE(Run(""), 0);
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("CDFiles.arc\"\nmember=\"variable.bin\""), std::string::npos)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("[ hr8007049c ]"), std::string::npos) << boxes[0].text;
}

// --- fonts ------------------------------------------------------------------------------

// Without the installed Japanese faces the start says which are missing.
TEST_F(StartupRun, MissingJapaneseFacesAreNamedAtStart) {
  // The process's own font machinery is set up before the configuration
  // without fonts is put in place for the start's check.
  char family[64];
  ASSERT_TRUE(kp::platform::ResolveFontFamily("ＭＳ ゴシック", 400, family, sizeof family));
  const fs::path config =
      dir_.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  SetLogoPartStart(CountingLogo);
  {
    kptest::ScopedEnv fonts("FONTCONFIG_FILE", config.string().c_str());
    kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(Run(""), 0);
  }
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  bool named = false;
  for (const auto& box : boxes)
    named = named || box.text.find("フォント「IPAGothic, IPAPGothic」が見つかりません。") == 0;
  EXPECT_TRUE(named);
  // With the faces installed nothing is said.
  EXPECT_EQ(kp::platform::MissingJapaneseFontFaces(), "");
}

// --- debug overlay ---------------------------------------------------------------------------

std::string& OverlayLine() {
  static std::string line;
  return line;
}
void RecordOverlay(INT, INT, DWORD, DWORD, const char* text) { OverlayLine() = text; }

// The program's frame services draw the debug overlay each frame.
TEST_F(StartupRun, TheProgramsFrameStepDrawsTheDebugOverlay) {
  SetLogoPartStart(CountingLogo);
  EXPECT_EQ(Run(""), 0);
  SetDebugOverlayDrawHook(&RecordOverlay);
  SetDebugOverlayMessage("overlay %d", 1);
  GetFrameServices()->DrawDebugOverlay();
  SetDebugOverlayMessage(nullptr);
  SetDebugOverlayDrawHook(nullptr);
  EXPECT_EQ(OverlayLine(), "overlay 1");
}

// --- the edit box on the program's window ---------------------------------------------

// What an edit box on the started program's root control showed.
struct EditVisit {
  bool reached = false;
  bool inputBefore = true;
  bool inputWhileEditing = false;
  bool caretWhileEditing = false;
  RECT caret{};
  POINT caretPos{-1, -1};
  bool inputAfter = true;
  bool caretAfter = true;
};
EditVisit& Edited() {
  static EditVisit visit;
  return visit;
}

// Runs as the logo part: an edit box at (300, 200, 240 x 30) is clicked
// (focus and editing start), then cancelled (editing ends).
TaskResult EditBoxProbe(CTaskInfo*) {
  EditVisit& v = Edited();
  v.reached = true;
  SDL_Window* sdl = kp::platform::GetSdlWindow(GetMainWindow());
  SetCaretBlinkTime(INFINITE);
  GsUIF::SItemCreateInfo info{};
  info.id = 77;
  info.style = GsUIF::kStyleFocusable;
  info.x = 300;
  info.y = 200;
  info.width = 240;
  info.height = 30;
  GsUIF::CItem* edit = g_UIControl.CreateItem(nullptr, "Edit", &info, nullptr);
  if (edit == nullptr) return TaskResult::Exit;
  CInputPlus input;
  CMouseWheel wheel;
  input.SetMousePos((215u << 16) | 420u);  // inside the box
  auto frame = [&](DWORD pressed) {
    input.SetActionWords(pressed, pressed, pressed, 0);
    g_UIControl.Input(&input, &wheel);
  };
  v.inputBefore = SDL_IsTextInputActive();
  frame(kInputLeftClick);
  v.inputWhileEditing = SDL_IsTextInputActive();
  v.caretWhileEditing = kp::platform::GetCaretToDraw(sdl, &v.caret);
  GetCaretPos(&v.caretPos);
  frame(kInputCancel);
  v.inputAfter = SDL_IsTextInputActive();
  v.caretAfter = kp::platform::GetCaretToDraw(sdl, nullptr);
  g_UIControl.DeleteItem(edit);
  SetCaretBlinkTime(530);
  return TaskResult::Exit;
}

TEST_F(StartupRun, AnEditBoxShowsTheCaretAndTakesTextOnlyWhileEdited) {
  SetLogoPartStart(EditBoxProbe);
  EXPECT_EQ(Run(""), 0);
  kp::platform::TakeRecordedMessageBoxes();
  const EditVisit& v = Edited();
  ASSERT_TRUE(v.reached);
  EXPECT_FALSE(v.inputBefore);  // the main window starts without text input
  EXPECT_TRUE(v.inputWhileEditing);
  ASSERT_TRUE(v.caretWhileEditing);
  // 2 pixels wide, as high as the box, at its corner (the windowed letterbox
  // shows the screen 1:1).
  EXPECT_EQ(v.caret.left, 300);
  EXPECT_EQ(v.caret.top, 200);
  EXPECT_EQ(v.caret.right, 302);
  EXPECT_EQ(v.caret.bottom, 230);
  EXPECT_EQ(v.caretPos.x, 300);
  EXPECT_FALSE(v.inputAfter);
  EXPECT_FALSE(v.caretAfter);
}

}  // namespace
