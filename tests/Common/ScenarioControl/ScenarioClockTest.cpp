// The frame clock: raw and clamped steps measured from the last tick to the
// previous frame's end stamp, and the restart and discard requests.
#include <gtest/gtest.h>

#include "Common/ScenarioControl/GameClock.h"

namespace {

struct Frame {
  DWORD frameEnd;  // stamp at the end of the previous frame
  DWORD tick;      // time of this frame's tick
  DWORD raw, clamped;
};

TEST(GameClock, StepsAreClampedTo100AndSummed) {
  GameClock clock;
  clock.TickAt(5000);  // the first tick restarts the measurement
  EXPECT_EQ(clock.GetRawStep(), 0u);
  EXPECT_EQ(clock.GetLastTick(), 5000u);
  const Frame frames[] = {
      {5016, 5020, 16, 16},   {5120, 5121, 100, 100},
      {5500, 5501, 379, 100}, {5501, 5502, 0, 0},  // no time passed: the last tick stays
      {5600, 5610, 99, 99},
  };
  DWORD raw = 0, clamped = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.tick);
    clock.StampFrameEndAt(f.frameEnd);
    clock.TickAt(f.tick);
    EXPECT_EQ(clock.GetRawStep(), f.raw);
    EXPECT_EQ(clock.GetClampedStep(), f.clamped);
    raw += f.raw;
    clamped += f.clamped;
  }
  EXPECT_EQ(clock.GetRawTotal(), raw);
  EXPECT_EQ(clock.GetClampedTotal(), clamped);
  EXPECT_EQ(clock.GetLastTick(), 5610u);
  EXPECT_EQ(clock.TimeSinceLastTickAt(5626), 16u);
}

TEST(GameClock, ADiscardRequestZeroesOneClampedStep) {
  GameClock clock;
  clock.TickAt(0);
  clock.RequestDiscard();
  EXPECT_TRUE(clock.IsDiscardRequested());
  clock.StampFrameEndAt(40);
  clock.TickAt(41);
  EXPECT_EQ(clock.GetRawStep(), 40u);  // the raw step still counts
  EXPECT_EQ(clock.GetClampedStep(), 0u);
  EXPECT_FALSE(clock.IsDiscardRequested());
  EXPECT_EQ(clock.GetRawTotal(), 40u);
  EXPECT_EQ(clock.GetClampedTotal(), 0u);
  clock.StampFrameEndAt(57);
  clock.TickAt(60);
  EXPECT_EQ(clock.GetClampedStep(), 16u);
}

TEST(GameClock, ARestartMeasuresFromTheTickItself) {
  GameClock clock;
  clock.TickAt(0);
  clock.StampFrameEndAt(20);
  clock.RequestRestart();
  clock.TickAt(90000);  // a long pause is not counted
  EXPECT_EQ(clock.GetRawStep(), 0u);
  EXPECT_EQ(clock.GetClampedStep(), 0u);
  EXPECT_EQ(clock.GetFrameEndStamp(), 90000u);
  clock.StampFrameEndAt(90016);
  clock.TickAt(90017);
  EXPECT_EQ(clock.GetRawStep(), 16u);
  // The millisecond timer wraps: unsigned differences still measure.
  GameClock wrap;
  wrap.TickAt(0xFFFFFFF0u);
  wrap.StampFrameEndAt(0x10u);
  wrap.TickAt(0x11u);
  EXPECT_EQ(wrap.GetRawStep(), 0x20u);
  EXPECT_EQ(wrap.GetClampedStep(), 0x20u);
}

TEST(GameClock, RequestClockResetDiscardsTheGlobalClocksNextStep) {
  g_GameClock = GameClock();
  g_GameClock.TickAt(100);
  RequestClockReset();
  g_GameClock.StampFrameEndAt(150);
  g_GameClock.TickAt(151);
  EXPECT_EQ(g_GameClock.GetClampedStep(), 0u);
  g_GameClock = GameClock();
}

}  // namespace
