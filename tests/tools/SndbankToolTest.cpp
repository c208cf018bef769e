// The sound-bank tool: tones and WAV files encoded, banks written, listed and
// extracted again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/SoundTestSupport.h"
#include "support/TempDir.h"

namespace {

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The copy avoids reading through a misaligned pointer. The value is taken in the host's byte
// order, and at + 4 must not pass the end of bytes.
uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Builds a plain 44-byte header followed by 16-bit PCM. The samples are interleaved, so their
// number should be a multiple of channels.
std::string Wav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  std::string out = "RIFF";
  auto put32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(36 + dataBytes);
  out += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(channels);
  put32(rate);
  // Bytes per second, two for each sample: 32000 * 2 * 2 = 128000 for the file encoded below.
  put32(rate * channels * 2);
  put16(static_cast<uint16_t>(channels * 2));
  put16(16);
  out += "data";
  put32(dataBytes);
  out.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  return out;
}

TEST(SndbankTool, WritesListsAndExtractsBanks) {
  kptest::TempDir dir;
  const std::string a = kptest::MakeTone(dir, "a.ogg", 1.99);
  const std::string b = kptest::MakeTone(dir, "b.ogg", 0.5, 22050, 1);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // The suffix on b gives its loop start and sample count, which come back as the fields loop and
  // samples. Sound a has no suffix and gets zeros for both.
  const std::string bank = kptest::MakeBank(dir, "bank.bin", {a, b + "@100,5000"});
  ASSERT_FALSE(bank.empty());

  const std::string bytes = Read(bank);
  const std::string aBytes = Read(a), bBytes = Read(b);
  // The index is one word followed by 16 bytes per sound: length, offset, loop and samples. Two
  // sounds make 4 + 2 * 16 = 36 bytes, so the second entry starts at byte 20 and its offset is at
  // 24. The first word is 1 for this bank of two.
  EXPECT_EQ(U32(bytes, 0), 1u);
  EXPECT_EQ(U32(bytes, 4), aBytes.size());
  EXPECT_EQ(U32(bytes, 8), 36u);  // right after the index
  EXPECT_EQ(U32(bytes, 12), 0u);
  EXPECT_EQ(U32(bytes, 16), 0u);
  EXPECT_EQ(U32(bytes, 24), 36u + aBytes.size());
  EXPECT_EQ(U32(bytes, 28), 100u);
  EXPECT_EQ(U32(bytes, 32), 5000u);
  // The encoded files follow the index unchanged, in the order given and without padding.
  EXPECT_EQ(bytes.substr(36), aBytes + bBytes);

  std::string out;
  ASSERT_EQ(kptest::RunTool("sndbank list '" + bank + "'", &out), 0);
  // The decoded count is in frames, not in samples of all channels: 1.99 * 44100 = 87759 for the
  // stereo tone and 0.5 * 22050 = 11025 for the mono one.
  EXPECT_EQ(out, "0 length=" + std::to_string(aBytes.size()) +
                     " offset=36 loop=0 samples=0 decoded=87759 channels=2 rate=44100\n"
                     "1 length=" +
                     std::to_string(bBytes.size()) +
                     " offset=" + std::to_string(36 + aBytes.size()) +
                     " loop=100 samples=5000 decoded=11025 channels=1 rate=22050\n");
  const std::string extracted = (dir.path() / "x.ogg").string();
  ASSERT_EQ(kptest::RunTool("sndbank extract '" + bank + "' 1 '" + extracted + "'"), 0);
  EXPECT_EQ(Read(extracted), bBytes);
  // Sounds are counted from 0, so 2 is the first index past the end of this bank.
  EXPECT_EQ(kptest::RunTool("sndbank extract '" + bank + "' 2 '" + extracted + "' 2>/dev/null"), 1);
}

TEST(SndbankTool, EncodesSixteenBitWavFiles) {
  kptest::TempDir dir;
  // These are 12345 frames of two channels. The odd length would show an encoder that rounds to
  // whole blocks.
  std::vector<int16_t> samples(2 * 12345);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) / 20));
  dir.write("in.wav", Wav(2, 32000, samples));
  const std::string wav = (dir.path() / "in.wav").string();
  const std::string ogg = (dir.path() / "out.ogg").string();
  ASSERT_EQ(kptest::RunTool("sndbank encode '" + wav + "' '" + ogg + "'"), 0);
  // Vorbis is lossy, so only the number of samples is compared, counted over both channels.
  EXPECT_EQ(kptest::DecodeOgg(ogg).size(), samples.size());
  // The file opens like a WAV but has no "fmt " chunk. Only the status is checked, since out.ogg
  // already exists from the encoding before.
  dir.write("bad.wav", "RIFF0000WAVEnope");
  EXPECT_EQ(kptest::RunTool("sndbank encode '" + (dir.path() / "bad.wav").string() + "' '" + ogg +
                            "' 2>/dev/null"),
            1);
}

// Mistakes on the command line, including a malformed loop suffix, exit with 2. A file whose
// contents are no bank exits with 1.
TEST(SndbankTool, RefusesBadArgumentsAndFiles) {
  kptest::TempDir dir;
  EXPECT_EQ(kptest::RunTool("sndbank 2>/dev/null"), 2);
  EXPECT_EQ(kptest::RunTool("sndbank tone x.ogg 2>/dev/null"), 2);  // no --seconds
  EXPECT_EQ(kptest::RunTool("sndbank tone x.ogg --seconds 1 --channels 3 2>/dev/null"), 2);
  EXPECT_EQ(kptest::RunTool("sndbank create x.bin a.ogg@x 2>/dev/null"), 2);
  dir.write("notabank.bin", std::string(30, '\0'));
  EXPECT_EQ(
      kptest::RunTool("sndbank list '" + (dir.path() / "notabank.bin").string() + "' 2>/dev/null"),
      1);
}

}  // namespace
