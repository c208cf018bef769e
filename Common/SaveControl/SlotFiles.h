// Names of the numbered save files: the save folder followed by the current
// game mode's slot name (base name, "-a-" for game mode 1 or "-q-" for game
// mode 2, the index in at least four digits, ".bin").
#pragma once

#include "Common/SaveControl/SaveFolder.h"
#include "win32/Win32Types.h"

// Set at start-up: the slot base name from the product library (the save
// folder is set in SaveFolder.h). Texts of 260 bytes or more are cut.
void SetSlotFileBaseName(const char* baseName);

// Writes the path of save file `index` of the current game mode into out (at
// least 260 bytes). False for a null buffer (logged "error"), outside game
// modes 1 and 2, and when the path does not fit.
bool MakeSaveFilePath(char* out, DWORD index);
