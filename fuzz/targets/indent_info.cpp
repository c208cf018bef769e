// The chunk of indent points ("INDT") of a message text: the whole input is read as
// that chunk; a chunk that was read must write and read back the same.
#include <cstdint>

#include "Common/TextControl/TextIndentInfoBuffer.h"
#include "support/TextChunkFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::RunChunk<CTextIndentInfoBuffer>(
      "indent_info", data, size, [](auto& b, HANDLE h) { return b.Read(h, nullptr); },
      [](auto& b, HANDLE h) { return b.Write(h, nullptr); });
  return 0;
}
