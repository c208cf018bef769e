// The battle mini-game's drawing on the OpenGL device (llvmpipe here), into
// the 1024 x 576 virtual screen: one Casting frame (five shots, the gauge and
// the flash overlay) with the light's 40 sparkles and 6 star points, drawn by
// the battle's and the light's draw code, against the same quads and states
// built beforehand and sent straight to the device, measured alternately as
// engine_over_direct. Aim: at most 1.3. a_ms and b_ms are the engine's and
// the reference's means.
#include <benchmark/benchmark.h>

#include <vector>

#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Game/Battle/BattleDraw.h"
#include "Game/Battle/BattleParts.h"
#include "Game/Battle/BattlePux.h"
#include "bench/BenchDevice.h"

namespace {

// A quad and the texture factor it is drawn with.
struct SQuad {
  // The corners are in triangle-strip order, so the two triangles are corners 0, 1, 2 and 2, 1, 3.
  // The gauge bar spells out the same split when it is built as a triangle list.
  CTransformVertex v[4];
  DWORD factor;
};

// Holds one still frame in two forms: the engine's own objects, and quads computed from them once.
// Nothing here steps the objects after construction, which is what lets the stored quads stand for
// the same frame on each pass.
class BattleBench {
 public:
  BattleBench() {
    // Each early return leaves ok_ false, and the destructor copes with a sheet that was not
    // created.
    if (!gl_.ok()) return;
    device_ = gl_.device();
    if (FAILED(g_Graphics.CreateTexture(&sheet_, 1024, 1, D3DFMT_A8R8G8B8, false, "sheet"))) return;
    battle_.sheetTexture = sheet_;
    battle_.drawSet = TWork_CBattlePux::kDrawCasting;
    battle_.flash = 96;
    battle_.gauge = 40000;
    battle_.gaugeScroll = 300;
    battle_.launched = 5;
    for (INT32 i = 0; i < 5; ++i) {
      battle_.shots[i].Prepare(i, 300 + 20 * i, 200);
      battle_.shots[i].Launch();
      // Shot i is stepped 33 + i times, so the first gets 33 steps and the fifth 37, and the five
      // are caught at different points of their course.
      for (INT32 s = 0; s < 33 + i; ++s) battle_.shots[i].Step();
    }
    // The battle and the light share one texture, so Direct binds it once for the whole frame.
    light_.texture = sheet_;
    for (int i = 0; i < TWork_CBattlePuxLight::kSparkles; ++i) {
      light_.stepCount = 0;
      light_.EmitSparkle(static_cast<float>(100 + 20 * i), static_cast<float>(100 + 5 * i));
      // Frames run from 0 to 14 and start again: sparkle 14 gets frame 14, sparkle 15 gets frame
      // 0. Indexing by i relies on the i-th emission having taken slot i.
      light_.sparkles[i].frame = i % 15;
    }
    for (int i = 0; i < TWork_CBattlePuxLight::kStarPoints; ++i)
      light_.AddStarPoint(static_cast<float>(300 + 80 * i), 300.0f);
    // This has to follow all the setup above, because it copies positions, scales, alphas and
    // frames out of the shots and particles.
    BuildReference();
    ok_ = true;
  }
  ~BattleBench() {
    // The destructor body runs before the members are destroyed, so the device in gl_ still exists
    // when the texture is deleted.
    if (sheet_ != nullptr) g_Graphics.DeleteTexture(sheet_);
  }
  bool ok() const { return ok_; }
  void Prepare() { gl_.Prepare(0xFF304050u); }
  void Finish() { gl_.Finish(); }
  void End() { gl_.End(); }

  void Engine() {
    device_->BeginScene();
    battle_.Draw(device_);
    light_.Draw(device_);
    device_->EndScene();
  }
  void Direct() {
    device_->BeginScene();
    SetBattleBlendStates(device_, sheet_, D3DBLEND_INVSRCALPHA);
    SetBattleStage(device_, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TFACTOR);
    for (const SQuad& q : shots_) Draw(q);
    // The texture factor is not an argument of this stage setup, so the white factor of the gauge
    // quads does not show.
    SetBattleStage(device_, D3DTA_TEXTURE, 0, D3DTA_TEXTURE, 0);
    for (const SQuad& q : gauge_) Draw(q);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, bar_.data(), sizeof(CTransformVertex));
    SetBattleStage(device_, D3DTA_TFACTOR, 0, D3DTA_TFACTOR, 0);
    Draw(overlay_);
    // A destination factor of ONE makes the light quads add to the picture below them. The usual
    // blend is put back after the loop.
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetBattleStage(device_, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TFACTOR);
    for (const SQuad& q : light_quads_) Draw(q);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->EndScene();
  }

