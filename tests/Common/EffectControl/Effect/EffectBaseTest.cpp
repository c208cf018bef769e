// The effect bases: the fixed-step clock, the fade-out in steps, the wave
// tables' index, the creators' slot rule, the start of an effect and the wait
// for an animation effect's pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/EffectControl/Effect/EffectWeather.h"
#include "support/TaskSlot.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"

namespace {

using effecttest::RecordingEffectTest;

class CountingEffect : public TWork_IEffect {
 public:
  const char* GetName() const override { return "CountingEffect"; }
  void Step() override { ++steps; }
  int steps = 0;
};

TEST(EffectClock, StepsOncePer17msAndCarriesTheRest) {
  CountingEffect effect;
  effect.StartFrameClock(1000, 0);
  // A frame of 100 ms: 5 steps, 15 ms carried.
  DWORD leftover = effect.RunElapsedFrames(1100);
  EXPECT_EQ(effect.steps, 5);
  EXPECT_EQ(leftover, 15u);
  effect.StartFrameClock(1100, leftover);
  // 10 ms more: 25 ms elapsed, 1 step, 8 carried.
  leftover = effect.RunElapsedFrames(1110);
  EXPECT_EQ(effect.steps, 6);
  EXPECT_EQ(leftover, 8u);
  effect.StartFrameClock(1110, leftover);
  // The clock does not move (its skip flag): no step.
  effect.RunClock(1110);
  EXPECT_EQ(effect.steps, 6);
  // Across the wrap of the millisecond counter.
  effect.StartFrameClock(0xFFFFFFF0u, 0);
  effect.RunClock(0x00000012u);  // 34 ms later
  EXPECT_EQ(effect.steps, 8);
}

TEST(EffectFadeOut, CountsStepsAndLowersTheAlpha) {
  CEffectFadeOut fade;
  EXPECT_FALSE(fade.IsFadeOutFinished());  // nothing set: length 0, countdown all ones
  fade.StepFadeOut();
  EXPECT_EQ(fade.GetDrawAlpha(), 255);

  fade.SetFadeOut(1000);
  EXPECT_EQ(fade.GetFadeOutLength(), 60u);
  fade.StepFadeOut();
  EXPECT_EQ(fade.GetDrawAlpha(), 250);
  for (int i = 1; i < 59; ++i) fade.StepFadeOut();
  EXPECT_FALSE(fade.IsFadeOutFinished());
  fade.StepFadeOut();
  EXPECT_EQ(fade.GetDrawAlpha(), 0);
  EXPECT_TRUE(fade.IsFadeOutFinished());
  fade.StepFadeOut();
  EXPECT_EQ(fade.GetFadeOutCountdown(), 0u);

  // 16 ms is no step: the alpha stays and it never finishes.
  fade.SetFadeOut(16);
  for (int i = 0; i < 10; ++i) fade.StepFadeOut();
  EXPECT_EQ(fade.GetDrawAlpha(), 255);
  EXPECT_FALSE(fade.IsFadeOutFinished());
  fade.SetFadeOut(17);
  fade.StepFadeOut();
  EXPECT_TRUE(fade.IsFadeOutFinished());
}

TEST(WaveTables, IndexWrapsForEveryFiniteArgument) {
  SeedRandomInt(7);
  BuildWaveTables();
  const struct {
    float x;
    int index;
  } cases[] = {
      {0.0f, 0},
      {1.0f, 57},         // trunc(57.8)
      {-1.0f, 512 - 57},  // -57 AND 511
      {8.86f, 0},         // trunc(512.108) wraps to 0
      {100.0f, 5780 & 511},
      {-0.01f, 0},  // -0.578 truncates to 0
      {1e30f, -1},  // beyond 32 bits: in range, no overflow
      {-3e38f, -1},
      {std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    const int index = WaveTableIndex(c.x);
    EXPECT_GE(index, 0) << c.x;
    EXPECT_LT(index, 512) << c.x;
    if (c.index >= 0) {
      EXPECT_EQ(index, c.index) << c.x;
    }
  }
  EXPECT_FLOAT_EQ(WaveCos(0.0f), 1.0f);
  EXPECT_NEAR(WaveSin(128.0f / 57.8f + 0.001f), 1.0f, 1e-6f);  // index 128: a quarter turn
  // The phase grid holds whole degrees.
  for (int j = 0; j < kEffectGridColumns; ++j) {
    const float degrees = WavePhase(3, j) / 0.0174532924f;
    EXPECT_NEAR(degrees, std::round(degrees), 1e-3f);
    EXPECT_LT(degrees, 360.0f);
  }
}

TEST_F(RecordingEffectTest, AnUnstartedEffectStaysInvisibleAndTakesNoSteps) {
  CTaskInfo*& slot = kptest::TaskSlot();
  ASSERT_EQ(CreateSnowEffect(&slot, scenario), S_OK);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->GetParent(), adventure);  // under the scenario task's parent
  EXPECT_EQ(slot->GetPriority(), 22u);
  EXPECT_EQ(slot->GetDrawPriority(), 0x6002705u);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_TRUE(slot->IsActive());
  EXPECT_FALSE(slot->IsVisible());
  EXPECT_EQ(WorkOf<TWork_CEffectSnow>(slot)->Flake(0).state, &TWork_CEffectSnow::Placing);

  // The start flag of a work that does not wait for it is refused by class.
  EXPECT_EQ(StartEffectTask(nullptr), E_INVALIDARG);
  // The slot is taken: a second creator makes nothing.
  CTaskInfo* before = slot;
  EXPECT_EQ(CreateRainEffect(&slot, scenario), KP_E_BUSY);
  EXPECT_EQ(slot, before);

  // Started, it steps once, shows itself and runs by the clock.
  ASSERT_EQ(StartSnowEffect(slot), S_OK);
  ASSERT_TRUE(Frame(16));
  EXPECT_TRUE(slot->IsVisible());
  EXPECT_EQ(WorkOf<TWork_CEffectSnow>(slot)->Flake(0).state, &TWork_CEffectSnow::Falling);

  // Ending clears the slot at once; stopping leaves the release to the controller.
  EndEffectTask(slot);
  EXPECT_EQ(slot, nullptr);
}

// An animation effect that waits for its pictures, then resumes its saved procedure.
class PictureEffect : public TWork_IEffectAnimation {
 public:
  const char* GetName() const override { return "PictureEffect"; }
  void Step() override {}
};

TaskResult AfterPictures(CTaskInfo* task) {
  task->SetName("after");
  return TaskResult::Continue;
}

TEST_F(RecordingEffectTest, TheTextureWaitResumesTheSavedProcedureWhenLoaded) {
  CTaskInfo*& slot = kptest::TaskSlot();
  PictureEffect* work = nullptr;
  ASSERT_EQ(CreateEffectTask<PictureEffect>(
                &slot, scenario, &WaitEffectTexturesLoaded, 22, &TaskNullDraw, 0x6002705,
                [](PictureEffect* w) {
                  ASSERT_EQ(w->TextureList().AddTexture("kp7360.bin", "g_sp03.png", 1), S_OK);
                  ASSERT_EQ(w->TextureList().StartLoading(), S_OK);
                },
                &work),
            S_OK);
  SetTaskProcedure(slot, &WaitEffectTexturesLoaded, &AfterPictures);
  for (int i = 0; i < 500 && slot->GetProcedure() == &WaitEffectTexturesLoaded; ++i) {
    EXPECT_EQ(Move(slot), TaskResult::Continue);
    if (slot->GetProcedure() == &WaitEffectTexturesLoaded) Sleep(2);
  }
  EXPECT_EQ(slot->GetProcedure(), &AfterPictures);
  ASSERT_NE(work->TextureList().FindTexture("kp7360.bin", "g_sp03.png"), nullptr);
  EXPECT_EQ(work->TextureList().FindTexture("kp7360.bin", "g_sp03.png")->pair.size[0], 1024u);

  // A task of another work class fails the wait.
  CTaskInfo*& other = kptest::TaskSlot();
  ASSERT_EQ(CreateSnowEffect(&other, scenario), S_OK);
  EXPECT_EQ(WaitEffectTexturesLoaded(other), TaskResult::Error);
}

}  // namespace
