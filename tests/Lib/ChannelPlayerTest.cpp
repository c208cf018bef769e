// The channel player on the null backend: its command queue, the volume
// table, fades and volume ramps on a test clock, a sound ending by itself and
// a restart. Every wait is on a reported event or on a state the player's
// thread sets (the volume of its buffer), never on elapsed time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lib/dx/AtAnytimeOV.h"
#include "support/SoundTestSupport.h"
#include "win32/Win32Time.h"

namespace {

using kptest::AdvanceSound;
using kptest::DecodeOgg;

std::atomic<DWORD> g_now{1000};
DWORD TestClock() { return g_now.load(); }

// Polls a state the player's thread sets; the 30 s guard only stops a hang.
template <class Condition>
bool Until(Condition condition) {
  const DWORD start = timeGetTime();
  while (!condition()) {
    if (timeGetTime() - start > 30000) return false;
    std::this_thread::yield();
  }
  return true;
}

// Records the events of one player and opens its sound when asked.
struct Recorder {
  std::mutex mutex;
  std::vector<DWORD> events;
  std::string path;  // engine path of the Ogg Vorbis file to open
  DWORD playerFlags = 0;
  DWORD loop = 0;

  static LONG Callback(CAtAnytimeOV_Core* player, DWORD event, DWORD, void*, void* user, DWORD) {
    auto* self = static_cast<Recorder*>(user);
    if (event == AAOV_EVENT_OPEN_NOW) {
      player->SetFlags(self->playerFlags);
      player->SetLoop(self->loop);
      if (player->OpenFile(self->path.c_str(), 0, 0) != 0) return E_FAIL;
      return player->SetChannelNotifications();
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.push_back(event);
    return 0;
  }

  // Until the event has been reported count times (the guard only stops a hang).
  bool WaitFor(DWORD event, size_t count = 1) {
    return Until([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return static_cast<size_t>(std::count(events.begin(), events.end(), event)) >= count;
    });
  }
  std::vector<DWORD> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

// Until the buffer's volume is the table entry of index (set by the player's thread).
bool WaitForVolumeIndex(CAtAnytimeOV2& player, DWORD index) {
  const LONG want = ChannelVolumeToDecibel(index);
  return Until([&] { return player.GetVolume() == want; });
}

DWORD PlayParameter(DWORD volume, DWORD fade = 0, DWORD restart = 0) {
  return fade | (volume << 16) | (restart << 24);
}

class ChannelPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.opened());
    g_now = 1000;
    CAtAnytimeOV_Core::SetClockForTest(&TestClock);
  }
  void TearDown() override { CAtAnytimeOV_Core::SetClockForTest(nullptr); }

  // Starts the player, opens a tone of that length and waits until it is open.
  void StartAndOpen(CAtAnytimeOV2& player, double seconds, DWORD flags, DWORD loop) {
    tone_ = kptest::MakeTone(dir_, "tone.ogg", seconds);
    ASSERT_FALSE(tone_.empty());
    recorder_.path = kptest::EnginePath(dir_, "tone.ogg");
    recorder_.playerFlags = flags;
    recorder_.loop = loop;
    ASSERT_EQ(player.Start(&Recorder::Callback, &recorder_, 0), S_OK);
    ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_STARTED));
    ASSERT_EQ(player.PostCommand(AAOV_CMD_OPEN, 0, nullptr), 0u);
    ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_OPENED));
  }
  // Every command posted so far has been handled once the ping is answered.
  void Sync(CAtAnytimeOV2& player) {
    ++pings_;
    ASSERT_EQ(player.PostCommand(AAOV_CMD_PING, 1, nullptr), 0u);
    ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_STARTED, pings_ + 1));
  }
  void End(CAtAnytimeOV2& player) {
    ASSERT_EQ(player.PostCommand(AAOV_CMD_END, 0, nullptr), 0u);
    ASSERT_EQ(player.WaitThread(INFINITE), WAIT_OBJECT_0);
  }

  kptest::TempDir dir_;
  kptest::NullSoundDevice device_;
  Recorder recorder_;
  std::string tone_;
  size_t pings_ = 0;
};

