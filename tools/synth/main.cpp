// synth: renders music, effects and voices from a score text into a 16-bit
// PCM WAV file (tools/README.md).
//
//   synth SCORE OUT.wav
#include <cstdint>
#include <string>
#include <vector>

#include "Render.h"
#include "Score.h"
#include "tools/common/Tool.h"

namespace {

const char kUsage[] =
    "usage: synth SCORE OUT.wav\n"
    "\n"
    "Renders the sound SCORE describes (tones of instruments, noise bursts and\n"
    "vowel voices; the text form is in tools/README.md) into a 16-bit PCM WAV\n"
    "file. `sndbank encode OUT.wav OUT.ogg` makes the Ogg Vorbis file.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::Tool kTool("synth", kUsage);

// WAV numbers are little-endian, so the lowest byte goes first: 44100 (0xAC44) in 4 bytes becomes
// 44 AC 00 00.
void Put(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string Wav(int rate, int channels, const std::vector<int16_t>& samples) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  // The header takes 44 bytes, and this size leaves out the first 8, hence 36 plus the samples.
  Put(&out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  Put(&out, 16, 4);
  Put(&out, 1, 2);  // PCM
  Put(&out, channels, 2);
  Put(&out, rate, 4);
  // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400.
  Put(&out, rate * channels * 2, 4);
  Put(&out, channels * 2, 2);
  Put(&out, 16, 2);
  out += "data";
  Put(&out, dataBytes, 4);
  // The cast to unsigned keeps the bit pattern of negative samples: -1 is stored as FF FF.
  for (int16_t s : samples) Put(&out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return kTool.Help();
  if (argc != 3) return kTool.Usage();
  const std::string source = argv[1], outPath = argv[2];
  std::string text;
  if (!kptool::ReadWholeFile(source, &text)) return kTool.Fail("cannot read " + source);

  synth::Score score;
  std::string error;
  // A line number at the start of the error makes the message read as file:line: text.
  if (!synth::ParseScore(text, &score, &error)) return kTool.Fail(source + ":" + error);
  const std::vector<int16_t> samples = synth::Render(score);
  // A score with neither sounds nor a length gives no samples; a length alone gives silence of
  // that length.
  if (samples.empty()) return kTool.Fail(source + ": the score holds no sound");

  const std::string bytes = Wav(score.rate, score.channels, samples);
  if (!kptool::WriteWholeFile(outPath, bytes.data(), bytes.size()))
    return kTool.Fail("cannot write " + outPath);
  return 0;
}
