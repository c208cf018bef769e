// A small program that shows the main window, the message loop and the paced
// frame at work: one task draws a moving square into the 1024x576 virtual
// screen and a row of squares for the action bits being held (lit while
// held), and the frame scales it into the window.
//
//   demo [--frames N] [--dump FILE] [--vsync] [--report-first-frame] [--sound DATA]
//        [--quiz CHARACTER MASK | --assort] [--data DATA] [--log FILE]
//
// --frames N ends the program after N frames; --dump FILE writes the virtual
// screen of the last of them as a PNG; --report-first-frame prints the
// monotonic time at which the first frame was presented ("first-frame
// <seconds>"), for the start-up benchmark. Closing the window also ends it. Keys:
// arrows, Return (decide), Escape (cancel), Space (fast-forward), Ctrl,
// Alt+Enter (full screen), Ctrl+Alt+F4 (quit at once); mouse buttons. --log FILE
// writes the engine's log records to FILE.
// --sound DATA starts sound with DATA as the HD data folder (its "k0000.bin"
// holds the six system sound effects, "silent.bin" the warm-up sound, and
// "BM0000.bin" the music played as BGM 1); keys 1 to 6 request effects 0 to
// 5, which the frame plays at its end. Key V plays voice 1 ("BV0000" of the
// same folder) registered with the voice fade: the music ducks while it plays.
//
// Developer test screens (their pictures from the data folder, as for the
// quiz): --wait-screen shows the wait screen (space asks it to end; "wait-screen:
// ended" once it has faded out), --load-test the picture-load test (space
// loads "bg0000.4ag" pictures 80 and 81 of the data folder, then shifts the
// screen), --text-state the text-state animation, --white-fade a white fade in
// (space fades out), --mesh-test the model test on "model.vpak" ("mesh-test:
// playing set 1"), --test3d the 3D fade test (space fades again),
// --float-dialog the float-entry dialog ("float-dialog: VALUE result R"),
// --skin-mesh ARCHIVE MEMBER a skinned model of an archive flying its first
// camera animation ("skin-mesh: playing"), --quiz-objects the quiz's cube and
// scale objects. --steady makes the frame clock advance by the paced frame
// time exactly and lets the worker's jobs finish before each frame's moves,
// so that a scripted run animates the same on any machine.
//
// --quiz CHARACTER MASK boots the quiz selection as the adventure's quiz
// command does (CHARACTER 0 lets the player pick one, 1..6 gives it; bit n - 1
// of MASK marks character n) and prints "quiz: character C question Q" when
// it ends; --assort opens the assort select and prints "assort: R" (the
// chosen window 0..2) when it ends. Their pictures come from "QG.vpak" of
// the data folder: --data DATA, else the "data" folder beside the program.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/main/MainLoop.h"
#include "Game/Quiz/AssortSelect.h"
#include "Game/Quiz/QuizCommands.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "tools/common/Tool.h"
#include "tools/demo/DevTests.h"
#include "win32/Win32.h"
#include "window/Window.h"

