// What the settings sheet's page procedures share: the sheet's work as the
// page's user data, and enabling or hiding groups of controls.
#pragma once

#include <initializer_list>

#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/Log.h"
#include "dialogs/Dialog.h"

// The sheet's work: the page's DWLP_USER (null before WM_INITDIALOG).
inline CSettingWork* SettingWorkOf(HWND page) {
  return reinterpret_cast<CSettingWork*>(GetWindowLongPtrA(page, DWLP_USER));
}

inline void EnableDlgItems(HWND page, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) EnableWindow(GetDlgItem(page, id), enable ? TRUE : FALSE);
}

// Checks the chosen radio button of the group (none when chosen is not in
// it), clearing the others first.
inline void CheckDlgRadio(HWND page, std::initializer_list<int> group, int chosen) {
  for (int id : group)
    if (id != chosen) CheckDlgButton(page, id, BST_UNCHECKED);
  for (int id : group)
    if (id == chosen) CheckDlgButton(page, id, BST_CHECKED);
}

inline void HideDlgItems(HWND page, std::initializer_list<int> ids) {
  for (int id : ids) ShowWindow(GetDlgItem(page, id), SW_HIDE);
}

// One message of a page of check boxes and radio buttons: WM_INITDIALOG sets
// the controls from the working values, WM_COMMAND stores a click (control
// id, notification code). Without the work a page logs "error" at
// WM_INITDIALOG and does nothing.
inline void DispatchCheckPage(HWND page, UINT message, WPARAM wParam,
                              void (*init)(HWND, const CSettingInter&),
                              void (*command)(HWND, CSettingInter&, int, WORD)) {
  CSettingWork* work = SettingWorkOf(page);
  if (work == nullptr) {
    if (message == WM_INITDIALOG) LOG_ERROR_HERE();
    return;
  }
  if (message == WM_INITDIALOG) init(page, work->inter);
  if (message == WM_COMMAND) command(page, work->inter, LOWORD(wParam), HIWORD(wParam));
}
