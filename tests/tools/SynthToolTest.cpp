// The synth program: scores rendered into WAV files, checked by their header,
// length, channels and the frequencies they hold; its output encodes with
// sndbank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

// The samples are split by channel so that each side can be measured alone. Parse gives every
// channel the same number of samples, which lets frames() look at the first only.
struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<std::vector<double>> channel;  // per channel, -1..1

  size_t frames() const { return channel.empty() ? 0 : channel[0].size(); }
};

// The bytes are joined from the highest down, so the host's byte order does not matter: 40 1F
// gives 0x1F40 = 8000. Without the cast a byte above 0x7F could be sign-extended and spoil the
// upper bits. At most 4 bytes fit the result.
uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

Wav Parse(const std::string& bytes) {
  Wav w;
  // The length is tested first, so that the header fields read further down are known to exist. On
  // failure the result has no channels, and a test must check that before it touches channel[0].
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
      bytes.compare(8, 8, "WAVEfmt ") != 0 || bytes.compare(36, 4, "data") != 0) {
    ADD_FAILURE() << "not a WAV file";
    return w;
  }
  EXPECT_EQ(Le(bytes, 4, 4), bytes.size() - 8);
  EXPECT_EQ(Le(bytes, 20, 2), 1u);   // PCM
  EXPECT_EQ(Le(bytes, 34, 2), 16u);  // bits
  EXPECT_EQ(Le(bytes, 40, 4), bytes.size() - 44);
  w.channels = static_cast<int>(Le(bytes, 22, 2));
  w.rate = static_cast<int>(Le(bytes, 24, 4));
  w.channel.resize(w.channels);
  // The inner loop moves the position on, two bytes per channel, so each pass takes one whole
  // frame. The condition stops before a frame that is cut short.
  for (size_t at = 44; at + 2 * w.channels <= bytes.size();)
    for (int c = 0; c < w.channels; ++c, at += 2)
      w.channel[c].push_back(static_cast<int16_t>(Le(bytes, at, 2)) / 32768.0);
  return w;
}

// The strength of one frequency over a range of frames (Goertzel).
double Power(const std::vector<double>& s, int rate, double hz, size_t from, size_t to) {
  // The angle w is the phase the frequency advances per sample. The recurrence needs only its
  // cosine and the last two states, a and b.
  const double w = 2 * M_PI * hz / rate, k = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = from; i < to; ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  // Dividing by the squared number of frames makes ranges of different length comparable. A sine
  // of amplitude 0.5 at exactly hz gives about 0.5 * 0.5 / 4 = 0.0625. The range must not be empty
  // and must lie within s, because it is not clamped as in Peak.
  return (a * a + b * b - k * a * b) / ((to - from) * (to - from));
}

// The end is clamped to the samples there are, so the default takes everything from the start on.
// An empty range gives 0.
double Peak(const std::vector<double>& s, size_t from = 0, size_t to = SIZE_MAX) {
  double p = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(s[i]));
  return p;
}

// Each test has its own directory, but within a test every score renders to the same out.wav.
class SynthTool : public ::testing::Test {
 protected:
  int Run(const std::string& score, std::string* messages = nullptr) {
    const auto source = dir.write("score.txt", score);
    const int status = kptest::RunTool("synth '" + source.string() + "' '" + wav() + "' 2>'" +
                                       (dir.path() / "err.txt").string() + "'");
    if (messages) *messages = dir.read("err.txt");
    return status;
  }
  // The file is parsed into memory at once, so a Wav stays valid when the next Render overwrites
  // out.wav. A failed run is only recorded and parsing still follows.
  Wav Render(const std::string& score) {
    EXPECT_EQ(Run(score), 0) << score;
    return Parse(dir.read("out.wav"));
  }
  std::string wav() const { return (dir.path() / "out.wav").string(); }

  kptest::TempDir dir;
};

