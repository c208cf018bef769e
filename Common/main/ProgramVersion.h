// The program's version: the version record the build embeds in the program
// file, read back from that file at start-up.
#pragma once

#include "win32/Win32Types.h"

// GetFileVersionNumber of the running program's file; -1 when unreadable.
DWORD ReadProgramVersion();
