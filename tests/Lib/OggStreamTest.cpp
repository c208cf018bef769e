// Ogg Vorbis sounds from sound banks made by sndbank, played on the null
// backend's virtual clock: whole-buffer and streamed sounds, loops, sample
// counts, resampling, broken banks and the failure paths of playing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Lib/dx/OV.h"
#include "support/LogCapture.h"
#include "support/SoundTestSupport.h"

namespace {

using kptest::AdvanceSound;
using kptest::DecodeOgg;
using kptest::LogCapture;

// At 16-bit stereo a segment is 8820 * 4 = 35280 bytes, and ten of them make the ring of 352800
// bytes.
constexpr DWORD kSegmentFrames = 8820;  // a fifth of a second at 44100 Hz

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Overwrites four bytes in place, lowest byte first: 0x0102 is stored as 02 01 00 00. The string
// is not grown, so it must already reach at + 4.
void PutU32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Copies the samples out before Unlock, since the locked pointer is good only until then. Lock
// reports bytes, so n / 2 counts 16-bit samples. A failed lock gives an empty vector.
std::vector<int16_t> BufferSamples(COV& sound) {
  void* p = nullptr;
  DWORD n = 0;
  std::vector<int16_t> samples;
  if (FAILED(sound.m_lpdsb->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
    return samples;
  samples.assign(static_cast<int16_t*>(p), static_cast<int16_t*>(p) + n / 2);
  sound.m_lpdsb->Unlock(p, n, nullptr, 0);
  return samples;
}

void Append(std::vector<int16_t>* to, const std::vector<int16_t>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

bool AllZero(const std::vector<int16_t>& samples, size_t from) {
  for (size_t i = from; i < samples.size(); ++i)
    if (samples[i] != 0) return false;
  return true;
}

class OggStreams : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device_.opened()); }

  // A bank of one tone; its entry suffix ("@LOOP,SAMPLES") may be given.
  std::string Bank(const std::string& name, double seconds, const std::string& suffix = "",
                   unsigned rate = 44100, unsigned channels = 2) {
    // tone_ keeps the path of the latest tone, so a test can decode the same file on its own and
    // compare; a second call replaces it.
    tone_ = kptest::MakeTone(dir_, name + ".ogg", seconds, rate, channels);
    EXPECT_FALSE(tone_.empty());
    EXPECT_FALSE(kptest::MakeBank(dir_, name + ".bin", {tone_ + suffix}).empty());
    return kptest::EnginePath(dir_, name + ".bin");
  }

  // One segment of the stream's clock, then waits for its thread's refill.
  void Step(std::vector<int16_t>* out) {
    // The count is taken before the clock moves, because the refill may come while AdvanceSound is
    // still running. Taken afterwards, it could already include that refill, and the wait would be
    // for one that is not due.
    const uint64_t unlocks = kp::platform::DirectSoundUnlockCount();
    Append(out, AdvanceSound(kSegmentFrames));
    // In a helper, ASSERT returns from Step alone: a time-out marks the test failed, but the
    // calling loop goes on.
    ASSERT_TRUE(kp::platform::DirectSoundWaitUnlockCount(unlocks + 1, 30000));
  }

  kptest::TempDir dir_;
  kptest::NullSoundDevice device_;
  std::string tone_;
};

TEST_F(OggStreams, BrokenBanksAreRefusedAsBrokenData) {
  // Each case alters one thing in a bank that opens, so a refusal can be put down to that thing.
  // The last check opens this file untouched to show the starting point was valid.
  const std::string good =
      kptest::MakeBank(dir_, "good.bin", {kptest::MakeTone(dir_, "t.ogg", 0.3)});
  const std::string bytes = ReadBytes(good);
  struct Case {
    const char* name;
    std::string bytes;
    DWORD index;
  };
  std::vector<Case> cases;
  cases.push_back({"first word 2", bytes, 0});
  PutU32(&cases.back().bytes, 0, 2);
  cases.push_back({"index equal to the count", bytes, 1});
  cases.push_back({"entry 0 inside the index", bytes, 0});
  PutU32(&cases.back().bytes, 8, 8);
  cases.push_back({"stream past the end", bytes, 0});
  PutU32(&cases.back().bytes, 4, static_cast<uint32_t>(bytes.size()));
  cases.push_back({"cut inside the index", bytes.substr(0, 12), 0});
  LogCapture log;
  for (const Case& c : cases) {
    WriteBytes((dir_.path() / "broken.bin").string(), c.bytes);
    COV sound;
    log.Clear();
    EXPECT_EQ(sound.Open(kptest::EnginePath(dir_, "broken.bin").c_str(), c.index), -1) << c.name;
    EXPECT_EQ(log.Count("hr=0x8007049C"), 1) << c.name;
    EXPECT_EQ(sound.m_lpdsb, nullptr) << c.name;
  }
  COV sound;
  log.Clear();
  EXPECT_EQ(sound.Open(kptest::EnginePath(dir_, "missing.bin").c_str(), 0), -1);
  EXPECT_EQ(log.Count("hr=0x80070002"), 1);
  // The same object has just failed to open a file, so a failed Open must leave it ready for
  // another.
  EXPECT_EQ(sound.Open(kptest::EnginePath(dir_, "good.bin").c_str(), 0), 0);
}

TEST_F(OggStreams, UnderTwoSecondsTheSoundIsWholeInItsBufferAndReleasedWhenItEnds) {
  const std::string bank = Bank("short", 1.99);
  const std::vector<int16_t> decoded = DecodeOgg(tone_);
  // 1.99 s * 44100 Hz = 87759 frames, just under the 88200 at which streaming begins; each frame
  // is two samples.
  ASSERT_EQ(decoded.size(), 87759u * 2);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  EXPECT_TRUE(sound.IsWholeBuffer());
  EXPECT_EQ(sound.m_segmentCount, 0u);
  EXPECT_EQ(sound.m_bufferSize, 87759 * 2 * 2);
  EXPECT_EQ(BufferSamples(sound), decoded);

  ASSERT_EQ(sound.Play(), 0);
  std::vector<int16_t> out = AdvanceSound(87759 + 1000);
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);  // ended by itself, then released
  EXPECT_EQ(sound.m_lpdsb, nullptr);
  EXPECT_EQ(sound.m_events[0], nullptr);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), out.begin()));
  EXPECT_TRUE(AllZero(out, decoded.size()));
}

