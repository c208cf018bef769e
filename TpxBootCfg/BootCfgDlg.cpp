/*
 * Runs the start-up settings dialog as a modal window over a record owned by the caller.
 * RunStartupDialog hands the record to InitDialog, which wraps it in a CBootCfgDlgInner kept in
 * the window's user data until WM_DESTROY. Commands write the user's choices into that record, and
 * changes of adapter, device type or colour format refill the lists. The owner-drawn lists read
 * the record again when they paint, so a changed option only needs its row redrawn.
 */
#include "TpxBootCfg/BootCfgDlg.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "TpxBootCfg/BootCfgDlgIds.h"
#include "TpxBootCfg/TpxBootCfgProcess.h"
#include "dialogs/ComboListControls.h"

namespace tpxbootcfg {
namespace {

// Null before WM_INITDIALOG has stored the object and again after WM_DESTROY, so message handlers
// must test the result.
CBootCfgDlgInner* InnerOf(HWND dialog) {
  return reinterpret_cast<CBootCfgDlgInner*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

// Halves toward minus infinity.
int FloorHalf(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

HBRUSH ClassBackground(HWND list) {
  return reinterpret_cast<HBRUSH>(GetClassLongPtrA(list, GCLP_HBRBACKGROUND));
}

// Fills the process's lists from step; a failure goes to the error callback and ends
// the dialog with -1.
bool RefreshOrEnd(HWND dialog, CBootCfgDlgInner& inner, int step) {
  const HRESULT hr = inner.Refresh(step);
  if (SUCCEEDED(hr)) return true;
  Report(*inner.Record(), kSourceExports, hr);
  // EndDialog only marks the dialog for closing. The inner object lives on until WM_DESTROY, so a
  // handler can still finish normally after a failure.
  EndDialog(dialog, -1);
  return false;
}

void ToggleSelectedOption(HWND dialog, SBootCfgProcessParam& record) {
  HWND list = GetDlgItem(dialog, kIdOptions);
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected < 0) return;
  const LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(selected), 0);
  if (data == LB_ERR || !data) return;
  const auto* option = reinterpret_cast<const SBootCfgOption*>(data);
  if (option->disabled) return;
  // Flips just this option's bit. The check mark follows when the row is repainted from the flags.
  record.flags ^= option->bit;
  RECT item{};
  // No background erase is requested, because DrawOptionItem fills the whole row itself.
  if (SendMessageA(list, LB_GETITEMRECT, WPARAM(selected), reinterpret_cast<LPARAM>(&item)) !=
      LB_ERR)
    InvalidateRect(list, &item, FALSE);
}

// A click on the option list toggles the selected option when it landed on the check
// square (x in the list's client area below the item's height).
void OptionClicked(HWND dialog, SBootCfgProcessParam& record) {
  HWND list = GetDlgItem(dialog, kIdOptions);
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  RECT item{};
  if (selected < 0 || SendMessageA(list, LB_GETITEMRECT, WPARAM(selected),
                                   reinterpret_cast<LPARAM>(&item)) == LB_ERR)
    return;
  // The selection notice carries no mouse position, so the cursor is read and converted to list
  // coordinates. In a row 16 high, x from 0 to 15 counts as the check square.
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(list, &cursor);
  if (cursor.x < item.bottom - item.top) ToggleSelectedOption(dialog, record);
}

void DrawSizeItem(const DRAWITEMSTRUCT& item, const SBootCfgProcessParam& record) {
  const auto* mode = reinterpret_cast<const D3DDISPLAYMODE*>(item.itemData);
  if (!mode) return;
  char text[64];
  // Zero padding keeps the columns aligned: 1280 by 720 at 60 Hz reads "1280 * 0720 : 060Hz".
  snprintf(text, sizeof text, "%04u * %04u : %03uHz", mode->Width, mode->Height, mode->RefreshRate);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  HBRUSH background;
  COLORREF color;
  // The selected row keeps a button-coloured bar when the list loses focus, so the chosen size
  // stays visible.
  if (selected && focused) {
    background = GetSysColorBrush(COLOR_HIGHLIGHT);
    color = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else if (selected) {
    background = GetSysColorBrush(COLOR_BTNFACE);
    color = GetSysColor(COLOR_BTNTEXT);
  } else {
    background = ClassBackground(item.hwndItem);
    color = GetSysColor(COLOR_WINDOWTEXT);
  }
  FillRect(item.hDC, &item.rcItem, background);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, color);
  // Centres the text vertically. If it is taller than the row the difference is negative: a row of
  // 12 with text of 15 gives -2, so the overhang is split between top and bottom.
  const int y =
      item.rcItem.top + FloorHalf(item.rcItem.bottom - record.textHeight - item.rcItem.top);
  TextOutA(item.hDC, item.rcItem.left + 4, y, text, int(strlen(text)));
}

void DrawOptionItem(const DRAWITEMSTRUCT& item, const SBootCfgProcessParam& record) {
  const auto* option = reinterpret_cast<const SBootCfgOption*>(item.itemData);
  if (!option) return;
  FillRect(item.hDC, &item.rcItem, ClassBackground(item.hwndItem));
  const int height = item.rcItem.bottom - item.rcItem.top;
  // In a row 16 high the box spans x 2 to 16 and the label starts at 18, which keeps the box
  // within the area OptionClicked accepts.
  RECT square{2, item.rcItem.top + 2, height, item.rcItem.bottom - 2};
  UINT state = DFCS_BUTTONCHECK;
  if (record.flags & option->bit) state |= DFCS_CHECKED;
  if (option->disabled) state |= DFCS_INACTIVE;
  DrawFrameControl(item.hDC, &square, DFC_BUTTON, state);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(option->disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  const int top = item.rcItem.top + 2, bottom = item.rcItem.bottom - 2;
  const int y = top + FloorHalf(bottom - record.textHeight - top);
  TextOutA(item.hDC, height + 2, y, option->label, int(strlen(option->label)));
}

// Both owner-drawn lists: the whole-item and selection actions draw the item; the
// focus action draws it (an empty list: its background) and then the focus rectangle.
BOOL DrawItem(const DRAWITEMSTRUCT& item, const SBootCfgProcessParam& record) {
  const bool sizes = item.CtlID == UINT(kIdSizes);
  auto draw = [&] { sizes ? DrawSizeItem(item, record) : DrawOptionItem(item, record); };
  if (item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) draw();
  if (item.itemAction & ODA_FOCUS) {
    // An empty list can still receive focus and then reports item -1, which has no data to draw.
    if (item.itemID == UINT(-1))
      FillRect(item.hDC, &item.rcItem, ClassBackground(item.hwndItem));
    else
      draw();
    if (item.itemState & ODS_FOCUS) {
      RECT focus = item.rcItem;
      if (!sizes) focus.left += item.rcItem.bottom - item.rcItem.top;
      // DrawFocusRect inverts pixels, so drawing it twice would remove it. That is why the row is
      // repainted first. For options the rectangle leaves out the check square.
      DrawFocusRect(item.hDC, &focus);
    }
  }
  return TRUE;
}

INT_PTR InitDialog(HWND dialog, SBootCfgProcessParam* record) {
  auto* inner = new (std::nothrow) CBootCfgDlgInner(record, dialog);
  if (!inner) {
    EndDialog(dialog, -1);
    return FALSE;
  }
  // Stored before the controls are filled, so that messages they send meanwhile already find the
  // object.
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(inner));
  if (record->caption) SetWindowTextA(dialog, record->caption);

  // Measured in the font the lists' rows are drawn in (the dialog's).
  if (HDC dc = GetDC(dialog)) {
    // A fresh device context has the system's default font, so the dialog's own is selected for
    // measuring and the old one put back before release.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    if (GetTextExtentPoint32A(dc, "あ", 2, &size)) record->textHeight = size.cy;
    if (previous) SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
  }

  HWND picture = GetDlgItem(dialog, kIdPicture);
  if (!record->bitmap)
    ShowWindow(picture, SW_HIDE);
  else
    SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(record->bitmap));

