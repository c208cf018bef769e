/*
 * Implements the helpers shared by the settings pages: finding the work, moving check boxes to and
 * from working bytes, and labelling times.
 */
#include "Common/SystemOption/SettingPageCommon.h"

#include <cstdio>

#include "Common/SystemOption/SettingUtil.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "dialogs/Dialog.h"

CSettingWork* PageWork(HWND page) {
  return reinterpret_cast<CSettingWork*>(GetWindowLongPtrA(page, DWLP_USER));
}

// Stops at the first row with the id and answers true even when the code was no click.
bool ReadCheckTable(HWND page, int id, WORD code, const SCheckValue* checks, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (checks[i].id != id) continue;
    ReadCheckOnClick(page, id, code, checks[i].value);
    return true;
  }
  return false;
}

void SetCheckTable(HWND page, const SCheckValue* checks, size_t count) {
  for (size_t i = 0; i < count; ++i) SetDlgItemCheck(page, checks[i].id, *checks[i].value);
}

void SetDlgItemSeconds(HWND page, int id, DWORD milliseconds) {
  char text[32];
  // 1500 reads "1.5 秒".
  std::snprintf(text, sizeof text, "%.1f 秒", milliseconds / 1000.0);
  SetDlgItemTextA(page, id, text);
}
