// The global save record. So far it holds the voice-heard bits, one per
// character of the application configuration.
#pragma once

#include "win32/Win32Types.h"

// Allocates the voice-heard bits for the configuration's N characters, all
// clear (bits held before are freed first). A negative N logs "error" and
// gives 0x80040203; an allocation failure logs "error" and gives E_OUTOFMEMORY.
HRESULT AllocateVoiceHeardBits();
// Frees the voice-heard bits.
void ReleaseVoiceHeardBits();

// Set or test the bit of a character below N; N or more (or no bits) logs
// "error" (the test answers false).
void SetCharacterVoiceHeard(DWORD character);
bool IsCharacterVoiceHeard(DWORD character);
