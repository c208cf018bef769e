// The global save: what belongs to the player across all plays and slots.
// One program-wide record (gallery pictures seen, memory scenes unlocked and
// replayed, voices heard, mode flags, two player names, the time of the last
// reset) kept in the global save file "kp7365-trial-0000.bin" (kind "gLBL")
// together with the two read-text flag sets and the global scenario variables.
//
// File layout (after "QORN" and the product id, which no CRC covers):
//   section  "gLBL", u32 0x00010000 (version), u32 0x00010000, CRC-16
//   sized chunk 0x00004743 ("CG\0\0"), 12 bytes: the picture-viewed bits
//   sized chunk 0x00004743, 12 bytes: the second 96-bit set
//   sized chunk "RMSN", 4 bytes: the memory-unlocked bits
//   sized chunk "RMSN", 4 bytes: the memory-replayed bits
//   u32 B = ceil(N / 32) * 4 (N: the configuration's character count)
//   sized chunk "RMSN", B bytes: the voice-heard bits
//   "SWTC" chunk of the read-text flags, "SWTC" chunk of the second set
//   "SVAR" chunk of the global scenario variables
//   section  "OTHR", name 1 (7 bytes), name 2 (7 bytes), u32 mode flags,
//            reset time (FILETIME, 8 bytes), CRC-16
#pragma once

#include "win32/Win32Types.h"

class CScenarioVariable;

constexpr DWORD kGlobalSaveVersion = 0x00010000;
constexpr DWORD kGlobalSavePictureCount = 96;
constexpr DWORD kGlobalSaveMemoryCount = 32;
constexpr size_t kGlobalSavePlayerNameSize = 7;  // 6 bytes of text and a terminator

// Writes the record, the two flag sets and the global variables to the save
// folder's global file. The file is replaced safely: written beside it,
// flushed and renamed over it, so a failure leaves the old file intact.
HRESULT SaveGlobalFile();
// Reads them back from that file. On any failure nothing is changed.
HRESULT LoadGlobalFile();

// The same on a path, and on an open handle at its position. Reading checks
// every tag, size, version and CRC before anything is stored: a damaged file
// gives 0x8007049C (or the read error) and leaves the record, the flag sets
// and the global variables exactly as they were. The global variables must
// exist (InitScenarioVariables; else 0x80040203); a game that defines none
// writes and reads an empty variables chunk.
HRESULT WriteGlobalSaveFile(const char* path);
HRESULT ReadGlobalSaveFile(const char* path);
HRESULT WriteGlobalSaveData(HANDLE file);
HRESULT ReadGlobalSaveData(HANDLE file);

// The defaults: every bit and flag clear, both player names "--", the voices
// of characters 0, 1 and 2 heard (the rest of the voice bits are left as they
// are), the reset time now (local time), and every global variable 0.
void ResetGlobalSave();
inline void SetDefaultGlobalSave() { ResetGlobalSave(); }

// Gallery pictures 0..95; 96 or more logs "error" (the test answers false).
void SetCgViewed(DWORD picture);
bool IsCgViewed(DWORD picture);
// Memory scenes 0..31; 32 or more logs "error" (the test answers false).
void SetMemoryUnlocked(DWORD scene);
bool IsMemoryUnlocked(DWORD scene);
void SetMemoryReplayed(DWORD scene);
bool IsMemoryReplayed(DWORD scene);

// Allocates the voice-heard bits for the configuration's N characters, all
// clear (bits held before are freed first). A negative N logs "error" and
// gives 0x80040203; an allocation failure logs "error" and gives E_OUTOFMEMORY.
HRESULT AllocateVoiceHeardBits();
// Frees the voice-heard bits.
void ReleaseVoiceHeardBits();
inline HRESULT AllocGlobalSaveArray() { return AllocateVoiceHeardBits(); }
inline void FreeGlobalSaveArray() { ReleaseVoiceHeardBits(); }

// Set or test the bit of a character below N; N or more (or no bits) logs
// "error" (the test answers false).
void SetCharacterVoiceHeard(DWORD character);
bool IsCharacterVoiceHeard(DWORD character);

// ORs bits into the mode flags (bit 0 for game mode 1, bit 1 for game mode 2).
void SetModeFlags(DWORD bits);
DWORD GetModeFlags();
// The flag of the current game mode: 1 or 0 in modes 1 and 2, -1 otherwise.
INT32 IsModeFlagSet();

// Store at most 6 bytes of text (a double-byte character is never split) and
// a terminator; false for a null text.
bool SetPlayerName1(const char* text);
bool SetPlayerName2(const char* text);
// Copy the stored name into buffer (size bytes, terminated, cut when
// shorter); false for a null buffer or a size of 0.
bool GetPlayerName1(char* buffer, size_t size);
bool GetPlayerName2(char* buffer, size_t size);

// When the record was last reset (FILETIME of the local time).
FILETIME GetGlobalSaveResetTime();

// The global scenario variables kept with this file.
HRESULT CreateGlobalScenarioVariables(DWORD count);
HRESULT AddGlobalScenarioVariable(const char* name, DWORD index);
INT32* FindGlobalScenarioVariable(const char* name);
void ReleaseGlobalScenarioVariables();
inline HRESULT InitGlobalVariables(DWORD count) { return CreateGlobalScenarioVariables(count); }
inline HRESULT AddGlobalVariableName(const char* name, DWORD index) {
  return AddGlobalScenarioVariable(name, index);
}
inline INT32* FindGlobalVariable(const char* name) { return FindGlobalScenarioVariable(name); }
inline void ReleaseGlobalVariables() { ReleaseGlobalScenarioVariables(); }