TEST_F(OggStreams, AWholeBufferSoundLoopsOnlyWhenAsked) {
  const std::string bank = Bank("loop", 0.5);
  const std::vector<int16_t> decoded = DecodeOgg(tone_);
  COV sound;
  sound.SetLoop(1);
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  ASSERT_EQ(sound.Play(), 0);
  // 22050 frames are exactly one pass. The first is dropped, and the second has to match from its
  // first sample, which a gap or a late restart would upset.
  AdvanceSound(22050);
  const std::vector<int16_t> second = AdvanceSound(22050);
  EXPECT_EQ(second, decoded);
  EXPECT_TRUE(sound.IsPlaying());
  EXPECT_TRUE(sound.IsThreadRunning());
  ASSERT_TRUE(sound.Stop());
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(sound.m_lpdsb, nullptr);
}

TEST_F(OggStreams, TwoSecondsAreStreamedInTenSegments) {
  const std::string bank = Bank("two", 2.0);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  EXPECT_FALSE(sound.IsWholeBuffer());
  EXPECT_EQ(sound.m_segmentCount, 10u);
  EXPECT_EQ(sound.m_segmentLength, kSegmentFrames * 4);
  EXPECT_EQ(sound.m_bufferSize, 352800);
  // Open has filled the whole ring before any Play, and with ten of ten segments written the write
  // cursor has wrapped round to 0.
  EXPECT_EQ(sound.m_segmentsFilled, 10u);
  EXPECT_EQ(sound.m_writeCursor, 0u);
}

