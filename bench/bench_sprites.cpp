// Sprite sequences on the OpenGL device (llvmpipe here), drawn into the
// 1024 x 576 virtual screen: 32 sprites whose current cell has four parts,
// each drawn through SpriteDraw (its scene, states, quad building and four
// draws), against the same 128 quads, built beforehand, issued straight to
// the device in one scene with each sprite's states, measured alternately as
// engine_over_direct. Aim: at most 1.3. a_ms and b_ms are the engine's and
// the reference's means.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Lib/app/DataFile.h"
#include "bench/BenchDevice.h"

namespace {

constexpr int kSprites = 32;
// Must equal the number of parts in cell 1 of kDefinition, because Direct() finds a sprite's quads
// at i * kParts.
constexpr int kParts = 4;
constexpr char kDefinition[] = R"(rec 101 0 @i rec 102 0 @c rec 201 0 @t rec 202 0 @e
data {
  @i: lstrpad 65 "bench"
  @c: u16 1 32 32 0 0 0 0  u16 1 32 32 32 0 32 0  u16 1 32 32 0 32 0 32  u16 1 32 32 32 32 32 32
  @t: u16 1000 1
  @e:
})";

// Prepares both sides from the same works: Engine() hands each task to SpriteDraw, Direct() issues
// quads precomputed from the same position, scale and rotation. A change to a sprite after
// construction would reach only the engine's side.
class SpriteBench {
 public:
  SpriteBench() {
    if (!gl_.ok() || !WriteDefinition()) return;
    device_ = gl_.device();
    texture_ = MakeTexture();
    if (texture_ == nullptr) return;
    for (int i = 0; i < kSprites; ++i) {
      auto work = std::make_unique<TWork_CSpritePuy>();
      work->definition = std::make_unique<CSequencePuy>();
      // WriteDefinition must have run by now, as it writes the bench table and points the data
      // folder at it.
      if (FAILED(work->definition->Load("bench"))) return;
      work->images[0] = texture_;
      work->player.SetDefinition(work->definition.get());
      // Started and run once here and not stepped again by this class, so the reference can keep
      // fixed quads for one cell.
      work->player.Start(0);
      work->player.Run(0);
      // Four rows of eight, 120 units apart: sprite 10 lands at (280, 160) and the last one at
      // (880, 400).
      work->x = static_cast<float>(40 + (i % 8) * 120);
      work->y = static_cast<float>(40 + (i / 8) * 120);
      // Alternating opacities give neighbouring sprites different texture factors.
      work->opacity = static_cast<SHORT>(i % 2 ? 200 : 255);
      auto task = std::make_unique<CTaskInfo>();
      task->SetWork(work.get());
      // Reads the position set above, so it has to follow it. Running once per sprite in order
      // also keeps each sprite's quads together in quads_.
      BuildQuads(*work);
      // Moving the unique_ptr leaves the work at the same address, so the pointer held by the task
      // stays valid.
      works_.push_back(std::move(work));
      tasks_.push_back(std::move(task));
    }
    ok_ = true;
    gl_.Finish();
  }
  ~SpriteBench() {
    // The works belong to works_, so the tasks are detached from them before either list is
    // destroyed.
    for (auto& task : tasks_) task->SetWork(nullptr);
  }
  bool ok() const { return ok_; }
  void Prepare() { gl_.Prepare(0xFF304050u); }
  void Finish() { gl_.Finish(); }
  void End() { gl_.End(); }

