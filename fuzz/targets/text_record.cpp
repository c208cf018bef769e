// The text history's chunk ("TREC" with its "TLIN" and "RUBY" chunks): the
// whole input is read as that chunk into a history of the start-up sizes; a
// chunk that was read must write and read back the same.
#include <cstdint>

#include "Common/BackLogControl/TextRecord.h"
#include "support/TextChunkFuzz.h"

namespace {
struct SizedRecord : CTextRecord {
  SizedRecord() {
    SetCapacity(kTextHistoryCapacity);
    SetMaxLineBytes(kTextHistoryLineBytes);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::RunChunk<SizedRecord>(
      "text_record", data, size, [](auto& r, HANDLE h) { return r.Load(h); },
      [](auto& r, HANDLE h) { return r.Save(h); });
  return 0;
}
