// The saved page of message text: the whole input is read as an "ATxI"
// chunk followed by the text stream and the eight attribute-buffer chunks; a
// pack that was read must write and read back the same bytes.
#include <cstdint>

#include "Common/TextControl/AdvTextInfoPack.h"
#include "support/TextChunkFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::RunChunk<CAdvTextInfoPack>(
      "text_info_pack", data, size, [](auto& p, HANDLE h) { return p.Load(h); },
      [](auto& p, HANDLE h) { return p.Save(h); });
  return 0;
}
