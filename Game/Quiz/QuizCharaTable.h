// The game's character table of the quiz: one entry per character (character
// n at index n - 1), read from "QuizChara.cd3" in "QG.vpak". The table holds
// six records, each pointing at eleven 32-bit words in the data block: word 1
// the flags (bit v set: question value v already taken), word 10 the voice
// played on the character select screen, word 11 the voice played on the
// question select screen; the other words are kept as they are.
#pragma once

#include "Game/CdReader/CdReader3Factor.h"
#include "win32/Win32Types.h"

constexpr DWORD kGameCharacterCount = 6;
constexpr DWORD kGameCharacterWords = 11;
inline constexpr char kQuizArchive[] = "QG.vpak";
inline constexpr char kQuizCharaTable[] = "QuizChara.cd3";

struct SGameCharacterEntry {
  DWORD words[kGameCharacterWords] = {};
  DWORD Flags() const { return words[0]; }
  DWORD CharaSelectVoice() const { return words[9]; }
  DWORD QuestionSelectVoice() const { return words[10]; }
};

// Reads the six entries of a loaded table: a record count other than six,
// or a record whose eleven words do not lie in the data block, is broken
// data (0x8007049C, logged); out is left as it was then.
HRESULT ReadGameCharacterTable(const CCdReader3Factor& table,
                               SGameCharacterEntry out[kGameCharacterCount]);

// Loads the table from the archive (or its loose file) into the global
// table; a failure keeps the table as it was.
HRESULT LoadGameCharacterTable();
// The global table: kGameCharacterCount entries, or null before a load.
const SGameCharacterEntry* GameCharacterTable();
// The entry of character 1..6, or null (no table, or no such character).
const SGameCharacterEntry* GameCharacterEntry(LONG character);
void ReleaseGameCharacterTable();
