// Screen transitions on the OpenGL device (llvmpipe here), drawn into the
// 1024 x 576 virtual screen, each engine path measured alternately against the
// same work sent straight to the device, as a ratio engine / direct:
//  - BM_TransitionCrossFade: one running frame's draw procedure against one
//    hand-built quad of the old picture with the states set once;
//  - BM_TransitionWipe: the same for the wipe's indexed band;
//  - BM_TransitionCapture: the capture frame plus the first move against one
//    GetRenderTargetData of the screen into a system-memory surface.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/EffectControl/Transition/TransWipe.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"

namespace {

using kpbench::NowSeconds;

class CNoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

struct TexVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

class TransitionBench {
 public:
  TransitionBench() {
    unsetenv("KP_D3D9_BACKEND");
    SetMainThreadId(GetCurrentThreadId());
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (!d3d_ ||
        FAILED(g_Graphics.CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
                                       D3DCREATE_MULTITHREADED |
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                       &params, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                       D3DTEXF_LINEAR, 1280, 720, 1024, 768, true)))
      return;
    device_ = g_Graphics.GetDevice();
    if (!gl() || FAILED(g_VFS.Create(device_, 1024, 576)) || !controller_.Init(&ui_, &tasks_))
      return;
    InstallVirtualScreen(&g_Graphics);
    SetVirtualScreenInUse(true);
    SetTaskController(&controller_);
    if (FAILED(CreateScreenCopyTexture(&g_Graphics)) || FAILED(InitTransitionManager())) return;
    device_->CreateOffscreenPlainSurface(1024, 576, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system_,
                                         nullptr);
    g_VFS.BeginRender();
    if (FAILED(CreateCrossFadeTask(&crossFade_, nullptr, 30000, 100)) ||
        FAILED(CreateWipeTask(&wipe_, nullptr, 30000, 0.5f, 100, 100)))
      return;
    for (CTaskInfo* task : {crossFade_, wipe_}) {
      Draw(task);  // the capture
      Move(task);  // the first move
    }
    CTWork_Trans_Wipe* work = nullptr;
    GetTaskWork(wipe_, &work);
    work->Advance(15000);
    g_VFS.EndRender();
    ok_ = system_ != nullptr;
    Finish();
  }
  ~TransitionBench() {
    controller_.ReleaseAll();
    SetTaskController(nullptr);
    if (system_) system_->Release();
    ReleaseTransitionManager();
    ReleaseScreenCopyTexture(&g_Graphics);
    g_VFS.ReleaseTarget();
    g_Graphics.SetVirtualScreen(nullptr);
    g_Graphics.ReleaseDevice();
    if (d3d_) d3d_->Release();
  }

  bool ok() const { return ok_; }
  void Finish() { gl()->functions().Finish(); }
  void Prepare() {
    g_VFS.BeginRender();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    Finish();
  }
  void End() { g_VFS.EndRender(); }

  static void Draw(CTaskInfo* task) { task->GetDrawNode()->GetProcedure()(task); }
  static void Move(CTaskInfo* task) { task->GetProcedure()(task); }

  void CrossFadeEngine() { Draw(crossFade_); }
  void CrossFadeDirect() {
    const float e = 1024.0f;
    const TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0x80FFFFFF, 0, 0},
                               {1023.5f, -0.5f, 0, 1, 0x80FFFFFF, 1024 / e, 0},
                               {-0.5f, 575.5f, 0, 1, 0x80FFFFFF, 0, 576 / e},
                               {1023.5f, 575.5f, 0, 1, 0x80FFFFFF, 1024 / e, 576 / e}};
    device_->BeginScene();
    SetTransitionQuadState(device_, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                           Picture(crossFade_));
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex));
    device_->EndScene();
  }
  void WipeEngine() { Draw(wipe_); }
  void WipeDirect() {
    static constexpr WORD kIndices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};
    const TexVertex band[6] = {{400, -100, 0, 1, 0x00FFFFFF, 0.39f, 0},
                               {500, -100, 0, 1, 0xFFFFFFFF, 0.49f, 0},
                               {1100, -100, 0, 1, 0xFFFFFFFF, 1.07f, 0},
                               {100, 700, 0, 1, 0x00FFFFFF, 0.1f, 0.68f},
                               {200, 700, 0, 1, 0xFFFFFFFF, 0.2f, 0.68f},
                               {800, 700, 0, 1, 0xFFFFFFFF, 0.78f, 0.68f}};
    device_->BeginScene();
    SetTransitionQuadState(device_, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                           Picture(wipe_));
    device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, kIndices, D3DFMT_INDEX16, band,
                                    sizeof(TexVertex));
    device_->EndScene();
  }
  void CaptureEngine() {
    CTaskInfo* task = nullptr;
    CreateCrossFadeTask(&task, nullptr, 1000, 100);
    Draw(task);
    Move(task);
    EndTask(task);
    controller_.ReleaseAll();
    controller_.Init(&ui_, &tasks_);
    crossFade_ = wipe_ = nullptr;
  }
  void CaptureDirect() {
    IDirect3DSurface9* screen = nullptr;
    g_VFS.GetSurface(&screen);
    device_->GetRenderTargetData(screen, system_);
    screen->Release();
  }

 private:
  static IDirect3DTexture9* Picture(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    GetTaskWork(task, &work);
    CVTexture* picture = work->GetPicture();
    return picture ? picture->GetD3DTexture() : nullptr;
  }
  kpd3d::GLRenderer* gl() const {
    kpd3d::Device* d = device_ ? kpd3d::AsDevice(device_) : nullptr;
    return d ? d->gl() : nullptr;
  }

  bool ok_ = false;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* system_ = nullptr;
  CNoUi ui_;
  CGraphicsTaskDevice tasks_{&g_Graphics};
  CTaskController controller_;
  CTaskInfo* crossFade_ = nullptr;
  CTaskInfo* wipe_ = nullptr;
};

TransitionBench& Bench() {
  static TransitionBench bench;
  return bench;
}

template <class A, class B>
void Alternate(benchmark::State& state, A a, B b) {
  TransitionBench& bench = Bench();
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  double frame[2] = {0, 0};
  for (auto _ : state) {
    for (int which = 0; which < 2; ++which) {
      bench.Prepare();
      const double t0 = NowSeconds();
      if (which == 0)
        a(bench);
      else
        b(bench);
      bench.Finish();
      frame[which] += NowSeconds() - t0;
      bench.End();
    }
  }
  state.counters["engine_over_direct"] = frame[1] > 0 ? frame[0] / frame[1] : 0.0;
}

void BM_TransitionCrossFade(benchmark::State& state) {
  Alternate(state, [](TransitionBench& b) { b.CrossFadeEngine(); },
            [](TransitionBench& b) { b.CrossFadeDirect(); });
}
BENCHMARK(BM_TransitionCrossFade)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TransitionWipe(benchmark::State& state) {
  Alternate(state, [](TransitionBench& b) { b.WipeEngine(); },
            [](TransitionBench& b) { b.WipeDirect(); });
}
BENCHMARK(BM_TransitionWipe)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Last: it releases the running transitions.
void BM_TransitionCapture(benchmark::State& state) {
  Alternate(state, [](TransitionBench& b) { b.CaptureEngine(); },
            [](TransitionBench& b) { b.CaptureDirect(); });
}
BENCHMARK(BM_TransitionCapture)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
