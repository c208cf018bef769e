// The placement file of the debug list and log windows ("DebugLog.dblw",
// "DebugVars.dblw"), read as a window reads it when it opens; what is taken
// writes back to the same bytes (the CRC aside: the fuzzing build's any-CRC
// form takes any).
#include <cstring>

#include "Common/DebugControl/DebugPlacement.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string path = kpfuzz::WriteFile("DebugLog.dblw", data, size);
  SDebugWindowPlacement placement;
  if (LoadDebugPlacementFile(path.c_str(), &placement)) {
    if (placement.widths.size() != placement.order.size() ||
        placement.widths.size() > static_cast<size_t>(kDebugPlacementMaxColumns))
      kpfuzz::Fail("an accepted placement out of its limits");
    const std::vector<BYTE> again = EncodeDebugPlacement(placement);
    if (again.size() != size || memcmp(again.data(), data, size - 2) != 0)
      kpfuzz::Fail("an accepted placement does not write back to its bytes");
  }
  return 0;
}
