// The screen effects on the recording device: the frame harness with the
// screen-copy texture, the effect settings on, a frame clock set to a given
// step, and the opacities of the untextured fills and the textured sprite
// draws made since a mark.
#pragma once

#include <vector>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/TransitionTestSupport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"

namespace screeneffecttest {

// The next frame steps are ms long.
inline void SetFrameStep(DWORD ms) {
  g_GameClock = GameClock();
  g_GameClock.TickAt(1000);
  g_GameClock.StampFrameEndAt(1000 + ms);
  g_GameClock.TickAt(1000 + ms);
}

inline TaskResult Move(CTaskInfo* task) { return task->GetProcedure()(task); }
inline TaskResult Draw(CTaskInfo* task) { return task->GetDrawNode()->GetProcedure()(task); }

class ScreenEffectFixture : public transitiontest::TransitionFixture {
 protected:
  void SetUp() override {
    TransitionFixture::SetUp();
    savedScreen = g_GameSystemInf.GetScreenEffectFlags(true);
    savedHeavy = g_GameSystemInf.GetHeavyEffectFlags(true);
    g_GameSystemInf.SetScreenEffectFlags(1);
    g_GameSystemInf.SetHeavyEffectFlags(1);
  }
  void TearDown() override {
    g_GameSystemInf.SetScreenEffectFlags(savedScreen);
    g_GameSystemInf.SetHeavyEffectFlags(savedHeavy);
    TransitionFixture::TearDown();
  }

  template <class W>
  W* WorkOf(CTaskInfo* task) {
    W* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }
  size_t Mark() const { return recorder->Calls().size(); }
  // Draws made since mark with the given vertex format, in order.
  std::vector<D3D9RecordedCall> DrawsSince(size_t mark, DWORD fvf) const {
    std::vector<D3D9RecordedCall> draws;
    const auto& calls = recorder->Calls();
    for (size_t i = mark; i < calls.size(); ++i)
      if (calls[i].kind == D3D9CallKind::DrawPrimitiveUP && calls[i].fvf == fvf)
        draws.push_back(calls[i]);
    return draws;
  }
  size_t CountSince(size_t mark, D3D9CallKind kind) const {
    size_t n = 0;
    const auto& calls = recorder->Calls();
    for (size_t i = mark; i < calls.size(); ++i) n += calls[i].kind == kind;
    return n;
  }
  // The alpha byte of each untextured fill since mark.
  std::vector<DWORD> FillAlphas(size_t mark) const {
    std::vector<DWORD> alphas;
    for (const D3D9RecordedCall& c : DrawsSince(mark, CTransformVertexNT::kFVF))
      alphas.push_back(sprite_test::DrawnVertices<CTransformVertexNT>(c).at(0).color >> 24);
    return alphas;
  }
  // The alpha byte of each textured quad since mark (a batch gives several).
  std::vector<DWORD> SpriteAlphas(size_t mark) const {
    std::vector<DWORD> alphas;
    for (const D3D9RecordedCall& c : DrawsSince(mark, CTransformVertex::kFVF)) {
      const auto v = sprite_test::DrawnVertices<CTransformVertex>(c);
      const size_t step = c.a0 == D3DPT_TRIANGLESTRIP ? 4 : 6;
      for (size_t i = 0; i + step <= v.size(); i += step) alphas.push_back(v[i].color >> 24);
    }
    return alphas;
  }

  DWORD savedScreen = 0;
  DWORD savedHeavy = 0;
};

}  // namespace screeneffecttest
