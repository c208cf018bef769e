// "ComboBox": a drop-down list of texts with item data.
#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

struct ComboData {};

void FreeComboData(ComboData* data) { delete data; }

// Until the control is mirrored on a widget it answers nothing: a dialog
// that holds one still opens, its item messages fail.
LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  return CommonOrDefault(*c, message, wParam, lParam);
}

}  // namespace kp::dialogs
