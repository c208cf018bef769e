// synth: renders music, effects and voices from a score text into a 16-bit
// PCM WAV file (tools/README.md).
//
//   synth SCORE OUT.wav
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Render.h"
#include "Score.h"

namespace {

const char kUsage[] =
    "usage: synth SCORE OUT.wav\n"
    "\n"
    "Renders the sound SCORE describes (tones of instruments, noise bursts and\n"
    "vowel voices; the text form is in tools/README.md) into a 16-bit PCM WAV\n"
    "file. `sndbank encode OUT.wav OUT.ogg` makes the Ogg Vorbis file.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "synth: %s\n", message.c_str());
  return 1;
}

void Put(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string Wav(int rate, int channels, const std::vector<int16_t>& samples) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  Put(&out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  Put(&out, 16, 4);
  Put(&out, 1, 2);  // PCM
  Put(&out, channels, 2);
  Put(&out, rate, 4);
  Put(&out, rate * channels * 2, 4);
  Put(&out, channels * 2, 2);
  Put(&out, 16, 2);
  out += "data";
  Put(&out, dataBytes, 4);
  for (int16_t s : samples) Put(&out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + argv[1]);
  std::ostringstream text;
  text << in.rdbuf();

  synth::Score score;
  std::string error;
  if (!synth::ParseScore(text.str(), &score, &error)) return Fail(std::string(argv[1]) + ":" + error);
  const std::vector<int16_t> samples = synth::Render(score);
  if (samples.empty()) return Fail(std::string(argv[1]) + ": the score holds no sound");

  const std::string bytes = Wav(score.rate, score.channels, samples);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::error_code ec;
    std::filesystem::remove(argv[2], ec);
    return Fail(std::string("cannot write ") + argv[2]);
  }
  return 0;
}
