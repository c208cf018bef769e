// The chunk of font changes ("FONT") of a message text: the whole input is read as
// that chunk; a chunk that was read must write and read back the same.
#include <cstdint>

#include "Common/TextControl/TextFontInfoBuffer.h"
#include "support/TextChunkFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::RunChunk<CTextFontInfoBuffer>(
      "font_info", data, size, [](auto& b, HANDLE h) { return b.Load(h, nullptr); },
      [](auto& b, HANDLE h) { return b.Save(h, nullptr); });
  return 0;
}
