// The DirectSound layer: buffer creation and formats, volume and pan as
// gains, locks across the wrap, notifications, resampling, duplicates and
// the speakers volume, on the null backend's virtual clock; and one run
// through SDL's "disk" audio driver end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsound/DSound.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "win32/Win32Sync.h"
#include "winmm/MMSystem.h"

namespace {

// An arbitrary non-null handle with no window behind it; the tests pass it only to
// SetCooperativeLevel.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
constexpr DWORD kSecondaryFlags = 0x101E0 | 0x8008;

WAVEFORMATEX Pcm16(WORD channels, DWORD rate) { return MakePcm16Format(channels, rate); }

// Returns the HRESULT instead of asserting, so tests can check refusals as well as successes. The
// size is in bytes, and a primary buffer is requested with a null format and a size of 0. The
// const_cast is there because lpwfxFormat is a pointer to non-const.
HRESULT Create(IDirectSound8* sound, const WAVEFORMATEX* format, DWORD bytes, DWORD flags,
               IDirectSoundBuffer** out) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
  return sound->CreateSoundBuffer(&desc, out, nullptr);
}

// Copies interleaved samples in at a byte offset through Lock and Unlock. A failed ASSERT here
// returns from Write alone: the calling test is marked as failed but carries on.
void Write(IDirectSoundBuffer* buffer, DWORD offset, const std::vector<int16_t>& samples) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  const auto bytes = static_cast<DWORD>(samples.size() * 2);
  ASSERT_EQ(buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
  std::memcpy(p1, samples.data(), n1);
  // The second region exists only when the range wraps past the end of the buffer. Its data
  // continues n1 bytes into the source, so the pointer is cast to BYTE before n1 is added.
  if (n2) std::memcpy(p2, reinterpret_cast<const BYTE*>(samples.data()) + n1, n2);
  ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
}

// A timeout of 0 polls without blocking. The events in these tests are auto-reset, so a true
// result also consumes the signal, and the next call returns false until the event is set again.
bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Gives each test its own sound object on the null backend, where time passes only through
// Advance. Buffers from Make belong to the fixture; a test must release anything else it creates,
// or the live count in TearDown fails.
class NullSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound_, nullptr), DS_OK);
    ASSERT_EQ(sound_->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
    // Drops output still queued from earlier, so the first Advance of a test returns just its own
    // frames.
    kp::platform::DirectSoundNullTakeOutput();
  }
  void TearDown() override {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    if (sound_) sound_->Release();
    EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  }

  // Takes the length in frames and converts it with the block size: 64 mono frames are 128 bytes,
  // 64 stereo frames 256. The fixture keeps the reference and releases it in TearDown, so tests
  // must not release the result themselves.
  IDirectSoundBuffer* Make(WORD channels, DWORD rate, DWORD frames, DWORD flags = kSecondaryFlags) {
    const WAVEFORMATEX f = Pcm16(channels, rate);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(Create(sound_, &f, frames * f.nBlockAlign, flags, &b), DS_OK);
    if (b) buffers_.push_back(b);
    return b;
  }

  // Counts frames at the output rate of 44100, whatever the rate of the buffers. The result is
  // interleaved stereo even for mono buffers: frame i has its left sample at 2 * i and its right
  // at 2 * i + 1.
  std::vector<int16_t> Advance(DWORD frames) {
    EXPECT_TRUE(kp::platform::DirectSoundNullAdvance(frames));
    return kp::platform::DirectSoundNullTakeOutput();
  }

  // Being a member, it sets the variable before SetUp creates the sound object and stays in place
  // until TearDown has finished.
  kptest::ScopedEnv backend_{"KP_DSOUND_BACKEND", "null"};
  IDirectSound8* sound_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
};

