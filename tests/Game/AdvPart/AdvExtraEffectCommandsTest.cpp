// The extra-effect commands run from a scenario over a plain background: the
// raster's two-frame start and its end, a start refused or left out, the
// end and halt that keep the kind, the fade-out of an effect without one,
// the play left out in skip mode, and the wave's start and end.
#include <gtest/gtest.h>

#include <string>

#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Lib/app/ScriptFlags.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"

namespace {

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("background", "cmd 130 (int 0, int 0x406080)\n");
  s.Add("raster_start", "cmd 360 ()\n");
  s.Add("raster_end", "cmd 361 ()\n");
  s.Add("start_rain", "cmd 345 op=1 ()\n");
  s.Add("start_wave", "cmd 345 op=8 ()\n");
  s.Add("effect_end", "cmd 364 ()\n");
  s.Add("effect_halt", "cmd 357 ()\n");
  s.Add("fade_out", "cmd 344 (int 100)\n");
  s.Add("fade_out_wait", "cmd 343 ()\n");
  s.Add("play_sweep", "cmd 346 op=3 ()\n");
  s.Add("wave_start", "cmd 358 (int 10, int 2, int 3, int 3, int 8, int 8)\n");
  s.Add("wave_end", "cmd 359 ()\n");
  return s.str();
}

class AdvExtraEffectCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartWithTransitions(Scenario());
    ASSERT_TRUE(Run("background"));
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 5));
  }
  void TearDown() override {
    SetSkipMode(false);
    AdvTransitionFixture::TearDown();
  }
  CTaskInfo*& Slot() { return adventure->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT); }
  LONG Kind() { return adventure->GetExtraEffectKind(); }
};

TEST_F(AdvExtraEffectCommandsTest, TheRasterTakesTwoFramesToStartAndItsEndClearsTheKind) {
  ASSERT_TRUE(Run("raster_start"));
  EXPECT_TRUE(IsTaskActive(Slot()));
  EXPECT_EQ(Kind(), EFFECT_KIND_RASTER);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
  // A second start changes nothing and still ends.
  CTaskInfo* raster = Slot();
  ASSERT_TRUE(Run("start_rain"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
  EXPECT_EQ(Slot(), raster);
  EXPECT_EQ(Kind(), EFFECT_KIND_RASTER);

  ASSERT_TRUE(Run("raster_end"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 60));
  EXPECT_EQ(Kind(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
}

TEST_F(AdvExtraEffectCommandsTest, EndAndHaltEmptyTheSlotAndKeepTheKind) {
  for (const char* label : {"effect_end", "effect_halt"}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(Run("raster_start"));
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
    ASSERT_TRUE(Run(label));
    EXPECT_EQ(X(), 1);  // went on in the same frame
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Slot(), nullptr);
    EXPECT_EQ(Kind(), EFFECT_KIND_RASTER);
    adventure->SetExtraEffectKind(0);
  }
}

TEST_F(AdvExtraEffectCommandsTest, AFadeOutOfAnEffectWithoutOneEndsItAndTheWaitThenEndsAtOnce) {
  ASSERT_TRUE(Run("raster_start"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  ASSERT_TRUE(Run("fade_out"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Kind(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
  ASSERT_TRUE(Run("fade_out_wait"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 2));
}

TEST_F(AdvExtraEffectCommandsTest, AKindWithoutACreatorFailsAndSkipModePlaysNothing) {
  ClearLog();
  EXPECT_FALSE(Run("start_wave"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(Slot(), nullptr);

  SetSkipMode(true);
  ASSERT_TRUE(Run("play_sweep"));
  SetSkipMode(false);
  EXPECT_EQ(Slot(), nullptr);
}

TEST_F(AdvExtraEffectCommandsTest, TheWaveStartsForAFrameAndItsEndClearsTheKind) {
  ASSERT_TRUE(Run("wave_start"));
  EXPECT_EQ(Kind(), EFFECT_KIND_WAVE);
  EXPECT_TRUE(IsTaskActive(Slot()));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  ASSERT_TRUE(Run("wave_end"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 200));
  EXPECT_EQ(Kind(), 0);
}

}  // namespace
