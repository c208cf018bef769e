// The wave section of slot files (42 bytes: the wave's 40-byte record and
// its CRC-16), read as a slot load reads it (support/EffectSectionFuzz.h).
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "support/EffectSectionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kpfuzz::EffectSectionReaders<CGW_EffectWave, TValues_SEffectWave> kReaders = {
      "wave.bin", kWaveValuesSize, &LoadWaveEffect, &DecodeWaveSection, &EncodeWaveSection};
  return kpfuzz::FuzzEffectSection(data, size, kReaders);
}
