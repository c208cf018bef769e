// The full-screen fade: its ramp, hold, pause, restart and refusals.
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/TransitionTestSupport.h"

namespace {

using transitiontest::TransitionFixture;

// Checks the fade in two ways: by stepping its work directly with chosen milliseconds, which gives
// exact opacities, and by running whole frames, which covers drawing and the task's life. The
// tests share one slot, and creating a fade into a filled slot restarts the same task, so loops
// can create again without ending the one before.
class Fade : public TransitionFixture {
 protected:
  CTWrok_Fade* Work() {
    CTWrok_Fade* work = nullptr;
    EXPECT_EQ(GetTaskWork(slot, &work), S_OK);
    return work;
  }
  CTaskInfo* slot = nullptr;
};

TEST_F(Fade, DurationsAreClamped) {
  struct Case {
    DWORD given, kept;
  };
  // The kept range is 1 to 30000 ms: 0 rises to 1 and 40000 drops to 30000.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{30000, 30000}, Case{40000, 30000}}) {
    ASSERT_EQ(CreateFadeTask(&slot, nullptr, c.given, 0, 0, 0, 100, 100), S_OK);
    EXPECT_EQ(Work()->GetDuration(), c.kept) << c.given;
  }
}

TEST_F(Fade, RampsHoldsAndPauses) {
  struct Step {
    DWORD ms;
    BYTE opacity;
    bool running;
  };
  struct Case {
    BYTE fadeIn;
    std::vector<Step> steps;
  };
  // The times add up and the results are cut, not rounded: after 100 ms 25.5 gives 25, after 500
  // ms 127.5 gives 127. A total of 1100 ms holds the end value.
  const Case cases[] = {
      {0, {{0, 0, true}, {100, 25, true}, {400, 127, true}, {500, 255, false}, {100, 255, false}}},
      {1, {{0, 255, true}, {500, 127, true}, {600, 0, false}, {100, 0, false}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(CreateFadeTask(&slot, nullptr, 1000, 0x102030, c.fadeIn, 0, 100, 100), S_OK);
    for (const Step& s : c.steps) {
      Work()->Step(s.ms);
      EXPECT_EQ(Work()->GetOpacity(), s.opacity) << int(c.fadeIn) << " +" << s.ms;
      EXPECT_EQ(IsFadeRunning(slot), s.running);
    }
  }
  ASSERT_EQ(CreateFadeTask(&slot, nullptr, 1000, 0, 0, 0, 100, 100), S_OK);
  Work()->Step(100);
  EXPECT_EQ(SetFadePause(slot, 0x101), S_OK);  // the low byte counts
  Work()->Step(500);
  EXPECT_EQ(Work()->GetOpacity(), 25);
  // Paused time is not counted, so the 900 ms after the resume complete exactly 1000.
  EXPECT_EQ(Work()->GetElapsed(), 100u);
  EXPECT_TRUE(IsFadeRunning(slot));
  // The low byte is 0 here, so this resumes although the whole value is not zero.
  EXPECT_EQ(SetFadePause(slot, 0x100), S_OK);
  Work()->Step(900);
  EXPECT_EQ(Work()->GetOpacity(), 255);
}

TEST_F(Fade, NullTasksAndOtherWorks) {
  EXPECT_EQ(SetFadePause(nullptr, 1), 1);
  EXPECT_FALSE(IsFadeRunning(nullptr));
  EXPECT_EQ(CreateFadeTask(&slot, nullptr, 100, 0, 0, 10, 100, 100), E_INVALIDARG);
  EXPECT_EQ(slot, nullptr);
  // A slot whose task holds another work is refused, the work untouched.
  FrameWith([&] { EXPECT_EQ(CreateCrossFadeTask(&slot, nullptr, 1000, 100), S_OK); });
  // Kept to prove that the refused create did not swap the work.
  ITaskWork* other = slot->GetWork();
  EXPECT_EQ(CreateFadeTask(&slot, nullptr, 100, 0, 0, 0, 100, 100), KP_E_BAD_CAST);
  EXPECT_EQ(slot->GetWork(), other);
  EXPECT_EQ(SetFadePause(slot, 1), KP_E_BAD_CAST);
  EXPECT_FALSE(IsFadeRunning(slot));
}

TEST_F(Fade, RunsInFramesAndRestartsInTheSameTask) {
  FrameWith([&] { EXPECT_EQ(CreateFadeTask(&slot, nullptr, 1000, 0xFF, 0, 0, 100, 100), S_OK); });
  CTaskInfo* first = slot;
  // Both draw kinds are summed, so the test does not depend on which one the fade uses.
  const size_t draws = recorder->CallsOf(D3D9CallKind::DrawPrimitive).size() +
                       recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size();
  EXPECT_GT(draws, 0u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_GT(Work()->GetOpacity(), 0);
  EXPECT_LT(Work()->GetOpacity(), 255);
  FrameWith([&] { EXPECT_EQ(CreateFadeTask(&slot, nullptr, 500, 0xFF00, 1, 0, 100, 100), S_OK); });
  EXPECT_EQ(slot, first);
  EXPECT_EQ(Work()->GetColour(), 0xFF00u);
  EXPECT_EQ(Work()->GetDuration(), 500u);
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(Work()->GetOpacity(), 0);  // held, never ends by itself
  EXPECT_EQ(slot, first);
  EndTask(slot);
  // The slot is checked for null only after one more frame has run.
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
