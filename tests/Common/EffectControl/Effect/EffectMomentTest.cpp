// Moment effects and light balls: their step counts by speed, the geometry
// of the lattice, the flood of light ball 1, and the moment slot's rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Effect/EffectMoment.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"

namespace {

using effecttest::RecordingEffectTest;

class MomentEffectTest : public RecordingEffectTest {
 protected:
  // Steps until finished (at most limit); the number of steps taken.
  int StepsToFinish(CTaskInfo* task, int limit = 1000) {
    EXPECT_EQ(Move(task), TaskResult::Continue);  // the start: shown, no step
    EXPECT_TRUE(task->IsVisible());
    for (int n = 1; n <= limit; ++n) {
      Advance(17);
      EXPECT_EQ(Move(task), TaskResult::Continue);
      if (IsEffectTaskFinished(task)) return n;
    }
    return -1;
  }
  CTaskInfo* slot = nullptr;
};

TEST_F(MomentEffectTest, EachEffectFinishesAfterItsStepsAtBothSpeeds) {
  const struct {
    const char* name;
    std::function<HRESULT(CTaskInfo**, CTaskInfo*, INT32)> create;
    int steps[2];
  } cases[] = {
      {"fog", &CreateFogEffect, {288, 144}},        {"cut", &CreateCutEffect, {13, 7}},
      {"lattice", &CreateKoushiEffect, {256, 128}}, {"door", &CreateDoorEffect, {128, 64}},
      {"blind", &CreateSudareEffect, {130, 66}},
  };
  for (const auto& c : cases)
    for (INT32 speed = 0; speed < 2; ++speed) {
      ASSERT_EQ(c.create(&slot, scenario, speed), S_OK) << c.name;
      EXPECT_EQ(slot->GetPriority(), 40u);
      EXPECT_EQ(slot->GetDrawPriority(), 0x600270Fu);
      EXPECT_EQ(StepsToFinish(slot), c.steps[speed]) << c.name << " speed " << speed;
      EndTask(slot);
    }
  // The cut's progress is clamped from 52 to its limit.
  ASSERT_EQ(CreateCutEffect(&slot, scenario, 0), S_OK);
  StepsToFinish(slot);
  EXPECT_EQ(WorkOf<TWork_CEffectCut>(slot)->GetProgress(), 50);
  EndTask(slot);

  ASSERT_EQ(CreateLightBall0Effect(&slot, scenario, 0x123456), S_OK);
  EXPECT_EQ(WorkOf<TWork_CEffectLightBall0>(slot)->GetBallColour(), 0xFF123456u);
  EXPECT_EQ(StepsToFinish(slot), 103);
  EXPECT_EQ(WorkOf<TWork_CEffectLightBall0>(slot)->GetProgress(), 515);
}

TEST_F(MomentEffectTest, SpeedIndexOutsideTheTableTakesTheFirst) {
  for (INT32 index : {2, -1, 0x7FFFFFFF}) {
    scenetest::LogLines().clear();
    ASSERT_EQ(CreateFogEffect(&slot, scenario, index), S_OK);
    EXPECT_EQ(WorkOf<TWork_CEffectFog>(slot)->GetSpeed(), 4) << index;
    EXPECT_TRUE(scenetest::Logged("speed index")) << index;
    EndTask(slot);
  }
}

TEST_F(MomentEffectTest, LatticeBarsCloseFromTheLeft) {
  ASSERT_EQ(CreateKoushiEffect(&slot, scenario, 1), S_OK);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  auto bars = [&](int progressSteps) {
    for (int i = 0; i < progressSteps; ++i) {
      Advance(17);
      Move(slot);
    }
    recorder->ClearCalls();
    EXPECT_EQ(Draw(slot), TaskResult::Continue);
    std::vector<std::pair<float, float>> out;
    for (const auto& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)) {
      const auto v = sprite_test::DrawnVertices<CTransformVertexNT>(call);
      EXPECT_EQ(v.size(), 4u);
      EXPECT_EQ(v[0].color, 0xFF000000u);
      out.push_back({v[0].x, v[2].x});
    }
    return out;
  };
  // p = 512 (32 steps of 16): bar 0 16 wide, bar 8 8 wide, none from bar 16 on.
  auto at512 = bars(32);
  ASSERT_EQ(at512.size(), 16u);
  EXPECT_EQ(at512[0], std::make_pair(16.0f, 32.0f));
  EXPECT_EQ(at512[8], std::make_pair(256.0f + 24.0f, 288.0f));
  // p = 1040: bar 0 whole, bar 1 31 wide.
  auto at1040 = bars(33);
  EXPECT_EQ(at1040[0], std::make_pair(0.0f, 32.0f));
  EXPECT_EQ(at1040[1], std::make_pair(33.0f, 64.0f));
}

