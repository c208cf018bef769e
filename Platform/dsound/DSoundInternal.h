// Inside the DirectSound layer: the mixer shared by a sound object, its
// buffers and its backend, and the backends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "dsound/DSound.h"

namespace kp::dsound {

constexpr DWORD kMixRate = 44100;
constexpr DWORD kMixChannels = 2;
constexpr DWORD kChunkFrames = 1024;
constexpr int32_t kUnityGain = 65536;
constexpr uint64_t kUnitStep = uint64_t{1} << 32;

// Sound memory of a buffer, shared with its duplicates.
struct SoundMemory {
  explicit SoundMemory(DWORD size) : bytes(size), samples((size + 1) / 2, 0) {}
  DWORD bytes;
  std::vector<int16_t> samples;
  BYTE* data() { return reinterpret_cast<BYTE*>(samples.data()); }
};

// What the mixer knows of one secondary buffer; guarded by the mixer's mutex.
struct Voice {
  std::shared_ptr<SoundMemory> memory;
  WORD channels = 1;
  WORD blockAlign = 2;
  DWORD frames = 0;           // whole frames in the buffer
  uint64_t step = kUnitStep;  // source frames per output frame, 32.32 fixed point
  bool playing = false;
  bool looping = false;
  DWORD frame = 0;  // play cursor in frames
  uint32_t fraction = 0;
  int32_t gainLeft = kUnityGain;  // volume and pan, 65536 = 0 dB
  int32_t gainRight = kUnityGain;
  std::vector<DSBPOSITIONNOTIFY> notifications;
};

class Mixer {
 public:
  std::mutex& mutex() { return mutex_; }
  // With the mutex held.
  void Add(Voice* voice);
  void Remove(Voice* voice);
  void SetPlaying(Voice* voice, bool playing, bool looping);
  // Stops a playing voice and sets its DSBPN_OFFSETSTOP events.
  void StopVoice(Voice* voice);

  // Sums frames of every playing voice into out (stereo); takes the mutex.
  void Mix(int16_t* out, DWORD frames);

 private:
  void MixVoice(Voice& voice, int32_t* acc, DWORD frames, int32_t masterLeft, int32_t masterRight);
  void NotifyPassed(const Voice& voice, DWORD startFrame, uint64_t consumedFrames);

  std::mutex mutex_;
  std::vector<Voice*> voices_;
};

// The sound output a sound object drives; destroyed with the sound object.
class Backend {
 public:
  virtual ~Backend() = default;
};

std::unique_ptr<Backend> MakeSdlBackend(std::shared_ptr<Mixer> mixer);  // null: no device
std::unique_ptr<Backend> MakeNullBackend(std::shared_ptr<Mixer> mixer);

// Global counters behind the platform extensions.
void CountBuffer(int delta);
void CountPlaying(int delta);
void CountUnlock();

}  // namespace kp::dsound