TEST(ChannelVolumeTable, RoundsFourThousandTimesTheLogarithm) {
  const std::pair<DWORD, LONG> rows[] = {{0, -10000},  {1, -9626}, {3, -7718}, {127, -1211},
                                         {128, -1197}, {254, -7},  {255, 0},   {300, 0}};
  for (const auto& [index, hundredths] : rows)
    EXPECT_EQ(ChannelVolumeToDecibel(index), hundredths) << index;
}

TEST(ChannelPlayerQueue, AFullQueueMergesOnlyStopsAndVolumeChanges) {
  CAppAtAnytimeOV player;  // no thread: the queue only fills
  for (DWORD i = 0; i < 5; ++i)
    ASSERT_EQ(player.PostCommand(AAOV_CMD_STOP, 0x00AB0000u | (100 * (i + 1)), nullptr), 0u);
  // A sixth stop with a shorter fade shortens the newest pending one; a longer one does not.
  EXPECT_EQ(player.PostCommand(AAOV_CMD_STOP, 300, nullptr), 0u);
  EXPECT_EQ(player.GetQueueEntry(4).parameter, 0x00AB0000u | 300u);
  EXPECT_EQ(player.PostCommand(AAOV_CMD_STOP, 400, nullptr), 0u);
  EXPECT_EQ(player.GetQueueEntry(4).parameter, 0x00AB0000u | 300u);
  EXPECT_EQ(player.GetQueueEntry(3).parameter, 0x00AB0000u | 400u);
  EXPECT_EQ(player.PostCommand(AAOV_CMD_PLAY, PlayParameter(255), nullptr), 1u);
  EXPECT_EQ(player.PostCommand(AAOV_CMD_VOLUME, 0, nullptr), 1u);

  CAppAtAnytimeOV volumes;
  int marker = 0;
  for (DWORD i = 0; i < 5; ++i) ASSERT_EQ(volumes.PostCommand(AAOV_CMD_VOLUME, i, nullptr), 0u);
  EXPECT_EQ(volumes.PostCommand(AAOV_CMD_VOLUME, 0x00400010, &marker), 0u);
  EXPECT_EQ(volumes.GetQueueEntry(4).parameter, 0x00400010u);
  EXPECT_EQ(volumes.GetQueueEntry(4).object, &marker);
  EXPECT_EQ(volumes.PostCommand(AAOV_CMD_PLAY, 0, nullptr), 1u);
}

TEST_F(ChannelPlayer, VolumeRampsAndFadeOutsFollowTheClock) {
  CAppAtAnytimeOV player;
  StartAndOpen(player, 3.0, 0, 1);
  ASSERT_EQ(player.PostCommand(AAOV_CMD_PLAY, PlayParameter(255), nullptr), 0u);
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_PLAYING));
  EXPECT_EQ(player.GetVolume(), 0);

  // A volume ramp to 128 over 100 ms reports 9 at its end.
  ASSERT_EQ(player.PostCommand(AAOV_CMD_VOLUME, 100 | (128u << 16), nullptr), 0u);
  Sync(player);
  g_now = 1050;
  EXPECT_TRUE(WaitForVolumeIndex(player, 192));  // 255 - 127 x 50 / 100
  g_now = 1100;
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_VOLUME_DONE));
  EXPECT_EQ(player.GetVolume(), ChannelVolumeToDecibel(128));
  ASSERT_EQ(player.PostCommand(AAOV_CMD_VOLUME, 255u << 16, nullptr), 0u);
  Sync(player);
  EXPECT_EQ(player.GetVolume(), 0);

  // A fade-out over 1000 ms, half-way at 128.
  ASSERT_EQ(player.PostCommand(AAOV_CMD_STOP, 1000, nullptr), 0u);
  Sync(player);
  g_now = 1600;
  ASSERT_TRUE(WaitForVolumeIndex(player, 128));
  // During a fade-out a volume change is ignored, and so is a fade that would end later.
  ASSERT_EQ(player.PostCommand(AAOV_CMD_VOLUME, 255u << 16, nullptr), 0u);
  ASSERT_EQ(player.PostCommand(AAOV_CMD_STOP, 800, nullptr), 0u);
  ASSERT_EQ(player.PostCommand(AAOV_CMD_STOP, 500, nullptr), 0u);
  Sync(player);
  EXPECT_EQ(player.GetVolume(), ChannelVolumeToDecibel(128));
  // A shorter one restarts from the present level.
  ASSERT_EQ(player.PostCommand(AAOV_CMD_STOP, 200, nullptr), 0u);
  Sync(player);
  g_now = 1700;
  EXPECT_TRUE(WaitForVolumeIndex(player, 64));
  EXPECT_TRUE(player.IsPlaying());
  g_now = 1800;
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_STOPPED));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_NE(player.m_lpdsb, nullptr);  // neither close nor end on stop: still open
  EXPECT_TRUE(player.IsThreadRunning());
  End(player);
  const std::vector<DWORD> events = recorder_.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), AAOV_EVENT_VOLUME_DONE), 1);
  EXPECT_EQ(events.back(), AAOV_EVENT_THREAD_ENDING);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
}

