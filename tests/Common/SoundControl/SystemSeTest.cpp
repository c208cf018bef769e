// The six system sound effects: loading from "k0000.bin", the round robin of
// three buffers, the frame's one request, the system-sound switch and volume.
#include <gtest/gtest.h>

#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/HdDataFolder.h"
#include "support/LogCapture.h"
#include "support/SoundTestSupport.h"

namespace {

using kptest::LogCapture;

// Loads six short effects from a bank in a temporary folder, plays them on the null backend and
// reads their buffers through GetStaticSeList. Start writes the bank and fixes the settings, then
// calls SoundStartup before LoadStaticSe; TearDown releases the effects before it shuts the sound
// down. A request only marks an effect, and PlayRequestedSystemSe later plays it and clears the
// mark.
class SystemSe : public ::testing::Test {
 protected:
  // Six 0.3-second effects; the entry given is a file that does not decode.
  void Start(int broken = -1) {
    std::vector<std::string> entries;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "se" + std::to_string(i) + ".ogg";
      if (i == broken) {
        // The undecodable file still takes its place in the bank, so the indexes of the effects
        // after it do not shift.
        dir_.write(name, std::string(200, 'x'));
        entries.push_back((dir_.path() / name).string());
      } else {
        entries.push_back(kptest::MakeTone(dir_, name, 0.3, 44100, 2, 200 + 100 * i));
      }
    }
    ASSERT_FALSE(kptest::MakeBank(dir_, "k0000.bin", entries).empty());
    ASSERT_TRUE(SetHdDataFolder(dir_.enginePath().c_str()));
    g_GameSystemInf.SetSystemSoundEnabled(true);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_SYSTEM, 255);
    // A request that an earlier test left for its frame end is dropped here,
    // before any effect is loaded, so each test starts with none pending.
    PlayRequestedSystemSe();
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    // SoundStartup also returns true on a silent run, so its result alone does not prove that
    // there is sound.
    ASSERT_EQ(SoundAvailable, 1u);
    ASSERT_TRUE(LoadStaticSe());
  }
  void TearDown() override {
    ReleaseStaticSe();
    EXPECT_EQ(GetStaticSeList(0), nullptr);
    SoundShutdown();
    g_GameSystemInf.SetSystemSoundEnabled(systemSound_);
    g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_SYSTEM, systemVolume_);
    EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  }
  // Needs loaded effects and an existing buffer; an entry that failed to decode has none to ask.
  static bool Playing(DWORD effect, LONG buffer = 0) {
    return GetStaticSeList(effect)->GetWave(buffer)->IsPlaying();
  }
  // The position is in bytes, so the tests multiply sample frames by 4: two channels of two bytes.
  static DWORD Position(DWORD effect, LONG buffer) {
    DWORD position = 0;
    GetStaticSeList(effect)->GetWave(buffer)->m_lpdsb->GetCurrentPosition(&position, nullptr);
    return position;
  }

  kptest::TempDir dir_;
  kptest::ScopedEnv backend_{"KP_DSOUND_BACKEND", "null"};
  // Both settings are read while the fixture is built, before Start changes them, so that TearDown
  // can put the former values back.
  LONG systemVolume_ = g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_SYSTEM);
  bool systemSound_ = g_GameSystemInf.IsSystemSoundEnabled();
};

TEST_F(SystemSe, TheFirstRequestOfAFrameIsPlayedAtItsEnd) {
  Start();
  LogCapture log;
  EXPECT_TRUE(RequestSystemSe(2));
  // Accepted with true, yet it does not replace effect 2, which was requested first.
  EXPECT_TRUE(RequestSystemSe(4));
  EXPECT_FALSE(RequestSystemSe(6));
  EXPECT_FALSE(RequestSystemSe(-1));
  EXPECT_EQ(log.Count("error"), 2);
  EXPECT_EQ(GetRequestedSystemSe(), 2);
  EXPECT_FALSE(Playing(2));
  EXPECT_TRUE(PlayRequestedSystemSe());
  EXPECT_EQ(GetRequestedSystemSe(), -1);
  EXPECT_TRUE(Playing(2));
  EXPECT_FALSE(Playing(4));
  EXPECT_TRUE(PlayRequestedSystemSe());  // nothing pending
  EXPECT_FALSE(PlayStaticSe(6, 0));
}

