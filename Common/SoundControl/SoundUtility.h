// Volume conversions between the settings' scale (0..255) and DirectSound's
// hundredths of a decibel, the voice-id helpers, the volume slider set-up and
// playing one bank entry on a stream.
#pragma once

#include "Lib/dx/OV.h"
#include "win32/Win32Types.h"

// 0 or less: -10000; 255 or more: 0; else 4000 × log10(volume / 255) truncated.
LONG VolumeToDecibel(LONG volume);
// -10000 or less: 0; 0 or more: 255; else 255 × 10^(hundredths / 4000) truncated.
LONG DecibelToVolume(LONG hundredths);

// Voice id: character index × 100000 + voice number.
DWORD GetVoiceNumber(DWORD id);
DWORD GetVoiceCharacter(DWORD id);
DWORD SetVoiceCharacter(DWORD id, DWORD character);

// Range 0..255, page size 51, a tick every 43.
void InitVolumeTrackbar(HWND trackbar);

// Plays entry index of a bank on the stream at a settings volume (0..255):
// 0 when playing started (also when there is no sound: nothing plays), 1 when
// the entry cannot be opened, 2 when it cannot be played (the stream is then
// released). A stream still playing is stopped and its thread awaited first.
int PlayWaveFile(COV* stream, const char* bankPath, DWORD index, LONG volume, DWORD loop);
inline int PlayStreamSound(COV* stream, const char* bankPath, DWORD index, LONG volume,
                           DWORD loop) {
  return PlayWaveFile(stream, bankPath, index, volume, loop);
}
