// The game-level fades and moment effects run from a scenario: a fade-out
// that stays, the fade-in that reuses and removes it, the clears and the
// stop, and a moment effect refused or left out by an occupied slot.
#include <gtest/gtest.h>

#include <string>

#include "Common/EffectControl/Effect/EffectBase.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"

namespace {

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("fade_out", "cmd 337 (int 100)\n");
  s.Add("fade_in", "cmd 336 (int 100)\n");
  s.Add("fade_out_top", "cmd 372 (int 100)\n");
  s.Add("fade_clear", "cmd 373 ()\n");
  s.Add("moment_9", "cmd 347 (int 9, int 0)\n");
  s.Add("moment_2", "cmd 347 (int 2, int 0)\n");
  s.Add("moment_stop", "cmd 348 ()\n");
  return s.str();
}

class AdvGameFadeCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartWithTransitions(Scenario());
  }
  CTaskInfo*& Slot() { return adventure->TaskSlot(AdvPart::ADV_SLOT_GAME_LEVEL_1); }
};

TEST_F(AdvGameFadeCommandsTest, AFadeOutStaysUntilTheFadeInRunsItBackAndRemovesIt) {
  ASSERT_TRUE(Run("fade_out"));
  ASSERT_TRUE(IsFadeTask(Slot()));
  CTaskInfo* fade = Slot();
  EXPECT_EQ(fade->GetDrawPriority(), kGameLevelFadeDrawPriority);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 30));
  EXPECT_FALSE(IsFadeRunning(Slot()));
  EXPECT_EQ(Slot(), fade);  // the finished fade covers the screen

  ASSERT_TRUE(Run("fade_in"));
  EXPECT_EQ(Slot(), fade);  // the same task, run back
  EXPECT_TRUE(IsFadeRunning(Slot()));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 30));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
}

// A wait that sees its fade or moment effect over ends its command and lets
// the next one run in the same frame. A fade finishes in its own move, after
// the scenario's in that frame, so one frame may end with it over and the
// wait not yet run; a moment effect is over before the scenario runs. A
// fade-in's wait stops its fade, which holds the slot until this frame is
// drawn, so the command after it runs in the next frame.
TEST_F(AdvGameFadeCommandsTest, TheCommandAfterAWaitRunsInTheFrameTheWaitEnds) {
  struct Case {
    const char* label;
    bool (*done)(CTaskInfo*);
    int framesLate;
  };
  const Case cases[] = {
      {"fade_out", [](CTaskInfo* slot) { return !IsFadeRunning(slot); }, 1},
      {"fade_in", [](CTaskInfo* slot) { return !IsFadeRunning(slot); }, 2},  // see below
      {"moment_2", [](CTaskInfo* slot) { return IsEffectTaskFinished(slot) != 0; }, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.label)) << c.label;
    int late = 0;
    for (int frame = 0; frame < 400 && X() == 0; ++frame) {
      if (c.done(Slot())) ++late;
      ASSERT_TRUE(Frame());
    }
    EXPECT_EQ(X(), 1) << c.label;
    EXPECT_EQ(late, c.framesLate) << c.label;
    ASSERT_TRUE(Frame());  // a fade run back is gone from the slot
  }
  EXPECT_NE(Slot(), nullptr);  // the finished moment effect stays
}

TEST_F(AdvGameFadeCommandsTest, ClearAndStopRemoveAFadeAndAnEmptySlotJustEnds) {
  ASSERT_TRUE(Run("fade_out_top"));
  EXPECT_EQ(Slot()->GetDrawPriority(), kGameLevelTopFadeDrawPriority);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 30));
  ASSERT_TRUE(Run("fade_clear"));
  EXPECT_EQ(X(), 1);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
  ASSERT_TRUE(Run("fade_clear"));  // nothing there
  EXPECT_EQ(X(), 1);

  // A fade left by a fade-out keeps a moment effect out; the stop removes it.
  ASSERT_TRUE(Run("fade_out"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 30));
  CTaskInfo* fade = Slot();
  ASSERT_TRUE(Run("moment_2"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Slot(), fade);
  ASSERT_TRUE(Run("moment_stop"));
  EXPECT_EQ(X(), 1);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Slot(), nullptr);
}

TEST_F(AdvGameFadeCommandsTest, AMomentEffectNumberOutsideTwoToEightFails) {
  ClearLog();
  EXPECT_FALSE(Run("moment_9"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(Slot(), nullptr);
}

}  // namespace
