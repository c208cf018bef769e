// What the dialog and control files share: GTK start-up and the modal loop,
// text conversion, the control registry and the mirroring of a control's
// window state (place, visibility, enabled state, font) on its GTK widget.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "dialogs/Dialog.h"
#include "dialogs/loader/DialogModule.h"

namespace kp::dialogs {

// --- GTK host (DialogHost.cpp) ------------------------------------------------------

// Starts GTK once; false (for good) when it cannot (no display).
bool EnsureGtk();
// One pass of the modal loop: window messages, then GTK events; with block,
// first waits until either has work (or a timer is due). False when the pass
// met the thread's quit message: it is posted again for the loop outside, and
// the modal loop ends without an answer.
bool RunLoopOnce(bool block);
// Wakes a blocking pass (any thread).
void WakeLoop();

std::string ToUtf8(const char* cp932);
std::string ToCp932(const char* utf8);
// "&X" as GTK's "_X" ("&&" is "&", "_" is "__"), UTF-8.
std::string MnemonicText(const char* cp932);

// The CSS class that gives a widget (and its descendants) the font, made once
// per font: pixel size is the em height.
std::string FontClass(const char* faceCp932, int pixelSize, int weight);
// The font class of an HFONT (WM_SETFONT); empty when it cannot be read.
std::string FontClassOfHandle(HFONT font);
void SetFontClass(GtkWidget* widget, const std::string& cls);

// --- controls (CommonControls.cpp) --------------------------------------------------------

struct Tool {
  TOOLINFOA info;
  std::string text;
};

struct ListData;     // ListView.cpp
struct TreeData;     // TreeView.cpp
struct ComboData;    // ComboBox.cpp
struct ListBoxData;  // ListBox.cpp

struct Control {
  HWND window = nullptr;
  HWND parent = nullptr;
  int id = 0;
  DWORD style = 0;
  GtkWidget* widget = nullptr;     // placed in the dialog
  GtkWidget* focusable = nullptr;  // takes the keyboard focus (null: widget)
  int updating = 0;                // GTK signals caused by our own changes are not reported
  std::string fontClass;
  HFONT font = nullptr;
  // Buttons.
  int check = BST_UNCHECKED;
  // Statics.
  HANDLE image = nullptr;  // STM_SETIMAGE
  // Edits.
  UINT textLimit = 0x7FFE;  // bytes the player may type
  bool imeOpen = true;
  GtkWidget* noneRadio = nullptr;  // a radio group's hidden member: none checked
  // Tooltips.
  std::vector<Tool> tools;
  int delays[4] = {0, 100, 5000, 500};  // automatic, reshow, auto-pop, initial (ms)
  int maxTipWidth = -1;
  // Trackbars.
  int rangeMin = 0, rangeMax = 100, position = 0, pageSize = 20, lineSize = 1, ticFrequency = 1;
  bool dragging = false;
  bool keyTracking = false;
  // List and tree views.
  ListData* list = nullptr;
  TreeData* tree = nullptr;
  // Drop-down lists and list boxes.
  ComboData* combo = nullptr;
  ListBoxData* listBox = nullptr;
};

// The registry: a record is made on WM_NCCREATE and dropped on WM_NCDESTROY
// (TrackControl, first thing in every control procedure).
void TrackControl(HWND window, UINT message, LPARAM lParam);
// The dialog's BS_DEFPUSHBUTTON; null when none.
HWND FindDefaultButton(HWND dialog);
// Null when the window is no control.
Control* FindControl(HWND window);
// The controls whose parent is the window.
std::vector<HWND> ControlsOf(HWND parent);
// The widget's natural size with nothing asked of it; a label's is its text
// on one line.
void NaturalWidgetSize(GtkWidget* widget, int* width, int* height);
// The control a widget (or one of its ancestors) mirrors; null when none.
HWND ControlOfWidget(GtkWidget* widget);

// Puts the control's widget into its dialog (a GTK dialog; controls of other
// windows make no widget): place, size, visibility, enabled state and font
// follow the window.
void AttachWidget(Control& c, GtkWidget* widget, GtkWidget* focusable = nullptr);
// The default handling shared by every control: WM_MOVE/WM_SIZE place the
// widget, WM_SHOWWINDOW/WM_ENABLE mirror, WM_SETFONT/WM_GETFONT, WM_SETFOCUS
// grabs the GTK focus. True when handled. (WM_NCDESTROY: TrackControl
// destroys the widget and the record.)
bool HandleCommonMessage(Control& c, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The start of every control procedure: TrackControl, then the record (null:
// the message gets the default handling only).
Control* ControlForMessage(HWND window, UINT message, LPARAM lParam);
// What a control procedure does not handle: HandleCommonMessage, else the
// default handling.
LRESULT CommonOrDefault(Control& c, UINT message, WPARAM wParam, LPARAM lParam);
// Notifications to the control's parent.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header);
// The text of the rectangle tool (of any tooltip) of the control over the
// place (client coordinates); empty when none.
std::string TooltipTextAt(HWND control, int x, int y);
void SendCommand(HWND control, WORD code);

// Control procedures (CommonControls.cpp, Controls.cpp, Trackbar.cpp, ListView.cpp, TreeView.cpp,
// ComboBox.cpp, ListBox.cpp).
LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TreeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void FreeListData(ListData* data);
void FreeTreeData(TreeData* data);
void FreeComboData(ComboData* data);
void FreeListBoxData(ListBoxData* data);

// Trackbar moves as the user makes them (GTK and the test driver).
void TrackbarScrolled(HWND trackbar, int code, int position);
// Clicks as the user makes them: the widget's own click.
bool ClickControl(HWND control);
// A list view row as a click selects it (-1: empty space).
bool ClickListRow(HWND list, int row);
// The cell background custom draw gives (CLR_DEFAULT when none).
COLORREF ListCellBackground(HWND list, int row, int column);
// A tree item as the user selects it; false when the change was refused.
bool UserSelectTreeItem(HWND tree, HTREEITEM item);
// A click on a tree item's check box as the user makes it.
bool UserToggleTreeCheck(HWND tree, HTREEITEM item);
// A list view's column as the user resizes it, or drags it from one place to
// another (places counted left to right); false when refused.
bool UserResizeListColumn(HWND list, int column, int width);
bool UserMoveListColumn(HWND list, int from, int to);

// --- dialogs (Dialog.cpp) ---------------------------------------------------------------------

// The default handling of a KP_CS_FRAME window (window/Window.h): the GTK
// window on WM_NCCREATE, then its place, visibility, title and end.
bool FrameWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The GtkFixed that holds a dialog's controls; null when the window is no GTK dialog.
GtkWidget* DialogContainer(HWND dialog);
// The template font class of a dialog ("" when none).
std::string DialogFontClass(HWND dialog);
// The top-level dialog of a window (itself for a top-level dialog).
HWND TopLevelDialog(HWND window);
// The GTK window of a top-level dialog; null when none.
GtkWindow* DialogGtkWindow(HWND dialog);
// A GTK key event as the dialog's key handling takes it.
gboolean DialogKeyEvent(GtkWidget* toplevel, GdkEventKey* event, HWND dialog);

// Keeps a top-level GTK window over the SDL window that owns it (X11), also
// while that window is full screen; the foreign X window to release after
// (null when the owner is none or not an SDL window on X).
GdkWindow* StayOverSdlWindow(GtkWidget* window, HWND owner);
// Releases what StayOverSdlWindow returned, when the window it kept over its
// owner is gone; null does nothing.
void ReleaseSdlOwner(GdkWindow* foreign);
// Sends what GTK has queued for the X server and waits until the server has
// done it: a window hidden or destroyed is gone from the screen before the
// game draws its next frame, with no GTK loop run after.
void SyncDisplay();
// The X window of a GTK window (0 when GTK does not run on X).
unsigned long DialogXWindowOf(GtkWindow* window);
// A key as GTK delivers it from the keyboard to the window (test driver).
void SendKeyToWindow(GtkWindow* window, unsigned keyval, bool down);

// --- message boxes (MessageBoxDialog.cpp) ------------------------------------------------------

// MessageBoxA shown as a GTK message dialog; 0 when GTK cannot start.
int ShowMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Drops the test driver's actions waiting for a message box.
void ClearMessageBoxActions();

// --- owner draw (OwnerDraw.cpp) --------------------------------------------------------------

// The control's picture: WM_DRAWITEM to its parent with a context over a new
// cairo image surface of the control's size (the caller destroys it).
cairo_surface_t* PaintOwnerDrawn(HWND control, UINT state);
// ODS_* of the control now.
UINT OwnerDrawState(HWND control);

}  // namespace kp::dialogs
