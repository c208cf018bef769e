// CRC-16 (polynomial 0x1021, MSB first, initial 0, no final XOR), stored
// big-endian after the bytes it covers. An intact section followed by its
// stored CRC leaves the running value at 0.
#pragma once

#include "win32/Win32Types.h"

// Starts from *crc (or 0 without a pointer), stores the result back through crc.
// Long runs use carry-less multiplication where the processor has it (chosen
// once at run time), the table form otherwise; all forms give the same values.
WORD Crc16Update(const void* bytes, size_t length, WORD* crc);

// The forms behind Crc16Update, for comparing them: the table form runs
// everywhere; the folding forms need carry-less multiplication (128-bit, or
// also 512-bit for the wide form). Crc16Update takes the widest the processor has.
namespace crc16 {
enum class Form { Table = 0, Carryless = 1, WideCarryless = 2 };
bool HasForm(Form form);
// Only with a form the processor has.
WORD UpdateWith(Form form, WORD crc, const BYTE* bytes, size_t length);
WORD UpdateByTable(WORD crc, const BYTE* bytes, size_t length);
}  // namespace crc16

// Read or write exactly length bytes through the running CRC (none: untouched).
// On failure nothing is added; the thread's last error tells why
// (ERROR_HANDLE_EOF for a short read, ERROR_WRITE_FAULT for a short write).
bool ReadWithCrc(HANDLE file, void* buffer, DWORD length, WORD* crc);
bool WriteWithCrc(HANDLE file, const void* bytes, DWORD length, WORD* crc);
// Reads a section of size bytes and the two CRC bytes stored after it; false
// on a failed read (*intact true, the last error set) or on a CRC mismatch
// (*intact false).
bool ReadClosedSection(HANDLE file, BYTE* bytes, DWORD size, bool* intact);
