// Screen transitions on the OpenGL device (llvmpipe here), drawn into the
// 1024 x 576 virtual screen. Each kind runs at half time (mosaic and dissolve
// at 400 of 1000 ms, in their first half) and one frame of its draw procedure
// is measured alternately against the same copies of the new screen, quads
// and states sent straight to the device (hand-built vertices, the fixed
// states set once per frame), as engine_over_direct:
//  - BM_TransitionCrossFade, Wipe (the indexed band), ZoomNewOverOld (mode 0:
//    the zoomed copy and the fading old picture), SlideOut, SlideIn, Scroll,
//    RollFlip (kind 0: old picture and the turned copy), Mosaic, Dissolve and
//    Fade (one filled quad); aim at most 1.25;
//  - BM_TransitionCapture: the capture frame plus the first move (a new
//    transition's creation included; its release is left untimed) against one
//    GetRenderTargetData of the screen into a system-memory surface; aim at
//    most 1.5.
// a_ms and b_ms are the engine's and the reference's mean times.
#include <benchmark/benchmark.h>

#include <initializer_list>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/EffectControl/Transition/TransMosaic.h"
#include "Common/EffectControl/Transition/TransRollFlip.h"
#include "Common/EffectControl/Transition/TransWipe.h"
#include "Common/EffectControl/Transition/TransZoom.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Common/ScenarioControl/GameClock.h"
#include "bench/BenchDevice.h"
#include "d3dx9/D3DX9.h"

