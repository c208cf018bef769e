// Paths of picture files named by data: a folder joined with a name ("%s%s").
// Names come from data and definition files, so a name must stay inside the
// folder: rooted names (a leading separator, a drive) and ".." climbing above
// the folder are refused.
#pragma once

#include <cstddef>

#include "win32/Win32Types.h"

// True when the name is relative and never climbs above its folder (both
// separators count). Null is refused.
bool IsNameInsideFolder(const char* name);

// folder + name into out (size bytes): E_INVALIDARG for a null argument,
// E_ACCESSDENIED for a name outside the folder, 0x800700CE when the path does
// not fit (a cut path could name another file). Each failure is logged.
HRESULT MakeFolderFilePath(char* out, size_t size, const char* folder, const char* name);
