// The test driver's functions pass on to the dialogs module like the
// dialogs' own (loader/DialogModule.h). Without the module there is no
// dialog to act on: actions do nothing and what controls show is empty.
#include "dialogs/loader/DialogModule.h"

namespace kp::platform {

namespace {

// Loads the module when needed, unlike LoadedDialogModule, so an action or answer can be handed
// over before the first dialog has been made.
const KpDialogsTable* Module() { return dialogs::DialogModule(); }

}  // namespace

// The action is moved into the module's function. Without a module it is never run, and the caller
// gets no sign of that.
void OnDialogShown(int templateId, std::function<void(HWND dialog)> action) {
  if (const KpDialogsTable* t = Module()) t->onDialogShown(templateId, std::move(action));
}

void ClearDialogActions() {
  if (const KpDialogsTable* t = Module()) t->clearDialogActions();
}

// The null test comes first in the && and guards the call. False therefore means either that there
// is no module or that the module itself answered false; the other bool functions here work the
// same way.
bool ClickDlgItem(HWND dialog, int id) {
  const KpDialogsTable* t = Module();
  return t && t->clickDlgItem(dialog, id);
}

bool ClickWindow(HWND control) {
  const KpDialogsTable* t = Module();
  return t && t->clickWindow(control);
}

// Returns nothing, so a missing module cannot be noticed from this call.
void ClickCloseBox(HWND dialog) {
  if (const KpDialogsTable* t = Module()) t->clickCloseBox(dialog);
}

bool ScrollTrackbar(HWND trackbar, int code, int position) {
  const KpDialogsTable* t = Module();
  return t && t->scrollTrackbar(trackbar, code, position);
}

bool ClickListRow(HWND list, int row) {
  const KpDialogsTable* t = Module();
  return t && t->clickListRow(list, row);
}

// The width is passed on unchecked; any limits are up to the module.
bool ResizeListColumn(HWND list, int column, int width) {
  const KpDialogsTable* t = Module();
  return t && t->resizeListColumn(list, column, width);
}

bool MoveListColumn(HWND list, int from, int to) {
  const KpDialogsTable* t = Module();
  return t && t->moveListColumn(list, from, to);
}

// The conditional needs one type for both branches, hence the explicit empty string when there is
// no table.
std::string TooltipAt(HWND control, int x, int y) {
  const KpDialogsTable* t = Module();
  return t ? t->tooltipAt(control, x, y) : std::string();
}

bool ToggleTreeCheck(HWND tree, HTREEITEM item) {
  const KpDialogsTable* t = Module();
  return t && t->toggleTreeCheck(tree, item);
}

bool SelectTreeItem(HWND tree, HTREEITEM item) {
  const KpDialogsTable* t = Module();
  return t && t->selectTreeItem(tree, item);
}

void PressKey(HWND dialog, unsigned keyval, bool hold) {
  if (const KpDialogsTable* t = Module()) t->pressKey(dialog, keyval, hold);
}

void ReleaseKey(HWND dialog, unsigned keyval) {
  if (const KpDialogsTable* t = Module()) t->releaseKey(dialog, keyval);
}

// Goes through the loading path, so an answer can be queued ahead of the first ChooseColorA call.
void QueueColorAnswer(bool ok, COLORREF color) {
  if (const KpDialogsTable* t = Module()) t->queueColorAnswer(ok, color);
}

// Zero without a module agrees with ChooseColorA, which then fails before any chooser could be
// shown.
int TakeColorChooserCount() {
  const KpDialogsTable* t = Module();
  return t ? t->takeColorChooserCount() : 0;
}

std::string WidgetText(HWND control) {
  const KpDialogsTable* t = Module();
  return t ? t->widgetText(control) : std::string();
}

bool WidgetChecked(HWND control) {
  const KpDialogsTable* t = Module();
  return t && t->widgetChecked(control);
}

// Without a module a control reads as not sensitive, so a test that expects a disabled control
// cannot rely on false alone.
bool WidgetSensitive(HWND control) {
  const KpDialogsTable* t = Module();
  return t && t->widgetSensitive(control);
}

bool WidgetVisible(HWND control) {
  const KpDialogsTable* t = Module();
  return t && t->widgetVisible(control);
}

std::string WidgetTooltip(HWND control) {
  const KpDialogsTable* t = Module();
  return t ? t->widgetTooltip(control) : std::string();
}

std::string DialogTitle(HWND dialog) {
  const KpDialogsTable* t = Module();
  return t ? t->dialogTitle(dialog) : std::string();
}

bool DialogIsTransient(HWND dialog) {
  const KpDialogsTable* t = Module();
  return t && t->dialogIsTransient(dialog);
}

// Zero is the X protocol's None, so it cannot be mistaken for a real window.
unsigned long DialogXWindow(HWND dialog) {
  const KpDialogsTable* t = Module();
  return t ? t->dialogXWindow(dialog) : 0;
}

// Without a module width and height are not written, so read them only after a true result.
bool WidgetSize(HWND control, int* width, int* height) {
  const KpDialogsTable* t = Module();
  return t && t->widgetSize(control, width, height);
}

bool WidgetNaturalSize(HWND control, int* width, int* height) {
  const KpDialogsTable* t = Module();
  return t && t->widgetNaturalSize(control, width, height);
}

// The handles come back by value in a vector of the caller's own; without a module it is empty and
// a loop over it does nothing.
std::vector<HWND> DialogControls(HWND dialog) {
  const KpDialogsTable* t = Module();
  return t ? t->dialogControls(dialog) : std::vector<HWND>();
}

std::string WidgetKind(HWND control) {
  const KpDialogsTable* t = Module();
  return t ? t->widgetKind(control) : std::string();
}

// The pixels and both sizes are outputs that stay untouched when there is no module, so whatever
// the caller had in them remains.
bool PaintOwnerDrawnControl(HWND control, UINT state, std::vector<DWORD>* pixels, int* width,
                            int* height) {
  const KpDialogsTable* t = Module();
  return t && t->paintOwnerDrawnControl(control, state, pixels, width, height);
}

bool WidgetImage(HWND control, std::vector<DWORD>* pixels, int* width, int* height) {
  const KpDialogsTable* t = Module();
  return t && t->widgetImage(control, pixels, width, height);
}

// CLR_DEFAULT is not a plain RGB value, so the fallback differs from any colour made with RGB,
// black included.
COLORREF ListCellColor(HWND list, int row, int column) {
  const KpDialogsTable* t = Module();
  return t ? t->listCellColor(list, row, column) : CLR_DEFAULT;
}

std::string ListCellText(HWND list, int row, int column) {
  const KpDialogsTable* t = Module();
  return t ? t->listCellText(list, row, column) : std::string();
}

void DrainDialogEvents() {
  if (const KpDialogsTable* t = Module()) t->drainDialogEvents();
}

// Like OnDialogShown, this takes ownership of the action by moving it on, and drops it when the
// module cannot be loaded.
void OnMessageBoxShown(std::function<void(const ShownMessageBox& box)> action) {
  if (const KpDialogsTable* t = Module()) t->onMessageBoxShown(std::move(action));
}

bool ClickMessageBoxButton(int id) {
  const KpDialogsTable* t = Module();
  return t && t->clickMessageBoxButton(id);
}

void PressMessageBoxKey(unsigned keyval) {
  if (const KpDialogsTable* t = Module()) t->pressMessageBoxKey(keyval);
}

bool ChooseComboItem(HWND combo, int index) {
  const KpDialogsTable* t = Module();
  return t && t->chooseComboItem(combo, index);
}

bool BrowseComboItem(HWND combo, int index) {
  const KpDialogsTable* t = Module();
  return t && t->browseComboItem(combo, index);
}

std::vector<std::string> ComboItemTexts(HWND combo) {
  const KpDialogsTable* t = Module();
  return t ? t->comboItemTexts(combo) : std::vector<std::string>();
}

// Uses -1 instead of 0 as the fallback, because 0 is a valid item index.
int ComboShownItem(HWND combo) {
  const KpDialogsTable* t = Module();
  return t ? t->comboShownItem(combo) : -1;
}

bool ClickListBoxRow(HWND list, int row, int x) {
  const KpDialogsTable* t = Module();
  return t && t->clickListBoxRow(list, row, x);
}

// Falls back to -1 for the same reason as ComboShownItem: row 0 would look like a real answer.
int ListBoxShownRow(HWND list) {
  const KpDialogsTable* t = Module();
  return t ? t->listBoxShownRow(list) : -1;
}

// As with PaintOwnerDrawnControl, the outputs hold a picture only after a true result.
bool PaintListBox(HWND list, std::vector<DWORD>* pixels, int* width, int* height) {
  const KpDialogsTable* t = Module();
  return t && t->paintListBox(list, pixels, width, height);
}

}  // namespace kp::platform
