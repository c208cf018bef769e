// The frame of the effect-section targets: a slot file's section of an
// effect (its value bytes and their CRC-16), read from a file as a slot load
// reads it into the game-global record, and from memory. The two readers
// agree; a section read must write back as the same value bytes; a refused
// one leaves no record behind, and a record left from before (an earlier
// load never restored) is replaced, never kept.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "Common/GameRes/GameGlobal.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace kpfuzz {

template <class Record, class Values>
struct EffectSectionReaders {
  const char* fileName;
  DWORD valuesSize;
  HRESULT (*load)(HANDLE file);
  HRESULT (*decode)(const BYTE* bytes, size_t size, Values* out);
  void (*encode)(const Values& values, BYTE* out);
};

template <class Record, class Values>
int FuzzEffectSection(const uint8_t* data, size_t size,
                      const EffectSectionReaders<Record, Values>& readers) {
  static_assert(std::is_trivially_copyable_v<Values>, "values compared byte for byte");
  Begin();
  auto* leftover = new Record;
  std::memset(static_cast<void*>(&leftover->values), 0x5A, sizeof(Values));
  if (!InsertGlobalWork(leftover)) {
    delete leftover;
    Fail("a record was left by the previous input");
  }
  HANDLE file = OpenRead(WriteFile(readers.fileName, data, size));
  const HRESULT hr = readers.load(file);
  CloseHandle(file);
  auto* record = dynamic_cast<Record*>(FindGlobalWork(Record::kKey));

  Values decoded;
  const HRESULT memory = readers.decode(data, size, &decoded);
  if (SUCCEEDED(hr) != SUCCEEDED(memory)) Fail("file and memory readers disagree");
  if (FAILED(hr)) {
    if (record != nullptr) Fail("a refused section left a record");
    return 0;
  }
  if (record == nullptr) Fail("a read section left no record");
  if (std::memcmp(&record->values, &decoded, sizeof decoded) != 0)
    Fail("the two readers read different records");
  // The value bytes only: the fuzzing build's checksum takes any CRC bytes.
  std::string again(readers.valuesSize + 2, '\0');
  readers.encode(record->values, reinterpret_cast<BYTE*>(again.data()));
  if (std::memcmp(again.data(), data, readers.valuesSize) != 0)
    Fail("a read section writes back changed");
  delete EraseGlobalWork(Record::kKey);
  return 0;
}

}  // namespace kpfuzz
