// The six system sound effects (interface sounds 0..5) from the bank
// "k0000.bin" in the HD data folder, kept decoded so that they start at once;
// each sounds up to three times together. Screens request one during the
// frame; the frame plays the first request at its end. Main thread only.
#pragma once

#include "Lib/dx/Wavelist.h"
#include "win32/Win32Types.h"

constexpr DWORD kStaticSeCount = 6;
constexpr LONG kStaticSeBuffers = 3;

// True at once without sound. Makes the lists and decodes each effect on a
// thread of its own while start-up goes on; every later call here waits for
// that decoding first. An entry that fails to load is logged and left silent
// while the others load. False only when the lists cannot be made.
bool LoadStaticSe();
void UnloadStaticSe();
inline void ReleaseStaticSe() { UnloadStaticSe(); }
// Plays effect index at the system-sound volume; flags bit 0 stops the
// other effects first. True without sound or with the system sound off; an
// index of 6 or more is logged and refused.
bool PlayStaticSe(DWORD index, DWORD flags);
// -1: every effect that plays; 0..5: that one.
void StopStaticSe(LONG index);
// Asks for an effect at the end of the frame; the first request wins.
// Outside 0..5: logged, false.
bool RequestSystemSe(LONG index);
// Once per frame after drawing: plays the pending request and clears it.
bool PlayRequestedSystemSe();

// Tests: the list of an effect (null when not loaded; decoded when not null)
// and the pending request.
CWavelistOV* GetStaticSeList(DWORD index);
LONG GetRequestedSystemSe();
