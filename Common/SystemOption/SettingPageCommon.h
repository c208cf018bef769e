// What the settings sheet's page procedures share: the sheet's work found
// through the page's DWLP_USER, check boxes that store into a working byte on
// a click, and a time label in seconds.
#pragma once

#include <cstddef>

#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

class CSettingWork;

// The CSettingWork of a page (its DWLP_USER); null when none.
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
