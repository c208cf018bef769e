// "MOZ0" mosaic records: read and checked, then copied into area lists with
// a clip, moved, scaled and rotated as scene objects move them. An optional
// second piece gives the list size, the clip, the move and the transform.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Lib/user/gaf004/MosaicArea.h"
#include "support/FuzzSupport.h"

namespace {

// Copies the bits rather than converting the number, so 0x3F800000 becomes 1.0f and NaN, infinity
// and denormal patterns pass through unchanged.
float FloatOf(DWORD bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::vector<std::string_view> parts = kpfuzz::SplitParts(data, size);
  CMosaicArea record;
  if (record.ReadFromMemory(parts[0].data(), static_cast<UINT>(parts[0].size())) != MOSAIC_OK) {
    // A refused record must come out empty, even if reading failed after some areas were parsed.
    if (record.GetCount() != 0) kpfuzz::Fail("a refused record keeps areas");
    return 0;
  }
  const std::string_view rest = parts.size() > 1 ? parts[1] : std::string_view();
  kpfuzz::CInput input(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  // The mask and the added one keep each side between 1 and 65536, so a size of zero cannot occur.
  const INT width = static_cast<INT>(input.Dword() & 0xFFFF) + 1;
  const INT height = static_cast<INT>(input.Dword() & 0xFFFF) + 1;
  // The braces fix the reading order as left, top, right, bottom. The edges are raw 32-bit values,
  // so the rectangle may be empty or inverted.
  const RECT clip = {static_cast<LONG>(input.Dword()), static_cast<LONG>(input.Dword()),
                     static_cast<LONG>(input.Dword()), static_cast<LONG>(input.Dword())};
  const INT dx = static_cast<INT>(input.Dword());
  const INT dy = static_cast<INT>(input.Dword());
  float transform[5];
  for (float& value : transform) value = FloatOf(input.Dword());

  CEsMosaicArea list;
  CEsMosaicArea moved;
  // The first list gets a size of 0 to 7 and the second always 4, so a record may hold more areas
  // than either size.
  if (list.Create(input.Byte() & 7, width, height) != MOSAIC_OK ||
      moved.Create(4, width, height) != MOSAIC_OK) {
    kpfuzz::Fail("an area list cannot be made");
  }
  for (UINT i = 0; i < record.GetCount(); ++i) {
    SMosaicAreaShape area;
    if (!record.GetEntry(i, &area)) kpfuzz::Fail("a read area is missing");
    GetMosaicAreaBounds(&area, dx, dy);
    IsMosaicAreaClippedAway(&area, &clip);
  }
  list.CopyFromMosaicData(&record, nullptr);
  list.AddFromMosaicData(&record, &clip);
  CEsMosaicArea::AddTranslated(&moved, &list, &clip, dx, dy);
  CEsMosaicArea::AddTransformed(&moved, &list, nullptr, dx, dy, transform[0], transform[1],
                                transform[2], transform[3], transform[4]);
  // Source and destination are the same list here, so entries may be written while that list is
  // still being read.
  CEsMosaicArea::AddTransformed(&list, &list, &clip, dx, dy, 0.0f, 0.0f, 2.0f, 0.5f, 1.0f);
  moved.CopyFrom(&list, &clip);
  list.GetCount();
  return 0;
}
