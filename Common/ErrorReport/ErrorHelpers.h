// Message boxes, error boxes from any thread, debugger-only texts and the
// conversions of system and status codes into HRESULTs.
#pragma once

#include <cstdarg>
#include <exception>
#include <type_traits>

#include "Lib/app/Guard.h"
#include "Lib/app/LastError.h"
#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

// The caption of player-facing boxes: "クオルン・フレームワーク" until the
// product library replaces it at start-up. A null name restores the default.
const char* GetFrameworkName();
void SetFrameworkName(const char* name);

// The message that carries an error-box request to the main window; lParam is
// the address of an SErrorBoxRecord, the result is the box's result.
constexpr UINT WM_KP_ERROR_BOX = 0x8003;

struct SErrorBoxRecord {
  const char* path;     // source file of the report
  unsigned line;        // source line of the report
  UINT type;            // MessageBox style bits
  const char* caption;  // caption text, or null
  const char* text;     // message text
};

// Shows an error box for a record and returns the box's result. The main
// window installs one that sends WM_KP_ERROR_BOX to itself (window null: the
// main window) and waits for the answer; with none installed (null) the box is
// shown on the calling thread.
typedef int (*ErrorBoxSender)(HWND window, const SErrorBoxRecord* record);
void SetErrorBoxSender(ErrorBoxSender sender);

// A formatted box (standard printf conversions, 2047 bytes at most); a null
// caption becomes the framework name. The text is logged first. Returns what
// MessageBoxA returns (0 when no box could be shown).
int ShowMessageBox(HWND window, UINT type, const char* caption, const char* format, ...);

// Log-only error messages (wvsprintf rules, 1023 bytes at most); no box is
// shown. Each returns 1.
int LogErrorMessage(const SourceLocation* location, HWND window, UINT type, const char* caption,
                    const char* format, ...);
int LogErrorMessageWithFrameworkCaption(const SourceLocation* location, const char* format, ...);
int LogErrorMessageOnMainWindow(const SourceLocation* location, UINT type, const char* format, ...);

// Logs the text at error level and shows it in a box on the main window's
// thread from any thread; the caller waits until the box is closed. A null
// caption becomes the framework name.
void ReportErrorBox(const SourceLocation* location, HWND window, UINT type, const char* caption,
                    const char* format, ...);

// "path(line) : [0xthread] : message" to the debugger output only, without an
// added newline; null string arguments print as empty.
void DebugTrace(const SourceLocation* location, const char* format, ...);

// The text of a system error code, with a newline, to the debugger output.
void LogSystemErrorText(DWORD code);

// Worker and reader status codes: 0 gives S_OK, anything else E_FAIL.
HRESULT ErrorCodeToHResult(DWORD code);

const char* YesNoText(bool flag);          // "yes" / "no"
const char* EnableDisableText(bool flag);  // "enable" / "disable"

// Standard printf conversions into at most size bytes (always terminated);
// a null string argument prints as empty. False when the text was cut.
bool FormatTextNullSafeV(char* out, size_t size, const char* format, va_list args);

// Stores source into *out as a TOut*: a null source gives E_POINTER and
// leaves *out alone; a failed conversion gives 0x80040204 (an exception thrown
// by it is logged with its text); success gives S_OK.
template <class TOut, class TSource>
HRESULT CheckInterfacePointer(TOut** out, TSource* source) {
  KP_FAIL_IF(source == nullptr || out == nullptr, E_POINTER);
  try {
    if constexpr (std::is_convertible_v<TSource*, TOut*>) {
      *out = source;
    } else {
      static_assert(std::is_polymorphic_v<TSource>,
                    "CheckInterfacePointer needs a convertible or polymorphic source");
      // The reference cast throws when the object is not a TOut.
      *out = &dynamic_cast<TOut&>(*source);
    }
  } catch (const std::exception& e) {
    LOG_ERROR("%s", e.what());
    return KP_E_BAD_CAST;
  } catch (...) {
    LOG_ERROR("%s", "unknown exception");
    return KP_E_BAD_CAST;
  }
  KP_FAIL_IF(*out == nullptr, KP_E_BAD_CAST);
  return S_OK;
}