TEST_F(NullSound, RefusesFormatsOtherThanSixteenBitPcmOfOneOrTwoChannels) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    DWORD bytes;
    HRESULT expected;
  };
  WAVEFORMATEX eightBit = Pcm16(1, 22050);
  eightBit.wBitsPerSample = 8;
  // One channel of 8 bits takes 1 byte a frame, so the block size has to change together with the
  // bit depth.
  eightBit.nBlockAlign = 1;
  WAVEFORMATEX three = Pcm16(3, 44100);
  WAVEFORMATEX compressed = Pcm16(2, 44100);
  compressed.wFormatTag = 2;
  // The bad formats come with a usable size, so the format is the reason for the refusal: 4002
  // bytes are 667 whole frames of three 16-bit channels. The empty case is the reverse, a good
  // format with no bytes, and gets a different error.
  const Case cases[] = {
      {"mono 11025", Pcm16(1, 11025), 4000, DS_OK},
      {"stereo 48000", Pcm16(2, 48000), 4000, DS_OK},
      {"8-bit", eightBit, 4000, DSERR_BADFORMAT},
      {"three channels", three, 4002, DSERR_BADFORMAT},
      {"not PCM", compressed, 4000, DSERR_BADFORMAT},
      {"rate below 100", Pcm16(1, 99), 4000, DSERR_BADFORMAT},
      {"empty", Pcm16(1, 44100), 0, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(Create(sound_, &c.format, c.bytes, kSecondaryFlags, &b), c.expected) << c.name;
    // These buffers bypass Make, so they are released here to keep the live count at zero in
    // TearDown.
    if (b) b->Release();
  }
  // A primary buffer takes no size and no format; its format needs the priority level.
  IDirectSoundBuffer* primary = nullptr;
  const WAVEFORMATEX cd = Pcm16(2, 44100);
  EXPECT_EQ(Create(sound_, &cd, 0, DSBCAPS_PRIMARYBUFFER, &primary), DSERR_INVALIDPARAM);
  ASSERT_EQ(Create(sound_, nullptr, 0, DSBCAPS_PRIMARYBUFFER, &primary), DS_OK);
  EXPECT_EQ(primary->SetFormat(&three), DSERR_BADFORMAT);
  EXPECT_EQ(primary->SetFormat(&cd), DS_OK);
  // The same buffer and format were accepted just above; only the cooperative level differs when
  // SetFormat is refused next.
  ASSERT_EQ(sound_->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);
  EXPECT_EQ(primary->SetFormat(&cd), DSERR_PRIOLEVELNEEDED);
  primary->Release();
}

TEST_F(NullSound, VolumeAndPanAreGainsOnEachChannel) {
  IDirectSoundBuffer* b = Make(1, 44100, 64);
  Write(b, 0, std::vector<int16_t>(64, 10000));
  // Volume runs from -10000 to 0 and pan from -10000 to 10000; these values lie one step outside.
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
  struct Case {
    LONG volume, pan;
    double left, right;
  };
  // Volume and pan are in hundredths of a decibel, so a gain is 10^(value / 2000): -600 gives
  // 10^-0.3, about 0.501, and 10000 comes out near 5012. Pan only attenuates the opposite side:
  // 2000 leaves the right alone and turns the left down by 20 dB, to 0.1. At -10000 the expected
  // gain is plain zero.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},     {-600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
      {0, 10000, 0.0, 1.0}, {0, -10000, 1.0, 0.0},
      {0, 2000, 0.1, 1.0},  {-10000, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    // Starts at 1, which is no legal volume, so a GetVolume that stored nothing would be noticed.
    LONG volume = 1;
    ASSERT_EQ(b->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, c.volume);
    // Stop keeps the cursor where it was, at frame 32 after the previous case, so each case
    // rewinds first.
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const std::vector<int16_t> out = Advance(32);
    EXPECT_NEAR(out[0], 10000 * c.left, 1.0) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[1], 10000 * c.right, 1.0) << c.volume << " " << c.pan;
    ASSERT_EQ(b->Stop(), DS_OK);
  }
}

