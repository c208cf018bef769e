// Frame pacing on an otherwise idle loop: 600 frames of the real frame (the
// recording device, an idle root task, the worker started, the system's clock
// and sleep), messages drained between frames as the loop does. Reports the
// median and the 99th percentile of |frame interval - 16 ms| and the mean
// interval, in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/main/MainLoop.h"
#include "Lib/app/ThreadWorker.h"
#include "win32/Win32.h"
#include "window/Window.h"

namespace {

constexpr int kFrames = 600;

class IdleUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

void BM_FrameIntervalJitter(benchmark::State& state) {
  kpbench::EndOtherSetups();  // this benchmark's own device takes the graphics object
  SetMainThreadId(GetCurrentThreadId());
  D3D9RecordingConfig config;
  IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);
  D3DPRESENT_PARAMETERS params;
  std::memset(&params, 0, sizeof params);
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
  params.hDeviceWindow = window;
  if (FAILED(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_MULTITHREADED,
                                     &params, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR,
                                     1024, 576, 1024, 768, false))) {
    state.SkipWithError("no device");
    return;
  }
  g_ThreadWorker.StartWorkerThread(nullptr, 0);
  IdleUi ui;
  CGraphicsTaskDevice device(&g_Graphics);
  CTaskController controller;
  controller.Init(&ui, &device);
  SetTaskController(&controller);
  SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);
  g_GameClock = GameClock();

  std::vector<double> deviations;
  double meanInterval = 0;
  for (auto _ : state) {
    std::vector<double> ends;
    ends.reserve(kFrames + 1);
    MSG msg;
    for (int i = 0; i <= kFrames; ++i) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      RunFrame();
      ends.push_back(kpbench::NowSeconds());
    }
    deviations.clear();
    for (int i = 1; i <= kFrames; ++i) {
      const double interval = (ends[i] - ends[i - 1]) * 1000.0;
      deviations.push_back(std::fabs(interval - 16.0));
    }
    meanInterval = (ends.back() - ends.front()) * 1000.0 / kFrames;
  }
  std::sort(deviations.begin(), deviations.end());
  state.counters["median_dev_ms"] = deviations[deviations.size() / 2];
  state.counters["p99_dev_ms"] = deviations[deviations.size() * 99 / 100];
  state.counters["mean_interval_ms"] = meanInterval;

  controller.ReleaseAll();
  SetTaskController(nullptr);
  g_ThreadWorker.Stop();
  g_Graphics.ReleaseDevice();
  d3d->Release();
  SetMainThreadId(0);
}

BENCHMARK(BM_FrameIntervalJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