TEST_F(SynthTool, ToneHasItsFrequencyLengthAndGain) {
  const Wav w = Render("sound 8000 1\ngain 1\ntone 0 1 500 gain 0.5 release 0.25\n");
  ASSERT_EQ(w.channels, 1);
  EXPECT_EQ(w.rate, 8000);
  // The release of 0.25 s is added after the full second: 0.25 * 8000 = 2000 frames.
  EXPECT_EQ(w.frames(), 8000u + 2000u);  // duration and release
  EXPECT_NEAR(Peak(w.channel[0]), 0.5, 0.01);
  // In 8000 frames at this rate both 500 Hz and 700 Hz complete whole cycles, so a pure tone at
  // 500 leaves next to nothing at 700.
  EXPECT_GT(Power(w.channel[0], 8000, 500, 0, 8000), 100 * Power(w.channel[0], 8000, 700, 0, 8000));
  // The release falls to silence.
  EXPECT_LT(Peak(w.channel[0], 9990), 0.005);
}

TEST_F(SynthTool, TracksFollowTheTempoAndALengthLoops) {
  // Two beats of 0.5 s; the second note rings past the length and comes back
  // at the start.
  const Wav w = Render(
      "sound 8000 2\ntempo 120\nlength 2\ngain 1\n"
      "instrument beep sine release 0.2\n"
      "track beep pan -1\n  r/1 A4/1\nend\n");
  ASSERT_EQ(w.channels, 2);
  EXPECT_EQ(w.frames(), 8000u);                     // 2 beats at 120 per minute
  // The note fills frames 4000 to 8000, and its release of 0.2 s would run 1600 frames further.
  // Folded back it sounds in frames 0 to 1600, so the rest is measured from 2400, after the
  // release has ended, to 3900, before the note begins.
  EXPECT_GT(Peak(w.channel[0], 0, 400), 0.3);       // the release, folded to the start
  EXPECT_LT(Peak(w.channel[0], 2400, 3900), 1e-4);  // the rest
  // A4 is 440 Hz; 523 Hz is roughly C5, a note the score does not hold.
  EXPECT_GT(Power(w.channel[0], 8000, 440, 4000, 8000),
            100 * Power(w.channel[0], 8000, 523, 4000, 8000));
  EXPECT_LT(Peak(w.channel[1]), 1e-4);  // panned hard left

  // A chord and an octave shift: C5 and G5 from C4 and G4.
  const Wav chord = Render(
      "sound 8000 1\ninstrument k harmonics 1 attack 0.01\ntrack k octave 1 gain 0.4\n  C4+G4/1\nend\n");
  const auto& s = chord.channel[0];
  // The score writes C4 at 261.63 Hz, and the octave shift doubles it to 523.25. Strength left at
  // 261.63 would mean the shift was not applied. G4 likewise moves from about 392 to 783.99.
  EXPECT_GT(Power(s, 8000, 523.25, 0, 7000), 100 * Power(s, 8000, 261.63, 0, 7000));
  EXPECT_GT(Power(s, 8000, 783.99, 0, 7000), 100 * Power(s, 8000, 261.63, 0, 7000));
}

TEST_F(SynthTool, VowelsAndNoiseBurstsHaveTheirBands) {
  // "i" is bright (a high second formant), "a" open (a high first formant).
  const Wav w = Render("sound 16000 1\nvoice pitch 200\n  a/0.5 i/0.5\nend\n");
  ASSERT_EQ(w.channels, 1);
  const auto& s = w.channel[0];
  // The score sets no master gain, so this also pins its default at 0.8.
  EXPECT_NEAR(Peak(s), 0.8, 0.01);  // a voice comes out at its gain (1) times the master gain
  // Adds up the strength in steps of 25 Hz. The harmonics of the 200 Hz voice are multiples of 200
  // and so fall exactly on steps, for example 600, 800 and 1000 in the low band.
  const auto band = [&](double low, double high, size_t from, size_t to) {
    double sum = 0;
    for (double hz = low; hz <= high; hz += 25) sum += Power(s, 16000, hz, from, to);
    return sum;
  };
  // Each vowel lasts 8000 frames, "a" from 0 and "i" from 8000. The ranges leave out the first
  // 1600 and the last 1000 frames of each, away from the change between them.
  const double aLow = band(600, 1000, 1600, 7000), aHigh = band(2200, 2700, 1600, 7000);
  const double iLow = band(600, 1000, 9600, 15000), iHigh = band(2200, 2700, 9600, 15000);
  // Comparing ratios of low to high cancels a difference in loudness between the two vowels.
  EXPECT_GT(aLow / aHigh, 4 * iLow / iHigh);

  const Wav n = Render("sound 16000 1\ngain 1\nnoise 0 1 from 1000 to 1000\n");
  const auto& ns = n.channel[0];
  // The band stays at 1000 Hz for the whole second, so 6000 Hz lies far outside it. The factor is
  // only 10, since noise has no sharp line as a tone has.
  EXPECT_GT(Power(ns, 16000, 1000, 0, 16000), 10 * Power(ns, 16000, 6000, 0, 16000));
  // Equal scores give equal bytes.
  const std::string first = dir.read("out.wav");
  // This replaces out.wav, whose earlier bytes are kept in first. They can match only if the noise
  // is the same on every run.
  Render("sound 16000 1\ngain 1\nnoise 0 1 from 1000 to 1000\n");
  EXPECT_EQ(dir.read("out.wav"), first);
}

