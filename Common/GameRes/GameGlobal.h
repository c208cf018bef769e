// Records that live for the whole run outside the task tree: the game mode,
// the game-global records kept by key, and the temporary save file.
#pragma once

#include "win32/Win32Types.h"

// A game-global record, kept by its key in one ordered map.
class IGlobalWork {
 public:
  virtual ~IGlobalWork() {}
  virtual DWORD GetKey() const = 0;
};

// Keys of the game-global records.
enum : DWORD {
  GLOBAL_WORK_QUIZ_RESULT = 1,    // CQuizResultParam
  GLOBAL_WORK_EFFECT_WAVE = 4,    // CGW_EffectWave
  GLOBAL_WORK_EFFECT_ANIME = 5,   // CGW_EffectAnime
  GLOBAL_WORK_SPRITE_PUY_MG = 6,  // CGW_SpritePuyMg
  GLOBAL_WORK_MOVIE_TEXTURE = 7,  // CGW_MovieTexture
  GLOBAL_WORK_MOVIE_MOSAIC = 8,   // CGW_MovieMosaic
};

// The record of that key, or null.
IGlobalWork* FindGlobalWork(DWORD key);
// Adds a record under its key; false (the map unchanged, the caller keeps and
// deletes the record) when the key is present or work is null.
bool InsertGlobalWork(IGlobalWork* work);
// Removes the record of that key from the map and hands it to the caller,
// who deletes it; null when there is none.
IGlobalWork* EraseGlobalWork(DWORD key);
// Deletes every record (the main window's destruction does this).
void DeleteAllGlobalWorks();

// The quiz game mode's results: 32 bytes, zeroed at construction.
class CQuizResultParam : public IGlobalWork {
 public:
  static constexpr DWORD kKey = GLOBAL_WORK_QUIZ_RESULT;

  CQuizResultParam();
  DWORD GetKey() const override { return kKey; }

  BYTE results[32];
};

// Game modes.
enum : DWORD {
  GAME_MODE_NONE = 0,
  GAME_MODE_MAIN = 1,  // the main game
  GAME_MODE_QUIZ = 2,  // the quiz game (its slot files use "-q-")
};

DWORD GetGameMode();

// The global resume slot: the file a game begins from (0 new game, 1..100
// save slots, 101..103 the automatic-save ring, 2000, and the restore-point
// files 3000 and 4000).
DWORD GetResumeSlot();
void SetResumeSlot(DWORD slot);
// Leaving mode 1 or 2 deletes the quiz record; entering mode 2 creates a new
// one (E_OUTOFMEMORY, logged, when it cannot be made or inserted).
HRESULT SetGameMode(DWORD mode);

// Deletes save file 700 of the current game mode when its path can be built;
// always 0.
HRESULT DeleteTemporarySaveFile();
