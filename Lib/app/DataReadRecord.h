// The data openers' part of the read record (autoplay/ReadRecord.h): each
// archive member or loose member opened is recorded with the archive's path
// on the host, in the stage the play script is in.
#pragma once

#include "win32/Win32Types.h"

// Records one open: the archive path as given (relative to the data folder)
// and the member by name, or by index when the name is null. Does nothing
// without the environment variable KP_DATA_READ_RECORD.
void RecordDataRead(const char* archivePath, const char* memberName, DWORD memberIndex);
