// The data-read record: when the environment variable KP_DATA_READ_RECORD
// names a file, every archive member or loose data file the openers open is
// appended to it, one line each, so that a normal play tells which files and
// members it reads.
#pragma once

#include "win32/Win32Types.h"

// Records one open: the archive path as given (relative to the data folder)
// and the member by name, or by index when the name is null. Does nothing
// without the environment variable.
void RecordDataRead(const char* archivePath, const char* memberName, DWORD memberIndex);
