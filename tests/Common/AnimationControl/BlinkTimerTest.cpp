// The blink timer: phases, bits, and the empty timer.
#include "Common/AnimationControl/BlinkTimer.h"

#include <gtest/gtest.h>

namespace {

// Six on phases with five off phases between them make 6 * 2 - 1 = 11, so an odd count left means
// an on phase is running and an even one an off phase.
TEST(BlinkTimer, SixBlinksRunElevenPhasesWithTheOnBitOnOddCounts) {
  CBlinkTimer timer;
  ASSERT_TRUE(timer.Start(50, 50, 6));
  EXPECT_EQ(timer.GetPhasesLeft(), 11);
  // Within a phase: only the on bit of the running phase.
  EXPECT_EQ(timer.Step(20), DWORD{CBlinkTimer::BLINK_ON});
  for (int left = 10; left >= 0; --left) {
    DWORD expected = CBlinkTimer::BLINK_PHASE_ENDED;
    if (left & 1) expected |= CBlinkTimer::BLINK_ON;
    if (left == 0) expected |= CBlinkTimer::BLINK_DONE;
    // The first pass takes 30 because Step(20) already used 20 of the first phase's 50; the later
    // ones take a whole phase.
    EXPECT_EQ(timer.Step(left == 10 ? 30 : 50), expected) << left;
  }
  EXPECT_EQ(timer.Step(50), DWORD{CBlinkTimer::BLINK_DONE});
}

TEST(BlinkTimer, FirstPhaseLastsBThenOffPhasesLastA) {
  CBlinkTimer timer;
  ASSERT_TRUE(timer.Start(10, 30, 2));
  EXPECT_EQ(timer.Step(29), DWORD{CBlinkTimer::BLINK_ON});
  EXPECT_EQ(timer.Step(1), DWORD{CBlinkTimer::BLINK_PHASE_ENDED});  // off phase of 10
  EXPECT_EQ(timer.Step(10), DWORD{CBlinkTimer::BLINK_PHASE_ENDED | CBlinkTimer::BLINK_ON});
  EXPECT_EQ(timer.Step(30), DWORD{CBlinkTimer::BLINK_PHASE_ENDED | CBlinkTimer::BLINK_DONE});
}

// A refused Start and a Stop leave the same state: Step(0) reports done without a phase end.
TEST(BlinkTimer, NoCountRunsNothingAndStopEndsIt) {
  CBlinkTimer timer;
  EXPECT_FALSE(timer.Start(50, 50, 0));
  EXPECT_EQ(timer.Step(0), DWORD{CBlinkTimer::BLINK_DONE});
  ASSERT_TRUE(timer.Start(50, 50, 3));
  timer.Stop();
  EXPECT_EQ(timer.Step(0), DWORD{CBlinkTimer::BLINK_DONE});
}

}  // namespace
