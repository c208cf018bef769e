// The fixed one-byte scrambles of the engine's file formats. Stored byte =
// plain byte XOR the value. Readers and the writing tools share these.
#pragma once

#include "win32/Win32Types.h"

// Texts of the log file's records.
constexpr BYTE kLogTextScramble = 0x5A;
// Member names in Vpak archive entry records.
constexpr BYTE kArchiveNameScramble = 0x39;
// Data-table name tables, string parameters in a table's code and data, and
// saved script argument stacks.
constexpr BYTE kTableScramble = 0xA5;
// Compiled ("DTFA") definition files.
constexpr BYTE kDefinitionScramble = 0x6B;
// Ruby entries of message texts in compiled scenarios: the 32-bit length
// word and each byte of the ruby text.
constexpr DWORD kRubyLengthScramble = 0x3C96A55Au;
constexpr BYTE kRubyTextScramble = 0xC3;