// Every gain gives exactly (sample × gain) >> 16 on every frame, mono and
// stereo, however the mix splits the buffer.
TEST_F(NullSound, GainsScaleEverySampleExactly) {
  // The same 74 samples serve as 74 mono frames or 37 stereo frames.
  std::vector<int16_t> noise(2 * 37);
  uint32_t x = 12345;
  for (int16_t& s : noise) {
    // A linear congruential generator with a fixed seed, so every run tests the same samples.
    // Unsigned arithmetic wraps by definition, and the high half is used because the low bits of
    // such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    s = static_cast<int16_t>(x >> 16);
  }
  noise[0] = -32768;
  noise[1] = 32767;
  // Converts hundredths of a decibel to 16.16 fixed point, where 65536 is unity: -3000 gives 65536
  // * 10^-1.5, rounded to 2072.
  auto gain = [](LONG hundredths) {
    return hundredths <= -10000
               ? 0
               : static_cast<int32_t>(std::lround(65536 * std::pow(10.0, hundredths / 2000.0)));
  };
  for (WORD channels : {1, 2}) {
    const DWORD frames = static_cast<DWORD>(noise.size() / channels);
    IDirectSoundBuffer* b = Make(channels, 44100, frames);
    Write(b, 0, noise);
    for (LONG volume : {0L, -1L, -601L, -3000L}) {
      for (LONG pan : {0L, 700L, -2500L}) {
        ASSERT_EQ(b->SetVolume(volume), DS_OK);
        ASSERT_EQ(b->SetPan(pan), DS_OK);
        ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        const std::vector<int16_t> out = Advance(frames);
        const int32_t g = gain(volume);
        // Volume and pan gains are combined first and truncated once, before any sample is scaled.
        // At volume 0 and pan 700 the left gain is 29274 and the right stays 65536. The product
        // needs 64 bits, since two unity gains already make 2^32.
        const int32_t left = pan > 0 ? static_cast<int32_t>((int64_t{g} * gain(-pan)) >> 16) : g;
        const int32_t right = pan < 0 ? static_cast<int32_t>((int64_t{g} * gain(pan)) >> 16) : g;
        for (DWORD i = 0; i < frames; ++i) {
          // For mono, channels - 1 is 0, so both outputs are checked against the same sample.
          const int32_t l = noise[i * channels], r = noise[i * channels + channels - 1];
          // The shift rounds towards minus infinity, so a small negative sample becomes -1 and not
          // 0. The product fits in 32 bits even at the extremes: -32768 * 65536 is exactly -2^31.
          ASSERT_EQ(out[2 * i], (l * left) >> 16)
              << channels << " " << volume << " " << pan << " " << i;
          ASSERT_EQ(out[2 * i + 1], (r * right) >> 16)
              << channels << " " << volume << " " << pan << " " << i;
        }
      }
    }
  }
}

// At half the mix rate every source frame is followed by the frame half way
// to the next (rounded down), on both channels, whatever the gain.
TEST_F(NullSound, HalfTheRateInterpolatesHalfWayExactly) {
  std::vector<int16_t> noise(2 * 101);
  uint32_t x = 777;
  for (int16_t& s : noise) {
    x = x * 1103515245u + 12345u;
    s = static_cast<int16_t>(x >> 16);
  }
  // In stereo these are the left samples of frames 1 and 2, so the widest possible step is
  // interpolated. The midpoint is (32767 - 32768) >> 1 = -1, the first value compared below.
  noise[2] = 32767;
  noise[4] = -32768;
  for (WORD channels : {1, 2}) {
    const DWORD frames = static_cast<DWORD>(noise.size() / channels);
    IDirectSoundBuffer* b = Make(channels, 22050, frames);
    Write(b, 0, noise);
    for (LONG volume : {0L, -1500L}) {
      ASSERT_EQ(b->SetVolume(volume), DS_OK);
      ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
      ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
      Advance(3);  // the rest starts half way between two frames
      const std::vector<int16_t> out = Advance(2 * frames);
      const int32_t gain =
          volume == 0 ? 65536 : static_cast<int32_t>(std::lround(65536 * std::pow(10.0, -0.75)));
      // Here i counts output frames since Play, so out starts at i = 3. The bound stops before the
      // last source frame, which has no next frame to interpolate towards: the largest i is 2 *
      // frames - 3, whose neighbour is frame frames - 1.
      for (DWORD i = 3; i + 2 < 2 * frames; ++i) {
        for (WORD c = 0; c < 2; ++c) {
          const size_t frame = i / 2, ch = channels == 1 ? 0 : c;
          const int32_t a = noise[frame * channels + ch], next = noise[(frame + 1) * channels + ch];
          // Even output frames fall on a source frame, odd ones half way to the next.
          // Interpolation is rounded before the gain is applied, and swapping the two could change
          // the last bit.
          const int32_t s = i % 2 ? (a + next) >> 1 : a;
          ASSERT_EQ(out[2 * (i - 3) + c], (s * gain) >> 16)
              << channels << " " << volume << " " << i;
        }
      }
    }
  }
}

