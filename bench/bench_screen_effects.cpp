// Screen effects on the OpenGL device (llvmpipe here), drawn into the
// 1024 x 576 virtual screen over a cleared picture. One frame of each
// effect's draw procedure is measured alternately against the same screen
// copies and quads sent straight to the device (hand-built vertices, the
// fixed states set once per frame), as engine_over_direct; aim at most 1.25:
//  - BM_ScreenEffectVibrate, Shake (a copy and one moved quad), Flash (one
//    fill), Surprise (a copy, six zoomed copies and a fill), Smooth5 and
//    Smooth10 (two copies and two batches of 2 × strength quads),
//    FocusLinesBlur (a copy, six zoomed copies and the lines in one draw) and
//    FocusLines (the lines alone).
// a_ms and b_ms are the engine's and the reference's mean times: the blur's
// milliseconds at strengths 5 and 10 are Smooth5's and Smooth10's a_ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/ScreenEffect/Flash.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/Shake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "Common/EffectControl/ScreenEffect/Vibrate.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "bench/BenchDevice.h"

namespace {

// The field order must follow kQuadFvf: transformed position, diffuse colour, one texture
// coordinate pair, 28 bytes without padding. DrawPrimitiveUP gets this size as its stride.
struct TexVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kFillFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// The edge by which texture coordinates are divided: the right side of the screen is at u = 1024 /
// 1024 = 1, the bottom at v = 576 / 1024 = 0.5625.
constexpr float kEdge = 1024.0f;
constexpr LONG kW = 1024;
constexpr LONG kH = 576;
constexpr RECT kScreen{0, 0, kW, kH};

// kKinds stays last, as it is the count that sizes the task array. A new kind needs a task in the
// constructor and a case in Direct.
enum Kind { kVibrate, kShake, kFlash, kSurprise, kSmooth5, kSmooth10, kLinesBlur, kLines, kKinds };

// Holds one live task per effect and draws it in two ways. Engine calls the task's draw procedure;
// Direct reads the current values from the same task's work and sends matching copies and quads to
// the device, so both show the same moment of the effect.
class ScreenEffectBench {
 public:
  ScreenEffectBench() {
    if (!gl_.ok()) return;
    device_ = gl_.device();
    InstallVirtualScreen(&g_Graphics);
    SetVirtualScreenInUse(true);
    g_GameSystemInf.SetScreenEffectFlags(1);
    g_GameSystemInf.SetHeavyEffectFlags(1);
    // The two surfaces are held as references of this class and given back in the destructor; each
    // stays null if the chain stops before it.
    if (FAILED(CreateScreenCopyTexture(&g_Graphics)) || FAILED(g_VFS.GetSurface(&screen_)) ||
        FAILED(ScreenCopyTexture->GetD3DTexture()->GetSurfaceLevel(0, &copyLevel_)))
      return;
    // A fixed seed, set before the parameters and tasks are made, gives anything that draws from
    // rand the same numbers in each run.
    std::srand(3);
    const SVibrateParams vibrate = MakeVibrateParams(0, 7, 12, 8, 6, 6, 30);
    const SShakeParams shake{24, -10, 200, 0, 1, 0};
    // Direct repeats these values as literals: the strengths 5 and 10, the step 2 in its offsets
    // and the opacity 255. Change them together, or the two sides no longer draw the same.
    const SSmoothParams smooth5{5, 2, 255}, smooth10{10, 2, 255};
    SFocusLineParams blur{}, plain{};
    BuildFocusLineParams(&blur, 8, nullptr, 0xFFFFFF, 1, 0);
    BuildFocusLineParams(&plain, 11, nullptr, 0xFFFFFF, 0, 0);
    // All the tasks are created before the first result is checked. The slots are named by kind,
    // so the order of this list has no bearing on which task is found later.
    const HRESULT made[kKinds] = {
        CreateVibrateTask(&tasks_[kVibrate], nullptr, &vibrate, 10, 100, 1),
        CreateShakeTask(&tasks_[kShake], nullptr, &shake, 10, 100, 1),
        CreateFlashTask(&tasks_[kFlash], nullptr, 0xFFE0C0, 200, 0, 100, 10000, 100, 1, 10, 100),
        CreateSurprisePresetTask(&tasks_[kSurprise], nullptr, 0, 100, 10000, 8),
        CreateSmoothTask(&tasks_[kSmooth5], nullptr, 0, 100, &smooth5),
        CreateSmoothTask(&tasks_[kSmooth10], nullptr, 0, 100, &smooth10),
        CreateFocusLineTask(&tasks_[kLinesBlur], nullptr, 0, &blur, 0, 100, 1),
        CreateFocusLineTask(&tasks_[kLines], nullptr, 0, &plain, 0, 100, 1)};
    for (HRESULT hr : made)
      if (FAILED(hr)) return;
    // The clock is reset and stepped by hand from 1000 to 1016, so the tasks see the same times in
    // each run, whatever the real time is.
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    g_GameClock.StampFrameEndAt(1016);
    g_GameClock.TickAt(1016);
    // Twelve runs of each move procedure bring the effects past their first frame. Nothing else in
    // this class runs them, so the measured frames repeat one state of each effect.
    for (CTaskInfo* task : tasks_)
      for (int i = 0; i < 12; ++i) task->GetProcedure()(task);
    ok_ = true;
    gl_.Finish();
  }
  // The tasks go first, then the surfaces, then the copy texture whose level copyLevel_ refers to.
  // The null checks cover a constructor that returned early.
  ~ScreenEffectBench() {
    gl_.RestartTasks();
    if (copyLevel_) copyLevel_->Release();
    if (screen_) screen_->Release();
    ReleaseScreenCopyTexture(&g_Graphics);
  }

