// Part-menu tables as the pop-up menu layout table carries them, read by the
// start-up hook (ReadPartMenuTables behind it), then every table turned into
// pop-up menu items with the title's entry builder, sub-menus followed.
#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/Menu.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/PartMenuTables.h"
#include "Game/TitlePart/TitlePopupMenu.h"
#include "support/FuzzSupport.h"
#include "support/MenuInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const HRESULT hr = kpfuzz::LoadMenuLayoutFromInput(data, size);
  if (SUCCEEDED(hr)) {
    CSTexture skin;
    for (DWORD n = 1; n <= kPartMenuTableCount; ++n) {
      GsMenu::CMenu menu;
      for (const SPartMenuEntry* e = GetPartMenuTable(n); e && e->commandId != kPartMenuEndId; ++e)
        if (FAILED(InsertPartMenuEntry(&menu, e, &skin))) break;
    }
  }
  ReleaseMenuLayout();
  return 0;
}