TEST_F(NullSound, ALockAcrossTheEndHandsOutTwoRegionsAndOnlyUnlockWrites) {
  IDirectSoundBuffer* b = Make(2, 44100, 8);  // 32 bytes
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // 16 bytes from offset 24 of 32 leave 8 up to the end and 8 from the start.
  ASSERT_EQ(b->Lock(24, 16, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(n2, 8u);
  ASSERT_NE(p2, nullptr);
  std::memset(p1, 0x11, n1);
  std::memset(p2, 0x22, n2);
  // The refused call is given the live p1 and n1, and the Unlock after it passes the same
  // variables on.
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDCALL);  // still locked
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Lock(0, 33, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  // With DSBLOCK_ENTIREBUFFER the size of 0 is ignored and all 32 bytes come back as one region.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(n1, 32u);
  const auto* bytes = static_cast<const BYTE*>(p1);
  // Bytes 0 to 7 hold the wrapped second region and 24 to 31 the first; those between were never
  // written and are still zero.
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[7], 0x22);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[24], 0x11);
  ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
  // Without a second pointer only the first region is locked.
  ASSERT_EQ(b->Lock(24, 16, &p1, &n1, nullptr, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(n2, 0u);
  ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
}

TEST_F(NullSound, NotificationsFollowThePlayCursorThroughLoopsAndStops) {
  IDirectSoundBuffer* b = Make(1, 44100, 400);  // 800 bytes, four 100-frame quarters
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  // All three events are auto-reset and start unsignalled. Several positions share quarter, so it
  // shows that at least one was passed, not how many.
  HANDLE quarter = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE last = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Offsets are in bytes, 2 to a mono frame: 200 is the start of frame 100, and 799 is the last
  // byte of frame 399.
  const DSBPOSITIONNOTIFY positions[] = {
      {200, quarter}, {400, quarter}, {600, quarter}, {799, last}, {DSBPN_OFFSETSTOP, stop}};
  ASSERT_EQ(notify->SetNotificationPositions(5, positions), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Positions cannot be replaced while the buffer is playing.
  EXPECT_EQ(notify->SetNotificationPositions(5, positions), DSERR_INVALIDCALL);

  // 99 frames put the cursor at byte 198, just short of 200; one more frame reaches it.
  Advance(99);
  EXPECT_FALSE(IsSignalled(quarter));
  Advance(1);
  EXPECT_TRUE(IsSignalled(quarter));
  Advance(300);  // passes 400 and 600, then the last frame
  EXPECT_TRUE(IsSignalled(quarter));
  EXPECT_TRUE(IsSignalled(last));
  Advance(100);  // looping: the first quarter again
  EXPECT_TRUE(IsSignalled(quarter));
  EXPECT_FALSE(IsSignalled(stop));
  DWORD status = 0;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  ASSERT_EQ(b->Stop(), DS_OK);
  EXPECT_TRUE(IsSignalled(stop));
  ASSERT_EQ(b->Stop(), DS_OK);  // a stopped buffer does not stop again
  EXPECT_FALSE(IsSignalled(stop));
  DWORD play = 1;
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 200u);  // Stop keeps the position

  // Without looping the buffer stops at its end, sets the stop event and rewinds.
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  Advance(1000);
  EXPECT_TRUE(IsSignalled(last));
  EXPECT_TRUE(IsSignalled(stop));
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 0u);

  // QueryInterface handed out a reference of its own, which has to be given back as well as the
  // buffer's.
  notify->Release();
  for (HANDLE e : {quarter, last, stop}) CloseHandle(e);
}

TEST_F(NullSound, OtherRatesAreResampledLinearly) {
  IDirectSoundBuffer* b = Make(1, 22050, 4);
  Write(b, 0, {0, 1000, 2000, -2000});
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  const std::vector<int16_t> out = Advance(10);
  // Each output frame moves half a source frame, so 4 source frames fill 8 output frames. Between
  // 2000 and -2000 the midpoint is 0. The last frame has no successor and is held, giving -2000
  // twice, without blending into the start or into silence; then come zeros.
  const int16_t expected[] = {0, 500, 1000, 1500, 2000, 0, -2000, -2000, 0, 0};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(out[2 * i], expected[i]) << i;
    EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
  }
}

