/*
 * Connects Win32 window procedures to C++ objects by keeping the object's pointer in the window's
 * user data. DoModal hands the dialog object over as the init parameter, DialogProc stores it on
 * WM_INITDIALOG and from then on calls its virtual handlers. CControlSubclass does the same for a
 * single control and passes messages on to the earlier procedure. The float dialog is built on the
 * first of these.
 */
#include "Game/Test/DlgFrame.h"

#include <cstdio>

#include "Common/MainWindow/MainWindow.h"
#include "dialogs/ComboListControls.h"
#include "window/Window.h"

#ifndef WM_GETMINMAXINFO
#define WM_GETMINMAXINFO 0x0024u
#endif
#ifndef WM_DROPFILES
#define WM_DROPFILES 0x0233u
#endif

INT_PTR CDlgframe::DoModal(HINSTANCE instance, LPCSTR templateName, HWND owner) {
  return DialogBoxParamA(instance, templateName, owner, &CDlgframe::DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CDlgframe::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* frame = reinterpret_cast<CDlgframe*>(lParam);
    // Messages that arrive before this find no object and get FALSE, the default handling.
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    if (frame == nullptr) return TRUE;
    frame->m_window = dialog;
    GetWindowRect(dialog, &frame->m_rect);
    frame->OnInit(dialog);
    return TRUE;
  }
  auto* frame = reinterpret_cast<CDlgframe*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  if (frame == nullptr) return FALSE;
  switch (message) {
    case WM_DESTROY: frame->OnDestroy(); return FALSE;
    case WM_MOVE:
      // A minimised or maximised window is not recorded, so m_rect keeps the last normal position
      // and size.
      if (!IsIconic(dialog) && !IsZoomed(dialog)) GetWindowRect(dialog, &frame->m_rect);
      return FALSE;
    case WM_SIZE:
      if (!IsIconic(dialog) && !IsZoomed(dialog)) GetWindowRect(dialog, &frame->m_rect);
      frame->OnSize(dialog, wParam, LOWORD(lParam), HIWORD(lParam));
      return FALSE;
    case WM_CLOSE: frame->OnClose(); return TRUE;
    case WM_GETMINMAXINFO: frame->OnMinMaxInfo(lParam); return FALSE;
    case WM_WINDOWPOSCHANGED: frame->OnPositionChanged(lParam); return FALSE;
    case WM_DROPFILES: frame->OnDropFiles(wParam); return FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // OK and Cancel are dealt with here and never reach OnCommand, so a derived dialog changes
      // them through OnOK and CanCancel.
      if (id == IDOK) {
        frame->OnOK();
        return TRUE;
      }
      if (id == IDCANCEL) {
        if (frame->CanCancel()) EndDialog(dialog, 0);
        return TRUE;
      }
      return frame->OnCommand(dialog, reinterpret_cast<HWND>(lParam), id, HIWORD(wParam));
    }
    case WM_SYSCOMMAND: return frame->OnSysCommand(wParam, lParam);
    default: return frame->OnOther(message, wParam, lParam);
  }
}

bool CControlSubclass::Attach(HWND control) {
  if (control == nullptr || m_control != nullptr) return false;
  m_control = control;
  // Set before the procedure is swapped, because WindowProc finds its object here.
  SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CControlSubclass::WindowProc)));
  return true;
}

LRESULT CControlSubclass::WindowProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CControlSubclass*>(GetWindowLongPtrA(control, GWLP_USERDATA));
  if (self == nullptr || self->m_previous == nullptr)
    return DefWindowProcA(control, message, wParam, lParam);
  // Copied because the destroy branch clears the member, while the last line still has to pass
  // WM_DESTROY on.
  const WNDPROC previous = self->m_previous;
  if (message == WM_DESTROY) {
    CallWindowProcA(previous, control, LB_RESETCONTENT, 0, 0);
    SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    SetWindowLongPtrA(control, GWLP_USERDATA, 0);
    self->m_previous = nullptr;
    self->m_control = nullptr;
  }
  return CallWindowProcA(previous, control, message, wParam, lParam);
}

INT_PTR CInputFloatDialog::OnCommand(HWND dialog, HWND, int id, int code) {
  if (id != kInputFloatUpdateId || code != BN_CLICKED) return 0;
  char text[64] = {};
  GetDlgItemTextA(dialog, kInputFloatEntryId, text, sizeof text);
  float read = 0.0f;
  // Text that does not start with a number leaves the old value, which is then shown again: after
  // 1.5, entering "abc" shows 1.500000, while "2.5x" is read as 2.5.
  if (std::sscanf(text, "%f", &read) == 1) value = read;
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  SetDlgItemTextA(dialog, kInputFloatShownId, text);
  return TRUE;
}

float RunInputFloatDialog(HWND owner, INT_PTR* result) {
  CInputFloatDialog dialog;
  const INT_PTR r =
      dialog.DoModal(GetModuleInstance(), MAKEINTRESOURCEA(kInputFloatDialogId), owner);
  if (result != nullptr) *result = r;
  // The value is returned however the dialog was closed, Cancel included; result tells a caller
  // how DoModal ended.
  return dialog.value;
}
