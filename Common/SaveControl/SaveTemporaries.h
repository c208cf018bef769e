// Temporary files a save leaves when the program is killed while it writes:
// each save file is written as its name followed by ".tmp" and renamed into
// place, so an interrupted write leaves that temporary (often empty) beside
// the file it was to replace. Start-up removes them.
#pragma once

#include "win32/Win32Types.h"

// The slot base name set at start-up (SlotFiles.h).
const char* GetSlotFileBaseName();

// True for the name (no folder) of a temporary of one of the program's own
// save files: the system file, the global save file or a slot file of the
// slot base name ("<base>-a-<digits>.bin", "<base>-q-<digits>.bin"), each
// followed by ".tmp". Any other name, other ".tmp" files among them, is not.
bool IsOwnSaveTemporaryName(const char* name, const char* systemFileName,
                            const char* globalSaveFileName, const char* slotBaseName);

// Deletes the temporaries of the program's own save files in the save folder
// (each deletion logged; one that fails is logged and left). Returns how many
// were deleted.
DWORD RemoveStaleSaveTemporaries();
