// Per-thread last error, as the engine's file and system calls report it.
#pragma once

#include "win32/Win32Types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// Maps a POSIX errno value to the Win32 error code the engine tests
// (ENOENT -> 2, ENOTDIR -> 3, EACCES/EPERM -> 5, EBADF -> 6, ENOMEM -> 8,
// EBUSY/EWOULDBLOCK on a held lock -> 32, ENOSPC -> 112, EEXIST -> 80 ...).
DWORD Win32ErrorFromErrno(int err);

// Sets the last error from errno and returns the mapped code.
DWORD SetLastErrorFromErrno();