 private:
  void Draw(const SQuad& q) {
    // The factor is device state and not part of the vertices, so it must be set before each quad
    // is drawn.
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, q.factor);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q.v, sizeof(CTransformVertex));
  }
  void BuildReference() {
    const SSpriteFramePicture& shot = BattleShotPicture();
    const SQuadRect source{shot.left, shot.top, shot.width, shot.height};
    for (const CBattleShot& s : battle_.shots) {
      SQuad q;
      SetQuadVertices(1024, 1024, q.v, s.X(), s.Y(), 0, shot.originX, shot.originY, s.Scale(),
                      s.Scale(), s.Rotation(), &source);
      // The alpha goes into the top byte above plain white: an alpha of 128 gives 0x80FFFFFF.
      q.factor = static_cast<DWORD>(s.Alpha()) << 24 | 0xFFFFFFu;
      shots_.push_back(q);
    }
    const INT32 s = battle_.gaugeScroll;
    // Each pair is a source rectangle and a destination whose size is unused. The last two pieces
    // scroll a 620-pixel strip with wrap-around: with s = 300, source columns 321 to 620 go to x =
    // 85, then columns 1 to 320 to x = 385.
    const SQuadRect pieces[3][2] = {{{1, 532, 750, 130}, {20, 462, 0, 0}},
                                    {{621 - s, 666, s, 18}, {85, 521, 0, 0}},
                                    {{1, 666, 620 - s, 18}, {85 + s, 521, 0, 0}}};
    for (const auto& p : pieces) {
      SQuad q;
      PlaceBattleRect(q.v, 1024, p[0].x, p[0].y, p[0].width, p[0].height,
                      static_cast<float>(p[1].x), static_cast<float>(p[1].y));
      q.factor = 0xFFFFFFFFu;
      gauge_.push_back(q);
    }
    CTransformVertex a[4], b[4];
    PlaceBattleRect(a, 1024, s + 1, 688, 620 - s, 18, 85, 521);
    PlaceBattleRect(b, 1024, 1, 688, s, 18, 400, 521);
    // Two quads written out as a triangle list: 12 vertices make the 4 triangles that Direct asks
    // for.
    bar_ = {a[0], a[1], a[2], a[2], a[1], a[3], b[0], b[1], b[2], b[2], b[1], b[3]};
    PlaceBattleRect(overlay_.v, 1024, 0, 0, 1024, 576, 0, 0);
    // The 96 repeats battle_.flash from the constructor, and the two must be changed together.
    overlay_.factor = 96u << 24 | 0xFFFFFFu;
    auto particle = [this](const SBattleLightParticle& p, const SBattleSpriteTable& table) {
      SQuad q;
      // Two lookups: the particle's frame number picks an animation frame, which names the picture
      // and gives the alpha.
      const SPRANM_T& frame = table.frames[p.frame];
      PlaceSheetPicture(q.v, table.pictures[frame.picture], p.x, p.y, 512);
      q.factor = static_cast<DWORD>(frame.alpha) << 24 | 0xFFFFFFu;
      light_quads_.push_back(q);
    };
    for (const auto& p : light_.sparkles)
      if (p.alive) particle(p, BattleSparkleSprite());
    for (const auto& p : light_.points)
      if (p.alive) particle(p, BattleStarPointSprite());
  }

  kpbench::GLBenchDevice gl_;
  IDirect3DDevice9* device_ = nullptr;
  CVTexture* sheet_ = nullptr;
  TWork_CBattlePux battle_;
  TWork_CBattlePuxLight light_;
  std::vector<SQuad> shots_, gauge_, light_quads_;
  std::vector<CTransformVertex> bar_;
  SQuad overlay_{};
  bool ok_ = false;
};

BattleBench& Bench() { return kpbench::SoleSetup<BattleBench>(); }

void BM_BattleCastingFrame(benchmark::State& state) {
  kpbench::Alternate(
      state, Bench(), [](BattleBench& b) { b.Engine(); }, [](BattleBench& b) { b.Direct(); },
      "engine_over_direct");
}
BENCHMARK(BM_BattleCastingFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