namespace {

const char kUsage[] =
    "usage: demo [--frames N] [--dump FILE] [--vsync] [--report-first-frame]\n"
    "            [--sound DATA] [--quiz CHARACTER MASK | --assort] [--data DATA]\n"
    "            [--steady] [--wait-screen] [--load-test] [--text-state] [--white-fade]\n"
    "            [--mesh-test] [--test3d] [--float-dialog] [--skin-mesh ARCHIVE MEMBER]\n"
    "            [--quiz-objects] [--log FILE]\n"
    "  (--dump needs --frames)\n";

constexpr kptool::Tool kTool("demo", kUsage);

constexpr int kActionSquares = 22;  // action bits 0x1 .. 0x200000
constexpr D3DCOLOR kBackground = 0xFF102040;
constexpr D3DCOLOR kSquare = 0xFFF0C020;
constexpr D3DCOLOR kActionOff = 0xFF303848;
constexpr D3DCOLOR kActionOn = 0xFF40E060;
constexpr int kSquareSize = 64;
constexpr int kSquareTop = 240;

struct Options {
  long frames = 0;
  std::string dump;
  bool vsync = false;
  bool reportFirstFrame = false;
  std::string sound;  // the HD data folder with the sound banks
  bool quiz = false;
  LONG quizCharacter = 0;
  DWORD quizMask = 0;
  bool assort = false;
  std::string data;  // the data folder of the quiz screens
  bool steady = false;
  std::string log;  // the log file, none when empty
  DevTestOptions devTests;
};

// The quiz's two results (-1 until it has ended) and the assort screen.
LONG g_quizCharacter = -1;
LONG g_quizQuestion = -1;
CTaskInfo* g_assortTask = nullptr;
bool g_reported = false;

Options g_options;
bool g_dumpFailed = false;
bool g_devTestsFailed = false;
CTaskController* g_controller = nullptr;

class NoWidgets final : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// The left edge of the moving square in a frame.
int SquareLeft(long frame) {
  return 32 + static_cast<int>((frame * 6) % (1024 - 64 - kSquareSize));
}

void Fill(IDirect3DDevice9* device, int x, int y, int width, int height, D3DCOLOR color) {
  const D3DRECT rect{x, y, x + width, y + height};
  device->Clear(1, &rect, D3DCLEAR_TARGET, color, 1.0f, 0);
}

bool WritePng(const std::string& path, const std::vector<DWORD>& pixels, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const DWORD argb = pixels[static_cast<size_t>(y) * width + x];
      row[x * 3 + 0] = static_cast<png_byte>(argb >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(argb >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(argb);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

void DumpVirtualScreen() {
  IDirect3DSurface9* surface = nullptr;
  std::vector<DWORD> pixels;
  HRESULT hr = g_VFS.GetSurface(&surface);
  if (SUCCEEDED(hr)) {
    hr = KpD3D9ReadSurfacePixels(surface, &pixels);
    surface->Release();
  }
  if (FAILED(hr) || pixels.size() != 1024u * 576u || !WritePng(g_options.dump, pixels, 1024, 576)) {
    std::fprintf(stderr, "demo: the frame could not be written to %s\n", g_options.dump.c_str());
    g_dumpFailed = true;
  }
}

// The frame being drawn, counted from 1 (the frame counter counts the frames
// that have ended). The scene task is linked before the first frame, so it
// is drawn from the first frame on but moved only from the second.
long CurrentFrame() { return static_cast<long>(GetFrameCounter().count) + 1; }

TaskResult SceneDraw(CTaskInfo*) {
  const long frame = CurrentFrame();
  // The last frame runs to its end (drawn, presented, counted); the quit
  // request then ends the loop before another frame starts.
  if (g_options.frames > 0 && frame == g_options.frames)
    PostMessageA(GetMainWindow(), WM_KP_QUIT_REQUEST, 0, 0);
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  if (!device) return TaskResult::Continue;
  Fill(device, 0, 0, 1024, 576, kBackground);
  if (g_options.devTests.Any()) {
    // The test screens are drawn over the plain background.
    if (!g_options.dump.empty() && frame == g_options.frames) DumpVirtualScreen();
    return TaskResult::Continue;
  }
  Fill(device, SquareLeft(frame), kSquareTop, kSquareSize, kSquareSize, kSquare);
  const DWORD held = g_InputPlus.GetHeldActions();
  for (int i = 0; i < kActionSquares; ++i)
    Fill(device, 16 + i * 45, 520, 32, 32, (held & (1u << i)) ? kActionOn : kActionOff);
  if (!g_options.dump.empty() && frame == g_options.frames) DumpVirtualScreen();
  return TaskResult::Continue;
}

// The demo's frame services: with --report-first-frame the first pacing
// sleep (it comes right after the frame's present) marks the first frame on
// the screen; with --sound the frame steps the voice fade and plays the
// requested system sound effect.
class DemoFrameServices final : public IFrameServices {
 public:
  // With --steady the clock the frames read moves only by the sleeps, and by
  // at least 1 ms a read, whatever the frame really took.
  DWORD Now() override {
    if (!g_options.steady) return IFrameServices::Now();
    return m_steadyNow;
  }
  void Sleep(DWORD milliseconds) override {
    if (g_options.steady) m_steadyNow += milliseconds;
    IFrameServices::Sleep(milliseconds);
  }
  void SleepUntil(DWORD deadline, DWORD minimum) override {
    if (g_options.reportFirstFrame && !m_reported) {
      m_reported = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("first-frame %ld.%09ld\n", static_cast<long>(now.tv_sec), now.tv_nsec);
      std::fflush(stdout);
    }
    if (g_options.steady) {
      Sleep(std::max<DWORD>(deadline - m_steadyNow, minimum));
      return;
    }
    IFrameServices::SleepUntil(deadline, minimum);
  }
  void PlayRequestedSystemSe() override {
    if (!g_options.sound.empty()) ::PlayRequestedSystemSe();
  }
  void StepVoicePlaybackFade(DWORD step) override {
    if (!g_options.sound.empty()) AdvSound::VoiceFadeStep(step);
  }

 private:
  bool m_reported = false;
  DWORD m_steadyNow = 100000;
};

DemoFrameServices g_frameServices;

// Keys 1..6 request system sound effects 0..5 as they go down.
void RequestEffectsOfKeys() {
  static bool held[6] = {};
  for (int i = 0; i < 6; ++i) {
    const bool down = (GetKeyState('1' + i) & 0x8000) != 0;
    if (down && !held[i]) RequestSystemSe(i);
    held[i] = down;
  }
}

// Key V plays voice 1 and registers it with the voice fade.
void PlayVoiceOfKey() {
  static bool held = false;
  const bool down = (GetKeyState('V') & 0x8000) != 0;
  if (down && !held &&
      AdvSound::VoiceRequest(AdvSound::SOUND_REQUEST_PLAY, 1, 0, false, 0) == S_OK) {
    AdvSound::VoiceFadeUnregister(1);
    if (AdvSound::VoiceFadeRegister(1)) AdvSound::VoiceFadeSetState(1, AdvSound::VPFVS_PLAYING);
  }
  held = down;
}

// The scenario sound: the live manager with its types and banks, music ducked
// by voices, and BGM 1 playing.
void StartScenarioSound(CTaskController* controller) {
  for (DWORD c : {SOUND_CHANNEL_BGM, SOUND_CHANNEL_VOICE, SOUND_CHANNEL_BGM_DUCK}) {
    g_GameSystemInf.SetChannelEnabled(c, true);
  }
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM, 255);
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_VOICE, 255);
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM_DUCK, 60);
  g_GameSystemInf.SetVoiceFadeTime(1000);
  SetCdDataFolder(GetHdDataFolder());
  if (FAILED(AdvSound::g_SndManager.Initialize(controller, true)) ||
      !AdvSound::RegisterSoundTypes(&AdvSound::g_SndManager) ||
      !AdvSound::RegisterSoundBanks(&AdvSound::g_SndManager) || FAILED(AdvSound::VoiceFadeInit())) {
    std::fprintf(stderr, "demo: no scenario sound\n");
    return;
  }
  AdvSound::BgmRequest(AdvSound::SOUND_REQUEST_PLAY, 1, true, 1000, 256);
}

TaskResult SceneMove(CTaskInfo*) {
  if (!g_options.sound.empty()) {
    RequestEffectsOfKeys();
    PlayVoiceOfKey();
  }
  // A steady run lets every queued worker job finish before the tests move, so
  // that pictures arrive in the same frame on any machine.
  if (g_options.steady) g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
  if (g_options.devTests.Any()) StepDevTests(g_options.devTests);
  if (g_reported) return TaskResult::Continue;
  if (g_options.quiz && g_quizCharacter >= 0) {
    std::printf("quiz: character %ld question %ld\n", static_cast<long>(g_quizCharacter),
                static_cast<long>(g_quizQuestion));
    std::fflush(stdout);
    g_reported = true;
  } else if (g_options.assort && g_assortTask != nullptr) {
    const INT result = GetAssortSelectResult(g_assortTask);
    if (result != -1) {
      std::printf("assort: %d\n", result);
      std::fflush(stdout);
      g_reported = true;
    }
  }
  return TaskResult::Continue;
}

// The quiz sub-part becomes the root from the end of the first frame; the
// assort select runs under the demo's root.
bool StartQuizScreens() {
  if (g_options.quiz) {
    TBoot_CQuiz booter;
    booter.character = g_options.quizCharacter;
    booter.characters = g_options.quizMask;
    booter.characterResult = &g_quizCharacter;
    booter.questionResult = &g_quizQuestion;
    return SUCCEEDED(booter.Boot());
  }
  if (g_options.assort)
    return SUCCEEDED(CreateAssortSelectTask(&g_assortTask, nullptr, kAssortMovePriority,
                                            kAssortDrawPriority, nullptr));
  return true;
}

bool SetQuizDataFolder(const char* program) {
  std::string folder = g_options.data;
  if (folder.empty()) {
    const std::string path = program;
    const size_t slash = path.find_last_of('/');
    folder = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/data";
  }
  char engine[4096];
  if (!kp::platform::EnginePathFromHostPath(folder.c_str(), engine, sizeof engine - 1))
    return false;
  std::string withSeparator = engine;
  if (withSeparator.empty() || withSeparator.back() != '\\') withSeparator += '\\';
  // The picture-load test reads its container as a loose file of the HD folder.
  if (g_options.devTests.loadTest && g_options.sound.empty() &&
      !SetHdDataFolder(withSeparator.c_str()))
    return false;
  return SetDataFolder(withSeparator.c_str());
}

bool SetSoundFolder() {
  struct stat info {};
  if (stat(g_options.sound.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  char folder[4096];
  return kp::platform::EnginePathFromHostPath(g_options.sound.c_str(), folder, sizeof folder) &&
         SetHdDataFolder(folder);
}

void StartSound(HWND window) {
  SoundStartup(window);
  LoadStaticSe();
  std::printf("demo: sound %s\n", IsSoundStarted() ? "on" : "off");
}

bool OnDeviceLost(CGraphics*, DWORD_PTR) {
  g_VFS.ReleaseTarget();
  return g_controller ? g_controller->NotifyLostDevice() : true;
}

bool OnDeviceReset(CGraphics* graphics, DWORD_PTR) {
  if (FAILED(g_VFS.Create(graphics->GetDevice(), 1024, 576))) return false;
  return g_controller ? g_controller->NotifyResetDevice() : true;
}

void OnDestroy(HWND window) {
  KillTimer(window, MAIN_WINDOW_TIMER);
  if (g_controller) g_controller->BroadcastNotify(TASK_NOTIFY_SHUTDOWN, 0);
  ClearRunFlags(RUN_FLAGS_ALL);
  ForgetMainWindow();
  PostQuitMessage(0);
}

void AssignKeys() {
  g_InputPlus.ClearAssignments();
  const struct {
    DWORD actions;
    DWORD key;
  } keys[] = {
      {0x1, VK_LBUTTON},  {0x2, VK_RBUTTON},    {0x4, VK_MBUTTON},  {0x8, VK_UP},
      {0x10, VK_DOWN},    {0x20, VK_LEFT},      {0x40, VK_RIGHT},   {0x80, VK_RETURN},
      {0x100, VK_ESCAPE}, {0x1000, VK_CONTROL}, {0x2000, VK_SPACE},
  };
  for (const auto& k : keys) g_InputPlus.AddAssignment(k.actions, 0, k.key);
  g_InputPlus.SetRepeatTiming(400, 33);
}

bool ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      char* end = nullptr;
      g_options.frames = std::strtol(argv[++i], &end, 10);
      if (!end || *end || g_options.frames <= 0) return false;
    } else if (arg == "--dump" && i + 1 < argc) {
      g_options.dump = argv[++i];
    } else if (arg == "--vsync") {
      g_options.vsync = true;
    } else if (arg == "--report-first-frame") {
      g_options.reportFirstFrame = true;
    } else if (arg == "--sound" && i + 1 < argc) {
      g_options.sound = argv[++i];
    } else if (arg == "--quiz" && i + 2 < argc) {
      char* end = nullptr;
      g_options.quiz = true;
      g_options.quizCharacter = std::strtol(argv[++i], &end, 0);
      if (!end || *end) return false;
      g_options.quizMask = static_cast<DWORD>(std::strtoul(argv[++i], &end, 0));
      if (!end || *end) return false;
    } else if (arg == "--assort") {
      g_options.assort = true;
    } else if (arg == "--data" && i + 1 < argc) {
      g_options.data = argv[++i];
    } else if (arg == "--steady") {
      g_options.steady = true;
    } else if (arg == "--log" && i + 1 < argc) {
      g_options.log = argv[++i];
    } else if (arg.rfind("--", 0) == 0 && ParseDevTestOption(argc, argv, &i, &g_options.devTests)) {
      continue;
    } else {
      return false;
    }
  }
  if (g_options.quiz && g_options.assort) return false;
  return g_options.dump.empty() || g_options.frames > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv)) return kTool.Usage();
  LogInit();
  if (!g_options.log.empty() && !LogFileCreate(g_options.log.c_str()))
    return kTool.Fail("cannot write the log " + g_options.log);
  SetMainThreadId(GetCurrentThreadId());
  if (!g_options.sound.empty() && !SetSoundFolder())
    return kTool.Fail("no folder " + g_options.sound);
  if ((g_options.quiz || g_options.assort || g_options.devTests.Any()) &&
      !SetQuizDataFolder(argv[0]))
    return kTool.Fail("no data folder");
  if (g_options.reportFirstFrame || g_options.steady) SetFrameServices(&g_frameServices);
  if (!kp::platform::WindowSystemAvailable())
    return kTool.Fail("no display (set DISPLAY, or SDL_VIDEODRIVER=offscreen)");

  // The settings as a first start has them; frames run whether or not the
  // window has the focus.
  g_GameSystemInf.SetWindowed(true);
  g_GameSystemInf.SetPauseWhenInactive(false);
  g_GameSystemInf.SetWindowPosition(32, 32);
  SetRunFlags(RUN_FLAG_COLOR_DEPTH);

  if (!RegisterMainWindowClass(nullptr, LoadIconA(nullptr, IDI_APPLICATION)) ||
      !CreateMainWindow(nullptr, SW_SHOWNORMAL))
    return kTool.Fail("the window could not be created");
  const HWND window = GetMainWindow();
  SetMainWindowDestroyHandler(&OnDestroy);
  SWindowStyle styles[2];
  GetWindowStyles(styles);
  g_Graphics.SetWindowStyles(0, &styles[0]);
  g_Graphics.SetWindowStyles(1, &styles[1]);
  g_Graphics.SetWindowedStyle(g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop());
  g_Graphics.ApplyWindowStyle(window, 0, 1024, 576, true);
  SetForegroundWindow(window);

  int exitCode = 1;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS params{};
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  params.PresentationInterval =
      g_options.vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
  g_Graphics.Reset(0, true);  // windowed mode (there is no device yet)
  HRESULT hr =
      d3d ? g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &params, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1024,
                                    576, 1024, 768, false)
          : E_FAIL;
  if (!g_options.sound.empty()) {
    StartSound(window);
    SetFrameServices(&g_frameServices);
  }
  NoWidgets widgets;
  CGraphicsTaskDevice taskDevice(&g_Graphics);
  CTaskController controller;
  if (FAILED(hr)) {
    std::fprintf(stderr, "demo: no Direct3D device (0x%08X)\n", static_cast<unsigned>(hr));
  } else {
    InstallVirtualScreen(&g_Graphics);
    hr = g_VFS.Create(g_Graphics.GetDevice(), 1024, 576);
    SetupLetterbox(true, 1024, 576, 1024, 576, 1024, 768);
    g_Graphics.SetDeviceCallbacks(&OnDeviceLost, &OnDeviceReset, 0);
    AssignKeys();
    if (SUCCEEDED(hr) && g_ThreadWorker.StartWorkerThread(window, WM_KP_JOB_DONE) == TWR_OK &&
        controller.Init(&widgets, &taskDevice)) {
      g_controller = &controller;
      SetTaskController(&controller);
      controller.SetClockResetCallback(&RequestClockReset);
      SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);
      if (!g_options.sound.empty()) StartScenarioSound(&controller);
      CTaskInfo* scene = CreateTask(KP_HERE, nullptr, "DemoScene");
      SetTaskProcedure(scene, &SceneMove, nullptr);
      SetTaskDrawProcedure(scene, &SceneDraw, nullptr);
      LinkTask(nullptr, scene, 1);
      scene->Show();
      // The captions' faces (the private fonts of the data are not needed).
      if (g_options.quiz || g_options.assort) RegisterFontTable(nullptr);
      if (!StartQuizScreens()) std::fprintf(stderr, "demo: the quiz screen could not start\n");
      if (g_options.devTests.Any() && !StartDevTests(g_options.devTests, nullptr)) {
        g_devTestsFailed = true;
        PostMessageA(window, WM_KP_QUIT_REQUEST, 0, 0);
      }
      SetTimer(window, MAIN_WINDOW_TIMER, MAIN_WINDOW_TIMER_PERIOD, nullptr);
      SetRunFlags(RUN_FLAG_RUNNING | RUN_FLAG_SCREEN_READY);
      exitCode = RunMessageLoop();
    } else {
      std::fprintf(stderr, "demo: start-up failed\n");
    }
  }

  // Shut-down.
  if (GetMainWindow()) DestroyWindow(GetMainWindow());
  AdvSound::g_SndManager.ReleaseAll();
  AdvSound::VoiceFadeRelease();
  controller.ReleaseAll();
  EndDevTests();
  SetTaskController(nullptr);
  g_controller = nullptr;
  g_ThreadWorker.Stop();
  if (!g_options.sound.empty()) {
    ReleaseStaticSe();
    SoundShutdown();
  }
  SetFrameServices(nullptr);
  g_VFS.ReleaseTarget();
  g_Graphics.ReleaseDevice();
  if (d3d) d3d->Release();
  ReleaseMainWindowServices();
  kp::platform::ShutdownWindowSystem();
  ShowExitErrorBox(nullptr);
  LogShutdown();
  if (exitCode == 0 && g_dumpFailed) exitCode = 3;
  if (exitCode == 0 && g_devTestsFailed) exitCode = 4;
  if (exitCode == 0) {
    const SFrameCounter& counter = GetFrameCounter();
    if (counter.framesPerSecond != 0)
      std::printf("demo: %u frames, %u frames per second\n", counter.count,
                  counter.framesPerSecond);
    else
      std::printf("demo: %u frames\n", counter.count);
  }
  return exitCode;
}
