// The dialogs module's one export: its table (dialogs/loader/DialogModule.h).
#include "dialogs/DialogsInternal.h"
#include "dialogs/loader/DialogModule.h"

using namespace kp::dialogs;

namespace {

// Fills one table of function pointers through which callers reach the dialogs module: window
// procedures of the control classes, Win32 dialog calls, and functions that drive or inspect the
// shown widgets. KpDialogsModuleTable builds it on its first call and returns the same table
// afterwards. Building it also registers FrameWindowMessage with the window layer, so that
// registration happens on the first request for the table.
KpDialogsTable MakeTable() {
  // Value initialisation zeroes the table, so an entry that gets no assignment below is null.
  KpDialogsTable t{};
  t.size = sizeof t;
  // Indexed by the class constants: the order of these lines is free, but each procedure must sit
  // at its own class's index.
  t.controlProcs[kButtonClass] = &ButtonProc;
  t.controlProcs[kStaticClass] = &StaticProc;
  t.controlProcs[kEditClass] = &EditProc;
  t.controlProcs[kTooltipClass] = &TooltipProc;
  t.controlProcs[kTrackbarClass] = &TrackbarProc;
  t.controlProcs[kListViewClass] = &ListViewProc;
  t.controlProcs[kTreeViewClass] = &TreeViewProc;
  t.controlProcs[kComboBoxClass] = &ComboBoxProc;
  t.controlProcs[kListBoxClass] = &ListBoxProc;
  // The leading :: takes the function from the global namespace, whatever the using directive
  // above brings in.
  t.dialogBoxParam = &::DialogBoxParamA;
  t.createDialogParam = &::CreateDialogParamA;
  t.endDialog = &::EndDialog;
  t.defDlgProc = &::DefDlgProcA;
  t.setDlgItemText = &::SetDlgItemTextA;
  t.getDlgItemText = &::GetDlgItemTextA;
  t.checkDlgButton = &::CheckDlgButton;
  t.isDlgButtonChecked = &::IsDlgButtonChecked;
  t.invalidateRect = &::InvalidateRect;
  t.chooseColor = &::ChooseColorA;
  t.getDlgItem = &::GetDlgItem;
  t.sendDlgItemMessage = &::SendDlgItemMessageA;
  t.immSetOpenStatus = &::ImmSetOpenStatus;
  t.immGetOpenStatus = &::ImmGetOpenStatus;
  namespace p = kp::platform;
  t.onDialogShown = &p::OnDialogShown;
  t.clearDialogActions = &p::ClearDialogActions;
  t.clickDlgItem = &p::ClickDlgItem;
  t.clickWindow = &p::ClickWindow;
  t.clickCloseBox = &p::ClickCloseBox;
  t.scrollTrackbar = &p::ScrollTrackbar;
  t.clickListRow = &p::ClickListRow;
  t.selectTreeItem = &p::SelectTreeItem;
  t.pressKey = &p::PressKey;
  t.releaseKey = &p::ReleaseKey;
  t.queueColorAnswer = &p::QueueColorAnswer;
  t.takeColorChooserCount = &p::TakeColorChooserCount;
  t.widgetText = &p::WidgetText;
  t.widgetChecked = &p::WidgetChecked;
  t.widgetSensitive = &p::WidgetSensitive;
  t.widgetVisible = &p::WidgetVisible;
  t.widgetTooltip = &p::WidgetTooltip;
  t.dialogTitle = &p::DialogTitle;
  t.dialogIsTransient = &p::DialogIsTransient;
  t.dialogXWindow = &p::DialogXWindow;
  t.widgetSize = &p::WidgetSize;
  t.widgetNaturalSize = &p::WidgetNaturalSize;
  t.dialogControls = &p::DialogControls;
  t.widgetKind = &p::WidgetKind;
  t.paintOwnerDrawnControl = &p::PaintOwnerDrawnControl;
  t.widgetImage = &p::WidgetImage;
  t.listCellColor = &p::ListCellColor;
  t.listCellText = &p::ListCellText;
  t.drainDialogEvents = &p::DrainDialogEvents;
  t.onMessageBoxShown = &p::OnMessageBoxShown;
  t.clickMessageBoxButton = &p::ClickMessageBoxButton;
  t.pressMessageBoxKey = &p::PressMessageBoxKey;
  t.messageBox = &kp::dialogs::ShowMessageBox;
  t.chooseComboItem = &p::ChooseComboItem;
  t.browseComboItem = &p::BrowseComboItem;
  t.comboItemTexts = &p::ComboItemTexts;
  t.comboShownItem = &p::ComboShownItem;
  t.clickListBoxRow = &p::ClickListBoxRow;
  t.listBoxShownRow = &p::ListBoxShownRow;
  t.paintListBox = &p::PaintListBox;
  t.toggleTreeCheck = &p::ToggleTreeCheck;
  t.resizeListColumn = &p::ResizeListColumn;
  t.moveListColumn = &p::MoveListColumn;
  t.tooltipAt = &p::TooltipAt;
  // The window layer's frame windows are shown by this module.
  p::SetFrameWindowHandler(&FrameWindowMessage);
  return t;
}

}  // namespace

// C linkage keeps the exported name unmangled, so it can be looked up as written.
extern "C" const KpDialogsTable* KpDialogsModuleTable() {
  // A local static is initialised once, even when threads call together, and outlives the call, so
  // the returned pointer stays good while the module is loaded.
  static const KpDialogsTable table = MakeTable();
  return &table;
}
