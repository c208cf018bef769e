// Named mutexes as the program uses them: one instance per user.
//
// A named mutex is a lock file in $XDG_RUNTIME_DIR (else the system's
// temporary folder, with the user id in the name) named by a digest of the
// mutex name, held with flock. The process that holds it also listens on a
// Unix socket beside the lock file; other processes ask it there to bring
// one of its top-level windows forward (ActivateInstanceWindow). Only
// processes of the same user are answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/Win32Types.h"

// A named mutex (name not null): the handle of this process's claim. When
// another holder exists (another process, or another handle of this one)
// the handle is still returned and the last error is ERROR_ALREADY_EXISTS;
// otherwise the last error is 0. The claim ends with CloseHandle. Unnamed
// mutexes are not supported (null, ERROR_INVALID_PARAMETER).
HANDLE CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);

namespace kp::platform {

// The request one process sends to the holder of a named mutex: find the
// top-level window of that class and title (each may be absent: any) and
// bring it forward.
struct InstanceActivationRequest {
  bool hasClassName = false;
  std::string className;
  bool hasWindowName = false;
  std::string windowName;
};

// Each text is at most this long.
constexpr size_t kInstanceRequestTextLimit = 256;

// The request as it travels: "KPIA", version 1, a flag byte (0x1 class
// name present, 0x2 window name present), the two text lengths (16-bit
// little-endian) and the texts (no NUL bytes).
std::vector<uint8_t> WriteInstanceActivationRequest(const InstanceActivationRequest& request);
// Reads a whole request; false for anything malformed, short or followed by
// further bytes.
bool ReadInstanceActivationRequest(const void* data, size_t size, InstanceActivationRequest* out);

// Asks the process that holds the named mutex to bring forward its
// top-level window of that class and title (null: any): restored when
// minimised, then its last active pop-up made the foreground window. True
// when that process found such a window; false when it has none, when no
// process holds the mutex, or when it does not answer within timeoutMs
// (a second by default; at least 1 ms).
bool ActivateInstanceWindow(const char* mutexName, const char* className, const char* windowName,
                            int timeoutMs = 1000);

// The lock file of a named mutex (tests).
std::string InstanceLockPath(const char* mutexName);

}  // namespace kp::platform