TEST_F(OggStreams, AStreamWithoutLoopStopsAfterItsLastSegmentWithSound) {
  const std::string bank = Bank("stream", 2.5);
  const std::vector<int16_t> decoded = DecodeOgg(tone_);
  ASSERT_EQ(decoded.size(), 110250u * 2);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  ASSERT_EQ(sound.Play(), 0);
  std::vector<int16_t> out;
  // 2.5 s end inside the thirteenth segment: it stops when that one has played.
  for (int i = 0; i < 12; ++i) Step(&out);
  EXPECT_TRUE(sound.IsPlaying());
  Step(&out);
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(sound.m_lpdsb, nullptr);
  // 110250 frames are 12.5 segments, rounded up to 13. The steps went on seeing buffer writes
  // after the thirteenth was filled, so segments of pure silence are not counted.
  EXPECT_EQ(sound.m_segmentsFilled, 13u);
  ASSERT_EQ(out.size(), 13u * kSegmentFrames * 2);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), out.begin()));
  EXPECT_TRUE(AllZero(out, decoded.size()));
}

TEST_F(OggStreams, ALoopingStreamRestartsAtItsLoopStartBitForBit) {
  const int64_t loopStart = 30000;
  const std::string bank = Bank("looped", 2.5, "@30000");
  const std::vector<int16_t> decoded = DecodeOgg(tone_);
  const std::vector<int16_t> fromLoop = DecodeOgg(tone_, loopStart);
  ASSERT_EQ(fromLoop.size(), decoded.size() - 2 * loopStart);
  COV sound;
  sound.SetLoop(1);
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  EXPECT_EQ(sound.GetFileWindow().loopStart, 30000u);
  ASSERT_EQ(sound.Play(), 0);
  std::vector<int16_t> out;
  // 30 * 8820 = 264600 frames. The first pass ends at frame 110250 and the second, 80250 frames
  // long, at 190500; the third would end at 270750, so the run stops inside it.
  for (int i = 0; i < 30; ++i) Step(&out);  // six seconds: the end passes twice
  EXPECT_TRUE(sound.IsPlaying());
  std::vector<int16_t> expected = decoded;
  while (expected.size() < out.size()) Append(&expected, fromLoop);
  expected.resize(out.size());
  EXPECT_TRUE(out == expected);
  ASSERT_TRUE(sound.Stop());
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(sound.m_lpdsb, nullptr);
}

TEST_F(OggStreams, AnEntrysSampleCountDecidesTheBufferOverTheDecodersLength) {
  const std::string tone = kptest::MakeTone(dir_, "long.ogg", 2.5);
  // Both entries use the same tone with loop start 0; their counts, 20000 and 80000 frames, are
  // under the 88200 of two seconds.
  const std::string bank =
      kptest::MakeBank(dir_, "counts.bin", {tone + "@0,20000", tone + "@0,80000"});
  ASSERT_FALSE(bank.empty());
  const std::vector<int16_t> decoded = DecodeOgg(tone);
  for (DWORD entry : {0u, 1u}) {
    const size_t frames = entry == 0 ? 20000 : 80000;
    COV sound;
    ASSERT_EQ(sound.Open(kptest::EnginePath(dir_, "counts.bin").c_str(), entry), 0);
    EXPECT_TRUE(sound.IsWholeBuffer()) << entry;  // 2.5 s of sound, but a count under two seconds
    EXPECT_EQ(sound.m_bufferSize, static_cast<LONG>(frames * 4)) << entry;
    const std::vector<int16_t> held = BufferSamples(sound);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), decoded.begin())) << entry;
  }
}

TEST_F(OggStreams, OtherRatesAreResampledToTheMix) {
  const std::string bank = Bank("mono", 0.5, "", 22050, 1);
  const std::vector<int16_t> decoded = DecodeOgg(tone_);
  ASSERT_EQ(decoded.size(), 11025u);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  ASSERT_EQ(sound.Play(), 0);
  const std::vector<int16_t> out = AdvanceSound(22050);
  for (size_t i = 0; i < decoded.size(); ++i) {
    ASSERT_EQ(out[4 * i], decoded[i]) << i;      // every source frame lands on an even frame
    ASSERT_EQ(out[4 * i + 1], decoded[i]) << i;  // mono on both channels
  }
  // Linear interpolation with a 15-bit fraction: 16384 of 32768 is one half. From 0 to 100 it
  // gives (100 * 16384) >> 15 = 50; the shift rounds down, so a step of -3 gives -2. Index 2 is
  // the left sample of output frame 1.
  EXPECT_EQ(out[2], decoded[0] + (((decoded[1] - decoded[0]) * 16384) >> 15));  // half way
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
}

