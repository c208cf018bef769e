// Automatic saves: a ring of three slot files, 101..103, taken when the
// adventure starts at a start position and before a choice. Which file holds
// which save lives in memory only: the ring is empty after every start of the
// program, after a new or restored game, a memory replay and at shut-down,
// though the files stay in the save folder.
#pragma once

#include "win32/Win32Types.h"

constexpr DWORD kAutoSaveRingSize = 3;
constexpr DWORD kAutoSaveFirstFile = 101;

enum : DWORD {
  AUTOSAVE_START = 0,    // "開始位置"
  AUTOSAVE_CHOICE = 1,   // "選択"
  AUTOSAVE_MISSION = 2,  // "ミッション"
};

struct SAutoSaveEntry {
  DWORD fileIndex;  // 101..103; 0 for an empty record
  DWORD situation;
  DWORD ordinal;  // rank among the filled records of its situation, 1 the newest
};

// Takes an automatic save; a failure is logged and shown to the player
// ("オートセーブできませんでした。[0x%08x]"). Always 0.
HRESULT AutoSave(DWORD situation);
// Writes the next file of the ring (asking the player to retry on failure)
// and its working-file copies, then records it. A failed write leaves the
// ring as it was. A situation above 2: E_INVALIDARG.
HRESULT AutoSaveCore(DWORD situation);
// The record of age 0..2 (0 the newest); otherwise "error", E_INVALIDARG.
HRESULT GetAutoSaveEntry(DWORD age, SAutoSaveEntry* out);
// Filled records from the newest down to the first empty one.
DWORD CountAutoSaves();
// "開始位置", "選択", "ミッション"; "<invalid>" above 2.
const char* AutoSaveSituationName(DWORD situation);
// Empties the ring: at a new or restored game and a memory replay, at
// shut-down, and at start-up (S_OK).
void ClearAutoSaveRing();
void ClearAutoSaveRingAtShutdown();
HRESULT InitAutoSaveRing();