namespace {

// Pre-transformed vertex. Its members must stay in the order that kQuadFvf names, position with
// rhw, diffuse colour, then one texture coordinate pair, because the device reads the raw bytes by
// that layout.
struct TexVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
// Has no rhw, so unlike the other two vertex types it passes through the world, view and
// projection matrices.
struct FlipVertex {
  float x, y, z;
  DWORD colour;
  float u, v;
};
struct FillVertex {
  float x, y, z, rhw;
  DWORD colour;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Edge of the square textures in texels; pixel positions are divided by it to get texture
// coordinates, so the 576 screen rows end at v = 576 / 1024 = 0.5625.
constexpr float kEdge = 1024.0f;
constexpr LONG kW = 1024;
constexpr LONG kH = 576;
constexpr RECT kScreen{0, 0, kW, kH};

// The values index tasks_. kFade must stay the last real kind, since the loops over kinds with a
// captured picture stop before it.
enum Kind {
  kCrossFade,
  kWipe,
  kZoom,
  kSlideOut,
  kSlideIn,
  kScroll,
  kRollFlip,
  kMosaic,
  kDissolve,
  kFade,
  kKinds
};

// Holds one task of each kind, halted at its measuring point. Engine and Direct read the tasks
// without moving them, so every measured frame of a kind shows the same state.
class TransitionBench {
 public:
  TransitionBench() {
    if (!gl_.ok()) return;
    device_ = gl_.device();
    InstallVirtualScreen(&g_Graphics);
    SetVirtualScreenInUse(true);
    if (FAILED(CreateScreenCopyTexture(&g_Graphics)) || FAILED(InitTransitionManager())) return;
    // GetRenderTargetData needs a system-memory target with the size and format of the render
    // target, so this surface must change along with the virtual screen.
    if (FAILED(device_->CreateOffscreenPlainSurface(kW, kH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &system_, nullptr)) ||
        FAILED(g_VFS.GetSurface(&screen_)) ||
        FAILED(ScreenCopyTexture->GetD3DTexture()->GetSurfaceLevel(0, &copyLevel_)))
      return;
    g_VFS.BeginRender();
    // The entries must follow the order of Kind, and each task is stored under its own kind, which
    // Direct relies on when it picks the work class.
    const HRESULT made[kKinds] = {
        CreateCrossFadeTask(&tasks_[kCrossFade], nullptr, 1000, 100),
        CreateWipeTask(&tasks_[kWipe], nullptr, 1000, 0.5f, 100, 100),
        CreateZoomTask(&tasks_[kZoom], nullptr, 1000, 0x1000, 50, 100),
        CreateSlideOutTask(&tasks_[kSlideOut], nullptr, 1000, 3, 100),
        CreateSlideInTask(&tasks_[kSlideIn], nullptr, 1000, 2, 100),
        CreateScrollTask(&tasks_[kScroll], nullptr, 1000, 0, ~0u, 100),
        CreateRollFlipTask(&tasks_[kRollFlip], nullptr, 1000, 0, 100),
        CreateMosaicTask(&tasks_[kMosaic], nullptr, 1000, 100),
        CreateDissolveTask(&tasks_[kDissolve], nullptr, 1000, 100),
        CreateFadeTask(&tasks_[kFade], nullptr, 1000, 0x000000, 0, 0, 100, 100)};
    for (HRESULT hr : made)
      if (FAILED(hr)) return;
    // Captures happen before the clock is replaced below. Fade is left out because it keeps no old
    // picture.
    for (int kind = 0; kind < kFade; ++kind) {
      Draw(tasks_[kind]);  // the capture
      Move(tasks_[kind]);  // the first move
    }
    // Frame steps of 100 ms from now on: 5 moves reach half time.
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    g_GameClock.StampFrameEndAt(1100);
    g_GameClock.TickAt(1100);
    for (int kind = 0; kind < kKinds; ++kind) {
      // Four steps of 100 ms give 400 ms and five give 500 ms. Mosaic and dissolve stop one step
      // earlier so that they stay clear of the midpoint.
      const int moves = kind == kMosaic || kind == kDissolve ? 4 : 5;
      for (int i = 0; i < moves; ++i) Move(tasks_[kind]);
    }
    g_VFS.EndRender();
    // Direct binds these pictures as textures, so a kind without one leaves ok_ false.
    for (int kind = 0; kind < kFade; ++kind)
      if (!Picture(static_cast<Kind>(kind))) return;
    // Reached only when every step above succeeded; each early return leaves ok_ false.
    ok_ = true;
    gl_.Finish();
  }
  // Also runs after a constructor that returned early, hence the null checks. The tasks go first,
  // and the copy's surface level is released before the texture it belongs to.
  ~TransitionBench() {
    gl_.RestartTasks();
    if (copyLevel_) copyLevel_->Release();
    if (screen_) screen_->Release();
    if (system_) system_->Release();
    ReleaseTransitionManager();
    ReleaseScreenCopyTexture(&g_Graphics);
  }

  bool ok() const { return ok_; }
  void Finish() { gl_.Finish(); }
  void Prepare() {
    if (restart_) gl_.RestartTasks();  // the released capture's task and picture (untimed)
    restart_ = false;
    gl_.Prepare(0xFF204060u);
  }
  void End() { gl_.End(); }

  // Calls the draw procedure directly with its task, so no walk over other tasks enters the
  // measured time.
  static void Draw(CTaskInfo* task) { task->GetDrawNode()->GetProcedure()(task); }
  static void Move(CTaskInfo* task) { task->GetProcedure()(task); }
  void Engine(Kind kind) { Draw(tasks_[kind]); }

