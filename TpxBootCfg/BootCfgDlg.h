// The start-up dialog (template 101 of the library's resources) and its procedure.
#pragma once

#include "TpxBootCfg/TpxBootCfgParam.h"
#include "dialogs/Dialog.h"

namespace tpxbootcfg {

// The procedure of dialog 101; the WM_INITDIALOG parameter is the working record.
INT_PTR BootCfgDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs dialog 101 of module modally on the working record, owned by parent: the
// dialog's result (1 start, 2 closed by command 1001, 3 quit) or -1 when it could not
// be shown or one of its fills failed.
INT RunStartupDialog(HMODULE module, SBootCfgProcessParam* record, HWND parent);

}  // namespace tpxbootcfg
