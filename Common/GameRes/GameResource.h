// Look-ups over the game's resource tables: the fixed table of input actions
// with their display names and help texts (the key-assignment pages), and the
// character table of the application configuration (settings, voice page,
// speaker names).
#pragma once

#include "win32/Win32Types.h"

// The name of the action row with exactly that bit value (0xFFFFFFFF is the
// "no action" row); "unknown" when there is none.
const char* GetActionName(DWORD action);
// The help text of that row (empty for the mouse buttons and "no action");
// "unknown" when there is none.
const char* GetActionHelp(DWORD action);

// The character's name; "unknown" for an index at or above the character count.
const char* GetCharacterName(DWORD index);
// The character entry's flags; an index out of range logs "error" and gives false.
bool IsCharacterColorListed(DWORD index);
bool IsCharacterVoiceListed(DWORD index);
bool CharacterHasVoice(DWORD index);
// The entry's 24-bit text colour; an index out of range logs "error" and
// gives 0xFFFFFF.
DWORD GetCharacterDefaultColor(DWORD index);

// The first character whose name equals name, or whose alias list holds it;
// -1 for a null name or when none matches.
INT FindCharacterByName(const char* name);
// True when list (ending with a null entry) holds text; false when either is null.
bool IsInNameList(const char* text, const char* const* list);