  // The references: what each kind's draw procedure sends, sent straight.
  void Direct(Kind kind) {
    device_->BeginScene();
    // Set once for the whole frame. The cases that change states afterwards (roll flip, dissolve,
    // fade) do so for their last quad, so no later quad of that frame is affected.
    SetTransitionQuadState(device_, kQuadFvf, nullptr);
    IDirect3DTexture9* old = Picture(kind);
    IDirect3DTexture9* copy = ScreenCopyTexture->GetD3DTexture();
    switch (kind) {
      case kCrossFade:
        Quad(old, 0, 0, kScreen, 1, WorkOf<CTWork_Trans_CrossFade>(kind)->GetAlpha());
        break;
      case kWipe: WipeBand(old); break;
      case kZoom: {
        auto* work = WorkOf<CTWork_Trans_Zoom>(kind);
        const float s = work->GetScale();
        const RECT source = ZoomSourceRect(kScreen, s, s);
        // The copy must be taken before the old picture is drawn over the new screen, or both
        // quads would show the old one.
        CopyScreen();
        // Centres the scaled part on (512, 288). A source 512 wide at scale 2 starts at x = 512 -
        // 256 * 2 = 0 and fills the width.
        Quad(copy, kW / 2 - float((source.right - source.left) / 2) * s,
             kH / 2 - float((source.bottom - source.top) / 2) * s, source, s, 255);
        Quad(old, 0, 0, kScreen, 1, DWORD(work->GetAlpha()));
        break;
      }
      case kSlideOut: {
        const POINT at = WorkOf<CTWork_Trans_Slide>(kind)->GetCurrent();
        Quad(old, float(at.x), float(at.y), kScreen, 1, 255);
        break;
      }
      case kSlideIn: {
        auto* work = WorkOf<CTWork_Trans_Slide>(kind);
        CopyScreen();
        Quad(old, 0, 0, kScreen, 1, 255);
        // The new picture is offset by the distance still to go, so it reaches (0, 0) when the
        // current point meets the target.
        Quad(copy, float(work->GetTarget().x - work->GetCurrent().x),
             float(work->GetTarget().y - work->GetCurrent().y), kScreen, 1, 255);
        break;
      }
      case kScroll: {
        const float hi = float(WorkOf<CTWork_Trans_Scroll>(kind)->GetAmount());
        CopyScreen();
        // The two pictures share an edge: with an amount of 288 the old one covers rows -288 to
        // 288 and the new one starts at row 288.
        Quad(copy, 0, kH - hi, kScreen, 1, 255);
        Quad(old, 0, -hi, kScreen, 1, 255);
        break;
      }
      case kRollFlip:
        CopyScreen();
        Quad(old, 0, 0, kScreen, 1, 255);
        FlipQuad(copy, WorkOf<CTWork_Trans_RollFlip>(kind));
        break;
      case kMosaic: {
        const float cell = float(WorkOf<CTWork_Trans_Mosaic>(kind)->GetCellSize());
        // The extra one covers a partial last cell. With cells of 10 pixels, 1024 / 10 gives 102 +
        // 1 = 103 columns, which enlarge to 1030 pixels; 102 would leave 4 columns uncovered.
        const RECT reduced{0, 0, LONG(kW / cell) + 1, LONG(kH / cell) + 1};
        Quad(old, 0, 0, kScreen, 1, 255);
        CopyScreen();
        Quad(copy, 0, 0, kScreen, 1 / cell, 255);
        // The second copy picks up the shrunken picture from the top left corner, which the next
        // quad enlarges back over the screen as blocks.
        CopyScreen();
        Quad(copy, 0, 0, reduced, cell, 255);
        break;
      }
      case kDissolve:
        CopyScreen();
        Quad(old, 0, 0, kScreen, 1, 255);
        // Switched only after the old picture is down, so that just the new screen's copy is added
        // on top of it, weighted by the level.
        GsBlendFunc::SetRenderStateAdd(device_, 0);
        GsBlendFunc::SetTextureStageAdd(device_, 0);
        Quad(copy, 0, 0, kScreen, 1, WorkOf<CTWork_Trans_Dissolve>(kind)->GetLevel());
        break;
      case kFade: Fill(Fade()->GetOpacity()); break;
      default: break;
    }
    device_->EndScene();
  }

  // Runs a whole short life of a cross-fade: creation, capturing draw, first move and end. The
  // restart it requests is carried out by the next Prepare, outside the measured time.
  void CaptureEngine() {
    CTaskInfo* task = nullptr;
    CreateCrossFadeTask(&task, nullptr, 1000, 100);
    Draw(task);
    Move(task);
    EndTask(task);
    restart_ = true;
    // The coming restart ends these tasks too, so the pointers are dropped now. Engine and Direct
    // cannot be used for any kind afterwards.
    for (CTaskInfo*& t : tasks_) t = nullptr;
  }
  void CaptureDirect() { device_->GetRenderTargetData(screen_, system_); }