TEST_F(ChannelPlayer, AWholeBufferSoundEndingByItselfReportsStopCloseAndEnd) {
  CAppAtAnytimeOV player;
  StartAndOpen(player, 0.2,
               CAtAnytimeOV_Core::FLAG_CLOSE_ON_STOP | CAtAnytimeOV_Core::FLAG_END_ON_STOP, 0);
  EXPECT_TRUE(player.IsWholeBuffer());
  ASSERT_EQ(player.PostCommand(AAOV_CMD_PLAY, PlayParameter(255), nullptr), 0u);
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_PLAYING));
  AdvanceSound(8820 + 1024);
  ASSERT_EQ(player.WaitThread(INFINITE), WAIT_OBJECT_0);
  const std::vector<DWORD> want = {AAOV_EVENT_STARTED, AAOV_EVENT_OPENED, AAOV_EVENT_PLAYING,
                                   AAOV_EVENT_STOPPED, AAOV_EVENT_CLOSED, AAOV_EVENT_THREAD_ENDING};
  EXPECT_EQ(recorder_.Events(), want);
  EXPECT_EQ(player.m_lpdsb, nullptr);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  EXPECT_EQ(CAtAnytimeOV2::GetRunningThreadCount(), 0);
}

TEST_F(ChannelPlayer, PlayWithRestartBeginsAtTheFirstSample) {
  CAppAtAnytimeOV player;
  StartAndOpen(player, 3.0, 0, 0);
  const std::vector<int16_t> decoded = DecodeOgg(tone_);
  ASSERT_EQ(player.PostCommand(AAOV_CMD_PLAY, PlayParameter(255), nullptr), 0u);
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_PLAYING));
  AdvanceSound(30000);
  ASSERT_EQ(player.PostCommand(AAOV_CMD_STOP, 0, nullptr), 0u);
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_STOPPED));
  // Without a restart the sound would go on where it stopped.
  ASSERT_EQ(player.PostCommand(AAOV_CMD_PLAY, PlayParameter(255, 0, 1), nullptr), 0u);
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_PLAYING, 2));
  const std::vector<int16_t> out = AdvanceSound(4410);
  ASSERT_EQ(out.size(), 4410u * 2);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), decoded.begin()));
  End(player);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
}

TEST_F(ChannelPlayer, AFailedOpenReportsFourAndTheThreadGoesOn) {
  CAppAtAnytimeOV player;
  recorder_.path = kptest::EnginePath(dir_, "missing.ogg");
  ASSERT_EQ(player.Start(&Recorder::Callback, &recorder_, 0), S_OK);
  ASSERT_EQ(player.PostCommand(AAOV_CMD_OPEN, 0, nullptr), 0u);
  ASSERT_TRUE(recorder_.WaitFor(AAOV_EVENT_OPEN_FAILED));
  Sync(player);  // still answers
  End(player);
  EXPECT_EQ(recorder_.Events().back(), AAOV_EVENT_THREAD_ENDING);
}

}  // namespace
