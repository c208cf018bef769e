// Falling leaves and petals, candles, sparks and lamps: the leaf effect's
// sway and fade, sprite kinds by depth, the petal's step lists, respawns, the
// single leaf's path, the start two frames after loading; the flames' loops,
// the sparks' alpha by height and respawn, the lamps' fans.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/EffectControl/Effect/EffectLight.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"

namespace {

using effecttest::RecordingEffectTest;

class LeafTest : public RecordingEffectTest {
 protected:
  // Moves until the texture list has loaded and the effect is shown.
  void RunUntilShown() {
    for (int i = 0; i < 400 && !slot->IsVisible(); ++i) {
      ASSERT_EQ(Move(slot), TaskResult::Continue);
      Sleep(1);
    }
    ASSERT_TRUE(slot->IsVisible());
  }
  CTaskInfo* slot = nullptr;
};

TEST_F(LeafTest, TheLeavesFadeOutAfter135StepsAndFinishAfter225) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground());
  ASSERT_EQ(CreateLeafEffect(&slot, scenario), S_OK);
  ASSERT_EQ(StartLeafEffect(slot), S_OK);
  ASSERT_NO_FATAL_FAILURE(RunUntilShown());
  auto* leaf = WorkOf<TWork_CEffectLeaf>(slot);
  // One step was taken at the start: the band is placed, rows 7.. stand still.
  EXPECT_EQ(leaf->GetSwayCounter(), 4u);
  EXPECT_EQ(leaf->GridPoint(28, 51).x, 1020.0f);
  EXPECT_EQ(leaf->GridPoint(7, 3).y, 140.0f);
  for (int step = 2; step <= 135; ++step) leaf->Step();
  EXPECT_TRUE(leaf->IsFading());
  EXPECT_EQ(leaf->GetDrawAlpha(), 255);
  leaf->Step();
  EXPECT_EQ(leaf->GetDrawAlpha(), 252);  // 89 of 90 left
  for (int step = 137; step < 225; ++step) leaf->Step();
  EXPECT_FALSE(IsLeafEffectFinished(slot));
  leaf->Step();
  EXPECT_TRUE(IsLeafEffectFinished(slot));
  EXPECT_EQ(leaf->GetDrawAlpha(), 0);

  // Drawn: the 28 strips of the band, then the 80 leaves.
  recorder->ClearCalls();
  Draw(slot);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), 28u + 80u);
}

TEST_F(LeafTest, WithoutABackgroundTheLeafEffectFails) {
  ASSERT_EQ(CreateLeafEffect(&slot, scenario), S_OK);
  TaskResult result = TaskResult::Continue;
  for (int i = 0; i < 400 && result == TaskResult::Continue; ++i) {
    result = Move(slot);
    Sleep(1);
  }
  EXPECT_EQ(result, TaskResult::Error);
}

TEST(LeafParticles, DepthChoosesTheSpriteAndAPetalLoopsOnItsNextKind) {
  struct Case {
    float depth;
    INT32 kind;
    int width;
  };
  for (const Case& c : {Case{0.04f, 0, 40}, Case{1.0f, 1, 20}, Case{0.5f, 2, 20}}) {
    CLeafFactor leaf;
    leaf.SelectSprite(c.depth);
    EXPECT_EQ(leaf.kind, c.kind) << c.depth;
    EXPECT_EQ(leaf.GetCurrentFrame().width, c.width) << c.depth;
  }
  // A middle-depth petal: kind 3 (frames 10..17) once, then kind 5 for good.
  CCherryFactor petal;
  petal.kind = 3;
  petal.step = 0;
  petal.nextKind = 5;
  petal.hold = 0;
  petal.state = &FlyLeafParticle;
  std::vector<INT32> frames;
  for (int i = 0; i < 34 + 140; ++i) {
    const INT32 frame = petal.GetCurrentStep().frame;
    if (frames.empty() || frames.back() != frame) frames.push_back(frame);
    FlyLeafParticle(&petal);
  }
  const std::vector<INT32> expected = {10, 11, 12, 13, 14, 15, 16, 17, 35, 36, 37,
                                       38, 39, 38, 37, 36, 35, 36, 37, 38, 39};
  ASSERT_GE(frames.size(), expected.size());
  EXPECT_EQ(std::vector<INT32>(frames.begin(), frames.begin() + expected.size()), expected);
}

TEST(LeafParticles, ARespawnComesBackAboveTheTopWithItsVelocityAndSprite) {
  SeedRandomInt(5);
  for (int round = 0; round < 50; ++round) {
    CLeafFactor leaf;
    CCherryFactor petal;
    for (ILeafFactor* p : {static_cast<ILeafFactor*>(&leaf), static_cast<ILeafFactor*>(&petal)}) {
      p->Step();  // spawned
      const float dx = p->dx, dy = p->dy;
      const INT32 kind = p->kind;
      p->y = static_cast<float>(p->speed + 577);
      p->Step();  // left the bottom
      EXPECT_EQ(p->state, &RespawnLeafParticle);
      p->Step();
      EXPECT_EQ(p->dx, dx);
      EXPECT_EQ(p->dy, dy);
      EXPECT_EQ(p->kind, kind);
      const float before = p->y - dy;  // the place before the move
      EXPECT_GE(before, static_cast<float>(-2 * p->speed + 1));
      EXPECT_LE(before, static_cast<float>(-p->speed));
      EXPECT_GE(p->x - dx, 0.0f);
      EXPECT_LT(p->x - dx, 1024.0f);
    }
  }
}

