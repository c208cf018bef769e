// Dialogs from templates (dialogs/DialogTemplate.h), shown with GTK3 in the
// same process as the SDL windows.
//
// A dialog is a window of the window layer (class "#32770") whose items are
// the controls of dialogs/CommonControls.h; its GTK window mirrors it. Places
// and sizes in the template are dialog units: x × the template font's average
// character width / 4, y × its character height / 8, as the font is made by
// the gdi layer. Texts are CP932 on our side and UTF-8 on GTK's; "&X" shows
// as a mnemonic. Enter presses the default button (IDOK without one), Esc and
// the close box send IDCANCEL, Tab moves the focus; a control that answers
// WM_GETDLGCODE with DLGC_WANTALLKEYS gets every key itself as WM_KEYDOWN,
// WM_KEYUP, WM_SYSKEYDOWN and WM_SYSKEYUP (virtual keys, bit 30 of lParam set
// for a repeat) and WM_CHAR.
//
// A modal dialog disables its owner and runs a loop that serves GTK and the
// thread's window messages and timers, blocking while neither has work (so no
// game frame runs meanwhile). A dialog owned by an SDL window is transient
// for it (X11).
#pragma once

#include "dialogs/CommonControls.h"
#include "dialogs/DialogTemplate.h"
#include "gdi/Gdi.h"
#include "window/Window.h"

typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#define WM_INITDIALOG 0x0110u
#define WM_CTLCOLORMSGBOX 0x0132u
#define WM_CTLCOLOREDIT 0x0133u
#define WM_CTLCOLORLISTBOX 0x0134u
#define WM_CTLCOLORBTN 0x0135u
#define WM_CTLCOLORDLG 0x0136u
#define WM_CTLCOLORSCROLLBAR 0x0137u
#define WM_CTLCOLORSTATIC 0x0138u
#define WM_QUERYDRAGICON 0x0037u
#define WM_COMPAREITEM 0x0039u
#define DM_GETDEFID (WM_USER + 0)

#define IDOK 1
#define IDCANCEL 2

// Window extra data of a dialog: the dialog procedure's answer to a message
// it handled with TRUE, the procedure, and a word for the program.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 24

// Modal: the dialog's EndDialog result; -1 (logged) when GTK cannot start
// (no display) or the template is missing.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param);
// Modeless; a template with WS_CHILD makes a child dialog (a page) of the
// parent. Null when GTK cannot start or the template is missing.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param);
// Ends a modal dialog's loop with the result (the dialog is destroyed when the
// loop returns); a modeless dialog is hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog procedure's default: what a dialog does with a message its
// procedure left.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
// Points (count) from one window's client coordinates to another's (null:
// the screen); the low word of the result is the x shift, the high word the y.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// Asks for a repaint of the window (a GTK redraw of a control).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

// --- owner-drawn controls ---------------------------------------------------------------

#define ODT_STATIC 5
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001u
#define ODS_SELECTED 0x0001u
#define ODS_DISABLED 0x0004u
#define ODS_FOCUS 0x0010u

// WM_DRAWITEM: hDC draws into the item's picture (a cairo image surface the
// size of the control), shown when GTK paints the control.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

// The colours, brushes and paint calls of owner-draw contexts are gdi/Gdi.h's.

// --- colour chooser -----------------------------------------------------------------------

#define CC_RGBINIT 0x00000001u
#define CC_FULLOPEN 0x00000002u
#define CC_ANYCOLOR 0x00000100u

struct CHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 colours offered besides the chooser's own
  DWORD Flags;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};
// A modal GtkColorChooserDialog; TRUE with rgbResult on OK, FALSE on cancel.
BOOL ChooseColorA(CHOOSECOLORA* choose);
