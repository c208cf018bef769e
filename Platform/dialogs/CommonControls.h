// Dialog items and the common controls the engine's dialog helpers use, in
// their least form until dialogs are built with a toolkit: a "Button" keeps
// its check state, a "tooltips_class32" window keeps its tools and timing, a
// "msctls_trackbar32" window its range and position; nothing is drawn. Controls are windows of the window layer; a control's id
// is the menu argument of CreateWindowExA, its dialog the parent argument.
#pragma once

#include "window/Window.h"

// --- common controls ------------------------------------------------------------

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
#define ICC_WIN95_CLASSES 0x000000FFu
#define ICC_BAR_CLASSES 0x00000004u
#define ICC_STANDARD_CLASSES 0x00004000u

// Registers the control classes (once; later calls change nothing).
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

#define WC_BUTTONA "Button"
#define TOOLTIPS_CLASSA "tooltips_class32"

// --- buttons ------------------------------------------------------------------------

#define BS_CHECKBOX 0x00000002u
#define BS_AUTOCHECKBOX 0x00000003u
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2

// --- tooltips -------------------------------------------------------------------------

#define TTS_ALWAYSTIP 0x01u
#define TTS_NOPREFIX 0x02u
#define TTF_IDISHWND 0x0001u
#define TTF_CENTERTIP 0x0002u
#define TTF_SUBCLASS 0x0010u

#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_ENUMTOOLSA (WM_USER + 14)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)

// The text limit of TTM_ENUMTOOLSA (the caller's buffer holds at least this).
#define KP_TOOLTIP_TEXT_LIMIT 80

struct TOOLINFOA {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};

// --- trackbars ------------------------------------------------------------------------

#define TRACKBAR_CLASSA "msctls_trackbar32"

#define TBS_HORZ 0x0000u
#define TBS_AUTOTICKS 0x0001u
#define TBS_VERT 0x0002u
#define TBS_BOTH 0x0008u
#define TBS_NOTICKS 0x0010u

// The position stays inside the range: setting either end moves a position
// outside it onto that end. The redraw flag (wParam of the setters) is
// accepted and ignored, as nothing is drawn.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)  // lParam: low word minimum, high word maximum
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)  // returns the previous page size
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)  // returns the previous line size
#define TBM_GETLINESIZE (WM_USER + 24)

// --- dialog items ----------------------------------------------------------------------

#define ERROR_CONTROL_ID_NOT_FOUND 1421u

// The control (of the classes above) of that id made with the dialog as
// parent; null with ERROR_CONTROL_ID_NOT_FOUND.
HWND GetDlgItem(HWND dialog, int id);
// SendMessageA to the dialog's item; 0 when there is none.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
