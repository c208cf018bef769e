// The overlay animation's section of slot files (10 bytes: the parameter set
// and the fade-in time, and their CRC-16), read from a file as a slot load
// reads it into the game-global record, and from memory. A read section must
// write back as the same bytes; a refused one leaves no record behind, and a
// record left from before is replaced, never kept.
#include <cstring>

#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/GameRes/GameGlobal.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  auto* leftover = new CGW_EffectAnime;
  leftover->values.number = 12345;
  if (!InsertGlobalWork(leftover)) {
    delete leftover;
    kpfuzz::Fail("a record was left by the previous input");
  }
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("anime.bin", data, size));
  const HRESULT hr = LoadAnimeEffect(file);
  CloseHandle(file);
  auto* record = dynamic_cast<CGW_EffectAnime*>(FindGlobalWork(CGW_EffectAnime::kKey));

  TValues_SEffectAnime decoded;
  const HRESULT memory = DecodeAnimeSection(data, size, &decoded);
  if (SUCCEEDED(hr) != SUCCEEDED(memory)) kpfuzz::Fail("file and memory readers disagree");
  if (FAILED(hr)) {
    if (record != nullptr) kpfuzz::Fail("a refused section left a record");
    return 0;
  }
  if (record == nullptr) kpfuzz::Fail("a read section left no record");
  if (record->values.number != decoded.number || record->values.fadeInTime != decoded.fadeInTime)
    kpfuzz::Fail("the two readers read different records");
  BYTE again[kAnimeSectionSize];
  EncodeAnimeSection(record->values, again);
  if (std::memcmp(again, data, kAnimeSectionSize) != 0) kpfuzz::Fail("a read section writes back changed");
  delete EraseGlobalWork(CGW_EffectAnime::kKey);
  return 0;
}
