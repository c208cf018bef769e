// Music ducking while voices play and the background-voice lowering task.
#include <gtest/gtest.h>

#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundManagerTestSupport.h"
#include "Common/SoundControl/VoiceFade.h"
#include "support/LogCapture.h"

namespace {

using namespace soundtest;
using kptest::LogCapture;

// Drives the voice fade by hand: the tests register voices, step the fade, and read its position,
// ratio and effect on the music. While a voice is registered the position climbs to the fade time,
// and with none left it runs back to 0. A separate task lowers and raises background voices; it
// runs in Frames and follows g_GameClock, which Clock moves. The expected numbers rest on the fade
// time of 1000 ms from SetUp.
class VoiceFade : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    g_GameSystemInf.SetVoiceEnabled(true);
    g_GameSystemInf.SetBgmDuckOnVoice(true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_BGM_DUCK, 0);
    g_GameSystemInf.SetVoiceFadeTime(1000);
    ASSERT_EQ(VoiceFadeInit(), S_OK);
    g_GameClock.RequestRestart();
    g_GameClock.StampFrameEndAt(now_);
    g_GameClock.TickAt(now_);
  }
  void TearDown() override {
    VoiceFadeRelease();
    // Only the pointer is dropped, so that the next test does not reach this test's task.
    if (g_LowerVVTask != nullptr) g_LowerVVTask = nullptr;
    SoundFixture::TearDown();
  }
  // Advances the game clock by ms in steps of at most 100.
  static void Clock(DWORD ms) {
    while (ms > 0) {
      // For 250 ms the steps are 100, 100 and 50.
      const DWORD step = ms < 100 ? ms : 100;
      now_ += step;
      g_GameClock.StampFrameEndAt(now_);
      g_GameClock.TickAt(now_);
      ms -= step;
    }
  }
  // Static, so time goes on growing from one test to the next and the clock is not set back.
  static inline DWORD now_ = 1000;
};

TEST_F(VoiceFade, RegisteringTwiceWarnsAndKeepsOneEntry) {
  LogCapture log;
  EXPECT_TRUE(VoiceFadeRegister(1200005));
  EXPECT_FALSE(VoiceFadeRegister(1200005));
  EXPECT_EQ(log.Count("warning"), 1);
  EXPECT_EQ(GetVoiceFadeCount(), 1u);
  EXPECT_EQ(GetVoiceFadeState(), static_cast<DWORD>(VOICE_FADE_MOVING));
  // The entry is marked as playing although no sound was started for this id, and that mismatch is
  // what makes the step drop it. An entry that was only registered is kept, as the
  // background-voice test relies on.
  EXPECT_TRUE(VoiceFadeSetState(1200005, VPFVS_PLAYING));
  EXPECT_FALSE(VoiceFadeSetState(7, VPFVS_PLAYING));
  // Not playing: dropped by the next step.
  EXPECT_TRUE(VoiceFadeStep(16));
  EXPECT_EQ(GetVoiceFadeCount(), 0u);
}

TEST_F(VoiceFade, MusicDucksWhileAVoicePlays) {
  ASSERT_EQ(BgmRequest(1, 1, true, 0, 256), S_OK);
  CSndObject* bgm = g_SndManager.FindObject(Id(0, 1));
  ASSERT_NE(bgm, nullptr);
  // Kept from before the voice starts, to show at the end that the music returns to exactly this
  // level.
  const LONG loud = bgm->GetAttenuation();
  // The voice really plays here, so its entry survives the steps.
  ASSERT_EQ(PlayCharacterVoice(1200005), S_OK);
  ASSERT_TRUE(VoiceFadeRegister(1200005));
  ASSERT_TRUE(VoiceFadeSetState(1200005, VPFVS_PLAYING));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(VoiceFadeStep(100));
  EXPECT_EQ(GetVoiceFadePosition(), 600u);
  // The ratio is the position on a scale of 1024: 600 * 1024 / 1000 = 614.4, cut to 614.
  EXPECT_EQ(GetVoiceFadeRatio(), 614u);
  EXPECT_LT(bgm->GetAttenuation(), loud);
  EXPECT_EQ(GetBgmDuckState(), static_cast<DWORD>(VOICE_FADE_MOVING));

  // The fade time doubles: the position keeps its fraction.
  for (int i = 0; i < 6; ++i) VoiceFadeStep(100);  // lowered fully
  EXPECT_EQ(GetVoiceFadeState(), static_cast<DWORD>(VOICE_FADE_LOWERED));
  VoiceFadeUnregister(1200005);
  EXPECT_EQ(GetVoiceFadeState(), static_cast<DWORD>(VOICE_FADE_MOVING));
  VoiceFadeStep(500);
  // The twelve steps add up to 1200 ms, but the position stopped at 1000, so 500 ms of return
  // leave 500.
  EXPECT_EQ(GetVoiceFadePosition(), 500u);
  g_GameSystemInf.SetVoiceFadeTime(2000);
  // A step of 0 ms takes over the new fade time without moving the fade: 500 of 1000 becomes 1000
  // of 2000.
  VoiceFadeStep(0);
  EXPECT_EQ(GetVoiceFadePosition(), 1000u);
  EXPECT_EQ(GetVoiceFadeTime(), 2000u);
  VoiceFadeStep(1000);
  EXPECT_EQ(GetVoiceFadePosition(), 0u);
  EXPECT_EQ(GetVoiceFadeState(), static_cast<DWORD>(VOICE_FADE_NORMAL));
  EXPECT_EQ(bgm->GetAttenuation(), loud);
}

