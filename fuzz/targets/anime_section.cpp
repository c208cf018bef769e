// The overlay animation's section of slot files (10 bytes: the parameter set
// and the fade-in time, and their CRC-16), read as a slot load reads it
// (support/EffectSectionFuzz.h).
#include "Common/EffectControl/Effect/EffectAnime.h"
#include "support/EffectSectionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kpfuzz::EffectSectionReaders<CGW_EffectAnime, TValues_SEffectAnime> kReaders = {
      "anime.bin", kAnimeValuesSize, &LoadAnimeEffect, &DecodeAnimeSection, &EncodeAnimeSection};
  return kpfuzz::FuzzEffectSection(data, size, kReaders);
}
