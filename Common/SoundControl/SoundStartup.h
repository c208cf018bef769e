// Whether this run has sound: start-up checks for a wave-out device and a
// codec, opens DirectSound and the primary buffer and sets SoundAvailable,
// which every playing operation tests first; without sound the player is
// told why once and the game runs silent. While sound is on, a silent
// looping sound ("silent.bin" in the HD data folder) keeps playing.
#pragma once

#include "Lib/dx/OV.h"
#include "win32/Win32Types.h"

// 1 after a successful start-up, 0 before it, after a failed one and after shut-down.
extern DWORD SoundAvailable;
inline DWORD& SoundAvailableFlag = SoundAvailable;

// Why there is no sound (the reason text is indexed by the code without its top bit).
enum : DWORD {
  SOUND_FAILURE_NO_CODEC = 0x80000000u,
  SOUND_FAILURE_DIRECTSOUND = 0x80000001u,
  SOUND_FAILURE_PRIMARY_BUFFER = 0x80000002u,
  SOUND_FAILURE_NO_WAVE_DEVICE = 0x80000003u,
};
const char* GetSoundFailureReasonText(DWORD code);

// Once, after the main window exists; always true (the outcome is SoundAvailable).
bool SoundStartup(HWND window);
// Stops the warm-up sound and releases DirectSound.
void SoundShutdown();
// Whether the sound subsystem started with a working DirectSound device.
bool IsSoundStarted();

// The warm-up sound.
COV& GetWarmUpStream();