TEST_F(SystemSe, AFourthQuickPlayRestartsTheFirstBuffer) {
  Start();
  // Each play takes the next buffer and 1000 frames pass after it, so the three end up at 3000,
  // 2000 and 1000. An effect lasts 0.3 * 44100 = 13230 frames, so none has finished.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PlayStaticSe(1, 0));
    kptest::AdvanceSound(1000);
  }
  for (LONG b = 0; b < 3; ++b) EXPECT_TRUE(Playing(1, b)) << b;
  EXPECT_EQ(Position(1, 0), 3000u * 4);
  // The round robin is back at buffer 0, which restarts from its beginning while buffer 1 keeps
  // its place.
  ASSERT_TRUE(PlayStaticSe(1, 0));
  EXPECT_EQ(Position(1, 0), 0u);
  EXPECT_EQ(Position(1, 1), 2000u * 4);
}

TEST_F(SystemSe, TheSystemVolumeAndSwitchApply) {
  Start();
  g_GameSystemInf.SetChannelVolume(SOUND_CHANNEL_SYSTEM, 128);
  ASSERT_TRUE(PlayStaticSe(0, 0));
  EXPECT_EQ(GetStaticSeList(0)->GetWave(0)->GetVolume(), -1197);
  // Bit 0 of the flags stops the other effects first.
  ASSERT_TRUE(PlayStaticSe(3, 1));
  EXPECT_FALSE(Playing(0));
  EXPECT_TRUE(Playing(3));
  // -1 stops all effects; an index stops just that one.
  StopStaticSe(-1);
  EXPECT_FALSE(Playing(3));
  g_GameSystemInf.SetSystemSoundEnabled(false);
  // A switched-off system sound counts as success, so the result does not tell whether anything
  // was heard.
  EXPECT_TRUE(PlayStaticSe(5, 0));
  EXPECT_FALSE(Playing(5));
  EXPECT_EQ(kp::platform::DirectSoundPlayingBufferCount(), 0u);
}

TEST_F(SystemSe, ABrokenEntryLeavesTheOtherFiveWorking) {
  // Created before Start, because the failure to be counted is logged during loading.
  LogCapture log;
  Start(3);
  // Has to come before the log check: until the decoding is over, its message may not be there
  // yet.
  EXPECT_EQ(GetStaticSeList(3)->GetCount(), 0);  // waits for the decoding
  EXPECT_EQ(log.Count("load failed : static se 3"), 1);
  EXPECT_TRUE(PlayStaticSe(3, 0));  // silent
  for (DWORD i : {0u, 1u, 2u, 4u, 5u}) {
    ASSERT_TRUE(PlayStaticSe(i, 0));
    EXPECT_TRUE(Playing(i)) << i;
  }
  // Stopping an effect without buffers must do no harm, and stopping effect 0 must leave effect 1
  // playing.
  StopStaticSe(3);
  StopStaticSe(0);
  EXPECT_FALSE(Playing(0));
  EXPECT_TRUE(Playing(1));
}

// Uses no fixture, since nothing may be started. Each call still reports success, and a request is
// taken and cleared as usual, so callers need no check of SoundAvailable.
TEST(SystemSeWithoutSound, EverythingAnswersWithoutSound) {
  ASSERT_EQ(SoundAvailable, 0u);
  EXPECT_TRUE(LoadStaticSe());
  EXPECT_EQ(GetStaticSeList(0), nullptr);
  EXPECT_TRUE(PlayStaticSe(0, 0));
  StopStaticSe(-1);
  EXPECT_TRUE(RequestSystemSe(1));
  EXPECT_TRUE(PlayRequestedSystemSe());
  EXPECT_EQ(GetRequestedSystemSe(), -1);
}

}  // namespace
