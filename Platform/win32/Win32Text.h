// CP932 (Shift_JIS) text: lead bytes, character walking, formatting.
#pragma once

#include <cstdarg>
#include <string>

#include "win32/Win32Types.h"

// CP932 lead bytes: 0x81..0x9F and 0xE0..0xFC.
BOOL IsDBCSLeadByte(BYTE c);
// Next character: steps over a double-byte character as a unit; never past the terminator.
LPSTR CharNextA(LPCSTR p);
// Previous character from p within [start, p); start when p is at the start.
LPSTR CharPrevA(LPCSTR start, LPCSTR p);
int lstrlenA(LPCSTR s);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
int lstrcmpiA(LPCSTR a, LPCSTR b);  // ASCII folding, bytes otherwise

// Formatting with the Windows wvsprintf rules: only the integer (d, i, u, x, X,
// with l/h and the '#', '-', '0' flags, width and precision), character (c)
// and string (s) conversions; no floating point; output cut at 1024 bytes
// including the terminator. Returns the number of characters written.
int wvsprintfA(LPSTR out, LPCSTR format, va_list args);
int wsprintfA(LPSTR out, LPCSTR format, ...);

// Bounded formatting with the standard printf conversions: writes at most
// size bytes including the terminator, always terminates (when size > 0).
// Returns S_OK, or 0x8007007A (insufficient buffer) when the text was cut.
HRESULT StringCchVPrintfA(LPSTR out, size_t size, LPCSTR format, va_list args);
HRESULT StringCchPrintfA(LPSTR out, size_t size, LPCSTR format, ...);
#define STRSAFE_E_INSUFFICIENT_BUFFER MAKE_HRESULT_VALUE(0x8007007A)

// Sends text to the debugger output: stderr, converted to UTF-8.
void OutputDebugStringA(LPCSTR text);

namespace kp::text {
// The one case-insensitive compare of the engine and its tools: ASCII letters
// fold to upper case, every other byte compares as an unsigned value.
int CompareNoCaseAscii(const char* a, const char* b);
int CompareNoCaseAsciiN(const char* a, const char* b, size_t n);
char FoldAscii(char c);

// Conversions at the boundary (iconv). Invalid input bytes become '?'.
std::string Cp932ToUtf8(const std::string& cp932);
std::string Utf8ToCp932(const std::string& utf8);
// The same conversions; with strict set they fail (false) on input that cannot
// be converted instead of writing '?'.
bool ConvertCp932ToUtf8(const std::string& cp932, std::string& utf8, bool strict);
bool ConvertUtf8ToCp932(const std::string& utf8, std::string& cp932, bool strict);
}  // namespace kp::text
