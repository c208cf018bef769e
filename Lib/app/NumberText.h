// Numbers written in definition and resource texts (CP932).
#pragma once

#include <cstdint>

#include "win32/Win32Types.h"

// Decimal (read like atoi), or a literal with the prefix 0b (binary), 0o
// (octal), 0x (hexadecimal) or 0r (the value's bytes in memory order as
// hexadecimal, lowest address first). A bad digit gives 0.
int32_t ParseNumberLiteral(const char* text);

// Reads exactly count comma-separated unsigned 32-bit decimal numbers into
// values; blanks are skipped. False for anything else.
bool ParseNumberList(const char* text, uint32_t count, DWORD* values);
