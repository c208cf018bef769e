// The OpenGL device of the drawing benchmarks (llvmpipe here): the game's
// graphics object on a 1024 x 576 virtual screen with a task controller, and
// the alternate timing of an engine path against its direct reference.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"

namespace kpbench {

class NoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

class GLBenchDevice {
 public:
  GLBenchDevice() {
    EndOtherSetups();  // a device of its own: the group set-up alive goes first
    unsetenv("KP_D3D9_BACKEND");
    SetMainThreadId(GetCurrentThreadId());
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (!d3d_ || FAILED(g_Graphics.CreateDevice(
                     d3d_, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
                     D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                     D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true)))
      return;
    device_ = g_Graphics.GetDevice();
    if (!gl() || FAILED(g_VFS.Create(device_, 1024, 576)) || !controller_.Init(&ui_, &tasks_))
      return;
    SetTaskController(&controller_);
    ok_ = true;
  }
  ~GLBenchDevice() {
    controller_.ReleaseAll();
    SetTaskController(nullptr);
    g_VFS.ReleaseTarget();
    g_Graphics.SetVirtualScreen(nullptr);
    g_Graphics.ReleaseDevice();
    if (d3d_) d3d_->Release();
  }
  GLBenchDevice(const GLBenchDevice&) = delete;
  GLBenchDevice& operator=(const GLBenchDevice&) = delete;

  bool ok() const { return ok_; }
  IDirect3DDevice9* device() const { return device_; }
  // Waits until the device has finished every command sent.
  void Finish() { gl()->functions().Finish(); }
  // Clears the virtual screen and waits for the device (not timed). The
  // colour's lowest bit alternates: a clear equal to the last frame's would be
  // held back by the device and made inside the timed part instead.
  void Prepare(D3DCOLOR clear) {
    g_VFS.BeginRender();
    flip_ = !flip_;
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear ^ (flip_ ? 1u : 0u), 1.0f, 0);
    Finish();
  }
  void End() { g_VFS.EndRender(); }
  // Releases every task and starts the controller afresh.
  void RestartTasks() {
    controller_.ReleaseAll();
    controller_.Init(&ui_, &tasks_);
  }

 private:
  kpd3d::GLRenderer* gl() const {
    kpd3d::Device* d = device_ ? kpd3d::AsDevice(device_) : nullptr;
    return d ? d->gl() : nullptr;
  }

  bool ok_ = false;
  bool flip_ = false;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  NoUi ui_;
  CGraphicsTaskDevice tasks_{&g_Graphics};
  CTaskController controller_;
};

// Runs a(bench) and b(bench) alternately, each on a freshly cleared screen:
// frameName = time of a / time of b with the rendering finished, issueName
// (when given) the same for the CPU's issuing alone; a_ms and b_ms are the
// mean finished times.
template <class Bench, class A, class B>
void Alternate(benchmark::State& state, Bench& bench, A a, B b, const char* frameName,
               const char* issueName = nullptr) {
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  // Each side's first frames build what the device keeps after them (its
  // programs for the draw's states, the textures' storage): made before the
  // timing, so the ratio is of frames as a running game draws them.
  for (int warm = 0; warm < 8; ++warm) {
    bench.Prepare();
    if (warm % 2 == 0)
      a(bench);
    else
      b(bench);
    bench.Finish();
    bench.End();
  }
  double frame[2] = {0, 0}, issue[2] = {0, 0};
  // The two take turns going first: on this device the second frame after
  // a clear runs measurably faster, which a fixed order would count as a's.
  bool aFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (turn == 0) == aFirst ? 0 : 1;
      bench.Prepare();
      const double t0 = NowSeconds();
      if (which == 0)
        a(bench);
      else
        b(bench);
      const double t1 = NowSeconds();
      bench.Finish();
      const double t2 = NowSeconds();
      bench.End();
      issue[which] += t1 - t0;
      frame[which] += t2 - t0;
    }
    aFirst = !aFirst;
  }
  state.counters[frameName] = frame[1] > 0 ? frame[0] / frame[1] : 0.0;
  if (issueName) state.counters[issueName] = issue[1] > 0 ? issue[0] / issue[1] : 0.0;
  const double runs = static_cast<double>(state.iterations());
  if (runs > 0) {
    state.counters["a_ms"] = frame[0] * 1000.0 / runs;
    state.counters["b_ms"] = frame[1] * 1000.0 / runs;
  }
}

}  // namespace kpbench
