// What the settings sheet's page procedures share: the sheet's work found
// through the page's DWLP_USER, check boxes that store into a working byte on
// a click, groups of controls enabled, hidden or checked together, and a time
// label in seconds.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "Common/SystemOption/SettingWork.h"
#include "Lib/app/Log.h"
#include "dialogs/Dialog.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

// The CSettingWork of a page (its DWLP_USER); null when none (before
// WM_INITDIALOG).
CSettingWork* PageWork(HWND page);

// A check box and the working byte it stores into.
struct SCheckValue {
  int id;
  BYTE* value;
};
// On BN_CLICKED of a check box of the table, stores its state into its byte;
// true when the id is one of the table's.
bool ReadCheckTable(HWND page, int id, WORD code, const SCheckValue* checks, size_t count);
template <size_t N>
bool ReadCheckTable(HWND page, int id, WORD code, const SCheckValue (&checks)[N]) {
  return ReadCheckTable(page, id, code, checks, N);
}
// Sets each check box of the table from its byte.
void SetCheckTable(HWND page, const SCheckValue* checks, size_t count);
template <size_t N>
void SetCheckTable(HWND page, const SCheckValue (&checks)[N]) {
  SetCheckTable(page, checks, N);
}

// The label reads the milliseconds as "%.1f 秒".
void SetDlgItemSeconds(HWND page, int id, DWORD milliseconds);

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
  CSettingWork* work = PageWork(page);
  if (work == nullptr) {
    if (message == WM_INITDIALOG) LOG_ERROR_HERE();
    return;
  }
  if (message == WM_INITDIALOG) init(page, work->inter);
  if (message == WM_COMMAND) command(page, work->inter, LOWORD(wParam), HIWORD(wParam));
}