  // The offered options decide whether the box is shown, and the flags decide whether it starts
  // checked.
  if (!(record->offeredOptions & BOOTCFG_FLAG_DONT_SHOW_AGAIN))
    ShowWindow(GetDlgItem(dialog, kIdDontShowAgain), SW_HIDE);
  else
    CheckDlgButton(dialog, kIdDontShowAgain,
                   (record->flags & BOOTCFG_FLAG_DONT_SHOW_AGAIN) ? BST_CHECKED : BST_UNCHECKED);

  inner->BuildOptionList();

  auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  if (HANDLE icon = LoadImageA(module, MAKEINTRESOURCEA(kIconId), IMAGE_ICON, 16, 16, 0))
    SetClassLongPtrA(dialog, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(icon));

  // Only a dialog without a parent is centred in the work area. A 400 by 300 window in a 1920 by
  // 1040 area goes to 760, 370.
  if (!GetParent(dialog)) {
    RECT work{}, window{};
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) && GetWindowRect(dialog, &window)) {
      const int left = work.left + (work.right - work.left - (window.right - window.left)) / 2;
      const int top = work.top + (work.bottom - work.top - (window.bottom - window.top)) / 2;
      SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  }

  RefreshOrEnd(dialog, *inner, kStepWholeFill);
  // FALSE tells the system not to set the default keyboard focus.
  return FALSE;
}

