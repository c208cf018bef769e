// The smooth blur: the copies' opacities and places, what draws nothing, the
// refused strengths and the task.
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "tests/Common/EffectControl/ScreenEffect/ScreenEffectTestSupport.h"

namespace {

using screeneffecttest::Draw;
using screeneffecttest::ScreenEffectFixture;

class Smooth : public ScreenEffectFixture {
 protected:
  // The blur drawn inside a scene; the textured draws it made.
  std::vector<D3D9RecordedCall> Blur(CSmooth& smooth, LONG step, DWORD opacity,
                                     HRESULT expected = S_OK) {
    EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
    const size_t mark = Mark();
    EXPECT_EQ(smooth.Draw(step, opacity), expected);
    EXPECT_EQ(g_Graphics.EndScene(), S_OK);
    return DrawsSince(mark, CTransformVertex::kFVF);
  }
  CTaskInfo* slot = nullptr;
};

TEST_F(Smooth, TheCopiesFadeOutwardsInPairs) {
  EXPECT_EQ(CSmooth::CopyOpacity(1, 0, 255), 73u);
  EXPECT_EQ(CSmooth::CopyOpacity(1, 1, 255), 40u);
  CSmooth smooth;
  ASSERT_EQ(smooth.Create(1), S_OK);
  size_t mark = Mark();
  auto draws = Blur(smooth, 2, 255);
  ASSERT_EQ(draws.size(), 2u);  // the horizontal and the vertical pass
  EXPECT_EQ(SpriteAlphas(mark), (std::vector<DWORD>{73, 40, 73, 40}));
  // 300 is drawn as 255.
  mark = Mark();
  Blur(smooth, 2, 300);
  EXPECT_EQ(SpriteAlphas(mark), (std::vector<DWORD>{73, 40, 73, 40}));
  // The first copy of each pair goes right (down); a negative step mirrors.
  for (LONG step : {3, -3}) {
    draws = Blur(smooth, step, 255);
    ASSERT_EQ(draws.size(), 2u);
    const auto h = sprite_test::DrawnVertices<CTransformVertex>(draws[0]);
    const auto v = sprite_test::DrawnVertices<CTransformVertex>(draws[1]);
    EXPECT_FLOAT_EQ(h[0].x - h[6].x, float(2 * step)) << step;
    EXPECT_FLOAT_EQ(h[0].y, h[6].y);
    EXPECT_FLOAT_EQ(v[0].y - v[6].y, float(2 * step)) << step;
  }
}

TEST_F(Smooth, StrengthsAndWhatDrawsNothing) {
  CSmooth smooth;
  EXPECT_EQ(smooth.Draw(1, 255), KP_E_NO_WORK);
  for (DWORD bad : {0u, 11u}) {
    EXPECT_EQ(smooth.Create(bad), E_INVALIDARG);
    EXPECT_EQ(smooth.GetStrength(), 0u);
  }
  ASSERT_EQ(smooth.Create(10), S_OK);
  const auto draws = Blur(smooth, 1, 255);
  ASSERT_EQ(draws.size(), 2u);
  for (const auto& d : draws) EXPECT_EQ(d.a1, 40u);  // 20 quads a pass
  ASSERT_EQ(smooth.Create(3), S_OK);
  EXPECT_EQ(smooth.GetStrength(), 3u);
  struct Case {
    LONG step;
    DWORD opacity;
  };
  for (const Case& c : {Case{0, 255}, Case{1, 0}, Case{1, 0x10000}}) {
    const size_t mark = Mark();
    EXPECT_TRUE(Blur(smooth, c.step, c.opacity).empty()) << c.step << " " << c.opacity;
    EXPECT_EQ(CountSince(mark, D3D9CallKind::StretchRect), 0u);
  }
  g_GameSystemInf.SetHeavyEffectFlags(0);
  EXPECT_TRUE(Blur(smooth, 1, 255).empty());
  smooth.Clear();
  EXPECT_EQ(smooth.GetStrength(), 0u);
}

TEST_F(Smooth, TheTaskDrawsEveryFrameUntilEnded) {
  EXPECT_EQ(CreateSmoothTask(&slot, nullptr, 0, 100, nullptr), E_INVALIDARG);
  const SSmoothParams bad{11, 1, 255};
  EXPECT_EQ(CreateSmoothTask(&slot, nullptr, 0, 100, &bad), E_INVALIDARG);
  EXPECT_EQ(slot, nullptr);
  const SSmoothParams p = MakeSmoothParams(5, 1, 255);
  FrameWith([&] { ASSERT_EQ(CreateSmoothTask(&slot, nullptr, 0, 100, &p), S_OK); });
  for (int i = 0; i < 3; ++i) {
    const size_t mark = Mark();
    ASSERT_TRUE(RunFrame());
    EXPECT_EQ(SpriteAlphas(mark).size(), 20u);
  }
  // Heavy effects off: it keeps running and draws nothing.
  g_GameSystemInf.SetHeavyEffectFlags(0);
  size_t mark = Mark();
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(SpriteAlphas(mark).empty());
  EXPECT_TRUE(slot->IsActive());
  // A scene that cannot begin skips the frame.
  g_GameSystemInf.SetHeavyEffectFlags(1);
  ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
  mark = Mark();
  EXPECT_EQ(Draw(slot), TaskResult::Continue);
  EXPECT_TRUE(SpriteAlphas(mark).empty());
  ASSERT_EQ(g_Graphics.EndScene(), S_OK);
  EndTask(slot);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