  bool ok() const { return ok_; }
  void Finish() { gl_.Finish(); }
  void Prepare() { gl_.Prepare(0xFF204060u); }
  void End() { gl_.End(); }

  // The draw procedure is called directly with its task, so the time holds no task scheduling and
  // no move step.
  void Engine(Kind kind) { tasks_[kind]->GetDrawNode()->GetProcedure()(tasks_[kind]); }

  // What each draw procedure sends, sent straight.
  void Direct(Kind kind) {
    device_->BeginScene();
    SetQuadStates();
    IDirect3DTexture9* copy = ScreenCopyTexture->GetD3DTexture();
    switch (kind) {
      case kVibrate: {
        auto* w = WorkOf<CTaskWork_VibrateB>(kind);
        CopyScreen();
        quads_.clear();
        // The work keeps scale and rotation as 16.16 fixed point, so 65536 is 1.0 and 32768 is
        // 0.5. The origin is the middle of the screen, about which the picture turns and scales
        // before the offset moves it.
        AddQuad(copy, kW / 2 + w->GetOffsetX(), kH / 2 + w->GetOffsetY(), 512, 288,
                w->GetScaleX() / 65536.0f, w->GetScaleY() / 65536.0f, w->GetRotation() / 65536.0f,
                255);
        DrawQuads(copy);
        break;
      }
      case kShake: {
        auto* w = WorkOf<CTaskWork_Shake>(kind);
        CopyScreen();
        quads_.clear();
        // With origin 0, scale 1 and no turn, the quad is the whole picture moved by the offset.
        AddQuad(copy, w->GetOffsetX(), w->GetOffsetY(), 0, 0, 1, 1, 0, 255);
        DrawQuads(copy);
        break;
      }
      case kFlash: Fill(WorkOf<CTaskWork_Flash>(kind)->GetOpacity()); break;
      case kSurprise: {
        auto* w = WorkOf<CTaskWork_Surprise>(kind);
        CopyScreen();
        // The zoom grows by the same amount for each copy: with a zoom of 0.1 the scales are 1.1,
        // 1.2, 1.3 and so on. Each copy is a draw of its own here, unlike the batches of the blur
        // cases.
        float sx = 1 + w->GetZoomX(), sy = 1 + w->GetZoomY();
        for (DWORD i = 0; i < w->GetCopyCount(); ++i) {
          quads_.clear();
          AddQuad(copy, 512, 288, 512, 288, sx, sy, 0, w->GetCopyOpacity(i));
          DrawQuads(copy);
          sx += w->GetZoomX();
          sy += w->GetZoomY();
        }
        // Fill sets its own texture stages but not the blend states, so the additive blending
        // chosen here holds for the fill. SetQuadStates puts normal blending back in the next
        // direct frame.
        GsBlendFunc::SetRenderStateAdd(device_, 0);
        GsBlendFunc::SetTextureStageAddNT(device_, 0);
        Fill(w->GetFillOpacity());
        break;
      }
      case kSmooth5:
      case kSmooth10: {
        const DWORD strength = kind == kSmooth5 ? 5 : 10;
        // The first pass spreads the picture sideways, the second up and down. The screen is
        // copied again in between, so the second pass works on the result of the first and not on
        // the sharp picture.
        for (int pass = 0; pass < 2; ++pass) {
          CopyScreen();
          quads_.clear();
          DWORD k = 0;
          for (LONG i = 1; i <= LONG(strength); ++i)
            for (LONG sign : {1, -1}) {
              // At strength 5 the offsets are 2, -2, 4, -4 up to 10, -10. That is ten quads, and k
              // runs from 0 to 9 along with them to pick each one's opacity.
              const LONG d = sign * 2 * i;
              AddQuad(copy, pass == 0 ? d : 0, pass == 0 ? 0 : d, 0, 0, 1, 1, 0,
                      CSmooth::CopyOpacity(strength, k++, 255));
            }
          DrawQuads(copy);
        }
        break;
      }
      case kLinesBlur:
      case kLines: {
        CFocusLine& lines = WorkOf<CTWork_FocusLine>(kind)->GetLines();
        if (kind == kLinesBlur) {
          CopyScreen();
          quads_.clear();
          // The step is in percent: with a step of 2 the pairs scale by 0.98 and 1.02, then 0.96
          // and 1.04, then 0.94 and 1.06, each about the middle of the screen.
          float z = lines.GetZoomStep();
          DWORD k = 0;
          for (int pair = 0; pair < 3; ++pair) {
            for (float s : {(100 - z) / 100, (100 + z) / 100})
              AddQuad(copy, 512, 288, 512, 288, s, s, 0, CFocusLine::BlurCopyOpacity(k++, 255));
            z += lines.GetZoomStep();
          }
          DrawQuads(copy);
        }
        // The lines come after the blurred copies so that they lie on top of them.
        DrawLines(lines);
        break;
      }
      default: break;
    }
    device_->EndScene();
  }

