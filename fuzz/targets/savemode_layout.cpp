// The save and load screen's layout "SaveMode.rcinfo.cd3", loaded as the
// screen loads it when it opens (here the loose table of "wnd.arc"): a table
// is either refused with the layout unchanged or gives lists that fit their
// room and places on the screen.
#include <cstring>

#include "Common/SaveControl/SaveMode/SaveModeLayout.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

namespace {

template <class List>
void CheckRoom(const List& list) {
  if (list.count > List::kRoom) kpfuzz::Fail("a list past its room");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("wnd\\SaveMode.rcinfo.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  static SSaveModeLayout layout;
  layout = SSaveModeLayout{};
  layout.back.count = 0xA5;  // a marker a refusal must leave
  const HRESULT hr = LoadSaveModeLayout(&layout);
  SetDataFolder("");
  if (FAILED(hr)) {
    if (layout.back.count != 0xA5) kpfuzz::Fail("a refused layout changed the screen's");
    return 0;
  }
  CheckRoom(layout.back);
  CheckRoom(layout.erase);
  CheckRoom(layout.execute);
  CheckRoom(layout.slot);
  CheckRoom(layout.saveColours);
  CheckRoom(layout.loadColours);
  CheckRoom(layout.selection);
  CheckRoom(layout.page);
  CheckRoom(layout.backB);
  CheckRoom(layout.front);
  CheckRoom(layout.backA);
  CheckRoom(layout.values);
  CheckRoom(layout.title);
  if (!SaveModePlaceFaults(layout).empty()) kpfuzz::Fail("a place off the screen");
  return 0;
}