TEST_F(NullSound, ADuplicateSharesTheSoundButNotTheNotifyInterfaceOrTheCursor) {
  IDirectSoundBuffer* b = Make(2, 44100, 4);
  // Set before duplicating, so the copy should start with this volume. Raising the copy's volume
  // later must work on its own, as the original is left at -10000.
  ASSERT_EQ(b->SetVolume(-10000), DS_OK);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(sound_->DuplicateSoundBuffer(b, &copy), DS_OK);
  buffers_.push_back(copy);
  Write(b, 0, {100, -100, 200, -200, 300, -300, 400, -400});  // after duplicating
  void* notify = nullptr;
  EXPECT_EQ(copy->QueryInterface(IID_IDirectSoundNotify, &notify), E_NOINTERFACE);
  LONG volume = 0;
  ASSERT_EQ(copy->GetVolume(&volume), DS_OK);
  EXPECT_EQ(volume, -10000);
  ASSERT_EQ(copy->SetVolume(0), DS_OK);
  ASSERT_EQ(copy->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(Advance(4), (std::vector<int16_t>{100, -100, 200, -200, 300, -300, 400, -400}));
  // Both buffers count as live although they share their sample data.
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 2u);
}

TEST_F(NullSound, TheSpeakersAndWaveVolumesScaleTheOutput) {
  IDirectSoundBuffer* b = Make(1, 44100, 8);
  Write(b, 0, std::vector<int16_t>(8, 20000));
  // Follows the mixer API in three steps: the component type gives a line ID, the line gives the
  // ID of its volume control, and that control takes one value per channel. The ASSERTs return
  // from the lambda only, so the test goes on after a failure here.
  auto setVolume = [](DWORD componentType, DWORD left, DWORD right) {
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = componentType;
    ASSERT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    MIXERCONTROLA control{};
    MIXERLINECONTROLSA controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    ASSERT_EQ(mixerGetLineControlsA(nullptr, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    DWORD values[2] = {left, right};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = 2;
    details.cbDetails = sizeof(DWORD);
    details.paDetails = values;
    ASSERT_EQ(mixerSetControlDetails(nullptr, &details, MIXER_SETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
  };
  // The two volumes multiply per channel. Left is silenced by the wave volume of 0; right is 20000
  // * 32768 / 65535, which comes to 10000.
  setVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 65535, 32768);
  setVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, 65535);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  std::vector<int16_t> out = Advance(2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 10000);
  // Changed while the buffer is playing, so the next frames must already use the new volumes. At
  // 65535 on both lines the samples come through unchanged.
  setVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 65535, 65535);
  setVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 65535, 65535);
  out = Advance(2);
  EXPECT_EQ(out[0], 20000);
  EXPECT_EQ(out[1], 20000);
}

