// Why a picture of a texture list did not arrive, for both list loaders.
#pragma once

#include "Game/hobotanutility/TextureLoadEntry.h"
#include "win32/Win32Types.h"

// The failure of the entry's job, else (no entry, or a job that did not fail)
// `otherwise` with nothing noted. A job's failure is logged against the file
// it read, archivePath's member memberName (archivePath null: the loose file
// memberName), and that file is noted as the one that failed when the job
// found the failure the file's own (the entry's fileFailed): an intact
// picture whose texture could not be made names no file.
HRESULT TextureEntryFailure(const STextureLoadEntry* entry, HRESULT otherwise,
                            const char* archivePath, const char* memberName);
