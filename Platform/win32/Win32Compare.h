// Locale compares of CP932 text, in the one form the engine uses: bytes, or
// with NORM_IGNORECASE the engine's case-insensitive compare
// (kp::text::CompareNoCaseAscii), whatever the locale.
#pragma once

#include "win32/Win32Types.h"

typedef DWORD LCID;

#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_INVARIANT 0x007Fu

#define NORM_IGNORECASE 0x00000001u

#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

#define ERROR_INVALID_FLAGS 1004u

// Compares count1 bytes of text1 with count2 bytes of text2 (a negative count:
// up to the terminator; a text also ends at a zero byte inside its count).
// Answers CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with
// ERROR_INVALID_PARAMETER for a null text and ERROR_INVALID_FLAGS for flags
// other than NORM_IGNORECASE. The locale is not used.
int CompareStringA(LCID locale, DWORD flags, LPCSTR text1, int count1, LPCSTR text2, int count2);
