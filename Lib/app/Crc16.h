// CRC-16 (polynomial 0x1021, MSB first, initial 0, no final XOR), stored
// big-endian after the bytes it covers. An intact section followed by its
// stored CRC leaves the running value at 0.
#pragma once

#include "win32/Win32Types.h"

// Starts from *crc (or 0 without a pointer), stores the result back through crc.
WORD Crc16Update(const void* bytes, size_t length, WORD* crc);

// Read or write exactly length bytes through the running CRC (none: untouched).
// On failure nothing is added; the thread's last error tells why
// (ERROR_HANDLE_EOF for a short read, ERROR_WRITE_FAULT for a short write).
bool ReadWithCrc(HANDLE file, void* buffer, DWORD length, WORD* crc);
bool WriteWithCrc(HANDLE file, const void* bytes, DWORD length, WORD* crc);