// At 11113 Hz a fifth of a second is 8890.4 bytes of stereo: the segment
// keeps whole sample frames, and the ring is ten segments.
TEST_F(OggStreams, ASegmentHoldsWholeSampleFrames) {
  const std::string bank = Bank("odd", 2.5, "", 11113, 2);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  EXPECT_EQ(sound.m_segmentLength, 8888u);
  EXPECT_EQ(sound.m_bufferSize, 88880);
  ASSERT_EQ(sound.Play(), 0);
  std::vector<int16_t> out;
  // A segment lasts 2222 / 11113 s, slightly less than the fifth of a second that Step advances.
  // The tone has about 27782 frames, or 12.5 segments, so it should stop after about 13 steps; the
  // limit of 20 keeps a sound that does not stop from looping here for ever.
  for (int i = 0; i < 20 && sound.IsPlaying(); ++i) Step(&out);
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);  // it ended by itself
  EXPECT_EQ(sound.m_segmentsFilled, 13u);
}

TEST_F(OggStreams, AWholeFileOpensTheSameWay) {
  kptest::MakeTone(dir_, "file.ogg", 0.25);
  COV sound;
  ASSERT_EQ(sound.OpenFile(kptest::EnginePath(dir_, "file.ogg").c_str(), 0, 0), 0);
  EXPECT_TRUE(sound.IsWholeBuffer());
  EXPECT_EQ(sound.m_bufferSize, 11025 * 4);
}

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, initial 0, not reflected.
uint32_t OggCrc(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char byte : page) {
    // The byte enters at the top, since a checksum that is not reflected takes the highest bit
    // first; each shift below moves one bit out.
    crc ^= uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// From page 3 on (but the last), every page follows a gap in the page
// numbers and holds packets that do not decode: the decoder reports a hole
// for each of them, with no sound in between.
std::string BreakPagesAfterTheThird(const std::string& ogg) {
  std::string out;
  size_t at = 0;
  for (int page = 0; at + 27 <= ogg.size(); ++page) {
    const auto segments = static_cast<unsigned char>(ogg[at + 26]);
    size_t body = 0;
    // The table after the 27 fixed bytes gives the length of each segment, and their sum is the
    // body. With two segments of 255 and 10 bytes the page is 27 + 2 + 265 = 294 bytes long.
    for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(ogg[at + 27 + i]);
    std::string bytes = ogg.substr(at, 27 + segments + body);
    at += bytes.size();
    if (page >= 3 && at < ogg.size()) {
      uint32_t sequence;
      std::memcpy(&sequence, &bytes[18], 4);
      // The added amount grows with the page, so each broken page also leaves a gap to the one
      // before: numbers 3, 4 and 5 become 303, 404 and 505. A fixed amount would give a single
      // gap.
      PutU32(&bytes, 18, sequence + 100 * static_cast<uint32_t>(page));
      for (size_t i = 27 + segments; i < bytes.size(); ++i) bytes[i] = '\xFF';
      // The checksum is computed with its own field set to zero, so the old value is cleared
      // first. With a wrong checksum the page would be dropped whole, and its packets would not
      // reach the decoder.
      PutU32(&bytes, 22, 0);
      PutU32(&bytes, 22, OggCrc(bytes));
    }
    out += bytes;
  }
  return out;
}

TEST_F(OggStreams, DecoderErrorsInARowEndTheStream) {
  const std::string tone = kptest::MakeTone(dir_, "ten.ogg", 10);
  const std::string broken = (dir_.path() / "broken.ogg").string();
  WriteBytes(broken, BreakPagesAfterTheThird(ReadBytes(tone)));
  const size_t good = DecodeOgg(broken).size() / 2;  // frames before the first hole
  ASSERT_GT(good, 2 * kSegmentFrames);
  ASSERT_FALSE(kptest::MakeBank(dir_, "broken.bin", {broken}).empty());
  LogCapture log;
  COV sound;
  ASSERT_EQ(sound.Open(kptest::EnginePath(dir_, "broken.bin").c_str(), 0), 0);
  EXPECT_FALSE(sound.IsWholeBuffer());
  // The ring is filled inside Open, so the errors are met there, before any Play, and the fill
  // gives up at the limit.
  EXPECT_EQ(log.Count("hr=0x80004005"), COV::kMaxDecodeErrors);  // then the stream ends
  // Rounds up, as a partly filled last segment counts: 20000 good frames give (20000 + 8819) /
  // 8820 = 3.
  EXPECT_EQ(sound.m_segmentsFilled, (good + kSegmentFrames - 1) / kSegmentFrames);
}

HANDLE NoThread(LPTHREAD_START_ROUTINE, LPVOID) { return nullptr; }

TEST_F(OggStreams, APlayWhoseThreadCannotStartFails) {
  const std::string bank = Bank("nothread", 2.2);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  // The starter is set on the class, not on one sound, so it is put back right after the Play
  // under test; the second Play below needs the real one.
  COV::SetThreadStarterForTest(&NoThread);
  EXPECT_EQ(sound.Play(), -1);
  COV::SetThreadStarterForTest(nullptr);
  EXPECT_EQ(sound.m_events[0], nullptr);
  EXPECT_EQ(sound.m_events[1], nullptr);
  EXPECT_FALSE(sound.IsPlaying());  // no ring that loops its first two seconds
  ASSERT_EQ(sound.Play(), 0);       // the sound is still open
  ASSERT_TRUE(sound.Stop());
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
}

// Starts the thread after making its stop event unusable, so that its wait fails.
HANDLE ThreadWithBrokenWait(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
  // This runs before the new thread exists, so the thread meets the bad handle at its first wait,
  // with no race on m_events. The real event is closed first, because its handle is about to be
  // overwritten.
  auto* sound = static_cast<COV*>(parameter);
  CloseHandle(sound->m_events[1]);
  sound->m_events[1] = INVALID_HANDLE_VALUE;
  return CreateThread(nullptr, 0, start, parameter, 0, nullptr);
}

TEST_F(OggStreams, AStreamWhoseWaitFailsIsReleasedByItsThread) {
  const std::string bank = Bank("badwait", 2.2);
  COV sound;
  ASSERT_EQ(sound.Open(bank.c_str(), 0), 0);
  kptest::LogCapture log;
  COV::SetThreadStarterForTest(&ThreadWithBrokenWait);
  sound.Play();  // 0, or -1 when the thread has already released the sound
  COV::SetThreadStarterForTest(nullptr);
  ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(sound.m_lpdsb, nullptr);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 0u);
  EXPECT_GE(log.Count("error"), 1);
}

TEST_F(OggStreams, ALoopStartAtOrPastTheEndEndsTheStreamInsteadOfSpinning) {
  for (const char* loop : {"@110250", "@500000"}) {
    const std::string bank = Bank("badloop", 2.5, loop);
    COV sound;
    sound.SetLoop(1);
    ASSERT_EQ(sound.Open(bank.c_str(), 0), 0) << loop;
    ASSERT_EQ(sound.Play(), 0) << loop;
    std::vector<int16_t> out;
    // Thirteen segments hold sound, so the later steps pass only if the thread goes on writing
    // silence; a thread stuck seeking to the loop start would let Step time out.
    for (int i = 0; i < 16; ++i) Step(&out);        // the thread answers every segment
    EXPECT_TRUE(AllZero(out, 110250 * 2)) << loop;  // silence after the end
    ASSERT_TRUE(sound.Stop());
    ASSERT_EQ(sound.WaitThread(INFINITE), WAIT_OBJECT_0);
  }
}

}  // namespace
