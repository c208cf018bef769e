// Writing a file's data out ahead of its flush.
#pragma once

#include "win32/Win32Types.h"

// Starts writing the file's data out without waiting for it; a later
// FlushFileBuffers still waits until everything is on the disk. Files written
// one after another and then flushed together reach the disk together.
BOOL BeginFlushFileBuffers(HANDLE file);
