// A frame as the program runs it, with its time and sleeps under the test's
// control: the global graphics object on the recording device, the task
// controller on it, the worker started, and frame services whose clock
// moves only when told (or by the frame's own sleeps).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/main/MainLoop.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"
#include "Lib/app/ThreadWorker.h"
#include "window/MessageBox.h"

namespace frametest {

// Runs frames against a simulated clock, so a test can check timing and presents without real
// waiting. The fixture installs its services object as the program's frame services and also
// publishes it through a static pointer, because the root task procedure is a plain function with
// no access to the fixture. When the root task runs, it counts the move and pushes the clock
// forward by a cost the test chose, which stands for work done in the frame. The statics outlive a
// test, so set-up resets them before building the device, worker and controller, and tear-down
// clears the pointers into the fixture.
class FakeServices : public IFrameServices {
 public:
  DWORD now = 100000;
  std::vector<DWORD> sleeps;
  std::vector<DWORD> deadlines;  // of the frames' sleeps to an instant
  DWORD playTime = 0;
  std::vector<DWORD> fadeSteps;
  int systemSe = 0;
  bool movie = false;
  std::vector<std::string> movieCalls;

  DWORD Now() override { return now; }
  void Sleep(DWORD milliseconds) override {
    sleeps.push_back(milliseconds);
    // Advances the clock instead of blocking, so code that reads the time after sleeping sees it
    // as elapsed.
    now += milliseconds;
  }
  // Goes through Sleep, so one call lands in both lists. At 100000, a deadline of 100016 with a
  // minimum of 1 records a sleep of 16 and leaves the clock at 100016.
  void SleepUntil(DWORD deadline, DWORD minimum) override {
    deadlines.push_back(deadline);
    Sleep(std::max(deadline - now, minimum));
  }
  void AddPlayTime(DWORD milliseconds) override { playTime += milliseconds; }
  void StepVoicePlaybackFade(DWORD step) override { fadeSteps.push_back(step); }
  void PlayRequestedSystemSe() override { ++systemSe; }
  bool IsMoviePlaying() override { return movie; }
  void MovieStop() override { movieCalls.push_back("stop"); }
  void MoviePause() override { movieCalls.push_back("pause"); }
  void MovieResume() override { movieCalls.push_back("resume"); }
  void MovieBeginModeSwitch() override { movieCalls.push_back("begin"); }
  void MovieSetView(const SLetterboxView&) override { movieCalls.push_back("view"); }
};

// Stands in for the root control and counts its updates; the input layer calls do nothing.
class CountingUi : public IUiRootControl {
 public:
  int updates = 0;
  void Update() override { ++updates; }
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// What the root task does in each frame: the time it spends.
inline DWORD& MoveCost() {
  static DWORD cost = 0;
  return cost;
}
inline int& Moves() {
  static int moves = 0;
  return moves;
}
inline FakeServices*& CurrentServices() {
  static FakeServices* services = nullptr;
  return services;
}
// Returns Continue so that the root task stays in place for the next frame. The cost is read at
// the time of the call, so a test may change it between frames.
inline TaskResult SpendingMove(CTaskInfo*) {
  ++Moves();
  if (CurrentServices()) CurrentServices()->now += MoveCost();
  return TaskResult::Continue;
}

inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
// Copies the text into a string, so the caller's buffer need not outlive the call.
inline int CaptureLine(DWORD, const char* text, uintptr_t) {
  LogLines().push_back(text);
  return 0;
}

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThreadId(GetCurrentThreadId());
    LogLines().clear();
    SetLogLineHook(&CaptureLine);
    ShowExitErrorBox(nullptr);
    // The result is dropped on purpose: this empties the record, so a test finds just the boxes
    // shown after this point.
    kp::platform::TakeRecordedMessageBoxes();
    ResetFrameState();
    g_GameClock = GameClock();
    SetSkipMode(false);
    SetFrameServices(&services);
    CurrentServices() = &services;
    MoveCost() = 0;
    Moves() = 0;

    d3d = KpDirect3DCreate9Recording(&config);
    // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs,
    // so it has to cope with a half-built fixture.
    ASSERT_NE(d3d, nullptr);
    std::memset(&params, 0, sizeof params);
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    params.hDeviceWindow = DeviceWindow();
    params.Windowed = TRUE;
    g_Graphics.Reset(0, true);  // windowed mode, as start-up puts it before the device
    ASSERT_EQ(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, DeviceWindow(),
                                      D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &params, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR,
                                      1280, 720, 1024, 768, true),
              S_OK);
    recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
    ASSERT_NE(recorder, nullptr);

    ASSERT_EQ(g_ThreadWorker.StartWorkerThread(nullptr, 0), static_cast<DWORD>(TWR_OK));
    ASSERT_TRUE(controller.Init(&ui, &device));
    controller.SetClockResetCallback(&RequestClockReset);
    SetTaskController(&controller);
    SetTaskProcedure(controller.GetRoot(), &SpendingMove, nullptr);
    // Taken last, so that presents made during set-up are not counted: with 2 recorded here and 5
    // later, Presents() gives 3.
    presentsBefore = recorder->CallsOf(D3D9CallKind::Present).size();
  }

  // Takes things down from user to used: the controller's tasks go while the worker and device
  // still exist, and the device goes before the Direct3D object that made it.
  void TearDown() override {
    controller.ReleaseAll();
    SetTaskController(nullptr);
    g_ThreadWorker.Stop();
    g_Graphics.ReleaseDevice();
    // Still null if set-up stopped before or at the creation of the object.
    if (d3d) d3d->Release();
    SetFrameServices(nullptr);
    CurrentServices() = nullptr;
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    ResetFrameState();
    SetSkipMode(false);
    SetLogLineHook(nullptr);
    SetMainThreadId(0);
  }

  // The window the device is made for (a stand-in unless overridden).
  virtual HWND DeviceWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

  // Presents since the set-up.
  size_t Presents() const {
    return recorder->CallsOf(D3D9CallKind::Present).size() - presentsBefore;
  }
  size_t presentsBefore = 0;

  FakeServices services;
  CountingUi ui;
  // Declared before the controller, which is given its address in SetUp; members are destroyed in
  // reverse order, so the controller goes first.
  CGraphicsTaskDevice device{&g_Graphics};
  CTaskController controller;
  D3D9RecordingConfig config;
  IDirect3D9* d3d = nullptr;
  D3DPRESENT_PARAMETERS params{};
  D3D9Recorder* recorder = nullptr;
};

}  // namespace frametest