TEST_F(LeafTest, TheSingleLeafStartsTopRightAndEndsItsTaskOnceBelowTheScreen) {
  ASSERT_EQ(CreateLeafWithEffect(&slot, scenario), S_OK);
  // Started before its sheet loads: it begins two frames after loading.
  ASSERT_EQ(StartEffectTask(slot), S_OK);
  auto* leaf = WorkOf<TWork_CEffectLeafWith>(slot);
  Move(slot);  // the sheet is asked for
  while (!leaf->TextureList().IsLoadingFinished()) Sleep(1);
  Move(slot);  // the wait sees the list finished
  Move(slot);  // the textures are taken
  EXPECT_FALSE(slot->IsVisible());
  Move(slot);  // the start is seen: one step, shown
  ASSERT_TRUE(slot->IsVisible());
  // The first step moved it from (687.5, -10).
  const float a = std::sin(0.08f) / 4.0f + 2.4f;
  EXPECT_FLOAT_EQ(leaf->GetX(), 687.5f + std::cos(a) * 3.5f);
  EXPECT_FLOAT_EQ(leaf->GetY(), -10.0f + std::sin(a) * 3.5f);
  int steps = 1;
  while (!leaf->IsGone()) {
    leaf->Step();
    ++steps;
  }
  EXPECT_GE(leaf->GetY(), 596.0f);
  EXPECT_GT(steps, 100);
  Advance(17);
  Move(slot);
  EXPECT_EQ(slot, nullptr);  // ended its own task
}

// --- candles, sparks, lamps --------------------------------------------------------------

TEST(CandleFlames, EachFlameLoopsItsListHoldingEveryFrameFourSteps) {
  TWork_CEffectCandle candle;
  candle.NumberFlames();
  candle.Step();  // placed
  EXPECT_EQ(candle.Flame(2).x, 160.0f);
  EXPECT_EQ(candle.Flame(3).y, 323.0f);
  struct Case {
    int flame;
    int period;
  };
  std::vector<INT32> first[4];
  for (int step = 0; step < 280; ++step) {
    for (int f = 0; f < 4; ++f) first[f].push_back(candle.Flame(f).step);
    candle.Step();
  }
  for (const Case& c : {Case{0, 128}, Case{1, 120}, Case{2, 128}, Case{3, 140}}) {
    EXPECT_EQ(TWork_CEffectCandle::StepCount(c.flame) * 4, c.period);
    for (int step = 0; step + c.period < 280; ++step)
      EXPECT_EQ(first[c.flame][step], first[c.flame][step + c.period]) << c.flame;
    EXPECT_NE(first[c.flame][0], first[c.flame][c.period - 1]) << c.flame;
  }
}

TEST(Sparks, TheCentreAlphaFallsWithHeightAndARespawnKeepsTheVelocity) {
  BuildHexagonTables();
  SeedRandomInt(3);
  TWork_CEffectSpark::SSparkParticle spark{&TWork_CEffectSpark::Spawn, 0, 0, 0, 0, 0.5f};
  struct Case {
    float y;
    DWORD low, high;
  };
  for (const Case& c : {Case{600, 255, 255}, Case{200, 40, 199}, Case{100, 0, 99}}) {
    for (int i = 0; i < 40; ++i) {
      spark.y = c.y;
      CTransformVertexNT fan[8];
      TWork_CEffectSpark::BuildHexagon(spark, fan);
      const DWORD alpha = fan[0].color >> 24;
      EXPECT_GE(alpha, c.low) << c.y;
      EXPECT_LE(alpha, c.high) << c.y;
      EXPECT_EQ(fan[1].color, 0x00FF0000u);
      EXPECT_EQ(fan[7].x, fan[1].x);
    }
  }
  TWork_CEffectSpark::Spawn(&spark);
  const float dx = spark.dx, dy = spark.dy, depth = spark.depth;
  spark.y = -11;
  spark.state = &TWork_CEffectSpark::Respawn;
  spark.state(&spark);
  EXPECT_EQ(spark.dx, dx);
  EXPECT_EQ(spark.dy, dy);
  EXPECT_EQ(spark.depth, depth);
  EXPECT_GE(spark.y - dy, 576.0f);
  EXPECT_LE(spark.y - dy, 585.0f);
}

class LightTest : public RecordingEffectTest {
 protected:
  CTaskInfo* slot = nullptr;
};

TEST_F(LightTest, LampSetsDrawTheirFansAndSparksFadeOverThirtySteps) {
  struct Case {
    LONG kind;
    size_t fans;
  };
  for (const Case& c : {Case{6, 15}, Case{7, 8}}) {
    LONG kind = 0;
    ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, static_cast<DWORD>(c.kind)), S_OK);
    ASSERT_EQ(Move(slot), TaskResult::Continue);  // one step, shown
    EXPECT_TRUE(slot->IsVisible());
    recorder->ClearCalls();
    Draw(slot);
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), c.fans) << c.kind;
    // Drawn from the last glow: set 1's last two are the empty ones at (0, 0).
    const auto fan = sprite_test::DrawnVertices<CTransformVertexNT>(draws[0]);
    ASSERT_EQ(fan.size(), 6u);
    EXPECT_EQ(fan[0].color, 0x80FFFF00u);
    if (c.kind == 6) {
      EXPECT_EQ(fan[0].x, 0.0f);
      EXPECT_LE(fan[2].x, 3.0f);
    }
    EndTask(slot);
  }
  LONG kind = 0;
  ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, EFFECT_KIND_SPARK), S_OK);
  Move(slot);
  ASSERT_EQ(ExtraEffectFadeOut(&slot, &kind, 500, false), S_OK);
  auto* spark = WorkOf<TWork_CEffectSpark>(slot);
  for (int i = 0; i < 29; ++i) spark->Step();
  EXPECT_FALSE(spark->IsFadeOutFinished());
  spark->Step();
  EXPECT_TRUE(spark->IsFadeOutFinished());
  EXPECT_NE(slot, nullptr);  // it still draws until ended
}

}  // namespace
