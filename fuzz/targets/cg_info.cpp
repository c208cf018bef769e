// The picture gallery's table ("ExtraCG.CGInfo.cd3" of "kp7340.bin"),
// loaded as the gallery loads it (the loose table), then walked as the
// gallery's pages walk it.
#include "Game/Extra/ExtraCGInfo.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("kp7340\\ExtraCG.CGInfo.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  SExtraCGInfo info;
  if (SUCCEEDED(LoadExtraCGInfo(&info))) {
    if (info.groups.size() != info.groupCount || info.groupCount > kExtraCGMaxGroups ||
        info.CellsPerPage() == 0)
      kpfuzz::Fail("an accepted table out of its limits");
    const unsigned long long thumbnails =
        static_cast<unsigned long long>(info.sheetColumns) * info.sheetRows;
    for (const auto& group : info.groups)
      for (const SExtraCGEntry& entry : group) {
        if (entry.sheet >= info.sheetCount || entry.thumbnail >= thumbnails)
          kpfuzz::Fail("an entry outside its sheets");
        for (const SExtraCGVariation& v : entry.variations)
          if (v.picture < 1 || v.picture > kExtraCGMaxPicture)
            kpfuzz::Fail("a picture out of range");
      }
  }
  SetDataFolder("");
  return 0;
}
