// The adventure's multi-screen commands run from a scenario: where new
// backgrounds go after a swap, the switch with and without its wait, the
// separate wait, and a switch time of 0.
#include <gtest/gtest.h>

#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace {

// Drives the multi-screen commands from labelled scenarios and compares the screen task before and
// after. A swap is followed through the active base, which decides where new backgrounds go, and a
// switch through the selector and the fade. X() tells whether the script has passed the command,
// so a test can separate a fade that is still running from a script that waits for it.
std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("swap", "cmd 398 ()\n");
  s.Add("swap_twice", "cmd 398 ()\ncmd 399 ()\n");
  s.Add("colour", "cmd 99 (int 6, int 0, int 3, int 0x123456)\n");
  // 0x101F4 is 0x10000, the wait flag, plus 0x1F4, which is 500.
  s.Add("switch_wait", "cmd 400 op=0x101F4 ()\n");  // 500 ms, wait
  s.Add("switch", "cmd 400 op=500 ()\n");
  s.Add("switch_now", "cmd 400 op=0x10000 ()\n");  // time 0, wait
  s.Add("wait", "cmd 401 ()\n");
  return s.str();
}

class AdvScreenCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartAdventure(Scenario());
    // The cast gives null if the task is of another type, and the assertion then stops the test
    // before the pointer is used.
    screens = dynamic_cast<CMultiScreenTask*>(adventure->GetMultiScreenTask());
    ASSERT_NE(screens, nullptr);
  }
  CMultiScreenTask* screens = nullptr;
};

// Two swaps in a row bring back the first base, while a single one leaves the other base active. A
// background made after that must carry the other base in its priority bits.
TEST_F(AdvScreenCommandsTest, ASwapSendsNewBackgroundsToTheOtherScreen) {
  const DWORD base = screens->GetActiveBase();
  ASSERT_TRUE(Run("swap_twice"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_EQ(screens->GetActiveBase(), base);
  ASSERT_TRUE(Run("swap"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  const DWORD other = base == kUpperScreenBase ? kLowerScreenBase : kUpperScreenBase;
  EXPECT_EQ(screens->GetActiveBase(), other);
  ASSERT_TRUE(Run("colour"));
  AdvObject::CObject* background = AdvObject::g_AdvObjectManager.FindObject(6);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetPriority() & 0xF000000u, other);
}

// The selector is read beforehand because the two screens have no fixed starting role here; only
// the change counts.
TEST_F(AdvScreenCommandsTest, ASwitchWithItsWaitFlagWaitsForTheFade) {
  const DWORD selector = screens->GetSelector();
  ASSERT_TRUE(Run("switch_wait"));
  EXPECT_FALSE(IsMultiScreenFadeIdle(screens));
  ASSERT_TRUE(FramesUntil([&] {
    // Holds on each frame where X() is still 0, and on the frame where X() becomes 1 only if the
    // fade is idle. The script can thus not go on early without failing here.
    EXPECT_EQ(X() == 1, IsMultiScreenFadeIdle(screens) && X() == 1);
    return X() == 1;
  }));
  EXPECT_TRUE(IsMultiScreenFadeIdle(screens));
  EXPECT_NE(screens->GetSelector(), selector);
}

// The switch lets the script pass while its fade runs, and the separate wait then holds it until
// that same fade is idle.
TEST_F(AdvScreenCommandsTest, WithoutTheFlagTheScriptGoesOnAndALaterWaitWaits) {
  ASSERT_TRUE(Run("switch"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  EXPECT_FALSE(IsMultiScreenFadeIdle(screens));
  ASSERT_TRUE(Run("wait"));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_TRUE(IsMultiScreenFadeIdle(screens));
}

// The selector has changed and the fade is idle before any further frame, so the wait flag has
// nothing to wait for. A later wait likewise ends within one frame.
TEST_F(AdvScreenCommandsTest, ATimeOfZeroSwitchesAtOnceAndAWaitWithoutAFadeEnds) {
  const DWORD selector = screens->GetSelector();
  ASSERT_TRUE(Run("switch_now"));
  EXPECT_NE(screens->GetSelector(), selector);
  EXPECT_TRUE(IsMultiScreenFadeIdle(screens));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
  ASSERT_TRUE(Run("wait"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 1);
}

}  // namespace
