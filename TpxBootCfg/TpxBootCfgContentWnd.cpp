/*
 * Shows the configuration lists in the controls of a dialog: Add calls become list-box or
 * combo-box messages, and the player's choices are read back the same way. A fill starts with a
 * Begin call, which stores the target control in current_; the Add, Find and Select calls after it
 * go to that control, so two fills must not be interleaved. The Get calls find their control by id
 * instead and do not depend on the fill under way. Options, colour formats and sizes are held as
 * pointers to the caller's records, which must outlive the list entries.
 */
#include "TpxBootCfg/BootCfgDlgIds.h"
#include "TpxBootCfg/PartsD3D.h"
#include "TpxBootCfg/TpxBootCfgContent.h"
#include "dialogs/ComboListControls.h"

namespace tpxbootcfg {

// Options and sizes are list boxes and the rest combo boxes, and the two kinds take different
// messages. Lists begun with empty false keep their old entries, so filling one twice would list
// everything double.
void CTpxBootCfgContentWnd::Begin(int id, bool empty) {
  current_ = GetDlgItem(dialog_, id);
  currentIsListBox_ = id == kIdOptions || id == kIdSizes;
  if (empty && current_)
    SendMessageA(current_, currentIsListBox_ ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
}

// LB_ERR and CB_ERR, the answers when nothing is selected, become -1, so callers need only test
// for a negative index.
INT CTpxBootCfgContentWnd::Selection(int id) const {
  const bool listBox = id == kIdOptions || id == kIdSizes;
  const LRESULT index =
      SendDlgItemMessageA(dialog_, id, listBox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
  return index < 0 ? -1 : INT(index);
}

// A bad index gives LB_ERR or CB_ERR, both -1. Callers that use the data as a pointer must rule
// out that value and zero first.
LRESULT CTpxBootCfgContentWnd::ItemData(int id, INT index) const {
  const bool listBox = id == kIdOptions || id == kIdSizes;
  return SendDlgItemMessageA(dialog_, id, listBox ? LB_GETITEMDATA : CB_GETITEMDATA, WPARAM(index),
                             0);
}

// --- options ---------------------------------------------------------------------------

void CTpxBootCfgContentWnd::BeginOptions() { Begin(kIdOptions, false); }

// The pointer itself goes in as the item, not a text: an owner-drawn list box without
// LBS_HASSTRINGS keeps it as the item data that GetOption reads back.
INT CTpxBootCfgContentWnd::AddOption(SBootCfgOption* option) {
  return INT(SendMessageA(current_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(option)));
}

// Leaves both outputs untouched when the item has no data, so the caller sets defaults first.
void CTpxBootCfgContentWnd::GetOption(BOOL* disabled, DWORD* bit, INT index) {
  const LRESULT data = ItemData(kIdOptions, index);
  if (data == LB_ERR || !data) return;
  const auto* option = reinterpret_cast<const SBootCfgOption*>(data);
  *disabled = option->disabled;
  *bit = option->bit;
}

void CTpxBootCfgContentWnd::SetOptionDisabled(BOOL disabled, INT index) {
  const LRESULT data = ItemData(kIdOptions, index);
  if (data == LB_ERR || !data) return;
  reinterpret_cast<SBootCfgOption*>(data)->disabled = disabled;
  // Looked up by id because current_ may be another list by now: CheckHardwareTnL gets here after
  // the device types were filled.
  HWND list = GetDlgItem(dialog_, kIdOptions);
  RECT item{};
  // Repaints just this row, since changing the record behind the item does not redraw it.
  if (SendMessageA(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item)) != LB_ERR)
    InvalidateRect(list, &item, FALSE);
}

// --- window modes and adapters ---------------------------------------------------------

void CTpxBootCfgContentWnd::BeginWindowModes() { Begin(kIdWindowModes, false); }

void CTpxBootCfgContentWnd::SelectWindowMode(INT index) {
  SendMessageA(current_, CB_SETCURSEL, WPARAM(index), 0);
}

void CTpxBootCfgContentWnd::AddWindowMode(LPCSTR label) {
  // Index -1 appends without sorting, so an entry's position stays equal to the value of windowed
  // it stands for.
  SendMessageA(current_, CB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(label));
}

void CTpxBootCfgContentWnd::GetWindowMode(INT* index) { *index = Selection(kIdWindowModes); }

void CTpxBootCfgContentWnd::BeginAdapters() { Begin(kIdAdapters, false); }

void CTpxBootCfgContentWnd::SelectAdapter(INT index) {
  SendMessageA(current_, CB_SETCURSEL, WPARAM(index), 0);
}

void CTpxBootCfgContentWnd::AddAdapter(LPCSTR label) {
  SendMessageA(current_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
}

// Unlike GetWindowMode, keeps *index when nothing is selected; Refresh passes in the recorded
// adapter and counts on this.
void CTpxBootCfgContentWnd::GetAdapter(INT* index) {
  const INT selected = Selection(kIdAdapters);
  if (selected >= 0) *index = selected;
}

// --- device types ----------------------------------------------------------------------

void CTpxBootCfgContentWnd::BeginDeviceTypes() { Begin(kIdDeviceTypes, true); }

void CTpxBootCfgContentWnd::SelectDeviceType(BOOL found, INT index) {
  if (found) SendMessageA(current_, CB_SETCURSEL, WPARAM(index), 0);
}

// The type is kept as item data because positions vary: without a HAL device, REF sits at position
// 0.
void CTpxBootCfgContentWnd::AddDeviceType(D3DDEVTYPE type, LPCSTR label) {
  const LRESULT at = SendMessageA(current_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  if (at >= 0) SendMessageA(current_, CB_SETITEMDATA, WPARAM(at), LPARAM(type));
}

// Searches current_, so it must run between BeginDeviceTypes and the next Begin call. *index is
// written only when TRUE is returned.
BOOL CTpxBootCfgContentWnd::FindDeviceType(INT* index, D3DDEVTYPE type) {
  const LRESULT count = SendMessageA(current_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (SendMessageA(current_, CB_GETITEMDATA, WPARAM(i), 0) == LRESULT(type)) {
      *index = INT(i);
      return TRUE;
    }
  }
  return FALSE;
}

void CTpxBootCfgContentWnd::GetDeviceType(D3DDEVTYPE* type) {
  const INT selected = Selection(kIdDeviceTypes);
  if (selected >= 0) *type = D3DDEVTYPE(ItemData(kIdDeviceTypes, selected));
}

// --- colour formats --------------------------------------------------------------------

void CTpxBootCfgContentWnd::BeginColorFormats() { Begin(kIdColorFormats, true); }

void CTpxBootCfgContentWnd::SelectColorFormat(INT index) {
  SendMessageA(current_, CB_SETCURSEL, WPARAM(index), 0);
}

void CTpxBootCfgContentWnd::AddColorFormat(const SBootCfgColorFormat* entry) {
  const LRESULT at =
      SendMessageA(current_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry->label));
  if (at >= 0) SendMessageA(current_, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(entry));
}

// Compares the display format alone. The first listed match wins, and without a match *index keeps
// the caller's default.
void CTpxBootCfgContentWnd::FindColorFormat(INT* index, D3DFORMAT displayFormat) {
  const LRESULT count = SendMessageA(current_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT data = SendMessageA(current_, CB_GETITEMDATA, WPARAM(i), 0);
    if (data != CB_ERR && data &&
        reinterpret_cast<const SBootCfgColorFormat*>(data)->displayFormat == displayFormat) {
      *index = INT(i);
      return;
    }
  }
}

void CTpxBootCfgContentWnd::GetColorFormat(D3DFORMAT* displayFormat, D3DFORMAT* textureFormat) {
  const INT selected = Selection(kIdColorFormats);
  if (selected < 0) return;
  const LRESULT data = ItemData(kIdColorFormats, selected);
  if (data == CB_ERR || !data) return;
  const auto* entry = reinterpret_cast<const SBootCfgColorFormat*>(data);
  *displayFormat = entry->displayFormat;
  *textureFormat = entry->textureFormat;
}

// --- texture filters -------------------------------------------------------------------

void CTpxBootCfgContentWnd::BeginFilters() { Begin(kIdFilters, true); }

void CTpxBootCfgContentWnd::SelectFilter(INT index) {
  SendMessageA(current_, CB_SETCURSEL, WPARAM(index), 0);
}

void CTpxBootCfgContentWnd::AddFilter(LPCSTR label, UINT value) {
  const LRESULT at =
      SendMessageA(current_, CB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(label));
  if (at >= 0) SendMessageA(current_, CB_SETITEMDATA, WPARAM(at), LPARAM(value));
}

// Walks back from the end to the last entry not above value. FillFilters adds values in rising
// order, so this finds the nearest lower filter: with 0, 1 and 3 listed, a request for 2 gives
// position 1.
void CTpxBootCfgContentWnd::FindFilter(INT* index, UINT value) {
  for (LRESULT i = SendMessageA(current_, CB_GETCOUNT, 0, 0) - 1; i >= 0; --i) {
    if (UINT(SendMessageA(current_, CB_GETITEMDATA, WPARAM(i), 0)) <= value) {
      *index = INT(i);
      return;
    }
  }
}

void CTpxBootCfgContentWnd::GetFilter(UINT* value) {
  const INT selected = Selection(kIdFilters);
  if (selected >= 0) *value = UINT(ItemData(kIdFilters, selected));
}

// --- full-screen sizes -----------------------------------------------------------------

void CTpxBootCfgContentWnd::BeginSizes() { Begin(kIdSizes, true); }

// An index of -1 clears the selection; GetSize then returns -1 as well.
void CTpxBootCfgContentWnd::SelectSize(INT index) {
  SendMessageA(current_, LB_SETCURSEL, WPARAM(index), 0);
}

// The position goes unused: modes arrive in array order, and StoreSelectedSize takes the list
// index as the array index, so the list must not be sorted.
void CTpxBootCfgContentWnd::AddSize(INT, const D3DDISPLAYMODE* mode) {
  SendMessageA(current_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
}

void CTpxBootCfgContentWnd::GetSize(INT* index) { *index = Selection(kIdSizes); }

}  // namespace tpxbootcfg