TEST_F(SynthTool, OutputEncodesWithSndbank) {
  // The score names no release, so the tone gets the shortest one, which the frame count below
  // includes.
  Render("sound 22050 2\ntone 0 0.5 440 triangle\n");
  const std::string ogg = (dir.path() / "out.ogg").string(), bank = (dir.path() / "bank").string();
  ASSERT_EQ(kptest::RunTool("sndbank encode '" + wav() + "' '" + ogg + "'"), 0);
  ASSERT_EQ(kptest::RunTool("sndbank create '" + bank + "' '" + ogg + "'"), 0);
  std::string listed;
  ASSERT_EQ(kptest::RunTool("sndbank list '" + bank + "'", &listed), 0);
  // 0.5 s and the shortest release.
  const size_t frames = 11025 + static_cast<size_t>(std::llround(0.005 * 22050));
  EXPECT_NE(listed.find("decoded=" + std::to_string(frames) + " channels=2 rate=22050"),
            std::string::npos)
      << listed;
}

// The number in front of a message is the line of the score at fault. A score without any sound
// has no such line, so its message carries none. The tone at 599 s lasting 2 s would end at 601,
// just past the limit of 600.
TEST_F(SynthTool, BadScoresNameTheLineAndWriteNothing) {
  const struct {
    std::string score;
    std::string message;
  } cases[] = {
      {"tone 0 1 440\ntempo 90\n", "2: \"tempo\" after sounds were placed"},
      {"sound 4000 2\n", "1: rate 4000 out of range"},
      {"tone 0 0 440\n", "1: duration must be above 0"},
      {"tone 0 1 5\n", "1: frequency 5 out of range"},
      {"tone 0 1 440 wobble 3\n", "1: unknown option \"wobble\""},
      {"instrument a sine\ninstrument a saw\n", "2: instrument \"a\" defined twice"},
      {"instrument a buzz\n", "1: unknown wave"},
      {"track b\nend\n", "1: unknown instrument"},
      {"instrument a sine\ntrack a\n  H4/1\nend\n", "3: bad note name \"H4\""},
      {"instrument a sine\ntrack a\n  C4\nend\n", "3: bad note \"C4\""},
      {"instrument a sine\ntrack a\n  C4/1\n", "3: a block has no end"},
      {"voice\n  x/1\nend\n", "2: bad syllable"},
      {"voice\n  a/1@10\nend\n", "2: bad syllable pitch"},
      {"end\n", "1: \"end\" without a block"},
      {"tone 599 2 440\n", "1: the sound would be longer than 600 s"},
      {"noise 0 1 from 200 upto 300\n", "1: from HZ to HZ"},
      {"echo 0.3 1\n", "1: echo feedback 1 out of range"},
      {"gain 0.5\n", "the score holds no sound"},
  };
  for (const auto& c : cases) {
    std::string messages;
    EXPECT_EQ(Run(c.score, &messages), 1) << c.score;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.score << "\n" << messages;
    // No valid score is rendered in this test, so out.wav can exist only if a refused one wrote
    // it.
    EXPECT_FALSE(std::filesystem::exists(wav())) << c.score;
  }
}

}  // namespace
