// Sound tests: the DirectSound layer's null backend, sound banks made with
// the sndbank tool, and the decoder's own samples to compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "win32/Win32Types.h"

namespace kptest {

// A window handle for DirectSound's cooperative level and message boxes.
inline HWND SoundTestWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5A5A)); }

// KP_DSOUND_BACKEND=null and DirectSound opened for the test window while
// alive; closed again afterwards.
class NullSoundDevice {
 public:
  NullSoundDevice();
  ~NullSoundDevice();
  NullSoundDevice(const NullSoundDevice&) = delete;
  NullSoundDevice& operator=(const NullSoundDevice&) = delete;
  bool opened() const { return opened_; }

 private:
  ScopedEnv backend_{"KP_DSOUND_BACKEND", "null"};
  bool opened_ = false;
};

// "sndbank tone" into dir/name; returns its host path (empty on failure).
std::string MakeTone(const TempDir& dir, const std::string& name, double seconds,
                     unsigned rate = 44100, unsigned channels = 2, double hz = 440);
// "sndbank create" of dir/name from "FILE[@LOOP[,SAMPLES]]" arguments; the host path.
std::string MakeBank(const TempDir& dir, const std::string& name,
                     const std::vector<std::string>& entries);
// The engine path of a file in dir.
std::string EnginePath(const TempDir& dir, const std::string& name);

// Every sample of an Ogg Vorbis file (interleaved), from a sample frame on.
std::vector<int16_t> DecodeOgg(const std::string& path, int64_t fromFrame = 0);

// Mixes frames on the null backend and returns the stereo output.
std::vector<int16_t> AdvanceSound(DWORD frames);

// A mono or stereo sequence as the stereo mix of one unscaled buffer.
std::vector<int16_t> AsStereo(const std::vector<int16_t>& samples, unsigned channels);

}  // namespace kptest
