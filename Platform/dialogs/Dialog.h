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
#define WM_CTLCOLORSTATIC 0x0138u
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

#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT

// The system colours of the classic scheme (0x00BBGGRR); 0 for an unknown index.
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF color);

// Drawing on a context made by kp::platform::CreatePixelDC (owner-draw
// contexts are); rectangles are clipped to it.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawFocusRect(HDC dc, const RECT* rect);

#define BDR_RAISEDOUTER 0x0001u
#define BDR_SUNKENOUTER 0x0002u
#define BDR_RAISEDINNER 0x0004u
#define BDR_SUNKENINNER 0x0008u
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001u
#define BF_TOP 0x0002u
#define BF_RIGHT 0x0004u
#define BF_BOTTOM 0x0008u
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MONO 0x8000u
// Raised or sunken edges of two borders; BF_MONO draws each border in one
// colour (the outer one black, the inner one the window colour).
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// An icon (LoadIconA / LoadImageA) blended at (x, y) by its alpha; the system
// arrow cursor (LoadCursorA(null, IDC_ARROW)) as its black-and-white picture.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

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