 private:
  template <class Work>
  Work* WorkOf(Kind kind) const {
    // Stays null if the lookup does not fill it in; callers use the result unchecked, so Work must
    // fit the kind.
    Work* work = nullptr;
    GetTaskWork(tasks_[kind], &work);
    return work;
  }
  CTWrok_Fade* Fade() const {
    CTWrok_Fade* work = nullptr;
    GetTaskWork(tasks_[kFade], &work);
    return work;
  }
  // Reads the picture through the transitions' common base class. Null means either the fade,
  // which is not such a transition, or a transition that holds no picture.
  IDirect3DTexture9* Picture(Kind kind) const {
    if (kind == kFade) return nullptr;
    CVTexture* picture = WorkOf<CTWork_TransitionBase>(kind)->GetPicture();
    return picture ? picture->GetD3DTexture() : nullptr;
  }
  // Source and target rectangles are equal, so nothing is scaled or filtered, and the screen lands
  // in the top left 1024 x 576 texels of the copy texture.
  void CopyScreen() { device_->StretchRect(screen_, &kScreen, copyLevel_, &kScreen, D3DTEXF_NONE); }
  // The source rectangle of texture at (x, y), scaled by s.
  void Quad(IDirect3DTexture9* texture, float x, float y, const RECT& source, float s,
            DWORD alpha) {
    const float w = float(source.right - source.left) * s;
    const float h = float(source.bottom - source.top) * s;
    const float u0 = float(source.left) / kEdge, u1 = float(source.right) / kEdge;
    const float v0 = float(source.top) / kEdge, v1 = float(source.bottom) / kEdge;
    // Clamped before the shift, because higher bits would be lost: 300 is 0x12C and would come out
    // as alpha 0x2C, or 44.
    const DWORD c = (alpha > 255 ? 255 : alpha) << 24 | 0xFFFFFFu;
    // Strip order: top left, top right, bottom left, bottom right. Direct3D 9 puts pixel centres
    // at whole coordinates, so the half-pixel shift lines texels up with pixels.
    const TexVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, c, u0, v0},
                               {x + w - 0.5f, y - 0.5f, 0, 1, c, u1, v0},
                               {x - 0.5f, y + h - 0.5f, 0, 1, c, u0, v1},
                               {x + w - 0.5f, y + h - 0.5f, 0, 1, c, u1, v1}};
    device_->SetTexture(0, texture);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex));
  }
  void WipeBand(IDirect3DTexture9* old) {
    // Two rows of three vertices make two quads: the first fades from clear to opaque across 100
    // pixels, the second is opaque. The triangles of each quad wind opposite ways, so culling must
    // be off.
    static constexpr WORD kIndices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};
    // Constants that do not follow the task: a different wipe duration, width or number of moves
    // needs new vertices here. The u values are x / 1024, as in 400 / 1024 = 0.39.
    const TexVertex band[6] = {
        {400, -100, 0, 1, 0x00FFFFFF, 0.39f, 0},   {500, -100, 0, 1, 0xFFFFFFFF, 0.49f, 0},
        {1100, -100, 0, 1, 0xFFFFFFFF, 1.07f, 0},  {100, 700, 0, 1, 0x00FFFFFF, 0.1f, 0.68f},
        {200, 700, 0, 1, 0xFFFFFFFF, 0.2f, 0.68f}, {800, 700, 0, 1, 0xFFFFFFFF, 0.78f, 0.68f}};
    device_->SetTexture(0, old);
    device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, kIndices, D3DFMT_INDEX16, band,
                                    sizeof(TexVertex));
  }
  void FlipQuad(IDirect3DTexture9* copy, CTWork_Trans_RollFlip* work) {
    D3DXMATRIX projection, view, world;
    // The angle passed on is a quarter turn less the task's own angle.
    RollFlipTransforms(work->IsVerticalAxis(), 1.57079632679489661923f - work->GetAngle(),
                       &projection, &view, &world);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_WORLD, &world);
    const float u = 1.0f, v = kH / kEdge;
    // The quad is centred on the origin and its texture runs against both axes: corner (512, 288)
    // takes (0, 0.5625) and (-512, -288) takes (1, 0).
    const FlipVertex quad[6] = {
        {512, 288, 0, 0xFFFFFFFF, 0, v},   {-512, 288, 0, 0xFFFFFFFF, u, v},
        {512, -288, 0, 0xFFFFFFFF, 0, 0},  {-512, 288, 0, 0xFFFFFFFF, u, v},
        {-512, -288, 0, 0xFFFFFFFF, u, 0}, {512, -288, 0, 0xFFFFFFFF, 0, 0}};
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_->SetTexture(0, copy);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(FlipVertex));
  }
  void Fill(BYTE opacity) {
    const DWORD c = DWORD(opacity) << 24;
    const FillVertex quad[4] = {{-0.5f, -0.5f, 0, 1, c},
                                {kW - 0.5f, -0.5f, 0, 1, c},
                                {-0.5f, kH - 0.5f, 0, 1, c},
                                {kW - 0.5f, kH - 0.5f, 0, 1, c}};
    // These vertices carry no texture coordinates, so the format must change with the stride. Both
    // stage operations then take the vertex colour alone, which keeps a texture bound earlier out
    // of the result.
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(FillVertex));
  }

  // Declared first, so it outlives the other members; device_ is borrowed from it and is not
  // released here.
  kpbench::GLBenchDevice gl_;
  bool ok_ = false;
  bool restart_ = false;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* system_ = nullptr;
  IDirect3DSurface9* screen_ = nullptr;
  IDirect3DSurface9* copyLevel_ = nullptr;
  CTaskInfo* tasks_[kKinds] = {};
};