TEST_F(NullSound, SumsClampToSixteenBits) {
  for (int i = 0; i < 3; ++i) {
    IDirectSoundBuffer* b = Make(2, 44100, 2);
    Write(b, 0, {30000, -30000, 30000, -30000});
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  }
  EXPECT_EQ(kp::platform::DirectSoundPlayingBufferCount(), 3u);
  // Three buffers add up to 90000 and -90000, which clamp to the limits of 16 bits instead of
  // wrapping.
  EXPECT_EQ(Advance(1), (std::vector<int16_t>{32767, -32768}));
}

// SDL's "disk" driver writes what it is given to a file: a short sound played
// without looping appears there sample for sample.
TEST(DirectSoundSdl, PlaysThroughSdlsDiskDriverEndToEnd) {
  // Declared before the environment overrides, so the directory is destroyed after them. The
  // overrides must be in place before DirectSoundCreate8.
  kptest::TempDir dir;
  const std::string file = (dir.path() / "out.raw").string();
  kptest::ScopedEnv noNull("KP_DSOUND_BACKEND", nullptr);
  kptest::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  kptest::ScopedEnv path("SDL_DISKAUDIOFILE", file.c_str());
  ASSERT_GE(waveOutGetNumDevs(), 1u);

  IDirectSound8* sound = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
  ASSERT_EQ(sound->SetCooperativeLevel(kWindow, DSSCL_PRIORITY), DS_OK);
  const WAVEFORMATEX format = Pcm16(2, 44100);
  std::vector<int16_t> pattern(2 * 3000);
  // Values run from -10000 to 9999, beginning -10000, -2081, 5838. As 7919 shares no factor with
  // 20000, all 6000 samples differ, so a lost, repeated or shifted block cannot pass for the right
  // data.
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<int16_t>(static_cast<int>((i * 7919) % 20000) - 10000);
  IDirectSoundBuffer* tone = nullptr;
  ASSERT_EQ(Create(sound, &format, static_cast<DWORD>(pattern.size() * 2), kSecondaryFlags, &tone),
            DS_OK);
  Write(tone, 0, pattern);
  // A silent looping buffer whose notification comes once per pass: once it
  // has come twice after the tone stopped, the tone's last samples are written.
  IDirectSoundBuffer* clock = nullptr;
  // 512 stereo frames of 4 bytes, about 12 ms a pass. Nothing is written to it, so it adds only
  // silence to the tone.
  ASSERT_EQ(Create(sound, &format, 512 * 4, kSecondaryFlags, &clock), DS_OK);
  HANDLE stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE tick = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(tone->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  const DSBPOSITIONNOTIFY stop{DSBPN_OFFSETSTOP, stopped};
  ASSERT_EQ(notify->SetNotificationPositions(1, &stop), DS_OK);
  notify->Release();
  ASSERT_EQ(clock->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  // Offset 0 is reached each time the loop wraps round.
  const DSBPOSITIONNOTIFY wrap{0, tick};
  ASSERT_EQ(notify->SetNotificationPositions(1, &wrap), DS_OK);
  notify->Release();

  // Started before the tone, so it is already looping when the tone stops.
  ASSERT_EQ(clock->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(tone->Play(0, 0, 0), DS_OK);
  // The limit of 30 seconds turns a stalled driver into a failure instead of a hang.
  ASSERT_EQ(WaitForSingleObject(stopped, 30000), WAIT_OBJECT_0);
  // Ticks during the tone collapse into one pending signal on the auto-reset event, so the first
  // wait may return at once for an old pass. The third wait guarantees two ticks that came after
  // the stop.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(tick, 30000), WAIT_OBJECT_0);
  tone->Release();
  clock->Release();
  sound->Release();
  CloseHandle(stopped);
  CloseHandle(tick);

  std::ifstream in(file, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string expected(reinterpret_cast<const char*>(pattern.data()), pattern.size() * 2);
  // The file may hold silence before and after the tone, so the tone is searched for and not
  // expected at a fixed offset.
  const size_t at = bytes.find(expected);
  ASSERT_NE(at, std::string::npos) << bytes.size() << " bytes written";
  EXPECT_EQ(at % 4, 0u);  // on a frame boundary
}

}  // namespace
