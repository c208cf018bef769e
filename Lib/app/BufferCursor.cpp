/*
 * Copies single fields or whole field lists between memory and a byte buffer, moving the caller's
 * cursor, budget and CRC along together. The list functions call the single-field ones in order
 * and stop at the first refusal, so a failed list leaves all three at the end of the last good
 * field.
 */
#include "Lib/app/BufferCursor.h"

#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

bool WriteToBuffer(BYTE** cursor, DWORD* remaining, const void* source, DWORD length, WORD* crc) {
  if (cursor == nullptr || *cursor == nullptr || source == nullptr) return false;
  if (remaining != nullptr) {
    // Tested before anything changes; subtracting first would wrap the unsigned budget round to a
    // huge value.
    if (*remaining < length) return false;
    *remaining -= length;
  }
  if (crc != nullptr) Crc16Update(source, length, crc);
  std::memcpy(*cursor, source, length);
  *cursor += length;
  return true;
}

bool ReadFromBuffer(const BYTE** cursor, DWORD* remaining, void* destination, DWORD length,
                    WORD* crc) {
  KP_FAIL_IF(cursor == nullptr || *cursor == nullptr || destination == nullptr ||
                 (remaining != nullptr && *remaining < length),
             false);
  if (remaining != nullptr) *remaining -= length;
  std::memcpy(destination, *cursor, length);
  if (crc != nullptr) Crc16Update(destination, length, crc);
  *cursor += length;
  return true;
}

bool WriteFieldsToBuffer(const SBufferField* fields, DWORD count, BYTE** cursor, DWORD* remaining,
                         WORD* crc) {
  // An empty list may come with a null pointer and succeeds without touching the cursor.
  if (fields == nullptr && count != 0) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (!WriteToBuffer(cursor, remaining, fields[i].data, fields[i].length, crc)) return false;
  }
  return true;
}

bool ReadFieldsFromBuffer(const SBufferField* fields, DWORD count, const BYTE** cursor,
                          DWORD* remaining, WORD* crc) {
  KP_FAIL_IF(fields == nullptr && count != 0, false);
  for (DWORD i = 0; i < count; ++i) {
    if (!ReadFromBuffer(cursor, remaining, fields[i].data, fields[i].length, crc)) return false;
  }
  return true;
}
