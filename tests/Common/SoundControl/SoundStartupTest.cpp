// Sound start-up and shut-down: the four reasons for a silent run with their
// box, the warm-up sound, and shut-down after either outcome.
#include <gtest/gtest.h>

#include <functional>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/dx/DirectSound.h"
#include "msacm/MsAcm.h"
#include "support/LogCapture.h"
#include "support/SoundTestSupport.h"
#include "window/MessageBox.h"

namespace {

using kptest::LogCapture;

// Runs SoundStartup on the null backend with a temporary data folder and checks both outcomes: a
// silent run that shows one message box, or working sound with a warm-up stream. SetUp points the
// data folder at dir_ before any start-up, because the bank for the warm-up sound is written
// there. TearDown shuts the sound down first, then clears the device, codec and creation-failure
// overrides, and finally checks that no DirectSound object or buffer is left.
class SoundStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetHdDataFolder(dir_.enginePath().c_str())); }
  void TearDown() override {
    // Tests that have already shut down come here a second time, so SoundShutdown has to accept a
    // call with nothing started.
    SoundShutdown();
    kp::platform::SetWaveOutDeviceCountOverride(-1);
    kp::platform::SetAcmCodecCountOverride(-1);
    kp::platform::SetDirectSoundCreateFailureForTest(0, DS_OK);
    EXPECT_EQ(SoundAvailable, 0u);
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  }
  void MakeSilentBin() {
    const std::string tone = kptest::MakeTone(dir_, "quiet.ogg", 0.5, 22050, 1, 30);
    ASSERT_FALSE(kptest::MakeBank(dir_, "silent.bin", {tone}).empty());
  }

  kptest::TempDir dir_;
  kptest::ScopedEnv backend_{"KP_DSOUND_BACKEND", "null"};
};

TEST_F(SoundStartupTest, EachReasonForNoSoundShowsItsBoxAndTheGameGoesOnSilent) {
  struct Case {
    const char* reason;
    std::function<void()> arrange;
    // True only for the primary buffer: there the DirectSound object already exists when start-up
    // gives up, and it stays until SoundShutdown.
    bool directSoundMade;
  };
  const Case cases[] = {
      {"ＷＡＶＥデバイスがありません", [] { kp::platform::SetWaveOutDeviceCountOverride(0); },
       false},
      {"オーディオ圧縮（ADPCM コーデック）がインストールされていない",
       [] { kp::platform::SetAcmCodecCountOverride(0); }, false},
      {"DirectSound の初期化に失敗しました",
       [] {
         // Replaces the null backend set at the top of the loop. The device count is forced to 1
         // as well, so that this case cannot end with the missing-device reason.
         setenv("KP_DSOUND_BACKEND", "sdl", 1);
         setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
         kp::platform::SetWaveOutDeviceCountOverride(1);
       },
       false},
      {"ＤＳプライマリーの作成に失敗しました",
       [] {
         kp::platform::SetDirectSoundCreateFailureForTest(DSBCAPS_PRIMARYBUFFER, DSERR_ALLOCATED);
       },
       true},
  };
  for (const Case& c : cases) {
    // Both variables are set afresh before arrange runs, so what the DirectSound case writes with
    // setenv does not carry over into the next case.
    kptest::ScopedEnv driver("SDL_AUDIODRIVER", nullptr);
    kptest::ScopedEnv backend("KP_DSOUND_BACKEND", "null");
    c.arrange();
    LogCapture log;
    // The result is true even without sound; a silent run shows only in SoundAvailable.
    EXPECT_TRUE(SoundStartup(kptest::SoundTestWindow())) << c.reason;
    EXPECT_EQ(SoundAvailable, 0u) << c.reason;
    EXPECT_FALSE(IsSoundStarted());
    EXPECT_EQ(GetDirectSound() != nullptr, c.directSoundMade) << c.reason;
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.reason;
    EXPECT_EQ(boxes[0].text,
              std::string("下記の理由により音の再生を行いません。\n") + c.reason + "。");
    EXPECT_EQ(boxes[0].caption, GetFrameworkName());
    EXPECT_EQ(boxes[0].type, MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].owner, kptest::SoundTestWindow());
    EXPECT_EQ(log.Count(std::string("下記の理由により音の再生を行いません。\n") + c.reason), 1);
    EXPECT_GE(log.CountLevel(LOG_LEVEL_ERROR), 2) << c.reason;  // the failed check and the reason
    EXPECT_EQ(log.Count("サウンドの再生が可能です。"), 0);
    SoundShutdown();  // releases only what was made
    EXPECT_EQ(GetDirectSound(), nullptr);
    // Cleared before the next case: with the device count left at 0, the codec case would have two
    // reasons at once.
    kp::platform::SetWaveOutDeviceCountOverride(-1);
    kp::platform::SetAcmCodecCountOverride(-1);
    kp::platform::SetDirectSoundCreateFailureForTest(0, DS_OK);
  }
}

TEST_F(SoundStartupTest, WithSoundTheSilentLoopPlaysUntilShutDown) {
  MakeSilentBin();
  LogCapture log;
  ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
  EXPECT_EQ(SoundAvailable, 1u);
  EXPECT_EQ(SoundAvailableFlag, 1u);
  EXPECT_TRUE(IsSoundStarted());
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  EXPECT_EQ(log.Count("Wave out devices : num=1"), 1);
  EXPECT_EQ(log.Count("ACM driver : num=1"), 1);
  EXPECT_EQ(log.Count("サウンドの再生が可能です。"), 1);
  COV& warmUp = GetWarmUpStream();
  EXPECT_TRUE(warmUp.IsThreadRunning());
  // At 22050 Hz the half-second tone has 11025 samples, so without looping it would have ended by
  // now.
  kptest::AdvanceSound(30000);  // longer than the sound: it loops
  EXPECT_TRUE(warmUp.IsPlaying());
  SoundShutdown();
  // The stream is still read after shut-down, so the object behind GetWarmUpStream must outlive
  // SoundShutdown.
  EXPECT_FALSE(warmUp.IsThreadRunning());
  EXPECT_EQ(warmUp.m_lpdsb, nullptr);
}

// MakeSilentBin is not called here, so the data folder has no bank to open. That costs one log
// line but neither a box nor the sound itself.
TEST_F(SoundStartupTest, AMissingSilentBinOnlyLogs) {
  LogCapture log;
  ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
  EXPECT_EQ(SoundAvailable, 1u);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  EXPECT_EQ(log.Count("警告: 無音を開くことが出来ません。\n"), 1);
  EXPECT_EQ(log.Count("サウンドの再生が可能です。"), 1);
  EXPECT_FALSE(GetWarmUpStream().IsThreadRunning());
}

}  // namespace
