// Snow and rain: the first frame of each, the shower's build-up, the flakes'
// sizes, and the fade-out through the texture factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Effect/EffectWeather.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"

namespace {

using effecttest::RecordingEffectTest;

class WeatherTest : public RecordingEffectTest {
 protected:
  // The kind started as the start command does it; the first move runs.
  void Start(LONG which) {
    kind = 0;
    ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, static_cast<DWORD>(which)), S_OK);
    EXPECT_EQ(kind, which);
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    EXPECT_TRUE(slot->IsVisible());
  }
  std::vector<D3D9RecordedCall> Drawn() {
    recorder->ClearCalls();
    EXPECT_EQ(Draw(slot), TaskResult::Continue);
    return recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  }
  DWORD TextureFactor() {
    DWORD value = 0;
    EXPECT_EQ(g_Graphics.GetDevice()->GetRenderState(D3DRS_TEXTUREFACTOR, &value), S_OK);
    return value;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      Advance(17);
      Move(slot);
    }
  }
  CTaskInfo* slot = nullptr;
  LONG kind = 0;
};

TEST_F(WeatherTest, SnowShowsEightyFlakesInItsFirstFrame) {
  Start(EFFECT_KIND_SNOW);
  const auto draws = Drawn();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a0, static_cast<UINT>(D3DPT_TRIANGLELIST));
  EXPECT_EQ(draws[0].a1, 800u);  // ten triangles a flake
  const auto v = sprite_test::DrawnVertices<CTransformVertexNT>(draws[0]);
  auto* snow = WorkOf<TWork_CEffectSnow>(slot);
  for (int i = 0; i < TWork_CEffectSnow::kFlakes; ++i) {
    const TWork_CEffectSnow::SFlake& f = snow->Flake(i);
    EXPECT_EQ(f.state, &TWork_CEffectSnow::Falling);
    // The fan: centre opaque white, rim transparent white at 12 / (size + 1).
    const CTransformVertexNT& centre = v[30 * i];
    const CTransformVertexNT& rim = v[30 * i + 1];
    EXPECT_EQ(centre.color, 0xFFFFFFFFu);
    EXPECT_EQ(rim.color, 0x00FFFFFFu);
    EXPECT_NEAR(rim.x - centre.x, 12.0f / (f.size + 1.0f), 1e-3f);
    // Speed: 3 / (size + 1) down and right, plus a unit step at 100..115 degrees.
    const float c = 3.0f / (f.size + 1.0f);
    EXPECT_NEAR(std::hypot(f.dx - c, f.dy - c), 1.0f, 1e-4f);
    EXPECT_LT(f.dx - c, 0.0f);
    EXPECT_GE(f.size, 0.0f);
    EXPECT_LT(f.size, 2.0f);
  }
  // Alpha = diffuse x texture factor, the factor opaque before a fade.
  EXPECT_EQ(TextureFactor(), 0xFFFFFFFFu);
}

TEST_F(WeatherTest, RainBuildsUpOverFortySteps) {
  Start(EFFECT_KIND_RAIN);
  EXPECT_TRUE(Drawn().empty());
  Steps(1);
  auto draws = Drawn();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a0, static_cast<UINT>(D3DPT_LINELIST));
  EXPECT_EQ(draws[0].a1, 1u);
  Steps(39);
  draws = Drawn();
  EXPECT_EQ(draws[0].a1, 40u);
  Steps(10);
  EXPECT_EQ(WorkOf<TWork_CEffectRain>(slot)->GetActiveCount(), 40u);
  // A streak: 200 pixels from the drop, light grey fading to clear.
  const auto v = sprite_test::DrawnVertices<CTransformVertexNT>(Drawn()[0]);
  EXPECT_EQ(v[0].color, 0x60CFCFCFu);
  EXPECT_EQ(v[1].color, 0x00FFFFFFu);
  EXPECT_NEAR(std::hypot(v[1].x - v[0].x, v[1].y - v[0].y), 200.0f, 1e-2f);
  EXPECT_GT(v[0].y, v[1].y);  // falling down, the tail above
}

TEST_F(WeatherTest, AThousandMillisecondFadeReachesZeroInSixtySteps) {
  for (LONG which : {EFFECT_KIND_SNOW, EFFECT_KIND_RAIN}) {
    Start(which);
    ASSERT_EQ(ExtraEffectFadeOut(&slot, &kind, 1000, false), S_OK);
    bool done = true;
    ExtraEffectFadeOutWait(&slot, &kind, false, &done);
    EXPECT_FALSE(done);
    Steps(1);
    Drawn();
    EXPECT_EQ(TextureFactor(), 250u << 24 | 0xFFFFFFu) << which;
    Steps(58);
    ExtraEffectFadeOutWait(&slot, &kind, false, &done);
    EXPECT_FALSE(done);
    Steps(1);
    Drawn();
    EXPECT_EQ(TextureFactor(), 0x00FFFFFFu) << which;
    ExtraEffectFadeOutWait(&slot, &kind, false, &done);
    EXPECT_TRUE(done);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(slot, nullptr);
  }
}

}  // namespace
