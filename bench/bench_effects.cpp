// Particle and moment effects on the OpenGL device (llvmpipe here), drawn into
// the 1024 x 576 virtual screen: one frame of an effect's draw procedure
// (its scene, states, vertex building and draw) against the same vertices,
// built beforehand, sent in one user-memory draw with the states set once,
// measured alternately as engine_over_direct:
//  - BM_EffectSnow: 80 flakes after 50 steps (800 triangles);
//  - BM_EffectBlind: the blind after 40 steps (576 line segments);
//  - BM_EffectLeaf: the falling leaves after 60 steps over the sample's
//    background 1 (the sample game's data beside the program): the 28 strips
//    of the swaying band and the 80 leaves' quads, against the same vertices
//    joined into one strip for each of the two textures (the background's
//    and the sheet's), so one draw a texture.
// Aim: at most 2. a_ms and b_ms are the engine's and the reference's means.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/EffectControl/Effect/EffectMoment.h"
#include "Common/EffectControl/Effect/EffectWeather.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Random.h"
#include "Lib/app/ThreadWorker.h"
#include "bench/BenchDevice.h"

namespace {

namespace fs = std::filesystem;

// The sample game's data folder beside the program ("bin/data/").
std::string SampleDataFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return (fs::path(std::string(path, static_cast<size_t>(n))).parent_path() / "data").string() +
         "/";
}

// Appends a triangle strip to a joined one: the last vertex so far and the
// strip's first are repeated, which adds only degenerate triangles.
void JoinStrip(std::vector<CTransformVertex>* joined, const CTransformVertex* strip, int count) {
  if (!joined->empty()) {
    joined->push_back(joined->back());
    joined->push_back(strip[0]);
  }
  joined->insert(joined->end(), strip, strip + count);
}

class EffectBench {
 public:
  EffectBench() {
    if (!gl_.ok()) return;
    device_ = gl_.device();
    SeedRandomInt(1);
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    if (FAILED(CreateSnowEffect(&snow_, nullptr)) || FAILED(StartSnowEffect(snow_)) ||
        FAILED(CreateSudareEffect(&blind_, nullptr, 0)))
      return;
    Move(snow_);
    Move(blind_);
    for (int i = 0; i < 50; ++i) {
      Step();
      Move(snow_);
      if (i < 40) Move(blind_);
    }
    snowVertices_.resize(TWork_CEffectSnow::kVertices);
    Work<TWork_CEffectSnow>(snow_)->BuildVertices(snowVertices_.data());
    auto* blind = Work<TWork_CEffectSudare>(blind_);
    for (int y = 0; y < TWork_CEffectSudare::kRows; ++y) {
      blindVertices_.push_back(Vertex(0, float(y)));
      blindVertices_.push_back(Vertex(float(blind->GetWidth(y)), float(y)));
    }
    ok_ = true;
    leafOk_ = SetUpLeaf();
    gl_.Finish();
  }
  ~EffectBench() {
    gl_.RestartTasks();
    AdvObject::g_AdvObjectManager.Finalize();
    scene_.Release();
    if (worker_) g_ThreadWorker.Stop();
  }
  EffectBench(const EffectBench&) = delete;
  EffectBench& operator=(const EffectBench&) = delete;
  bool ok() const { return ok_; }
  bool leafOk() const { return leafOk_; }
  void Prepare() { gl_.Prepare(0xFF304050u); }
  void Finish() { gl_.Finish(); }
  void End() { gl_.End(); }

