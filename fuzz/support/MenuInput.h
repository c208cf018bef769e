// The pop-up menu layout table loaded from fuzz input, as start-up loads it
// from the data folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Common/Menu/MenuLayout.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

namespace kpfuzz {

// Writes the input as the layout table of the fuzz folder and loads it from
// there; the result of the load (release it with ReleaseMenuLayout).
inline HRESULT LoadMenuLayoutFromInput(const uint8_t* data, size_t size) {
  WriteFile("kp7340\\ShortcutMenu.rcinfo.cd3", data, size);
  SetDataFolder(Folder().c_str());
  const HRESULT hr = LoadMenuLayout();
  SetDataFolder("");
  return hr;
}

}  // namespace kpfuzz
