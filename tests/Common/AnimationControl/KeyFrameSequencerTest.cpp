// Key-frame sequences played by the sequencer, and the two timing helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/AnimationControl/KeyFrameSequencer.h"
#include "Common/AnimationControl/LinearMotion.h"
#include "Common/AnimationControl/ToggleTimer.h"
#include "Lib/app/Log.h"

namespace {

// Capture is a plain function with no fixture to write to, so the lines live in a function static
// that the tests share and SetUp empties.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
int Capture(DWORD, const char* text, uintptr_t) {
  Lines().push_back(text);
  return 0;
}

// Keys whose values are their own numbers (one 32-bit value each).
class KeyFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines().clear();
    SetLogLineHook(&Capture);
  }
  // Unhooks the capture, so that lines logged after the test no longer reach Lines().
  void TearDown() override { SetLogLineHook(nullptr); }

  // Key i points at values[i], so times may have at most eight entries. The inputs stay in the
  // fixture after the call, and the creation test hands them to Create again with other counts.
  bool Make(CKeyFrameSequence* sequence, const std::vector<INT32>& times, DWORD flags) {
    inputs.clear();
    for (size_t i = 0; i < times.size(); ++i)
      inputs.push_back(SKeyFrameInput{times[i], static_cast<DWORD>(0x10000 + i), &values[i]});
    return sequence->Create(static_cast<DWORD>(inputs.size()), inputs.data(), flags);
  }
  // A one-slot sequencer of 4-byte values playing the sequence.
  void Play(CKeyFrameSequence* sequence) {
    // A failed ASSERT leaves only this helper, which is why the tests call Play inside
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(sequencer.Create(1, 4));
    ASSERT_TRUE(sequencer.SetSequence(0, sequence));
    ASSERT_TRUE(sequencer.Start(0));
  }
  DWORD CurrentKey() const { return sequencer.GetCurrentKey().index; }
  // How far playback is from the current key to the next, where 0x10000 is the whole way. The
  // start value of -1 shows up if GetValue leaves t unwritten.
  INT32 T() {
    DWORD value = 0;
    INT32 t = -1;
    EXPECT_TRUE(sequencer.GetValue(&value, nullptr, &t));
    return t;
  }
  DWORD Value() {
    // No key holds this filler, so an output left unwritten cannot pass for a key's value.
    DWORD value = 0xFFFFFFFFu;
    EXPECT_TRUE(sequencer.GetValue(&value));
    return value;
  }
  // Looks for the text anywhere in a line, so whatever the log puts around a message does not
  // matter.
  bool Logged(const std::string& text) const {
    for (const std::string& line : Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  DWORD values[8] = {100, 101, 102, 103, 104, 105, 106, 107};
  std::vector<SKeyFrameInput> inputs;
  CKeyFrameSequencer sequencer;
};

TEST_F(KeyFrameTest, CreationChecksEachKeyAndKeepsTheOldKeys) {
  CKeyFrameSequence sequence;
  ASSERT_TRUE(Make(&sequence, {5, 10, 20}, 0));
  EXPECT_EQ(sequence.GetTotal(), 30);  // key 0 starts at 0 whatever its length
  // A length is the way into its key: key 1 is reached at 10 and key 2 at 10 + 20 = 30.
  EXPECT_EQ(sequence.GetKey(2)->start, 30);
  EXPECT_EQ(sequence.GetKey(2)->length, 20);

  struct Case {
    std::vector<INT32> times;
    DWORD flags;
    const char* message;
  };
  // Lengths of 0 and of 0x8000 are refused for the first, a middle and the last key. With 0x10 the
  // times are positions and the step between them is checked: 8 after 10 goes backwards, and 10 +
  // 0x8000 is a step of 0x8000.
  const Case cases[] = {
      {{0, 10}, 0, "フレーム 0 の長さが 0 以下です。"},
      {{0x8000, 10}, 0, "フレーム 0 の長さが上限を超えています。"},
      {{5, 0}, 0, "フレーム 1 の長さが 0 以下です。"},
      {{5, 0x8000}, 0, "フレーム 1 の長さが上限を超えています。"},
      {{5, 5, 0}, 0, "フレーム 2 の長さが 0 以下です。"},
      {{5, 5, 0x8000}, 0, "フレーム 2 の長さが上限を超えています。"},
      {{5, 10, 8}, 0x10, "フレーム 2 の長さが前のフレーム以下です。"},
      {{5, 10, 10 + 0x8000}, 0x10, "フレーム 2 の長さが上限を超えています。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Lines().clear();
    EXPECT_FALSE(Make(&sequence, c.times, c.flags));
    EXPECT_TRUE(Logged(c.message));
    EXPECT_EQ(sequence.GetCount(), 3u);  // the old keys stay
  }
  // Refused without a message.
  Lines().clear();
  EXPECT_FALSE(sequence.Create(0, inputs.data(), 0));
  EXPECT_FALSE(sequence.Create(1, nullptr, 0));
  // The inputs hold three keys here, so this count has to be refused before the keys are walked.
  EXPECT_FALSE(sequence.Create(0x10000000u, inputs.data(), 0));
  EXPECT_TRUE(Lines().empty());

  // Positions (0x10) and leading lengths (0x400).
  ASSERT_TRUE(Make(&sequence, {5, 10, 18}, 0x10));
  // Key 0 counts as position 0 although 5 was given, so key 1 is 10 - 0 = 10 long and key 2 is 18
  // - 10 = 8.
  EXPECT_EQ(sequence.GetKey(1)->length, 10);
  EXPECT_EQ(sequence.GetKey(2)->length, 8);
  EXPECT_EQ(sequence.GetKey(2)->start, 18);
  ASSERT_TRUE(Make(&sequence, {5, 10, 20}, 0x400 | 0x2));
  EXPECT_EQ(sequence.GetKey(0)->length, 5);
  // With 0x400 a time leads out of its key: key 1 takes the 5 given for key 0 and key 2 the 10
  // given for key 1, which puts key 2 at 5 + 10 = 15.
  EXPECT_EQ(sequence.GetKey(1)->length, 5);
  EXPECT_EQ(sequence.GetKey(2)->length, 10);
  EXPECT_EQ(sequence.GetKey(2)->start, 15);
  EXPECT_EQ(sequence.GetOptions(), 0x402u);
}

TEST_F(KeyFrameTest, PlayOnceHoldsTheLastKey) {
  CKeyFrameSequence sequence;
  // 0x200 admits a key 0 of length 0, which the creation test shows refused without it.
  ASSERT_TRUE(Make(&sequence, {0, 10, 20}, 0x200));
  ASSERT_NO_FATAL_FAILURE(Play(&sequence));
  EXPECT_EQ(CurrentKey(), 0u);
  ASSERT_TRUE(sequencer.Advance(10));
  EXPECT_EQ(CurrentKey(), 1u);
  EXPECT_EQ(T(), 0);
  ASSERT_TRUE(sequencer.Advance(19));
  // The way from key 1 to key 2 is 20 long, so 19 gives 62259 after the integer division, just
  // short of 0x10000.
  EXPECT_EQ(T(), 19 * 0x10000 / 20);
  EXPECT_FALSE(sequencer.IsFinished());
  ASSERT_TRUE(sequencer.Advance(1));
  EXPECT_EQ(CurrentKey(), 2u);
  EXPECT_TRUE(sequencer.IsFinished());
  EXPECT_EQ(Value(), 102u);
  EXPECT_EQ(sequencer.GetPosition(), 30);
  // One slot: finished stays set while time runs on.
  ASSERT_TRUE(sequencer.Advance(55));
  EXPECT_TRUE(sequencer.IsFinished());
  EXPECT_EQ(CurrentKey(), 2u);
  EXPECT_EQ(sequencer.GetLoopCount(), 0u);
}

TEST_F(KeyFrameTest, LoopRunsBackToKeyZero) {
  CKeyFrameSequence sequence;
  ASSERT_TRUE(Make(&sequence, {5, 10, 20}, KEYFRAME_REPEAT_LOOP));
  ASSERT_NO_FATAL_FAILURE(Play(&sequence));
  ASSERT_TRUE(sequencer.Advance(30));
  EXPECT_EQ(CurrentKey(), 2u);
  // Reaching the last key is not a loop yet; the count rises on arrival at key 0, after 10 + 20 +
  // 5 = 35.
  EXPECT_EQ(sequencer.GetLoopCount(), 0u);
  ASSERT_TRUE(sequencer.Advance(4));
  EXPECT_EQ(T(), 4 * 0x10000 / 5);  // the way back takes key 0's length
  ASSERT_TRUE(sequencer.Advance(1));
  EXPECT_EQ(CurrentKey(), 0u);
  EXPECT_EQ(sequencer.GetLoopCount(), 1u);
  EXPECT_FALSE(sequencer.IsFinished());
  EXPECT_TRUE(sequencer.HasRepeatingSequence());
}

TEST_F(KeyFrameTest, RestartJumpsFromTheLastKeyToKeyZero) {
  CKeyFrameSequence sequence;
  ASSERT_TRUE(Make(&sequence, {5, 10, 20}, KEYFRAME_REPEAT_RESTART));
  ASSERT_NO_FATAL_FAILURE(Play(&sequence));
  std::vector<DWORD> seen;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(sequencer.Advance(1));
    seen.push_back(CurrentKey());
  }
  EXPECT_EQ(CurrentKey(), 0u);
  EXPECT_EQ(sequencer.GetLoopCount(), 1u);
  // The last key is reached at 30, and in that same step playback is at key 0 again, so key 2 is
  // not seen as the current key.
  for (DWORD key : seen) EXPECT_NE(key, 2u);
  // One Advance crosses several keys and carries the rest.
  ASSERT_TRUE(sequencer.Start(0));
  // 35 is 10 to key 1, 20 to key 2, which is the jump to key 0, and 5 into the next round. The
  // elapsed time keeps the full 35 across the jump.
  ASSERT_TRUE(sequencer.Advance(35));
  EXPECT_EQ(CurrentKey(), 0u);
  EXPECT_EQ(sequencer.GetTimeInKey(), 5);
  EXPECT_EQ(sequencer.GetElapsed(), 35u);
}

TEST_F(KeyFrameTest, DefaultInterpolationSwitchesHalfWay) {
  CKeyFrameSequence sequence;
  ASSERT_TRUE(Make(&sequence, {4, 16}, 0));
  ASSERT_NO_FATAL_FAILURE(Play(&sequence));
  ASSERT_TRUE(sequencer.Advance(7));
  // Key 1's length of 16 is the way from key 0: 7 / 16 of 0x10000 is 0x7000 and 8 / 16 is 0x8000.
  // The value changes at exactly half, not after it.
  EXPECT_EQ(T(), 0x7000);
  EXPECT_EQ(Value(), 100u);
  ASSERT_TRUE(sequencer.Advance(1));
  EXPECT_EQ(T(), 0x8000);
  EXPECT_EQ(Value(), 101u);
  SKeyFrame window[4];
  DWORD value = 0;
  ASSERT_TRUE(sequencer.GetValue(&value, window));
  // Entry 1 of the window is the key being left and entry 2 the one approached.
  EXPECT_EQ(window[1].index, 0u);
  EXPECT_EQ(window[2].index, 1u);
  // Make gave key 1 the attribute 0x10001, of which 1 remains.
  EXPECT_EQ(window[2].attribute, 1u);      // 16 bits kept
  EXPECT_NE(window[2].value, &values[1]);  // the window's own copy

  // Zero or negative time changes nothing; before Start nothing works.
  EXPECT_TRUE(sequencer.Advance(0));
  EXPECT_TRUE(sequencer.Advance(-5));
  EXPECT_EQ(sequencer.GetTimeInKey(), 8);
  CKeyFrameSequencer idle;
  ASSERT_TRUE(idle.Create(1, 4));
  EXPECT_FALSE(idle.Advance(1));
  Lines().clear();
  EXPECT_FALSE(idle.GetValue(&value));
  EXPECT_TRUE(Logged("error"));
}

TEST_F(KeyFrameTest, SlotsRefuseSequencesTheyCannotPlay) {
  CKeyFrameSequence held, key1Empty, leading, key0Empty, single, loopKey0;
  ASSERT_TRUE(Make(&held, {5, 10}, 0));
  // Creation accepts these sequences thanks to their flags; it is SetSequence that turns some of
  // them down.
  ASSERT_TRUE(Make(&key1Empty, {5, 0}, 0x100));
  ASSERT_TRUE(Make(&leading, {5, 10}, 0x400));
  ASSERT_TRUE(Make(&key0Empty, {0, 10}, 0x200));
  ASSERT_TRUE(Make(&single, {0}, 0x200));
  ASSERT_TRUE(Make(&loopKey0, {0, 10, 5}, 0x200 | KEYFRAME_REPEAT_LOOP));
  ASSERT_TRUE(sequencer.Create(2, 4));
  EXPECT_FALSE(sequencer.SetSequence(0, &key1Empty));
  EXPECT_FALSE(sequencer.SetSequence(0, &leading));
  // Key 0 without length can be played once it never becomes the next key.
  EXPECT_TRUE(sequencer.SetSequence(0, &key0Empty));
  EXPECT_FALSE(sequencer.SetSequence(0, &single));
  // In a loop key 0 follows key 2, and the way back would have key 0's length of 0.
  EXPECT_FALSE(sequencer.SetSequence(0, &loopKey0));
  EXPECT_FALSE(sequencer.SetSequence(2, &held));
  EXPECT_FALSE(sequencer.Start(1));  // empty slot

  // Replacing the sequence that feeds the window stops playback.
  ASSERT_TRUE(sequencer.SetSequence(0, &held));
  ASSERT_TRUE(sequencer.Start(0));
  // Slot 0 feeds the window, so filling slot 1 leaves playback running, while clearing slot 0
  // below ends it.
  ASSERT_TRUE(sequencer.SetSequence(1, &key0Empty));
  EXPECT_TRUE(sequencer.IsStarted());
  ASSERT_TRUE(sequencer.SetSequence(0, nullptr));
  EXPECT_FALSE(sequencer.IsStarted());
  EXPECT_FALSE(sequencer.HasRepeatingSequence());
  EXPECT_FALSE(sequencer.Create(0, 4));
}

TEST(ToggleTimerTest, BlinksOddPhasesBetweenEvenOnes) {
  CToggleTimer timer;
  EXPECT_FALSE(timer.Init(50, 50, 0));
  EXPECT_EQ(timer.Step(10), CToggleTimer::STEP_DONE);
  ASSERT_TRUE(timer.Init(30, 50, 2));  // odd 50, even 30, odd 50
  // Two odd phases with one even phase between them; the second argument is the odd length, so 49
  // is still inside the first phase.
  EXPECT_EQ(timer.Step(49), DWORD{CToggleTimer::STEP_ODD});
  // 49 + 11 is 10 past the end of the odd phase, yet the even phase starts with its full 30.
  EXPECT_EQ(timer.Step(11), DWORD{CToggleTimer::STEP_PHASE_ENDED});  // even; overshoot dropped
  EXPECT_EQ(timer.countdown, 30);
  EXPECT_EQ(timer.Step(30), DWORD{CToggleTimer::STEP_PHASE_ENDED | CToggleTimer::STEP_ODD});
  EXPECT_EQ(timer.Step(50), DWORD{CToggleTimer::STEP_PHASE_ENDED | CToggleTimer::STEP_DONE});
  EXPECT_EQ(timer.Step(50), DWORD{CToggleTimer::STEP_DONE});
  ASSERT_TRUE(timer.Init(50, 50, 6));
  EXPECT_EQ(timer.phasesLeft, 11);
  timer.Stop();
  EXPECT_EQ(timer.Step(1), DWORD{CToggleTimer::STEP_DONE});
}

TEST(LinearMotionTest, WaitsThenMovesEveryChannel) {
  CLinearMotion motion;
  ASSERT_TRUE(motion.SetChannel(0, 0, 256));
  ASSERT_TRUE(motion.SetChannel(2, 100, -100));
  // Channels 0 to 2 exist; 3 is the first number refused.
  EXPECT_FALSE(motion.SetChannel(3, 0, 1));
  motion.SetTiming(10, 100);
  EXPECT_FALSE(motion.SetPhase(4));
  ASSERT_TRUE(motion.SetPhase(CLinearMotion::PHASE_DELAY));
  ASSERT_TRUE(motion.Step(5));
  EXPECT_EQ(motion.GetPhase(), DWORD{CLinearMotion::PHASE_DELAY});
  ASSERT_TRUE(motion.Step(30));  // 5 ms of delay left, then 25 ms of the move
  EXPECT_EQ(motion.GetPhase(), DWORD{CLinearMotion::PHASE_MOVE});
  // 25 of the move's 100 ms are done, a quarter of the way: 256 / 4 = 64 for channel 0, and 100 -
  // 200 / 4 = 50 for channel 2.
  EXPECT_EQ(motion.GetValue(0), 64);
  EXPECT_EQ(motion.GetValue(2), 50);
  EXPECT_TRUE(motion.HasChanged());
  // Far more time than the move has left must stop at the end values, not run past them.
  ASSERT_TRUE(motion.Step(500));
  EXPECT_EQ(motion.GetPhase(), DWORD{CLinearMotion::PHASE_DONE});
  EXPECT_EQ(motion.GetValue(0), 256);
  EXPECT_EQ(motion.GetValue(2), -100);
  // A move of no duration ends at once.
  CLinearMotion instant;
  instant.SetChannel(1, 3, 9);
  instant.SetTiming(0, 0);
  instant.SetPhase(CLinearMotion::PHASE_MOVE);
  ASSERT_TRUE(instant.Step(0));
  EXPECT_EQ(instant.GetValue(1), 9);
  EXPECT_EQ(FixedMul16(0x18000, 0x20000), 0x30000);
  EXPECT_EQ(FixedMul16(0x100000, 0x100000), 0x1000000);  // the product needs 64 bits
  EXPECT_EQ(FixedMul16(-0x10000, 5), -5);
}

}  // namespace
