// The DirectSound device layer, wave buffers and round-robin wave lists on
// the null backend.
#include <gtest/gtest.h>

#include "Lib/dx/DirectSound.h"
#include "Lib/dx/Wave2.h"
#include "Lib/dx/Wavelist.h"
#include "support/LogCapture.h"
#include "support/SoundTestSupport.h"

namespace {

using kptest::LogCapture;

// One 16-bit channel makes a frame two bytes, so the sizes and positions in these tests are twice
// the frame counts: 800 bytes hold 400 frames.
WAVEFORMATEX Mono44100() { return MakePcm16Format(1, 44100); }

// Asks the buffer itself for its flags, so a test sees what it was created with and not what was
// requested. DirectSound checks dwSize, so it must be set before the call.
DWORD CapsFlags(IDirectSoundBuffer* buffer) {
  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  EXPECT_EQ(buffer->GetCaps(&caps), DS_OK);
  return caps.dwFlags;
}

TEST(DirectSoundDevice, OpensOnceAndAddsSoftwareMixingOnlyToSecondaryBuffers) {
  kptest::NullSoundDevice device;
  ASSERT_TRUE(device.opened());
  IDirectSound8* sound = GetDirectSound();
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(DirectSoundOpen(kptest::SoundTestWindow()));  // a second open changes nothing
  EXPECT_EQ(GetDirectSound(), sound);

  IDirectSoundBuffer* primary = nullptr;
  // DirectSound takes a primary buffer only with a size of 0 and no format; a secondary buffer
  // needs both.
  ASSERT_TRUE(CreateDsBuffer(&primary, 0, nullptr, DSBCAPS_PRIMARYBUFFER));
  EXPECT_EQ(CapsFlags(primary), DSBCAPS_PRIMARYBUFFER);
  primary->Release();
  WAVEFORMATEX format = Mono44100();
  IDirectSoundBuffer* secondary = nullptr;
  ASSERT_TRUE(CreateDsBuffer(&secondary, 400, &format, CWave2::kNotifyFlags));
  // The whole flag word is compared, so a lost flag fails the test just as an extra one does.
  EXPECT_EQ(CapsFlags(secondary), 0x101E0u | 0x8008u);
  secondary->Release();

  ASSERT_TRUE(g_PrimaryBuffer.Create());
  EXPECT_TRUE(g_PrimaryBuffer.SetFormat());
  g_PrimaryBuffer.Release();
  EXPECT_EQ(CountAcmCodecs(), 1u);
}

TEST(DirectSoundDevice, LogsFailuresWithTheirNameAndSuccessesNotAtAll) {
  LogCapture log;
  EXPECT_EQ(LogDirectSoundError(KP_HERE, DS_OK), DS_OK);
  // S_FALSE is not DS_OK but still a success code, so testing for inequality with DS_OK would log
  // it wrongly.
  EXPECT_EQ(LogDirectSoundError(KP_HERE, S_FALSE), S_FALSE);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(LogDirectSoundError(KP_HERE, DSERR_BADFORMAT), DSERR_BADFORMAT);
  EXPECT_EQ(log.Count("DSERR_BADFORMAT"), 1);
  // Without an object no buffer can be made.
  IDirectSoundBuffer* buffer = nullptr;
  EXPECT_FALSE(CreateDsBuffer(&buffer, 0, nullptr, DSBCAPS_PRIMARYBUFFER));
}

// GoogleTest builds a new fixture for each test, and the waves and lists local to a test body are
// destroyed before device_ is.
class WaveBuffers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.opened()); }

  // A wave of 400 mono frames with a buffer and its notify interface.
  void MakeBuffer(CWave2* wave) {
    WAVEFORMATEX format = Mono44100();
    // CreateBuffer is given no size, so the member has to be set first.
    wave->m_bufferSize = 800;
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(wave->CreateBuffer(&format, true));
    ASSERT_NE(wave->m_lpdsn, nullptr);
  }

  kptest::NullSoundDevice device_;
};

