// The configuration screen's layout "Config1.rcinfo.cd3", loaded as the
// start-up hook loads it (the loose table of "wnd.arc"): a table is either
// refused with nothing kept or gives piece lists that lie inside its data and
// radio lists that fit their three slots.
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("wnd\\Config1.rcinfo.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  const HRESULT hr = LoadConfigModeLayout();
  SetDataFolder("");
  unsigned long long pieces = 0;
  for (DWORD k = 0; k < CONFIG_PIECE_LISTS; ++k) {
    const EConfigPieceList list = static_cast<EConfigPieceList>(k);
    const DWORD count = GetConfigModePieceCount(list);
    if (count > 0 && !GetConfigModePieces(list)) kpfuzz::Fail("a counted list without pieces");
    pieces += count;
  }
  if (FAILED(hr) && pieces != 0) kpfuzz::Fail("a refused layout kept its lists");
  if (pieces * kRcInfoSpriteTableSize > size) kpfuzz::Fail("more pieces than the table holds");
  if (GetConfigModeLayout().basic.radio.count > kConfigRadioOptions)
    kpfuzz::Fail("a radio list past its slots");
  ReleaseConfigModeLayout();
  return 0;
}
