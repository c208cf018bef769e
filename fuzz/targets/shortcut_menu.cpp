// The pop-up menu layout table "ShortcutMenu.rcinfo.cd3" with its part-menu
// tables, read by the start-up hook from the loose table of "kp7340.bin":
// every table that is read walks to its end entry, and its sub-tables are
// followed as the menu builders follow them, which must end.
#include <cstdlib>

#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/PartMenuTables.h"
#include "support/FuzzSupport.h"
#include "support/MenuInput.h"

namespace {

// Walks a table and its sub-tables; the depth bound holds for sound tables
// (at most tables 1..3 on one path).
void Walk(const SPartMenuEntry* table, int depth) {
  if (depth > 3) abort();
  for (const SPartMenuEntry* e = table; e->commandId != kPartMenuEndId; ++e)
    if (e->subTable) Walk(e->subTable, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const HRESULT hr = kpfuzz::LoadMenuLayoutFromInput(data, size);
  if (SUCCEEDED(hr)) {
    for (DWORD n = 1; n <= kPartMenuTableCount; ++n) Walk(GetPartMenuTable(n), 0);
    const SMenuDecoration* d = GetMenuDecorations();
    DWORD sum = 0;
    for (DWORD i = 0; i < GetMenuDecorationCount(); ++i) sum += static_cast<DWORD>(d[i].width);
    (void)sum;
  }
  ReleaseMenuLayout();
  ReleaseMenuLayout();
  return 0;
}
