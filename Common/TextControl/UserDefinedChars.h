// User-defined characters: the double-byte codes of CP932's user-defined area
// are drawn from glyphs of the private fonts, as the database (the definition
// file "eudd" of the install folder) maps them.
#pragma once

#include "win32/Win32Types.h"

// Loads the database from "<folder>eudd.def", else "<folder>eudd.bin";
// 0x80070002 when neither exists.
HRESULT InitUserDefinedChars(const char* installFolder);
// The definition file the database was read from ("" before).
const char* GetUserDefinedCharsPath();
void ReleaseUserDefinedChars();

// Lead byte 0xF0..0xF8, trail byte 0x40..0x7E or 0x80..0xFC.
bool IsUserDefinedCode(UINT code);
// The face id of the private font and the glyph code in it (replacing *code);
// false when the database does not define the code.
bool MapUserDefinedChar(UINT* code, DWORD* faceId);