  void EngineSnow() { DrawSnow(snow_); }
  void EngineBlind() { blind_->GetDrawNode()->GetProcedure()(blind_); }
  void DirectSnow() {
    device_->BeginScene();
    SetFadingDiffuseEffectStates(device_, 255);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, TWork_CEffectSnow::kFlakes * 10,
                             snowVertices_.data(), sizeof(CTransformVertexNT));
    device_->EndScene();
  }
  void EngineLeaf() { leaf_->GetDrawNode()->GetProcedure()(leaf_); }
  void DirectLeaf() {
    device_->BeginScene();
    device_->SetTexture(0, background_->GetD3DTexture());
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetFVF(CTransformVertex::kFVF);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(gridStrip_.size() - 2), gridStrip_.data(),
                             sizeof(CTransformVertex));
    SetFadingTextureEffectStates(device_, 255);
    device_->SetTexture(0, sheet_->GetD3DTexture());
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(leafStrip_.size() - 2), leafStrip_.data(),
                             sizeof(CTransformVertex));
    device_->SetTexture(0, nullptr);
    device_->EndScene();
  }
  void DirectBlind() {
    device_->BeginScene();
    SetDiffuseEffectStates(device_);
    device_->DrawPrimitiveUP(D3DPT_LINELIST, TWork_CEffectSudare::kRows, blindVertices_.data(),
                             sizeof(CTransformVertexNT));
    device_->EndScene();
  }

 private:
  // The leaf effect over background object 1 (picture 0 of the sample's
  // bg0000.4ag) in a scene image of its own, its sheet loaded by the worker,
  // 60 steps run; then the reference's joined strips from its grid and
  // leaves. False when the sample's data are not built.
  bool SetUpLeaf() {
    const std::string data = SampleDataFolder();
    if (data.empty() || !fs::exists(data + "kp7360.bin") || !fs::exists(data + "bg0000.4ag"))
      return false;
    SetDataFolder(data.c_str());
    SetHdDataFolder(data.c_str());
    if (g_ThreadWorker.StartWorkerThread(nullptr, 0) != TWR_OK) return false;
    worker_ = true;
    g_ThreadWorker.Resume();
    CTaskController* controller = GetTaskController();
    if (FAILED(AdvObject::g_AdvObjectManager.Initialize(
            1024, 576, controller ? controller->GetRoot() : nullptr, &g_Graphics, 10)) ||
        FAILED(scene_.Create(&g_Graphics, 512, 2, 4)) ||
        !AdvObject::g_AdvObjectManager.SetSharedTexture(&scene_) ||
        FAILED(CreateBgObject(&AdvObject::g_AdvObjectManager, 1, 0, 0, 0, 0)))
      return false;
    AdvObject::CObject* bg = AdvObject::g_AdvObjectManager.FindObject(1);
    if (bg == nullptr) return false;
    if (bg->IsLoading()) g_ThreadWorker.WaitJob(bg->GetLoadJob());
    RECT rect{};
    if (FAILED(bg->CheckImageLoad(true)) ||
        FAILED(GetBackgroundTexture(&background_, &rect, 1, 1, nullptr, nullptr)) ||
        FAILED(CreateLeafEffect(&leaf_, nullptr)) || FAILED(StartLeafEffect(leaf_)))
      return false;
    for (int i = 0; i < 2000 && !leaf_->IsVisible(); ++i) {
      if (leaf_->GetProcedure()(leaf_) != TaskResult::Continue) return false;
      usleep(1000);
    }
    auto* leaf = Work<TWork_CEffectLeaf>(leaf_);
    if (!leaf_->IsVisible() || leaf == nullptr) return false;
    for (int i = 0; i < 60; ++i) leaf->Step();
    sheet_ = FindEffectPicture(leaf, "Leaf.png");
    if (sheet_ == nullptr) return false;
    // The band's strips as the engine builds them (rows r + 1 and r of the
    // grid, 20 texels a cell), then the leaves' quads.
    const float edge = static_cast<float>(background_->GsGetWidth());
    CTransformVertex strip[2 * kEffectGridColumns];
    for (int r = 0; r + 1 < kEffectGridRows; ++r) {
      for (int j = 0; j < kEffectGridColumns; ++j) {
        const float u = (static_cast<float>(rect.left) + 20.0f * static_cast<float>(j)) / edge;
        const auto& lower = leaf->GridPoint(r + 1, j);
        const auto& upper = leaf->GridPoint(r, j);
        CTransformVertex::Set(&strip[2 * j], lower.x - 0.5f, lower.y - 0.5f, 0, 1, 0xFFFFFFFFu, u,
                              (static_cast<float>(rect.top) + 20.0f * float(r + 1)) / edge);
        CTransformVertex::Set(&strip[2 * j + 1], upper.x - 0.5f, upper.y - 0.5f, 0, 1, 0xFFFFFFFFu,
                              u, (static_cast<float>(rect.top) + 20.0f * float(r)) / edge);
      }
      JoinStrip(&gridStrip_, strip, 2 * kEffectGridColumns);
    }
    for (int i = 0; i < TWork_CEffectLeaf::kLeaves; ++i) {
      CVertex2D quad;
      BuildLeafQuad(leaf->Leaf(i), &quad);
      JoinStrip(&leafStrip_, quad.GetVertices(), 4);
    }
    return true;
  }

  static void Move(CTaskInfo* task) { task->GetProcedure()(task); }
  static void Step() {
    const DWORD now = g_GameClock.GetLastTick() + 17;
    g_GameClock.StampFrameEndAt(now);
    g_GameClock.TickAt(now);
  }
  template <class T>
  static T* Work(CTaskInfo* task) {
    T* work = nullptr;
    GetTaskWork(task, &work);
    return work;
  }
  static CTransformVertexNT Vertex(float x, float y) {
    CTransformVertexNT v;
    v.x = x;
    v.y = y;
    v.color = 0xFF000000u;
    return v;
  }

  kpbench::GLBenchDevice gl_;
  IDirect3DDevice9* device_ = nullptr;
  CTaskInfo* snow_ = nullptr;
  CTaskInfo* blind_ = nullptr;
  std::vector<CTransformVertexNT> snowVertices_;
  std::vector<CTransformVertexNT> blindVertices_;
  bool ok_ = false;
  // The leaf effect's scene and the reference's strips.
  AdvObject::CImageBuffer scene_;
  bool worker_ = false;
  CTaskInfo* leaf_ = nullptr;
  CTexture* background_ = nullptr;
  CTexture* sheet_ = nullptr;
  std::vector<CTransformVertex> gridStrip_;
  std::vector<CTransformVertex> leafStrip_;
  bool leafOk_ = false;
};

EffectBench& Bench() { return kpbench::SoleSetup<EffectBench>(); }

void BM_EffectSnow(benchmark::State& state) {
  kpbench::Alternate(
      state, Bench(), [](EffectBench& b) { b.EngineSnow(); },
      [](EffectBench& b) { b.DirectSnow(); }, "engine_over_direct");
}
BENCHMARK(BM_EffectSnow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_EffectBlind(benchmark::State& state) {
  kpbench::Alternate(
      state, Bench(), [](EffectBench& b) { b.EngineBlind(); },
      [](EffectBench& b) { b.DirectBlind(); }, "engine_over_direct");
}
BENCHMARK(BM_EffectBlind)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The leaf frame needs the sample's data: its own view of the bench whose
// ok() says whether the leaves were set up.
struct LeafBench {
  EffectBench& bench;
  bool ok() const { return bench.ok() && bench.leafOk(); }
  void Prepare() { bench.Prepare(); }
  void Finish() { bench.Finish(); }
  void End() { bench.End(); }
};

void BM_EffectLeaf(benchmark::State& state) {
  LeafBench leaf{Bench()};
  kpbench::Alternate(
      state, leaf, [](LeafBench& b) { b.bench.EngineLeaf(); },
      [](LeafBench& b) { b.bench.DirectLeaf(); }, "engine_over_direct");
}
BENCHMARK(BM_EffectLeaf)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
