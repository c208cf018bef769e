// Sound banks: the bytes are a bank file opened entry by entry through the
// Ogg Vorbis stream on the null sound backend, and every sound that opens is
// played and decoded to its end (a looping one for a bounded number of
// segments). The last byte chooses looping.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Lib/dx/DirectSound.h"
#include "Lib/dx/OV.h"
#include "dsound/DSound.h"
#include "win32/Win32File.h"

namespace {

constexpr DWORD kMaxEntries = 4;
constexpr int kMaxSegments = 24;  // the ring, and its refills once over
constexpr DWORD kMixChunk = 8192;
constexpr int kMaxChunks = 24;  // more than two seconds at the lowest rate
constexpr DWORD kWaitMs = 10000;

const std::string& BankPath() {
  static const std::string path = [] {
    setenv("KP_DSOUND_BACKEND", "null", 1);
    DirectSoundOpen(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)));
    const std::string host = "/tmp/kp_fuzz_sound_bank_" + std::to_string(getpid()) + ".bin";
    char engine[1024];
    kp::platform::EnginePathFromHostPath(host.c_str(), engine, sizeof engine);
    return std::string(engine) + "|" + host;
  }();
  return path;
}

// Plays an opened sound to its end: a whole-buffer sound on the mixer's
// clock, a streamed one by telling its thread of each finished segment.
void PlayToTheEnd(COV& sound) {
  if (sound.Play() < 0) return;
  if (sound.IsWholeBuffer()) {
    for (int i = 0; i < kMaxChunks && !sound.m_loop && sound.IsPlaying(); ++i)
      kp::platform::DirectSoundNullAdvance(kMixChunk, false);
  } else {
    const HANDLE segmentDone = sound.m_events[0];
    for (int i = 0; i < kMaxSegments && sound.IsPlaying(); ++i) {
      const uint64_t unlocks = kp::platform::DirectSoundUnlockCount();
      SetEvent(segmentDone);
      if (!kp::platform::DirectSoundWaitUnlockCount(unlocks + 1, kWaitMs)) break;
    }
  }
  if (sound.IsThreadRunning()) sound.Stop();
  sound.WaitThread(INFINITE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& paths = BankPath();
  const std::string engine = paths.substr(0, paths.find('|'));
  const std::string host = paths.substr(paths.find('|') + 1);
  FILE* file = std::fopen(host.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const DWORD loop = size > 0 ? (data[size - 1] & 1) : 0;
  for (DWORD index = 0; index < kMaxEntries; ++index) {
    COV sound;
    sound.SetLoop(loop);
    if (sound.Open(engine.c_str(), index) == 0) PlayToTheEnd(sound);
  }
  return 0;
}
