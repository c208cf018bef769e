// Drop-down lists ("ComboBox" with CBS_DROPDOWNLIST) and owner-drawn list
// boxes ("ListBox" with LBS_OWNERDRAWFIXED), dialog items of
// dialogs/CommonControls.h.
//
// A drop-down list shows its texts in a GtkComboBox; each item keeps a value
// (CB_SETITEMDATA). When the player picks an item the parent gets
// CBN_SELCHANGE and then CBN_SELENDOK (the choice is accepted); a list the
// player only browses and closes without a choice reports CBN_SELCHANGE for
// each row passed, then CBN_SELENDCANCEL, and keeps its selection. Items are
// kept in the order inserted (CBS_SORT does not sort).
//
// An owner-drawn list box keeps item values only (no texts). Its parent is
// asked for the item height once (WM_MEASUREITEM, the proposed height is the
// list font's line height) and draws every row (WM_DRAWITEM, ODT_LISTBOX, the
// item rectangle in the list's content coordinates). A click or an arrow key
// selects a row and, with LBS_NOTIFY, sends LBN_SELCHANGE. With
// LBS_WANTKEYBOARDINPUT every key goes first to the parent as WM_VKEYTOITEM
// (virtual key in the low word, caret row in the high word): -2 ends it, -1
// asks for the list's own handling, a row number moves the selection there.
// Characters go as WM_CHARTOITEM likewise. A dialog parent's procedure
// answers these two messages directly.
#pragma once

#include "dialogs/Dialog.h"

// --- drop-down lists ---------------------------------------------------------------

#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
#define CBS_DROPDOWNLIST 0x0003u
#define CBS_SORT 0x0100u

#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143u     // lParam: text; the new index
#define CB_DELETESTRING 0x0144u  // wParam: index; the count left
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u  // CB_ERR when none
#define CB_GETLBTEXT 0x0148u  // wParam: index, lParam: buffer; the length
#define CB_GETLBTEXTLEN 0x0149u
#define CB_INSERTSTRING 0x014Au  // wParam: index (-1: at the end), lParam: text
#define CB_RESETCONTENT 0x014Bu
#define CB_SETCURSEL 0x014Eu  // wParam: index (-1: none); CB_ERR when out of range
#define CB_GETITEMDATA 0x0150u
#define CB_SETITEMDATA 0x0151u

#define CBN_SELCHANGE 1
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// --- list boxes ----------------------------------------------------------------------

#define LBS_NOTIFY 0x0001u
#define LBS_OWNERDRAWFIXED 0x0010u
#define LBS_HASSTRINGS 0x0040u
#define LBS_NOINTEGRALHEIGHT 0x0100u
#define LBS_WANTKEYBOARDINPUT 0x0400u
#define LBS_DISABLENOSCROLL 0x1000u

#define LB_ERR (-1)
#define LB_ADDSTRING 0x0180u     // lParam: the item's value (no texts); the new index
#define LB_INSERTSTRING 0x0181u  // wParam: index (-1: at the end), lParam: value
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u  // wParam: index (-1: none); LB_ERR when out of range or -1
#define LB_GETCURSEL 0x0188u  // LB_ERR when none
#define LB_GETCOUNT 0x018Bu
#define LB_GETITEMRECT 0x0198u  // wParam: index, lParam: RECT* (content coordinates)
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_GETITEMHEIGHT 0x01A1u

#define LBN_SELCHANGE 1

#define WM_MEASUREITEM 0x002Cu
#define WM_VKEYTOITEM 0x002Eu
#define WM_CHARTOITEM 0x002Fu

#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODA_SELECT 0x0002u
#define ODA_FOCUS 0x0004u

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};

// The text and check-square drawing of owner-draw contexts is gdi/Gdi.h's.

// --- the player's actions, as GTK reports them (and the test driver makes them) ---

#include <string>
#include <vector>

namespace kp::dialogs {
// A drop-down item picked (also the one already shown); false when the list
// is disabled, hidden or has no such item.
bool UserChooseComboItem(HWND combo, int index);
// The open list passed over the item and closed without a choice.
bool UserBrowseComboItem(HWND combo, int index);
// The texts the GTK widget lists (CP932) and the item it shows (-1: none).
std::vector<std::string> ComboShownTexts(HWND combo, int* active);
// A click at x (client pixels) on a list box row; the cursor position
// (GetCursorPos) is the click's.
bool UserClickListBoxRow(HWND list, int row, int x);
// The list's picture as painted now: every row drawn by the parent.
bool PaintListBoxPicture(HWND list, std::vector<DWORD>* pixels, int* width, int* height);
// The row the list shows selected (-1: none).
int ListBoxShownSelection(HWND list);
}  // namespace kp::dialogs
