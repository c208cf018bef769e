// A driver for tests of dialogs: code that runs when a template's dialog
// shows, and the player's actions on its controls, made through the same
// paths GTK's events take; and what the controls show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/Dialog.h"

namespace kp::platform {

// Runs the action once the next time a dialog of the template shows (a modal
// one after it is shown, before its loop starts; a modeless one or a child
// page after WM_INITDIALOG). Actions of one template run in the order they
// were added.
void OnDialogShown(int templateId, std::function<void(HWND dialog)> action);
void ClearDialogActions();
// The dialogs code calls this when a dialog of the template shows.
void RunDialogShownActions(HWND dialog, int templateId);

// A click on the control (a button, check box, radio button, owner-drawn
// button or notifying static); false when it is disabled, hidden or no such.
bool ClickDlgItem(HWND dialog, int id);
bool ClickWindow(HWND control);
// The close box of a top-level dialog.
void ClickCloseBox(HWND dialog);
// The player moves a trackbar: code is TB_*; position counts for
// TB_THUMBTRACK and TB_THUMBPOSITION.
bool ScrollTrackbar(HWND trackbar, int code, int position);
// A click on a list view row (-1: on empty space).
bool ClickListRow(HWND list, int row);
// The player selects a tree item; false when the selection was refused.
bool SelectTreeItem(HWND tree, HTREEITEM item);
// A click on the check box of a tree item (TVS_CHECKBOXES); false when the
// tree is disabled or has no such item or no check boxes.
bool ToggleTreeCheck(HWND tree, HTREEITEM item);
// The player drags a list view column's header edge to the width (the list
// reports HDN_ENDTRACKA), or drags a column's header from one place to
// another, counted left to right (with LVS_EX_HEADERDRAGDROP; HDN_ENDDRAG).
bool ResizeListColumn(HWND list, int column, int width);
bool MoveListColumn(HWND list, int from, int to);
// The tip a rectangle tool shows when the pointer rests at the place of the
// control (client coordinates; CP932, empty when none).
std::string TooltipAt(HWND control, int x, int y);
// A key pressed (and released unless hold) on the control that has the
// focus in the dialog, as GTK delivers it; keyval is a GDK key value and
// repeat sends a second press without a release between.
void PressKey(HWND dialog, unsigned keyval, bool hold = false);
void ReleaseKey(HWND dialog, unsigned keyval);

// Answers of the next colour choosers, in order: OK with the colour, or cancel.
void QueueColorAnswer(bool ok, COLORREF color);
// Colour choosers opened so far (and cleared by this call).
int TakeColorChooserCount();

// What the GTK widget of a control shows: its text (CP932, mnemonic marks
// removed), check state, whether it is sensitive and visible (with its
// dialog), and the tooltip (CP932).
std::string WidgetText(HWND control);
bool WidgetChecked(HWND control);
bool WidgetSensitive(HWND control);
bool WidgetVisible(HWND control);
std::string WidgetTooltip(HWND control);
// The GTK window title of a top-level dialog (CP932).
std::string DialogTitle(HWND dialog);
// Whether the dialog's GTK window is transient for (stays over) another window.
bool DialogIsTransient(HWND dialog);
// The X window of a top-level dialog's GTK window (0 when it has none, or
// when GTK does not run on X): tests ask the X server what a player sees.
unsigned long DialogXWindow(HWND dialog);
// The control's size in pixels as GTK was asked to lay it out.
bool WidgetSize(HWND control, int* width, int* height);
// The size the control's widget needs to show whole (a label: its text on
// one line); false for a window that is no control.
bool WidgetNaturalSize(HWND control, int* width, int* height);
// The dialog's controls.
std::vector<HWND> DialogControls(HWND dialog);
// The GTK type that shows the control ("GtkLabel", "GtkFrame", …); "" for none.
std::string WidgetKind(HWND control);
// The picture of an owner-drawn control, painted now (WM_DRAWITEM) in the
// state given (ODS_*): width × height pixels 0x00RRGGBB, rows top down.
bool PaintOwnerDrawnControl(HWND control, UINT state, std::vector<DWORD>* pixels, int* width,
                            int* height);
// The picture a bitmap static's GtkImage shows: 0x00RRGGBB, rows top down;
// false when it shows none.
bool WidgetImage(HWND control, std::vector<DWORD>* pixels, int* width, int* height);
// The cell background a list view's custom draw gives (CLR_DEFAULT: none).
COLORREF ListCellColor(HWND list, int row, int column);
// The text a list view shows in a cell (CP932).
std::string ListCellText(HWND list, int row, int column);
// A message box as GTK shows it: texts CP932 ("&" marks removed), the
// buttons left to right, the one that has the focus and takes Return, the
// icon's name ("" for none), and how it stands on the X display.
struct ShownMessageBox {
  std::string caption;
  std::string text;
  std::vector<int> buttonIds;
  std::vector<std::string> buttonTexts;
  int defaultId = 0;
  std::string icon;
  unsigned long xWindow = 0;
  bool transient = false;  // stays over its owner
  bool modal = false;
};
// Runs the action once the next time a message box shows (before its loop).
void OnMessageBoxShown(std::function<void(const ShownMessageBox& box)> action);
// A click on a button of the message box now showing; false when none shows
// or it has no such button.
bool ClickMessageBoxButton(int id);
// A key pressed and released on the message box now showing, as GTK delivers it.
void PressMessageBoxKey(unsigned keyval);
// Serves the dialog loop until GTK and the window queue are idle.
void DrainDialogEvents();

}  // namespace kp::platform