INT_PTR Command(HWND dialog, CBootCfgDlgInner& inner, int id, int code) {
  SBootCfgProcessParam& record = *inner.Record();
  switch (id) {
    case kIdStart: EndDialog(dialog, BOOTCFG_RESULT_START); return TRUE;
    case kIdQuit: EndDialog(dialog, BOOTCFG_RESULT_QUIT); return TRUE;
    case kIdClose: EndDialog(dialog, BOOTCFG_RESULT_CLOSED); return TRUE;
    case kIdSettings:
      if (record.settingCallback) record.settingCallback(dialog, 2, record.settingArgument, 0, 0);
      return TRUE;
    case kIdWindowModes:
      // This notice arrives when a choice is accepted, so cancelling the drop-down leaves the
      // record as it was.
      if (code == CBN_SELENDOK) {
        const LRESULT selected = SendDlgItemMessageA(dialog, kIdWindowModes, CB_GETCURSEL, 0, 0);
        // The list index itself is the flag, so entry 0 must mean full screen and entry 1
        // windowed.
        if (selected >= 0) record.windowed = BOOL(selected);
      }
      return FALSE;
    case kIdAdapters:
      if (code == CBN_SELENDOK) RefreshOrEnd(dialog, inner, kStepAdapter);
      return FALSE;
    case kIdDeviceTypes:
      if (code == CBN_SELENDOK) RefreshOrEnd(dialog, inner, kStepDeviceType);
      return FALSE;
    case kIdColorFormats:
      if (code == CBN_SELENDOK) RefreshOrEnd(dialog, inner, kStepColorFormat);
      return FALSE;
    case kIdFilters:
      if (code == CBN_SELENDOK) inner.Content().GetFilter(&record.textureFilter);
      return FALSE;
    case kIdSizes:
      if (code == LBN_SELCHANGE) inner.StoreSelectedSize();
      return FALSE;
    case kIdOptions:
      if (code == LBN_SELCHANGE) OptionClicked(dialog, record);
      return FALSE;
    case kIdDontShowAgain:
      if (code == BN_CLICKED) {
        // The box has already changed its own state, so it is read back here and not flipped like
        // the list's options.
        if (IsDlgButtonChecked(dialog, kIdDontShowAgain) == BST_CHECKED)
          record.flags |= BOOTCFG_FLAG_DONT_SHOW_AGAIN;
        else
          record.flags &= ~BOOTCFG_FLAG_DONT_SHOW_AGAIN;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

INT_PTR BootCfgDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handled before the lookup, since no inner object exists yet and lParam carries the record.
  if (message == WM_INITDIALOG)
    return InitDialog(dialog, reinterpret_cast<SBootCfgProcessParam*>(lParam));
  CBootCfgDlgInner* inner = InnerOf(dialog);
  switch (message) {
    case WM_COMMAND: return inner ? Command(dialog, *inner, LOWORD(wParam), HIWORD(wParam)) : FALSE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!inner || !item || (item->CtlID != UINT(kIdSizes) && item->CtlID != UINT(kIdOptions)))
        return FALSE;
      return DrawItem(*item, *inner->Record());
    }
    // Needs no inner object, as fixed-height lists ask before WM_INITDIALOG. The height proposed
    // by the system is left unchanged.
    case WM_MEASUREITEM: return wParam == WPARAM(kIdSizes) || wParam == WPARAM(kIdOptions);
    case WM_VKEYTOITEM:
      if (!inner || reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kIdOptions)) return FALSE;
      switch (LOWORD(wParam)) {
        // Returning -2 tells the list the key is fully handled, while -1 asks for its default
        // action. Space therefore toggles, arrows move the selection and other keys do nothing.
        case VK_SPACE: ToggleSelectedOption(dialog, *inner->Record()); return -2;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: return -1;
        default: return -2;
      }
    case WM_CHARTOITEM: {
      HWND list = reinterpret_cast<HWND>(lParam);
      // Swallowing characters turns off the lists' jump to an item by its first letter.
      return list == GetDlgItem(dialog, kIdSizes) || list == GetDlgItem(dialog, kIdOptions) ? -2
                                                                                            : FALSE;
    }
    case WM_DESTROY: {
      // The pointer is cleared before the delete, so messages that arrive during the rest of the
      // teardown find null and not a freed object.
      SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
      delete inner;
      // The small icon was set on the window class, so it is taken off there first and then
      // destroyed.
      if (auto icon = reinterpret_cast<HICON>(SetClassLongPtrA(dialog, GCLP_HICONSM, 0)))
        DestroyIcon(icon);
      return FALSE;
    }
    default: return FALSE;
  }
}

// Blocks until the dialog ends, so the record needs to live only for this call. The result is one
// of the BOOTCFG_RESULT values, or -1 if setting up or refilling the dialog failed.
INT RunStartupDialog(HMODULE module, SBootCfgProcessParam* record, HWND parent) {
  return INT(DialogBoxParamA(module, MAKEINTRESOURCEA(kStartupDialogId), parent, &BootCfgDlgProc,
                             reinterpret_cast<LPARAM>(record)));
}

}  // namespace tpxbootcfg
