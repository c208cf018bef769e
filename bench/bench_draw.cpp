// 2D drawing of a typical adventure frame (one background, four character
// pictures, a message-window frame of nine parts and 300 glyph quads) into a
// 1024 x 576 render target on the OpenGL device (llvmpipe here):
//  - BM_FrameIssueEngine / BM_FrameIssueDirect: the CPU time of issuing the
//    frame's draws through the engine's sprite functions and batches, and of
//    the same draws issued straight to the device with hand-built vertices and
//    the states set once (clearing the target and finishing the GPU work of
//    the previous frame happen outside the timed part);
//  - BM_FrameEngineOverDirect: the two issue times measured alternately, with
//    the ratio engine / direct as a counter (1.0 means no engine overhead);
//  - BM_FrameLlvmpipe: the whole frame, rendering finished, per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"

namespace {

using kpbench::NowSeconds;

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 576;
// Also sizes the glyph batch and scratch_, so raising it enlarges both.
constexpr int kGlyphs = 300;
constexpr int kFrameParts = 9;

// Destination corner in target pixels and source rectangle in texels, right and bottom exclusive.
// The reference path draws each part at its source size.
struct Placement {
  INT x, y;
  RECT source;
};

// Holds the device, the pictures and the fixed placements, so both paths draw the same frame.
// Check ok() first: Finish and Prepare use the renderer without testing it. For issue timing the
// order is Prepare, then one of the frame methods.
class DrawBench {
 public:
  DrawBench() {
    unsetenv("KP_D3D9_BACKEND");
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    // The test short-circuits, so CreateDevice is not called without an interface. After this
    // return device_ is null and ok() is false.
    if (!d3d_ || FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED,
                                           &params, &device_))) {
      device_ = nullptr;
      return;
    }
    device_->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                &target_, nullptr);
    device_->SetRenderTarget(0, target_);
    const D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    device_->SetViewport(&viewport);

    // Opaque, with x shifted up eight bits and y in the low bits: x = 300, y = 5 gives 0xFF012C05.
    MakeTexture(&background_, 1024, [](UINT x, UINT y) { return 0xFF000000u | x << 8 | y; });
    for (int i = 0; i < 4; ++i)
      MakeTexture(&characters_[i], 512, [i](UINT x, UINT y) {
        // Distance from column 256, chosen so that the unsigned subtraction cannot wrap.
        const UINT dx = x > 256 ? x - 256 : 256 - x;
        // Opaque inside a shape that narrows downwards: dx below 200 in row 0, below 73 in row
        // 511. Outside it alpha is 0, so blending and the alpha test have real work. The red part,
        // 0x40 * i, tells the four pictures apart.
        return (dx + y / 4 < 200 ? 0xFF000000u : 0u) | (0x40u * i) << 16 | y;
      });
    MakeTexture(&frame_, 256, [](UINT x, UINT y) { return 0xC0202040u | (x ^ y); });
    // White with an alpha that varies by texel, as only the low eight bits of x * y are kept.
    MakeTexture(&glyphs_, 512, [](UINT x, UINT y) { return ((x * y) & 0xFF) << 24 | 0xFFFFFF; });
    frameBatch_.Create(kFrameParts);
    glyphBatch_.Create(kGlyphs);

    // Window frame: corners, edges and the centre of a 960 x 176 window.
    const INT fx[3] = {32, 64, 960};
    const INT fy[3] = {384, 416, 528};
    // The cuts serve both axes, giving parts of 32, 192 and 32 texels. Row 0, column 1 goes to
    // (64, 384) with source {32, 0, 224, 32}.
    const LONG sx[4] = {0, 32, 224, 256};
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        frameParts_.push_back(
            {fx[column], fy[row], {sx[column], sx[row], sx[column + 1], sx[row + 1]}});
    // Glyphs: five lines of sixty 24 x 24 cells.
    for (int i = 0; i < kGlyphs; ++i) {
      // The sheet holds 20 by 20 cells of 24 texels, 480 of its 512. Glyph 65 takes column 5, row
      // 3, source {120, 72, 144, 96}, and lands at (134, 448). The 14-pixel advance makes
      // neighbouring cells overlap.
      const LONG cell = i % 400;
      glyphPlaces_.push_back(
          {64 + (i % 60) * 14,
           420 + (i / 60) * 28,
           {(cell % 20) * 24, (cell / 20) * 24, (cell % 20) * 24 + 24, (cell / 20) * 24 + 24}});
    }
  }
  // Batches and textures are released before the device, and the device before the interface that
  // made it. The pointer tests cover a constructor that returned early.
  ~DrawBench() {
    frameBatch_.Release();
    glyphBatch_.Release();
    background_.Release();
    for (CTexture& t : characters_) t.Release();
    frame_.Release();
    glyphs_.Release();
    if (target_) target_->Release();
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
  }

  bool ok() const { return device_ && target_ && gl(); }
  void Finish() { gl()->functions().Finish(); }
  // Does not wait, unlike Prepare, so a whole-frame measurement can include the clear.
  void Clear() { device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0); }
  // Clears the target and waits until the device is idle (not timed).
  void Prepare() {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    Finish();
  }

  // The frame as the engine draws it.
  void EngineFrame() {
    device_->BeginScene();
    const RECT screen{0, 0, 1024, 576};
    DrawSpriteOnDevice(device_, nullptr, 0, 0, background_.GetD3DTexture(), &screen, 1024, 0, 0, 1,
                       1, 0, 0xFFFFFF, 255, kSpriteBlendNormal);
    // The fourth character is drawn at opacity 160, so one large picture is translucent.
    for (int i = 0; i < 4; ++i)
      DrawSpriteOnDevice(device_, nullptr, 40 + i * 240, 64, characters_[i].GetD3DTexture(),
                         nullptr, 512, 0, 0, 1, 1, 0, 0xFFFFFF, i == 3 ? 160 : 255,
                         kSpriteBlendNormal);
    frameBatch_.SetTexture(&frame_);
    // Opacity 220 is 0xDC, the alpha the direct path puts in its vertices.
    for (const Placement& p : frameParts_) frameBatch_.AddSprite(p.x, p.y, &p.source, 220);
    frameBatch_.DrawOnDevice(device_, nullptr);
    glyphBatch_.SetTexture(&glyphs_);
    for (const Placement& p : glyphPlaces_)
      glyphBatch_.AddSpriteEx(p.x, p.y, &p.source, 0, 0, 1, 1, 0, 0xFFFFFF, 255);
    glyphBatch_.DrawOnDevice(device_, nullptr);
    device_->EndScene();
  }

  // The same draws straight to the device: states once, plain vertices.
  void DirectFrame() {
    device_->BeginScene();
    device_->SetFVF(CTransformVertex::kFVF);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // With the reference value 1 below, texels whose final alpha is 0 are rejected before
    // blending.
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device_->SetRenderState(D3DRS_ALPHAREF, 1);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Modulating multiplies the texture by the vertex colour, which is how the per-quad alpha
    // takes effect.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    CTransformVertex quad[6];
    const RECT screen{0, 0, 1024, 576};
    Quad(quad, 0, 0, screen, 1024, 0xFFFFFFFFu);
    Draw(background_, quad, 2);
    const RECT whole{0, 0, 512, 512};
    for (int i = 0; i < 4; ++i) {
      // 0xA0 is 160, matching the engine path's fourth character.
      Quad(quad, 40 + i * 240, 64, whole, 512, i == 3 ? 0xA0FFFFFFu : 0xFFFFFFFFu);
      Draw(characters_[i], quad, 2);
    }
    // Fills the first 54 vertices of scratch_. DrawPrimitiveUP is done with user memory when it
    // returns, so the glyphs may overwrite them afterwards.
    for (size_t i = 0; i < frameParts_.size(); ++i)
      Quad(&scratch_[i * 6], frameParts_[i].x, frameParts_[i].y, frameParts_[i].source, 256,
           0xDCFFFFFFu);
    Draw(frame_, scratch_, kFrameParts * 2);
    for (size_t i = 0; i < glyphPlaces_.size(); ++i)
      Quad(&scratch_[i * 6], glyphPlaces_[i].x, glyphPlaces_[i].y, glyphPlaces_[i].source, 512,
           0xFFFFFFFFu);
    // 600 triangles use 1800 vertices, exactly the size of scratch_.
    Draw(glyphs_, scratch_, kGlyphs * 2);
    device_->EndScene();
  }

 private:
  kpd3d::GLRenderer* gl() const {
    kpd3d::Device* d = device_ ? kpd3d::AsDevice(device_) : nullptr;
    return d ? d->gl() : nullptr;
  }

  // Fills a one-level square texture by calling pixel(x, y) for each texel. The managed pool
  // allows the lock, which default-pool textures generally do not.
  template <class F>
  void MakeTexture(CTexture* texture, UINT edge, F pixel) {
    if (FAILED(texture->Create(device_, edge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED))) return;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(texture->LockRect(0, nullptr, 0, &bits, &pitch))) return;
    for (UINT y = 0; y < edge; ++y) {
      // The pitch is in bytes, so the row address is computed on a byte pointer before the cast.
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + size_t(y) * pitch);
      for (UINT x = 0; x < edge; ++x) row[x] = pixel(x, y);
    }
    texture->UnlockRect(0);
  }

  static void Quad(CTransformVertex* v, INT x, INT y, const RECT& s, UINT edge, DWORD color) {
    // Direct3D 9 puts pixel centres at whole coordinates; the half-pixel shift lines texels up
    // with pixels. For x = 64 and a source 32 wide, l is 63.5 and r is 95.5.
    const float l = float(x) - 0.5f, t = float(y) - 0.5f;
    const float r = l + float(s.right - s.left), b = t + float(s.bottom - s.top);
    // Turns texels into 0 to 1 coordinates: texel 32 of a 256 edge becomes 0.125.
    const float e = 1.0f / float(edge);
    const float uL = float(s.left) * e, vT = float(s.top) * e;
    const float uR = float(s.right) * e, vB = float(s.bottom) * e;
    // Two triangles share the diagonal from top right to bottom left, both clockwise on screen, so
    // default culling keeps them. The constants 0 and 1 are depth and reciprocal w of already
    // transformed vertices.
    v[0] = {l, t, 0, 1, color, uL, vT};
    v[1] = {r, t, 0, 1, color, uR, vT};
    v[2] = {l, b, 0, 1, color, uL, vB};
    v[3] = {r, t, 0, 1, color, uR, vT};
    v[4] = {r, b, 0, 1, color, uR, vB};
    v[5] = {l, b, 0, 1, color, uL, vB};
  }
  // v must hold three vertices for each primitive.
  void Draw(CTexture& texture, const CTransformVertex* v, UINT primitives) {
    device_->SetTexture(0, texture.GetD3DTexture());
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, primitives, v, sizeof(CTransformVertex));
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* target_ = nullptr;
  CTexture background_, characters_[4], frame_, glyphs_;
  CGsSprite frameBatch_, glyphBatch_;
  std::vector<Placement> frameParts_, glyphPlaces_;
  CTransformVertex scratch_[kGlyphs * 6];
};

