// Particle and moment effects on the OpenGL device (llvmpipe here), drawn into
// the 1024 x 576 virtual screen: one frame of an effect's draw procedure
// (its scene, states, vertex building and draw) against the same vertices,
// built beforehand, sent in one user-memory draw with the states set once,
// measured alternately as engine_over_direct:
//  - BM_EffectSnow: 80 flakes after 50 steps (800 triangles);
//  - BM_EffectBlind: the blind after 40 steps (576 line segments).
// Aim: at most 2. a_ms and b_ms are the engine's and the reference's means.
#include <benchmark/benchmark.h>

#include <vector>

#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/Effect/EffectMoment.h"
#include "Common/EffectControl/Effect/EffectWeather.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Lib/app/Random.h"
#include "bench/BenchDevice.h"

namespace {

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
    gl_.Finish();
  }
  bool ok() const { return ok_; }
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
  void DirectBlind() {
    device_->BeginScene();
    SetDiffuseEffectStates(device_);
    device_->DrawPrimitiveUP(D3DPT_LINELIST, TWork_CEffectSudare::kRows, blindVertices_.data(),
                             sizeof(CTransformVertexNT));
    device_->EndScene();
  }

 private:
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
};

EffectBench& Bench() {
  static EffectBench bench;
  return bench;
}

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

}  // namespace
