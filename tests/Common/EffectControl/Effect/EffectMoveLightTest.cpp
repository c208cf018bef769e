// The light sweep (played by the one-off effect command) and the basin: the
// sweep's 17 steps, its skip rules; the basin's timeline, rings and fade to
// black over its sprite sheet.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Effect/EffectMoveLight.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"

namespace {

using effecttest::RecordingEffectTest;

class MoveLightTest : public RecordingEffectTest {
 protected:
  CTaskInfo* slot = nullptr;
};

TEST_F(MoveLightTest, TheSweepCrossesInSeventeenStepsAndEndsItself) {
  bool started = false;
  ASSERT_EQ(ExtraEffectPlay(&slot, scenario, 3, false, &started), S_OK);
  ASSERT_TRUE(started);
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // started: shown, no step
  EXPECT_TRUE(slot->IsVisible());
  auto* sweep = WorkOf<TWork_CEffectMoveLight>(slot);
  EXPECT_EQ(sweep->GetPosition(), 0u);

  // Drawn: four fans of 32 triangles about (1224 - position, 270).
  recorder->ClearCalls();
  Draw(slot);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 4u);
  const auto fan = sprite_test::DrawnVertices<CTransformVertexNT>(draws[3]);
  ASSERT_EQ(fan.size(), 34u);
  EXPECT_EQ(fan[0].x, 1224.0f);
  EXPECT_EQ(fan[1].x, 1224.0f - 200.0f * 1.3f);  // the last outline point first
  EXPECT_EQ(fan[1].color, 0x20FFFFFFu);

  for (int i = 0; i < 16; ++i) {
    Advance(17);
    Move(slot);
  }
  EXPECT_EQ(sweep->HasArrived(), 0);
  Advance(17);
  Move(slot);
  EXPECT_EQ(sweep->HasArrived(), 1);
  EXPECT_EQ(sweep->GetPosition(), 1624u);
  ASSERT_NE(slot, nullptr);
  bool done = false;
  ExtraEffectPlayWait(&slot, false, &done);
  EXPECT_FALSE(done);
  Advance(17);
  Move(slot);  // ends its task on the next frame
  EXPECT_EQ(slot, nullptr);
  ExtraEffectPlayWait(&slot, false, &done);
  EXPECT_TRUE(done);
}

TEST_F(MoveLightTest, SkippingPlaysNothingAndASkipEndsTheSweep) {
  bool started = true;
  ASSERT_EQ(ExtraEffectPlay(&slot, scenario, 3, true, &started), S_OK);
  EXPECT_FALSE(started);
  EXPECT_EQ(slot, nullptr);
  ASSERT_EQ(ExtraEffectPlay(&slot, scenario, 3, false, &started), S_OK);
  ASSERT_TRUE(started);
  Move(slot);
  bool done = false;
  ExtraEffectPlayWait(&slot, true, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(slot, nullptr);
  // Sub-modes outside 1..4.
  for (DWORD subMode : {0u, 5u}) {
    EXPECT_EQ(ExtraEffectPlay(&slot, scenario, subMode, false, &started), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
  }
}

class BasinTest : public RecordingEffectTest {
 protected:
  // Moves until the sheet has loaded and the basin waits for its start.
  void Load() {
    for (int i = 0; i < 5000 && slot->GetProcedure() != &EffectWaitStartStepFirst; ++i) {
      ASSERT_EQ(Move(slot), TaskResult::Continue);
      Sleep(1);
    }
    ASSERT_EQ(slot->GetProcedure(), &EffectWaitStartStepFirst);
  }
  CTaskInfo* slot = nullptr;
};

TEST_F(BasinTest, FliesRingsAndFadesToBlack) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground());
  bool started = false;
  ASSERT_EQ(BasinStartCommand(&slot, scenario, &started), S_OK);
  ASSERT_TRUE(started);
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // step 1: set-up and the first path step
  EXPECT_TRUE(slot->IsVisible());
  auto* basin = WorkOf<TWork_CEffectBasin>(slot);
  EXPECT_EQ(basin->GetSegment(), 0);
  int step = 1;
  auto stepOnce = [&] {
    Advance(17);
    Move(slot);
    ++step;
  };
  while (step < 276) stepOnce();
  EXPECT_EQ(basin->GetSegment(), 3);
  EXPECT_FALSE(basin->AreRingsRunning());
  stepOnce();  // the 277th path step starts the rings
  EXPECT_EQ(basin->GetSegment(), 4);
  EXPECT_TRUE(basin->AreRingsRunning());
  EXPECT_NEAR(basin->GetSpriteY(), 382.5f, 0.05f);
  const int ringsStart = step;
  while (step < ringsStart + 127) stepOnce();
  EXPECT_LT(basin->GetOverlayAlpha(), 255);
  stepOnce();
  EXPECT_EQ(basin->GetOverlayAlpha(), 255);

  // A ring's draw while it spreads: 40 segments on the ellipse below the centre.
  bool sawRing = false;
  bool done = false;
  while (!done && step < ringsStart + 300) {
    stepOnce();
    BasinStartWait(&slot, &done);
    if (!sawRing && basin->Ring(0).active) {
      recorder->ClearCalls();
      Draw(slot);
      const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
      ASSERT_GE(draws.size(), 2u);
      EXPECT_EQ(draws[0].a0, static_cast<UINT>(D3DPT_LINESTRIP));
      EXPECT_EQ(draws[0].a1, 40u);
      sawRing = true;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(step, ringsStart + 255);
  EXPECT_TRUE(IsBasinFinished(slot));
  EXPECT_TRUE(basin->IsFading());  // the timeline has ended: the sprite rests
  EXPECT_EQ(basin->GetFrame(), 53);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(basin->Ring(i).active, 0);

  // The sprite drawn last from the sheet's frame 53, darkened to black.
  recorder->ClearCalls();
  Draw(slot);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 2u);  // the overlay and the sprite
  const auto sprite = sprite_test::DrawnVertices<CTransformVertex>(draws[1]);
  EXPECT_NEAR(sprite[1].u, 80.0f * 5 / 1024.0f, 1.0f / 1024);
  EXPECT_NEAR(sprite[1].v, 60.0f * 6 / 1024.0f, 1.0f / 1024);
}

TEST_F(BasinTest, WithoutABackgroundTheInitFails) {
  ASSERT_EQ(CreateBasinEffect(&slot, scenario), S_OK);
  TaskResult result = TaskResult::Continue;
  for (int i = 0; i < 5000 && result == TaskResult::Continue; ++i) {
    result = Move(slot);
    Sleep(1);
  }
  EXPECT_EQ(result, TaskResult::Error);
}

TEST_F(BasinTest, AnOccupiedSlotStartsNothing) {
  CTaskInfo* other = adventure;
  CTaskInfo* before = other;
  bool started = true;
  ASSERT_EQ(BasinStartCommand(&other, scenario, &started), S_OK);
  EXPECT_FALSE(started);
  EXPECT_EQ(other, before);
}

}  // namespace
