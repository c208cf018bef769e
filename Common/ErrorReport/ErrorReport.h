// The exit-error report: the first fatal error of a run, shown to the player
// as one box when the application ends or start-up gives up.
#pragma once

#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

// Error classes: each names the text shown in the exit-error box.
enum : DWORD {
  EXIT_ERROR_NONE = 0,
  EXIT_ERROR_GENERAL = 1,
  EXIT_ERROR_NOT_INSTALLED = 2,
  EXIT_ERROR_INSTALL_DAMAGED = 3,
  EXIT_ERROR_SAVE_DAMAGED = 4,
  EXIT_ERROR_NO_ACCESS = 5,
  EXIT_ERROR_NO_READ_ACCESS = 6,
  EXIT_ERROR_NO_WRITE_ACCESS = 7,
  EXIT_ERROR_IN_USE = 8,
  EXIT_ERROR_IN_USE_READ = 9,
  EXIT_ERROR_IN_USE_WRITE = 10,
  EXIT_ERROR_D3D_INIT = 11,
  EXIT_ERROR_D3D_DEVICE = 12,
  EXIT_ERROR_D3D_MODE = 13,
  EXIT_ERROR_D3D_VIDEO_MEMORY = 14,
  EXIT_ERROR_TASK_FAILED = 15,
  EXIT_ERROR_CLASS_COUNT = 16,
};

// Types: the prefix of the code in the box. A type of 4 or more is shown as
// "<type>-" with an empty class text.
enum : DWORD {
  EXIT_ERROR_TYPE_PLAIN = 0,  // no prefix
  EXIT_ERROR_TYPE_GR = 1,     // "gr"
  EXIT_ERROR_TYPE_XR = 2,     // "xr"
  EXIT_ERROR_TYPE_HR = 3,     // "hr": the code is an HRESULT
};

// Logs the report; records it unless an error is already recorded. Returns
// true when one was already recorded (nothing changes then), else false.
bool ExitErrorReprot(const SourceLocation* location, DWORD errorClass, DWORD type, DWORD code);

// The class of a failed HRESULT; writing chooses the write texts for access
// denied and sharing violations. 0 for a success code.
DWORD ErrorClassFromHResult(HRESULT hr, bool writing);

// The class text shown for a class ("" for 0 and unknown classes).
const char* ExitErrorClassText(DWORD errorClass);

// Logs hr with its name and records it (type hr) with its class for a read.
// The data file this thread noted with the same code (DataFileFailure.h) is
// named with it; the report takes the note, its own or not.
void ReportError(const SourceLocation* location, HRESULT hr);
// The same for a failed write: access denied and sharing violations name writing.
void ReportWriteError(const SourceLocation* location, HRESULT hr);
// The same as ReportError, except that damaged installed data (a missing or
// broken file) is reported as damaged save data, unless an installed data
// file was noted with the failure (then it is that file's, named).
void ReportSaveDataError(const SourceLocation* location, HRESULT hr);

// A task procedure or draw that failed without reporting: records the
// error class (errorClass, EXIT_ERROR_TASK_FAILED or EXIT_ERROR_GENERAL) with
// type hr and a code that is never 0: the code of the data file this thread
// noted in the failing run, with the file named, else E_FAIL. An earlier
// report wins, as always.
void ReportUnreportedFailure(const SourceLocation* location, DWORD errorClass);

bool HasExitError();

// When an error is recorded: shows "<class text> [ <prefix><code> ]" and the
// closing line in one error box captioned with the framework name, owned by
// owner, then clears the record. Otherwise does nothing.
void ShowExitErrorBox(HWND owner);