TEST_F(MomentEffectTest, LightBallOneGrowsThenFloodsOnCommand) {
  bool started = false;
  ASSERT_EQ(LightBallStartCommand(&slot, scenario, &started), S_OK);
  ASSERT_TRUE(started);
  EXPECT_EQ(slot->GetPriority(), 22u);
  EXPECT_EQ(slot->GetDrawPriority(), 0x6002705u);
  EXPECT_EQ(StepsToFinish(slot), 60);
  auto* ball = WorkOf<TWork_CEffectLightBall1>(slot);
  EXPECT_EQ(ball->GetProgress(), 118);

  ASSERT_EQ(LightBallEndCommand(&slot, &started), S_OK);
  ASSERT_TRUE(started);
  EXPECT_EQ(IsEffectTaskFinished(slot), 0);
  bool done = false;
  int steps = 0;
  while (!done && steps < 100) {
    Advance(17);
    Move(slot);
    ++steps;
    if (ball->GetOverlayAlpha() == 255 && steps == 51) {
      LightBallWait(&slot, &done);
      EXPECT_FALSE(done);  // finished only one step after 255
    }
    LightBallWait(&slot, &done);
  }
  EXPECT_EQ(steps, 52);

  // Drawn: glow fan (10 triangles), disc fan (32) and the overlay.
  recorder->ClearCalls();
  Draw(slot);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].a0, static_cast<UINT>(D3DPT_TRIANGLEFAN));
  EXPECT_EQ(draws[0].a1, 10u);
  const auto glow = sprite_test::DrawnVertices<CTransformVertexNT>(draws[0]);
  EXPECT_NEAR(glow[1].x, 512.0f + 236.0f, 1e-3f);  // radius 118 times 2
  EXPECT_EQ(glow[1].color, 0x00FFFFFFu);
  EXPECT_EQ(draws[1].a1, 32u);
  EXPECT_EQ(sprite_test::DrawnVertices<CTransformVertexNT>(draws[2])[0].color, 0xFFFFFFFFu);

  // A light ball end on another effect leaves it alone.
  EndTask(slot);
  ASSERT_EQ(CreateFogEffect(&slot, scenario, 0), S_OK);
  ASSERT_EQ(LightBallEndCommand(&slot, &started), S_OK);
  EXPECT_FALSE(started);
  EXPECT_TRUE(scenetest::Logged("TWork_CEffectFog"));
}

TEST_F(MomentEffectTest, TheMomentSlotTakesOneEffectAndBallsIgnoreTheValue) {
  bool started = false;
  ASSERT_EQ(MomentEffectStart(&slot, scenario, MOMENT_EFFECT_WHITE_BALL, 77, &started), S_OK);
  ASSERT_TRUE(started);
  auto* ball = WorkOf<TWork_CEffectLightBall0>(slot);
  EXPECT_EQ(ball->GetBallColour(), 0xFFFFFFFFu);
  // Occupied: nothing is made.
  CTaskInfo* first = slot;
  ASSERT_EQ(MomentEffectStart(&slot, scenario, MOMENT_EFFECT_FOG, 0, &started), S_OK);
  EXPECT_FALSE(started);
  EXPECT_EQ(slot, first);
  bool done = true;
  MomentEffectWait(&slot, &done);
  EXPECT_FALSE(done);
  MomentEffectStop(&slot);
  EXPECT_FALSE(slot->IsActive());
  ASSERT_TRUE(Frame());  // released after the draw pass, which clears the slot
  EXPECT_EQ(slot, nullptr);

  ASSERT_EQ(MomentEffectStart(&slot, scenario, MOMENT_EFFECT_BLACK_BALL, -3, &started), S_OK);
  EXPECT_EQ(WorkOf<TWork_CEffectLightBall0>(slot)->GetBallColour(), 0xFF000000u);
  EndTask(slot);
  for (INT32 bad : {0, 1, 9, -1}) {
    EXPECT_EQ(MomentEffectStart(&slot, scenario, bad, 0, &started), E_INVALIDARG) << bad;
    EXPECT_EQ(slot, nullptr);
  }
}

TEST_F(MomentEffectTest, TheBlindDrawsNothingBeforeItsFirstStepThenOneLinePerRow) {
  ASSERT_EQ(CreateSudareEffect(&slot, scenario, 0), S_OK);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  recorder->ClearCalls();
  Draw(slot);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());
  Advance(17);
  Move(slot);
  auto* blind = WorkOf<TWork_CEffectSudare>(slot);
  // Upper rows draw larger random extras than lower ones.
  for (int i = 0; i < 576; ++i) {
    EXPECT_GE(blind->GetLineSpeed(i), 8);
    EXPECT_LT(blind->GetLineSpeed(i), 8 + (576 - i) / 20 + 4);
  }
  recorder->ClearCalls();
  Draw(slot);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a0, static_cast<UINT>(D3DPT_LINELIST));
  EXPECT_EQ(draws[0].a1, 576u);
  const auto lines = sprite_test::DrawnVertices<CTransformVertexNT>(draws[0]);
  EXPECT_EQ(lines[2 * 300 + 1].x, static_cast<float>(blind->GetWidth(300)));
  EXPECT_EQ(lines[2 * 300].y, 300.0f);
}

}  // namespace
