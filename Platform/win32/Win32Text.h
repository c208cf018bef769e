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
int lstrcmpiA(LPCSTR a, LPCSTR b);  // kp::text::CompareNoCaseAscii

// The system's string comparison. One locale stands for every LCID. Flags 0
// compare characters in byte order, NORM_IGNORECASE as CompareNoCaseAscii;
// a count of -1 means up to the terminator, else at most that many bytes.
// Returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with
// ERROR_INVALID_PARAMETER (null text, count below -1) or ERROR_INVALID_FLAGS.
typedef DWORD LCID;
#define LOCALE_USER_DEFAULT 0x0400u
#define NORM_IGNORECASE 0x00000001u
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define ERROR_INVALID_FLAGS 1004u
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int countA, LPCSTR b, int countB);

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
// The one case-insensitive compare of the engine and its tools. The texts are
// walked character by character (CP932): a single-byte ASCII letter folds to
// upper case, every other single byte compares as an unsigned value, and a
// double-byte character compares as it stands (lead byte, then trail byte),
// so a trail byte in 'A'..'Z' or 'a'..'z' is never folded. The N form looks
// at most n bytes; a lead byte whose trail lies beyond them is a single byte.
int CompareNoCaseAscii(const char* a, const char* b);
int CompareNoCaseAsciiN(const char* a, const char* b, size_t n);
// The walk of both: texts end at their terminator or after their length;
// with ignoreCase single-byte letters fold. Negative, 0 or positive.
int CompareCp932(const char* a, size_t lengthA, const char* b, size_t lengthB, bool ignoreCase);
char FoldAscii(char c);

// Conversions at the boundary (iconv). Invalid input bytes become '?'.
std::string Cp932ToUtf8(const std::string& cp932);
std::string Utf8ToCp932(const std::string& utf8);
// The same conversions; with strict set they fail (false) on input that cannot
// be converted instead of writing '?'.
bool ConvertCp932ToUtf8(const std::string& cp932, std::string& utf8, bool strict);
bool ConvertUtf8ToCp932(const std::string& utf8, std::string& cp932, bool strict);
}  // namespace kp::text
