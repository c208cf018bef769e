// Where the mix goes: SDL2 audio, or the null backend's virtual clock.
#include <SDL.h>

#include <algorithm>

#include "dsound/DSoundInternal.h"

namespace kp::dsound {
namespace {

// Both backends drive a shared Mixer. In SdlBackend, SDL's audio callback pulls the mix through
// Fill; a NullBackend only registers itself, and DirectSoundNullAdvance pulls from the newest one
// registered. The Make functions hand over a backend ready for use, or null when SDL cannot open a
// device.
class SdlBackend final : public Backend {
 public:
  explicit SdlBackend(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}
  ~SdlBackend() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
    if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // Set only after SDL's init succeeded, so the destructor's quit stays paired with it.
    started_ = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kMixRate);
    want.format = AUDIO_S16SYS;
    want.channels = kMixChannels;
    want.samples = kChunkFrames;
    want.callback = &SdlBackend::Fill;
    // A raw pointer: mixer_ keeps the mixer alive until the destructor body has closed the device.
    want.userdata = mixer_.get();
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to the device
    if (device_ == 0) return false;
    // SDL opens devices paused; Fill is not called before this.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

 private:
  static void Fill(void* mixer, Uint8* stream, int length) {
    // SDL gives the length in bytes and a stereo 16-bit frame takes 4, so 4096 bytes ask for 1024
    // frames.
    static_cast<Mixer*>(mixer)->Mix(reinterpret_cast<int16_t*>(stream),
                                    static_cast<DWORD>(length) / (kMixChannels * 2));
  }

  std::shared_ptr<Mixer> mixer_;
  SDL_AudioDeviceID device_ = 0;
  bool started_ = false;
};

class NullBackend;

// The mutex guards both the list and the kept samples.
struct NullRegistry {
  std::mutex mutex;
  std::vector<NullBackend*> live;  // newest last
  std::vector<int16_t> output;
};

NullRegistry& Registry() {
  static NullRegistry* registry = new NullRegistry;  // outlives static destructors
  return *registry;
}

class NullBackend final : public Backend {
 public:
  explicit NullBackend(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {
    NullRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.push_back(this);
  }
  ~NullBackend() override {
    NullRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(std::remove(r.live.begin(), r.live.end(), this), r.live.end());
  }
  Mixer& mixer() { return *mixer_; }

 private:
  std::shared_ptr<Mixer> mixer_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(std::shared_ptr<Mixer> mixer) {
  auto backend = std::make_unique<SdlBackend>(std::move(mixer));
  // On failure the destructor undoes just the steps that succeeded.
  if (!backend->Open()) return nullptr;
  return backend;
}

std::unique_ptr<Backend> MakeNullBackend(std::shared_ptr<Mixer> mixer) {
  return std::make_unique<NullBackend>(std::move(mixer));
}

}  // namespace kp::dsound

namespace kp::platform {

bool DirectSoundNullAdvance(DWORD frames, bool keep) {
  using namespace kp::dsound;
  NullRegistry& r = Registry();
  // Held through the whole mix, so the backend cannot unregister and release its mixer meanwhile.
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.live.empty()) return false;
  Mixer& mixer = r.live.back()->mixer();
  int16_t chunk[kChunkFrames * kMixChannels];
  while (frames > 0) {
    // Two and a half chunks are mixed as two full ones and a half.
    const DWORD n = std::min(frames, kChunkFrames);
    mixer.Mix(chunk, n);
    // Without keep the mixer still advances; samples kept earlier remain.
    if (keep) r.output.insert(r.output.end(), chunk, chunk + n * kMixChannels);
    frames -= n;
  }
  return true;
}

std::vector<int16_t> DirectSoundNullTakeOutput() {
  using namespace kp::dsound;
  NullRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<int16_t> taken;
  taken.swap(r.output);
  return taken;
}

}  // namespace kp::platform