TransitionBench& Bench() { return kpbench::SoleSetup<TransitionBench>(); }

void RunKind(benchmark::State& state, Kind kind) {
  kpbench::Alternate(
      state, Bench(), [kind](TransitionBench& b) { b.Engine(kind); },
      [kind](TransitionBench& b) { b.Direct(kind); }, "engine_over_direct");
}

// Leaves off the final semicolon, which each use supplies.
#define KP_TRANSITION_BENCH(name, kind)                                       \
  void BM_Transition##name(benchmark::State& state) { RunKind(state, kind); } \
  BENCHMARK(BM_Transition##name)->Unit(benchmark::kMillisecond)->MinTime(1.0)

KP_TRANSITION_BENCH(CrossFade, kCrossFade);
KP_TRANSITION_BENCH(Wipe, kWipe);
KP_TRANSITION_BENCH(ZoomNewOverOld, kZoom);
KP_TRANSITION_BENCH(SlideOut, kSlideOut);
KP_TRANSITION_BENCH(SlideIn, kSlideIn);
KP_TRANSITION_BENCH(Scroll, kScroll);
KP_TRANSITION_BENCH(RollFlip, kRollFlip);
KP_TRANSITION_BENCH(Mosaic, kMosaic);
KP_TRANSITION_BENCH(Dissolve, kDissolve);
KP_TRANSITION_BENCH(Fade, kFade);

// Last: it releases the running transitions.
void BM_TransitionCapture(benchmark::State& state) {
  kpbench::Alternate(
      state, Bench(), [](TransitionBench& b) { b.CaptureEngine(); },
      [](TransitionBench& b) { b.CaptureDirect(); }, "engine_over_direct");
}
// Google Benchmark runs in order of registration by default, so this line must stay below the
// others.
BENCHMARK(BM_TransitionCapture)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