 private:
  // The caller must name the work type that belongs to the kind's task; no check is made here.
  template <class Work>
  Work* WorkOf(Kind kind) const {
    Work* work = nullptr;
    GetTaskWork(tasks_[kind], &work);
    return work;
  }
  // Needed in every direct frame, since the engine's drawing alternates on the same device and may
  // leave other states. With culling off the winding of the quads doesn't matter.
  void SetQuadStates() {
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    GsBlendFunc::SetRenderStateNormal(device_, 0);
    GsBlendFunc::SetTextureStageNormal(device_, 0);
    device_->SetFVF(kQuadFvf);
  }
  // The quads sample this copy because a surface can't be read as a texture while it is being
  // drawn to. Both rectangles have the same size, so no filter is needed.
  void CopyScreen() { device_->StretchRect(screen_, &kScreen, copyLevel_, &kScreen, D3DTEXF_NONE); }
  // A screen-size quad of the copy, origin (ox, oy) placed at (x, y), scaled
  // and turned about it, appended as two triangles.
  void AddQuad(IDirect3DTexture9*, LONG x, LONG y, float ox, float oy, float sx, float sy,
               float angle, DWORD alpha) {
    // The alpha is capped at 255 because 256 << 24 would wrap to 0 and make the quad vanish. The
    // white colour leaves the picture's own colours unchanged when multiplied.
    const DWORD c = (alpha > 255 ? 255 : alpha) << 24 | 0xFFFFFFu;
    const float cs = std::cos(angle), sn = std::sin(angle);
    TexVertex corners[4];
    const float px[4] = {0, kW, 0, kW}, py[4] = {0, 0, kH, kH};
    for (int i = 0; i < 4; ++i) {
      // Distances are taken from the origin before scaling: with origin (512, 288) and scale 1.1
      // the top left corner has dx = -563.2 and dy = -316.8, and lands at (-51.7, -29.3) after the
      // half pixel shift below.
      const float dx = (px[i] - ox) * sx, dy = (py[i] - oy) * sy;
      // Direct3D 9 puts pixel centres at whole coordinates, so the half pixel shift lines texels
      // up with pixels; without it an unscaled copy would be sampled between texels.
      corners[i] = {x + dx * cs - dy * sn - 0.5f,
                    y + dx * sn + dy * cs - 0.5f,
                    0,
                    1,
                    c,
                    px[i] / kEdge,
                    py[i] / kEdge};
    }
    // The corners run top left, top right, bottom left, bottom right, and the two triangles share
    // the diagonal from 1 to 2. Quads are appended, so a batch blends in the order they were
    // added.
    for (int i : {0, 1, 2, 1, 3, 2}) quads_.push_back(corners[i]);
  }
  // The vertices are consumed during the call, so quads_ may be cleared and refilled straight
  // afterwards. The format is set again because Fill and DrawLines use another one.
  void DrawQuads(IDirect3DTexture9* texture) {
    device_->SetFVF(kQuadFvf);
    device_->SetTexture(0, texture);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(quads_.size() / 3), quads_.data(),
                             sizeof(TexVertex));
  }
  // Covers the screen with white at the given opacity, using whatever blend states are in force.
  // It leaves the device set up for untextured drawing, so textured quads have to come before it
  // in a frame.
  void Fill(DWORD opacity) {
    const DWORD c = (opacity > 255 ? 255 : opacity) << 24 | 0xFFFFFF;
    const CTransformVertexNT quad[4] = {{-0.5f, -0.5f, 0.5f, 1, c},
                                        {kW - 0.5f, -0.5f, 0.5f, 1, c},
                                        {-0.5f, kH - 0.5f, 0.5f, 1, c},
                                        {kW - 0.5f, kH - 0.5f, 0.5f, 1, c}};
    device_->SetFVF(kFillFvf);
    device_->SetTexture(0, nullptr);
    GsBlendFunc::SetTextureStageNormalNT(device_, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertexNT));
  }
  // Builds each line from two triangles that share the edge from its outer point to its tip, and
  // sends all the lines in one draw.
  void DrawLines(const CFocusLine& lines) {
    vertices_.clear();
    for (const SFocusLine& l : lines.GetLines()) {
      // A line reaches its full size at half of its progress: 0.25 gives d = 0.5, and from 0.5 on
      // d stays 1.
      const float d = l.progress < 0.5f ? l.progress * 2 : 1;
      // rgb carries no alpha, so the tip and side corners are fully transparent and the line fades
      // out towards them from its outer point.
      const DWORD rgb = 0xFFFFFF, outer = CFocusLine::OuterAlpha(l.progress, 158) << 24 | rgb;
      const float tx = l.outerX + l.tipX * d, ty = l.outerY + l.tipY * d;
      const CTransformVertexNT v[6] = {
          {tx, ty, 0.5f, 1, rgb},
          {l.outerX, l.outerY, 0.5f, 1, outer},
          {l.outerX + l.sideX * d, l.outerY + l.sideY * d, 0.5f, 1, rgb},
          {tx, ty, 0.5f, 1, rgb},
          {l.outerX + l.oppositeX * d, l.outerY + l.oppositeY * d, 0.5f, 1, rgb},
          {l.outerX, l.outerY, 0.5f, 1, outer}};
      vertices_.insert(vertices_.end(), v, v + 6);
    }
    // Without lines there is nothing to send, and a draw of zero primitives is not a valid call.
    if (vertices_.empty()) return;
    device_->SetFVF(kFillFvf);
    device_->SetTexture(0, nullptr);
    // The 158 is the same value that OuterAlpha gets above; the two belong together.
    GsBlendFunc::SetRenderStateNormalNT(device_, 158);
    GsBlendFunc::SetTextureStageNormalNT(device_, 0);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices_.size() / 3), vertices_.data(),
                             sizeof(CTransformVertexNT));
  }

  kpbench::GLBenchDevice gl_;
  bool ok_ = false;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* screen_ = nullptr;
  IDirect3DSurface9* copyLevel_ = nullptr;
  CTaskInfo* tasks_[kKinds] = {};
  // Both vertex lists are kept between frames because clear leaves their memory in place, so once
  // grown they cost the direct side no further allocation.
  std::vector<TexVertex> quads_;
  std::vector<CTransformVertexNT> vertices_;
};

