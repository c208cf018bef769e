// Motion values, their ping-pong form and the focus-sound tracker.
#include <gtest/gtest.h>

#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Lib/app/InputPlus.h"

namespace {

// Drives motion values by hand with fixed time steps and checks the value and the return code
// after each one. Start takes the duration, the two end values and an easing mode; an advance
// returns 0 once the end is reached and non-zero while still under way. The ping-pong form, the
// focus-sound tracker and the point rotation are checked in the same direct way. Input words, the
// animation setting and the requested sound are global, so the tests empty or restore them.
TEST(MotionValue, ZeroDurationAndEqualEndsFinishAtOnce) {
  SMotionValue zero;
  zero.Start(0.0f, 3.0f, 7.0f, 0);
  EXPECT_FALSE(zero.IsRunning());
  EXPECT_FLOAT_EQ(zero.GetValue(), 7.0f);
  EXPECT_EQ(zero.Advance(0.1f), 0);
  EXPECT_FLOAT_EQ(zero.GetValue(), 7.0f);

  for (INT mode : {-1, 0, 1}) {
    SMotionValue same;
    same.Start(2.0f, 5.0f, 5.0f, mode);
    EXPECT_FALSE(same.IsRunning()) << mode;
    EXPECT_FLOAT_EQ(same.GetValue(), 5.0f);
  }
}

TEST(MotionValue, EasingModesAtHalfTime) {
  struct Case {
    INT mode;
    float half;
  };
  // Half the time gives 0.5 * 0.5 = 0.25 of the way in mode 1, 1 - 0.25 = 0.75 in mode -1, and
  // exactly half in mode 0.
  for (const Case& c : {Case{-1, 75.0f}, Case{1, 25.0f}, Case{0, 50.0f}}) {
    SMotionValue m;
    m.Start(1.0f, 0.0f, 100.0f, c.mode);
    EXPECT_TRUE(m.IsRunning());
    EXPECT_EQ(m.Advance(0.5f), 1) << c.mode;
    EXPECT_NEAR(m.GetValue(), c.half, 0.001f) << c.mode;
    EXPECT_FLOAT_EQ(m.previous, 0.0f);
    // 0.5 + 0.6 passes the duration of 1.0; the value stops at the end instead of overshooting.
    EXPECT_EQ(m.Advance(0.6f), 0) << c.mode;
    EXPECT_FLOAT_EQ(m.GetValue(), 100.0f);
    EXPECT_FALSE(m.IsRunning());
  }
  const bool animation = g_GameSystemInf.IsInterfaceAnimationEnabled();
  g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  SMotionValue ms;
  ms.StartMs(500, 1.0f, 0.0f, 0);
  EXPECT_EQ(ms.AdvanceSkippableMs(250), 1);
  EXPECT_NEAR(ms.GetValue(), 0.5f, 0.0001f);
  g_GameSystemInf.SetInterfaceAnimationEnabled(animation);
}

TEST(MotionValue, SkippableFinishesWithFastForwardOrAnimationOff) {
  SMotionValue m;
  m.Start(1.0f, 0.0f, 1.0f, 0);
  g_InputPlus.SetActionWords(kInputFastForwardAll, 0, 0, 0);
  // A step of 0.01 out of 1.0 would barely move the value, so reaching the end comes from the
  // fast-forward input.
  EXPECT_EQ(m.AdvanceSkippable(0.01f), 0);
  EXPECT_FLOAT_EQ(m.GetValue(), 1.0f);
  g_InputPlus.SetActionWords(0, 0, 0, 0);

  const bool animation = g_GameSystemInf.IsInterfaceAnimationEnabled();
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  m.Start(1.0f, 0.0f, 1.0f, 1);
  EXPECT_EQ(m.AdvanceSkippable(0.01f), 0);
  EXPECT_FLOAT_EQ(m.GetValue(), 1.0f);
  g_GameSystemInf.SetInterfaceAnimationEnabled(animation);
}

TEST(PingPongMotion, CountsLegsAndTurns) {
  SPingPongMotion p;
  p.StartMs(400, 0.0f, 1.0f, 0);
  EXPECT_NE(p.AdvanceMs(200), 0);
  EXPECT_NEAR(p.GetValue(), 0.5f, 0.0001f);
  // Here 0 marks the end of a leg, not of the motion: the next advance already runs back from 1
  // towards 0.
  EXPECT_EQ(p.AdvanceMs(200), 0);
  EXPECT_EQ(p.legs, 1u);
  EXPECT_FLOAT_EQ(p.GetValue(), 1.0f);  // the way back starts at the end value
  EXPECT_NE(p.AdvanceMs(200), 0);
  EXPECT_NEAR(p.GetValue(), 0.5f, 0.0001f);
  EXPECT_EQ(p.AdvanceMs(200), 0);
  EXPECT_EQ(p.legs, 2u);
  EXPECT_FLOAT_EQ(p.GetValue(), 0.0f);
}

TEST(FocusSoundTracker, PlaysOnlyWhenThePointedItemChanges) {
  PlayRequestedSystemSe();
  SFocusSoundTracker t;
  EXPECT_EQ(t.current, -1);
  t.Set(0, 2);
  t.PlaySoundOnChange(0);
  EXPECT_EQ(GetRequestedSystemSe(), 0);
  PlayRequestedSystemSe();
  t.Set(0, 2);
  t.PlaySoundOnChange(0);
  // -1 means that no sound is requested, since the same item was set again.
  EXPECT_EQ(GetRequestedSystemSe(), -1);
  t.Set(1, 2);  // another group starts over
  EXPECT_EQ(t.previous, -1);
  EXPECT_EQ(t.group, 1);
  t.PlaySoundOnChange(1);
  EXPECT_EQ(GetRequestedSystemSe(), 1);
  PlayRequestedSystemSe();
  t.Reset();
  // Reset forgets the item but keeps the group.
  EXPECT_EQ(t.group, 1);
  EXPECT_EQ(t.current, -1);
}

TEST(RotatePoint, QuarterTurn) {
  float x = 0, y = 0;
  RotatePointDegrees(90.0f, 1.0f, 0.0f, &x, &y);
  // A tolerance is needed because the cosine of 90 degrees does not come out as exactly 0 in
  // floating point.
  EXPECT_NEAR(x, 0.0f, 1e-6f);
  EXPECT_NEAR(y, 1.0f, 1e-6f);
}

}  // namespace
