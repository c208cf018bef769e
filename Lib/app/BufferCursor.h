// Copying record fields into or out of a byte buffer through a moving cursor,
// with an optional byte budget and an optional running CRC-16 (Crc16.h).
#pragma once

#include "win32/Win32Types.h"

// One field of a record: where its bytes live and how many there are.
struct SBufferField {
  void* data;
  DWORD length;
};

// cursor: advanced by every successful copy. remaining (optional): lowered by
// it; a budget smaller than the length refuses the copy and changes nothing.
// crc (optional): fed with the copied bytes.
bool WriteToBuffer(BYTE** cursor, DWORD* remaining, const void* source, DWORD length, WORD* crc);
// Refusals are logged as "error".
bool ReadFromBuffer(const BYTE** cursor, DWORD* remaining, void* destination, DWORD length,
                    WORD* crc);

// Each field in order; stops at the first failure (earlier fields stay copied).
bool WriteFieldsToBuffer(const SBufferField* fields, DWORD count, BYTE** cursor, DWORD* remaining,
                         WORD* crc);
bool ReadFieldsFromBuffer(const SBufferField* fields, DWORD count, const BYTE** cursor,
                          DWORD* remaining, WORD* crc);
