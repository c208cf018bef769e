// The wave section of slot files (42 bytes: the wave's 40-byte record and
// its CRC-16), read from a file as a slot load reads it into the game-global
// record, and from memory. A section read must give the record that the
// writer turns back into the same 42 bytes; a refused one leaves no record
// behind, and a record left from before is replaced, never kept.
#include <cstring>
#include <string>

#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/GameRes/GameGlobal.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  // A record an earlier load left: every load replaces or erases it.
  auto* leftover = new CGW_EffectWave;
  leftover->values.speedX = 12345;
  if (!InsertGlobalWork(leftover)) {
    delete leftover;
    kpfuzz::Fail("a record was left by the previous input");
  }

  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("wave.bin", data, size));
  const HRESULT hr = LoadWaveEffect(file);
  CloseHandle(file);
  auto* record = dynamic_cast<CGW_EffectWave*>(FindGlobalWork(CGW_EffectWave::kKey));

  TValues_SEffectWave decoded;
  const HRESULT memory = DecodeWaveSection(data, size, &decoded);
  if (SUCCEEDED(hr) != SUCCEEDED(memory)) kpfuzz::Fail("file and memory readers disagree");
  if (FAILED(hr)) {
    if (record != nullptr) kpfuzz::Fail("a refused section left a record");
    return 0;
  }
  if (record == nullptr) kpfuzz::Fail("a read section left no record");
  if (std::memcmp(&record->values, &decoded, sizeof decoded) != 0)
    kpfuzz::Fail("the two readers read different records");
  BYTE again[kWaveSectionSize];
  EncodeWaveSection(record->values, again);
  if (std::memcmp(again, data, kWaveValuesSize) != 0)
    kpfuzz::Fail("a read section writes back changed");
  delete EraseGlobalWork(CGW_EffectWave::kKey);
  return 0;
}