ScreenEffectBench& Bench() { return kpbench::SoleSetup<ScreenEffectBench>(); }

// The engine side comes first and the direct side second, the order in which a_ms and b_ms report
// them.
void RunKind(benchmark::State& state, Kind kind) {
  kpbench::Alternate(
      state, Bench(), [kind](ScreenEffectBench& b) { b.Engine(kind); },
      [kind](ScreenEffectBench& b) { b.Direct(kind); }, "engine_over_direct");
}

// The name is pasted into the function's name and so must be unique. The last line has no
// semicolon; each use supplies it.
#define KP_SCREEN_EFFECT_BENCH(name, kind)                                      \
  void BM_ScreenEffect##name(benchmark::State& state) { RunKind(state, kind); } \
  BENCHMARK(BM_ScreenEffect##name)->Unit(benchmark::kMillisecond)->MinTime(1.0)

KP_SCREEN_EFFECT_BENCH(Vibrate, kVibrate);
KP_SCREEN_EFFECT_BENCH(Shake, kShake);
KP_SCREEN_EFFECT_BENCH(Flash, kFlash);
KP_SCREEN_EFFECT_BENCH(Surprise, kSurprise);
KP_SCREEN_EFFECT_BENCH(Smooth5, kSmooth5);
KP_SCREEN_EFFECT_BENCH(Smooth10, kSmooth10);
KP_SCREEN_EFFECT_BENCH(FocusLinesBlur, kLinesBlur);
KP_SCREEN_EFFECT_BENCH(FocusLines, kLines);

}  // namespace