TEST_F(WaveBuffers, VolumeAndPanAcceptOnlyTheirRanges) {
  CWave2 wave;
  // 1 lies above the highest volume, 0, so it cannot be mistaken for a real setting.
  EXPECT_EQ(wave.GetVolume(), 1);     // no buffer
  EXPECT_TRUE(wave.SetVolume(-500));  // no buffer: nothing to do
  MakeBuffer(&wave);
  struct Case {
    LONG value;
    bool volumeOk;
    bool panOk;
  };
  // The values sit on and just past each limit: volume runs from -10000 to 0, pan from -10000 to
  // 10000. So 1 is refused as a volume but accepted as a pan.
  const Case cases[] = {{1, false, true},     {-10001, false, false}, {0, true, true},
                        {-10000, true, true}, {10000, false, true},   {10001, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(wave.SetVolume(c.value), c.volumeOk) << c.value;
    EXPECT_EQ(wave.SetPan(c.value), c.panOk) << c.value;
  }
  ASSERT_TRUE(wave.SetVolume(-1234));
  EXPECT_EQ(wave.GetVolume(), -1234);
  EXPECT_FALSE(wave.SetVolume(1));
  EXPECT_EQ(wave.GetVolume(), -1234);  // a refused value leaves the buffer alone
}

TEST_F(WaveBuffers, PlaysStopsRewindsAndReportsNoThread) {
  CWave2 wave;
  // Starts at a value other than the expected 0, which shows that the call really writes it;
  // position below starts at 1 for the same reason.
  DWORD state = 9;
  EXPECT_EQ(wave.GetThreadState(&state), S_OK);
  EXPECT_EQ(state, 0u);
  EXPECT_FALSE(wave.IsThreadRunning());
  EXPECT_EQ(wave.WaitThread(0), 0u);
  EXPECT_FALSE(wave.IsPlaying());
  MakeBuffer(&wave);
  ASSERT_TRUE(wave.PlayOnce());
  EXPECT_TRUE(wave.IsPlaying());
  kptest::AdvanceSound(100);
  // Stopping alone would leave a DirectSound buffer at its position, here 200 bytes after 100
  // frames. Position 0 proves the rewind.
  wave.StopAndRewind();
  EXPECT_FALSE(wave.IsPlaying());
  DWORD position = 1;
  ASSERT_EQ(wave.m_lpdsb->GetCurrentPosition(&position, nullptr), DS_OK);
  EXPECT_EQ(position, 0u);
  wave.Release();
  EXPECT_EQ(wave.m_lpdsb, nullptr);
  EXPECT_EQ(wave.m_lpdsn, nullptr);
  EXPECT_TRUE(wave.Stop());  // nothing to stop
}

TEST_F(WaveBuffers, DuplicateSharesTheSourceAndFromAnEmptyWaveFailsQuietly) {
  CWave2 empty, source, copy;
  LogCapture log;
  EXPECT_FALSE(copy.Duplicate(&empty));
  EXPECT_TRUE(log.Lines().empty());
  MakeBuffer(&source);
  ASSERT_TRUE(copy.Duplicate(&source));
  EXPECT_NE(copy.m_lpdsb, nullptr);
  // The source was made with a notify interface, but the duplicate gets none.
  EXPECT_EQ(copy.m_lpdsn, nullptr);
  // One buffer for the source and one for the copy; the refused attempt above left nothing behind.
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 2u);
  EXPECT_NE(copy.GetId(), source.GetId());
}

class WaveLists : public WaveBuffers {
 protected:
  // A list of three buffers, each a duplicate of a 400-frame sound.
  void MakeList(CWavelist* list, LONG count = 3) {
    // The order matters: Create makes the empty waves, wave 0 then gets the sound, and
    // DuplicateAll fills the others from it.
    ASSERT_TRUE(list->Create(count));
    MakeBuffer(list->GetWave(0));
    ASSERT_TRUE(list->DuplicateAll());
  }
  static DWORD Position(CWave2* wave) {
    DWORD position = 0;
    EXPECT_EQ(wave->m_lpdsb->GetCurrentPosition(&position, nullptr), DS_OK);
    return position;
  }
};

TEST_F(WaveLists, PlayNextCyclesAndRestartsABusyBuffer) {
  CWavelist list;
  EXPECT_FALSE(list.Create(0));
  MakeList(&list);
  for (LONG i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetNextIndex(), i);
    ASSERT_TRUE(list.PlayNext(0));
    kptest::AdvanceSound(50);
  }
  // Buffer 0 has played through all three advances: 3 x 50 frames x 2 bytes = 300. That is short
  // of its 400 frames, so it is still playing when its turn comes again.
  EXPECT_EQ(Position(list.GetWave(0)), 300u);  // 150 frames in
  EXPECT_EQ(kp::platform::DirectSoundPlayingBufferCount(), 3u);
  ASSERT_TRUE(list.PlayNext(-600));  // the fourth play restarts buffer 0
  EXPECT_EQ(Position(list.GetWave(0)), 0u);
  EXPECT_EQ(list.GetWave(0)->GetVolume(), -600);
  EXPECT_EQ(list.GetNextIndex(), 1);
  list.StopAll();
  EXPECT_EQ(kp::platform::DirectSoundPlayingBufferCount(), 0u);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  EXPECT_TRUE(list.PlayNext(0));  // an empty list stays silent
}

// With one buffer each play falls on the same one. While it is busy the call succeeds without a
// restart, so the position stays at 50 frames x 2 bytes = 100 and not 0, unlike in the list of
// three.
TEST_F(WaveLists, ASinglePlayingBufferIsLeftAlone) {
  CWavelist list;
  MakeList(&list, 1);
  ASSERT_TRUE(list.PlayNext(0));
  kptest::AdvanceSound(50);
  ASSERT_TRUE(list.PlayNext(0));
  EXPECT_EQ(Position(list.GetWave(0)), 100u);
}

TEST_F(WaveLists, DuplicateAllFailsWithoutASound) {
  CWavelist list;
  ASSERT_TRUE(list.Create(3));  // buffer 0 has no sound
  EXPECT_FALSE(list.DuplicateAll());
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
}

}  // namespace