DrawBench& Bench() { return kpbench::SoleSetup<DrawBench>(); }

// Engine is a compile-time constant, so both variants share one loop and the choice adds no
// run-time test worth measuring.
template <bool Engine>
void IssueFrame(benchmark::State& state) {
  DrawBench& bench = Bench();
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  for (auto _ : state) {
    // Ends the previous frame's GPU work before the clock starts, so it is not charged to this
    // one.
    bench.Prepare();
    const double t0 = NowSeconds();
    if (Engine)
      bench.EngineFrame();
    else
      bench.DirectFrame();
    // Only this span counts, which requires UseManualTime at registration.
    state.SetIterationTime(NowSeconds() - t0);
  }
  // The last frame is still pending here; waiting keeps it out of the next benchmark.
  bench.Finish();
}

void BM_FrameIssueEngine(benchmark::State& state) { IssueFrame<true>(state); }
BENCHMARK(BM_FrameIssueEngine)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FrameIssueDirect(benchmark::State& state) { IssueFrame<false>(state); }
BENCHMARK(BM_FrameIssueDirect)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FrameEngineOverDirect(benchmark::State& state) {
  DrawBench& bench = Bench();
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  // Sums over all iterations: 3 ms against 2 ms gives 1.5. Alternating the paths spreads slow
  // drifts in machine speed over both.
  double engine = 0, direct = 0;
  for (auto _ : state) {
    bench.Prepare();
    double t0 = NowSeconds();
    bench.EngineFrame();
    engine += NowSeconds() - t0;
    bench.Prepare();
    t0 = NowSeconds();
    bench.DirectFrame();
    direct += NowSeconds() - t0;
  }
  bench.Finish();
  state.counters["engine_over_direct"] = direct > 0 ? engine / direct : 0.0;
}
// The time the library reports here also contains both Prepare calls; the counter does not.
BENCHMARK(BM_FrameEngineOverDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FrameLlvmpipe(benchmark::State& state) {
  DrawBench& bench = Bench();
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  for (auto _ : state) {
    bench.Clear();
    bench.EngineFrame();
    bench.Finish();
  }
}
// Wall-clock time is needed because llvmpipe rasterises on its own threads, which the calling
// thread's CPU time would miss.
BENCHMARK(BM_FrameLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