  void Engine() {
    for (auto& task : tasks_) SpriteDraw(task.get());
  }
  void Direct() {
    // One scene with the 2D states every sprite's scene has; each sprite's
    // states as SpriteDraw sets them, then its four quads.
    SceneScope scene(&g_Graphics);
    if (FAILED(scene.Begin())) return;
    for (int i = 0; i < kSprites; ++i) {
      device_->SetFVF(CTransformVertex::kFVF);
      device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
      device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // Colour comes from the texture alone; alpha is the texture's alpha times the factor's,
      // which is how the opacity reaches the blend.
      device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      // Opacity goes into the top byte: 200 gives 0xC8FFFFFF.
      device_->SetRenderState(D3DRS_TEXTUREFACTOR,
                              (static_cast<DWORD>(works_[i]->opacity) << 24) | 0xFFFFFFu);
      device_->SetTexture(0, texture_->GetD3DTexture());
      // A strip of two triangles takes four vertices. Sprite 3's part 2 is quad 14.
      for (int p = 0; p < kParts; ++p)
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads_[i * kParts + p].GetVertices(),
                                 sizeof(CTransformVertex));
      // Reset after each sprite rather than once at the end, so the reference pays for these calls
      // 32 times as well.
      device_->SetTexture(0, nullptr);
      device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    }
  }

 private:
  bool WriteDefinition() {
    folder_ = std::filesystem::temp_directory_path() / "kp_bench_sprites";
    std::filesystem::create_directories(folder_ / "kp7364");
    kp::cd3::Table table;
    std::string error;
    std::vector<BYTE> bytes;
    if (!kp::cd3::CompileText(kDefinition, &table, &error) ||
        !kp::cd3::WriteTable(table, &bytes, &error))
      return false;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anything loads it.
    std::ofstream(folder_ / "kp7364" / "bench.SpritePuy.cd3", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return SetDataFolder((folder_.string() + "/").c_str());
  }
  CVTexture* MakeTexture() {
    // Kept in a member because the video texture is given only a raw pointer to it.
    source_ = std::make_unique<CSTexture>();
    if (FAILED(source_->Create(&g_Graphics, 64, D3DFMT_A8R8G8B8))) return nullptr;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(source_->Lock(0, nullptr, 0, &bits, &pitch))) return nullptr;
    for (UINT y = 0; y < 64; ++y) {
      // The pitch counts bytes and may exceed 64 * 4, so the row is found on a byte pointer before
      // the cast.
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + size_t(y) * pitch);
      // An opaque gradient: x = 10, y = 20 gives 0xFF285080.
      for (UINT x = 0; x < 64; ++x) row[x] = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | 0x80;
    }
    source_->Unlock(0);
    CVTexture* video = nullptr;
    if (FAILED(g_Graphics.CreateTexture(&video, 64, 1, D3DFMT_A8R8G8B8, false, "bench")) ||
        FAILED(video->SetSource(source_.get())) || FAILED(video->Update(true)))
      return nullptr;
    return video;
  }
  void BuildQuads(const TWork_CSpritePuy& work) {
    // Cell 1 is fixed here, so it must be the cell the players show, or the two sides would draw
    // different quads.
    for (const SSpritePart& part : work.definition->GetCell(1)) {
      CVertex2D quad;
      quad.SetPosition(part.width, part.height, work.x, work.y, 0.0f,
                       static_cast<float>(-part.offsetX), static_cast<float>(-part.offsetY),
                       work.scaleX, work.scaleY, work.rotation);
      const SQuadRect source{part.sourceLeft, part.sourceTop, part.width, part.height};
      // 64 by 64 is the size MakeTexture creates; the two must change together.
      quad.SetUV(64, 64, &source);
      quads_.push_back(quad);
    }
  }

  // Declared first and so destroyed last, after the textures' source and the works that were made
  // while it was up.
  kpbench::GLBenchDevice gl_;
  IDirect3DDevice9* device_ = nullptr;
  std::filesystem::path folder_;
  std::unique_ptr<CSTexture> source_;
  CVTexture* texture_ = nullptr;
  std::vector<std::unique_ptr<TWork_CSpritePuy>> works_;
  std::vector<std::unique_ptr<CTaskInfo>> tasks_;
  std::vector<CVertex2D> quads_;
  bool ok_ = false;
};

SpriteBench& Bench() { return kpbench::SoleSetup<SpriteBench>(); }

void BM_SpriteDraw(benchmark::State& state) {
  // The reference's quads were built in the constructor, so their cost falls outside the
  // comparison, while Engine() pays for its own on each call.
  kpbench::Alternate(
      state, Bench(), [](SpriteBench& b) { b.Engine(); }, [](SpriteBench& b) { b.Direct(); },
      "engine_over_direct");
}
BENCHMARK(BM_SpriteDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
