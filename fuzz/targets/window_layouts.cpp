// The layout tables of the system tray, the choice window and the dialogs:
// one ".cd3" table handed to each of the three loaders as its loose table.
#include "Common/WindowControl/ChoiceWindowLayout.h"
#include "Common/WindowControl/DialogResources.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("kp7340\\TrayWnd.rcinfo.cd3", data, size);
  kpfuzz::WriteFile("wnd\\SelectionWnd.rcinfo.cd3", data, size);
  kpfuzz::WriteFile("wnd\\Dialog.rcinfo.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  if (SUCCEEDED(LoadSystemTrayLayout()) && g_SystemTrayLayout.slotCount > kTraySlots)
    kpfuzz::Fail("too many slots taken");
  if (SUCCEEDED(LoadChoiceWindowLayout()) &&
      (g_ChoiceWindowLayout.buttonWidth < 1 || g_ChoiceWindowLayout.buttonHeight < 1))
    kpfuzz::Fail("an empty button taken");
  SDialogLayout dialog;
  if (SUCCEEDED(LoadDialogLayout(&dialog)) &&
      (dialog.metrics[kDialogFadeTime] < 1 || dialog.metrics[kDialogCloseDivisor] < 1))
    kpfuzz::Fail("a fade without time taken");
  SetDataFolder("");
  return 0;
}
