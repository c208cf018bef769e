// The back-log layout table "BackLog.rcinfo.cd3", read by the start-up hook
// from the loose table of "wnd.arc" into its two decoration lists, which are
// then read whole, and the layout values in front of them.
#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/BackLogControl/BackLogLists.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("wnd\\BackLog.rcinfo.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  const HRESULT hr = LoadBackLogLists();
  SBackLogLayout layout;
  LoadBackLogLayout(&layout);
  SetDataFolder("");
  if (SUCCEEDED(hr)) {
    DWORD sum = 0;
    for (DWORD i = 0; i < GetBackLogBackDecorationCount(); ++i)
      sum += static_cast<DWORD>(GetBackLogBackDecorations()[i].width);
    for (DWORD i = 0; i < GetBackLogFrontDecorationCount(); ++i)
      sum += static_cast<DWORD>(GetBackLogFrontDecorations()[i].height);
    (void)sum;
  }
  FreeBackLogLists();
  FreeBackLogLists();
  return 0;
}
