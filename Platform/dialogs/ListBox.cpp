// "ListBox": a list of rows with item data, owner-drawn or with texts.
#include "dialogs/DialogsInternal.h"

namespace kp::dialogs {

struct ListBoxData {};

void FreeListBoxData(ListBoxData* data) { delete data; }

// Until the control is mirrored on a widget it answers nothing: a dialog
// that holds one still opens, its item messages fail.
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* c = ControlForMessage(window, message, lParam);
  if (!c) return DefWindowProcA(window, message, wParam, lParam);
  return CommonOrDefault(*c, message, wParam, lParam);
}

}  // namespace kp::dialogs
