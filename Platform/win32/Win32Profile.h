// Reading ini files ("[section]" lines and "key=value" lines; lines whose
// first non-blank character is ';' are comments). Section and key names are
// compared without regard to ASCII case; the first section and the first key
// of a name win. Values lose their surrounding blanks and one pair of
// matching surrounding quotes (" or '). The file is read on every call.
#pragma once

#include "win32/Win32Types.h"

// Copies the value of key in section into out (size bytes, always
// terminated; never a split double-byte character) and returns the characters
// copied. A missing file, section or key gives the default (empty when null)
// without its trailing blanks. A null key lists the section's keys, a null
// section the file's sections: each name terminated, the list ending with an
// extra terminator. A value cut to fit returns size - 1, a list size - 2.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR out,
                               DWORD size, LPCSTR path);

// The value of key in section read as a decimal integer (blanks, an optional
// sign, then digits; reading stops at the first other character, no digits
// give 0); defaultValue when the file, section or key is missing.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR path);