TEST_F(VoiceFade, BackgroundVoicesRiseAfterTheLastVoiceIsUnregistered) {
  ASSERT_EQ(CreateLowerVVTask(&g_LowerVVTask), S_OK);
  Frames(2);  // linked this frame, started in the next
  EXPECT_FALSE(LowerVVIsBusy(g_LowerVVTask));
  LowerVVStartFadeOut(g_LowerVVTask, 0);  // a ramp of 0 ms ends at once
  Frames(1);
  EXPECT_EQ(g_LowerVVTask->factor, 0);
  EXPECT_EQ(g_LowerVVTask->lowered, 1u);
  EXPECT_EQ(BgvTypeCallback(0, 0), 0);

  // Registered but never marked as playing, so the ten steps keep it even though no sound exists.
  ASSERT_TRUE(VoiceFadeRegister(5));
  for (int i = 0; i < 10; ++i) VoiceFadeStep(100);
  ASSERT_EQ(GetVoiceFadeState(), static_cast<DWORD>(VOICE_FADE_LOWERED));
  VoiceFadeUnregister(5);
  // The test does not call the task itself: dropping the last voice and stepping the fade are
  // enough to start the rise.
  VoiceFadeStep(16);
  EXPECT_EQ(g_LowerVVTask->state, static_cast<DWORD>(LOWER_VV_RISING));
}

TEST_F(VoiceFade, LoweringTurnsAroundFromTheCurrentFactor) {
  ASSERT_EQ(CreateLowerVVTask(&g_LowerVVTask), S_OK);
  CLowerVVTask* task = g_LowerVVTask;
  Frames(2);
  LowerVVStartFadeOut(task, 1000);
  Frames(1);
  Clock(400);
  Frames(1);
  // The factor is in thousandths and falls from 1000 to 0 over the ramp, so 400 of 1000 ms leave
  // 600.
  EXPECT_EQ(task->factor, 600);
  // A longer second lowering is ignored; a shorter one starts from the present level.
  LowerVVStartFadeOut(task, 5000);
  EXPECT_EQ(task->ramp.duration, 1000u);
  // Rising during the lowering: from 600, for no longer than the lowering ran.
  LowerVVStartFadeIn(task, 3000);
  EXPECT_EQ(task->state, static_cast<DWORD>(LOWER_VV_RISING));
  EXPECT_EQ(task->ramp.startValue, 600);
  EXPECT_EQ(task->ramp.endValue, 1000);
  // The 3000 ms asked for are cut to the 400 ms that the lowering had run.
  EXPECT_EQ(task->ramp.duration, 400u);
  Frames(1);
  Clock(400);
  Frames(1);
  EXPECT_EQ(task->factor, 1000);
  EXPECT_FALSE(LowerVVIsBusy(task));

  task->factor = 500;
  LONG volume = 200;
  // Scales the volume in place: 200 * 500 / 1000 = 100. Without a task, as in the next call, the
  // volume stays as it is.
  LowerVVApply(task, &volume);
  EXPECT_EQ(volume, 100);
  LowerVVApply(nullptr, &volume);
  EXPECT_EQ(volume, 100);
}

}  // namespace
