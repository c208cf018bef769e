/*
 * Checks CTimedRamp, which moves a 16-bit value from a start to a target over a duration in steps
 * of elapsed time. Start sets the ends, Advance adds time and tells whether the ramp still runs,
 * and GetValue reads the result. Whatever rounding happens on the way, the last step must land on
 * the target.
 */
#include "Common/WindowControl/TimedRamp.h"

#include <gtest/gtest.h>

#include "Common/SystemOption/GameSystemInf.h"

namespace {

// The three vectors run in parallel and must have equal lengths, since the loop indexes them all
// by the step number.
struct RampCase {
  const char* name;
  INT duration;
  SHORT from, to;
  std::vector<INT> steps;
  std::vector<INT> values;  // after each step
  std::vector<bool> running;
};

TEST(TimedRampTest, RampsLandExactlyOnTheTarget) {
  // In the first case 255 * 65536 / 300 is cut to 55705, so 100 ms give 84.99, read as 84. At 300
  // ms the product would still read 254, so the end must be set to the target.
  const RampCase cases[] = {
      {"rising, truncated step 55705",
       300,
       0,
       255,
       {100, 100, 100},
       {84, 169, 255},
       {true, true, false}},
      {"descending", 300, 255, 0, {100, 100, 100}, {170, 85, 0}, {true, true, false}},
      {"full 16-bit range", 1000, -32768, 32767, {999, 1}, {32701, 32767}, {true, false}},
      {"full range downwards",
       3,
       32767,
       -32768,
       {1, 1, 1},
       {10922, -10923, -32768},
       {true, true, false}},
      {"elapsed beyond the rest", 300, 0, 100, {10, 5000}, {3, 100}, {true, false}},
      {"zero step keeps the value", 100, 0, 100, {0, 50}, {0, 50}, {true, true}},
  };
  for (const RampCase& c : cases) {
    CTimedRamp ramp;
    ramp.Start(c.duration, c.from, c.to);
    EXPECT_EQ(ramp.GetValue(), c.from) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(ramp.Advance(c.steps[i]), c.running[i]) << c.name << " step " << i;
      EXPECT_EQ(ramp.GetValue(), c.values[i]) << c.name << " step " << i;
    }
  }
}

TEST(TimedRampTest, ZeroDurationOrEqualEndsFinishAtOnce) {
  CTimedRamp ramp;
  ramp.Start(0, 10, 20);
  EXPECT_FALSE(ramp.IsRunning());
  EXPECT_EQ(ramp.GetValue(), 20);
  EXPECT_FALSE(ramp.Advance(16));
  ramp.Start(500, 7, 7);
  EXPECT_FALSE(ramp.IsRunning());
  EXPECT_EQ(ramp.GetValue(), 7);
  ramp.Start(500, 0, -100);
  ramp.Finish();
  EXPECT_EQ(ramp.GetValue(), -100);
  ramp.Reset();
  EXPECT_EQ(ramp.GetValue(), 0);
}

TEST(TimedRampTest, SkippableAdvanceFinishesWhenInterfaceAnimationIsOff) {
  const bool saved = g_GameSystemInf.IsInterfaceAnimationEnabled();
  CTimedRamp ramp;
  g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  ramp.Start(300, 0, 255);
  EXPECT_TRUE(ramp.AdvanceSkippable(100));
  EXPECT_EQ(ramp.GetValue(), 84);
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  // With animation off, even a step of 0 ms jumps from 84 to the target.
  EXPECT_FALSE(ramp.AdvanceSkippable(0));
  EXPECT_EQ(ramp.GetValue(), 255);
  g_GameSystemInf.SetInterfaceAnimationEnabled(saved);
}

}  // namespace
