// The wave-out device count: SDL's playback devices, or 1 for the null
// backend of the DirectSound layer.
#include <SDL.h>

#include <atomic>

#include "dsound/DSound.h"
#include "winmm/MMSystem.h"

namespace {
std::atomic<int> g_deviceCountOverride{-1};
}  // namespace

UINT waveOutGetNumDevs() {
  const int forced = g_deviceCountOverride.load();
  if (forced >= 0) return static_cast<UINT>(forced);
  if (kp::platform::DirectSoundUsesNullBackend()) return 1;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  // A driver that cannot list its devices (-1) still plays on its default one.
  const int count = SDL_GetNumAudioDevices(0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return count < 0 ? 1u : static_cast<UINT>(count);
}

namespace kp::platform {
void SetWaveOutDeviceCountOverride(int count) {
  g_deviceCountOverride.store(count < 0 ? -1 : count);
}
}  // namespace kp::platform
