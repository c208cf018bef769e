/*
 * Gives sound tests both sides of a comparison: what the null backend mixed and what the Vorbis
 * decoder yields for the same file. Tones and banks are made by running sndbank in a TempDir, and
 * AdvanceSound mixes and fetches output while a NullSoundDevice is alive.
 */
#include "support/SoundTestSupport.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <sstream>

#include "Lib/dx/DirectSound.h"
#include "dsound/DSound.h"

namespace kptest {

NullSoundDevice::NullSoundDevice() {
  // backend_ has already set the environment variable when this body runs, and is restored only
  // after the destructor's body, so opening and closing both happen under it. Output left from
  // before is dropped.
  kp::platform::DirectSoundNullTakeOutput();
  opened_ = DirectSoundOpen(SoundTestWindow());
}

NullSoundDevice::~NullSoundDevice() {
  DirectSoundClose();
  kp::platform::DirectSoundNullTakeOutput();
}

std::string MakeTone(const TempDir& dir, const std::string& name, double seconds, unsigned rate,
                     unsigned channels, double hz) {
  const std::string path = (dir.path() / name).string();
  std::ostringstream command;
  command << "sndbank tone '" << path << "' --seconds " << seconds << " --rate " << rate
          << " --channels " << channels << " --hz " << hz;
  // An empty path tells the caller that the tool failed.
  return RunTool(command.str()) == 0 ? path : std::string();
}

std::string MakeBank(const TempDir& dir, const std::string& name,
                     const std::vector<std::string>& entries) {
  const std::string path = (dir.path() / name).string();
  std::string command = "sndbank create '" + path + "'";
  for (const std::string& e : entries) command += " '" + e + "'";
  return RunTool(command) == 0 ? path : std::string();
}

std::string EnginePath(const TempDir& dir, const std::string& name) {
  return dir.enginePath() + name;
}

std::vector<int16_t> DecodeOgg(const std::string& path, int64_t fromFrame) {
  std::vector<int16_t> samples;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) return samples;
  // A failed seek leaves the result empty.
  if (fromFrame == 0 || ov_pcm_seek(&vf, fromFrame) == 0) {
    char buffer[4096];
    int section = 0;
    long got;
    // Asks for little-endian, 16-bit, signed samples. The return value counts bytes, so a full
    // 4096 adds 2048 samples; zero (the end) or a negative error stops the loop, keeping what was
    // decoded.
    while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) {
      const auto* s = reinterpret_cast<const int16_t*>(buffer);
      samples.insert(samples.end(), s, s + got / 2);
    }
  }
  ov_clear(&vf);
  return samples;
}

std::vector<int16_t> AdvanceSound(DWORD frames) {
  kp::platform::DirectSoundNullAdvance(frames);
  return kp::platform::DirectSoundNullTakeOutput();
}

std::vector<int16_t> AsStereo(const std::vector<int16_t>& samples, unsigned channels) {
  // Any count other than 2 is treated as mono: {5, 7} becomes {5, 5, 7, 7}.
  if (channels == 2) return samples;
  std::vector<int16_t> stereo;
  stereo.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    stereo.push_back(s);
    stereo.push_back(s);
  }
  return stereo;
}

}  // namespace kptest
