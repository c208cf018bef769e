// UTF-16 text at the boundary of the interfaces that take wide strings (the
// movie graph), and the C runtime's existence test of a path.
#pragma once

#include <string>

#include "win32/Win32Types.h"

#ifndef KP_DEFINED_WCHAR
#define KP_DEFINED_WCHAR
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
#endif

#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define ERROR_NO_UNICODE_TRANSLATION 1113u

// Multi-byte text to UTF-16. The ANSI code page (CP_ACP) is 932, as is 932
// itself; CP_UTF8 is UTF-8. A count of -1 converts up to and with the
// terminator. Returns the UTF-16 units written, or with wideCount 0 the units
// needed; 0 with ERROR_INSUFFICIENT_BUFFER (too small a buffer),
// ERROR_INVALID_PARAMETER (null text, count below -1, unknown code page) or,
// with MB_ERR_INVALID_CHARS, ERROR_NO_UNICODE_TRANSLATION for bytes that are
// not text in that code page (without the flag they become U+FFFD).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR wide,
                        int wideCount);

// 0 when the path exists (mode 0), or exists and may be read (4), written
// (2) or both (6); ENOENT when it does not exist, EACCES when a read-only
// file is asked for writing, EINVAL for a null path or another mode.
typedef int errno_t;
errno_t _access_s(const char* path, int mode);

namespace kp::text {
// UTF-16 (up to the terminator) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(LPCWSTR text);
}  // namespace kp::text
