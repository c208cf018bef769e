// The dialogs and their controls are shown with GTK, whose libraries (GTK,
// GDK, Pango, cairo, ...) cost the dynamic loader a good part of a program's
// start. They live in a module of their own, libplatform_dialogs.so beside
// libplatform.so, loaded the first time a dialog, a colour chooser or a
// control is made. The functions of dialogs/*.h stay in the platform layer
// with the same behaviour and pass each call on through the module's table.
//
// Without the module (or when it cannot be loaded) each function takes the
// path it takes when GTK cannot start: no dialog is made (DialogBoxParamA
// gives -1, CreateDialogParamA and a control's CreateWindowExA null,
// ChooseColorA FALSE); one line with the loader's reason is logged, once.
#pragma once

#include <cstdint>

#include "dialogs/ComboListControls.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"

// The module's file name (in the folder of libplatform.so) and the one
// function it exports, which hands back its table.
#define KP_DIALOGS_MODULE_FILE "libplatform_dialogs.so"
#define KP_DIALOGS_MODULE_ENTRY "KpDialogsModuleTable"

namespace kp::dialogs {

// The control classes the platform layer registers (InitCommonControlsEx, or
// the first dialog), in the order of the table's procedures.
enum ControlClass : int {
  kButtonClass,
  kStaticClass,
  kEditClass,
  kTooltipClass,
  kTrackbarClass,
  kListViewClass,
  kTreeViewClass,
  kComboBoxClass,
  kListBoxClass,
  kControlClassCount
};

// Registers every control class once (later calls change nothing). A
// class's window procedure loads the module when a control is made.
void RegisterControlClasses();
// Whether the window is a control of the class.
bool IsControlClass(HWND window, ControlClass cls);

}  // namespace kp::dialogs

// What the module does; every entry is set.
struct KpDialogsTable {
  uint32_t size;  // sizeof(KpDialogsTable) of the module's build
  WNDPROC controlProcs[kp::dialogs::kControlClassCount];
  // Dialog.h, CommonControls.h
  decltype(&::DialogBoxParamA) dialogBoxParam;
  decltype(&::CreateDialogParamA) createDialogParam;
  decltype(&::EndDialog) endDialog;
  decltype(&::DefDlgProcA) defDlgProc;
  decltype(&::SetDlgItemTextA) setDlgItemText;
  decltype(&::GetDlgItemTextA) getDlgItemText;
  decltype(&::CheckDlgButton) checkDlgButton;
  decltype(&::IsDlgButtonChecked) isDlgButtonChecked;
  decltype(&::InvalidateRect) invalidateRect;
  decltype(&::ChooseColorA) chooseColor;
  decltype(&::GetDlgItem) getDlgItem;
  decltype(&::SendDlgItemMessageA) sendDlgItemMessage;
  decltype(&::ImmSetOpenStatus) immSetOpenStatus;
  decltype(&::ImmGetOpenStatus) immGetOpenStatus;
  // DialogDriver.h
  decltype(&kp::platform::OnDialogShown) onDialogShown;
  decltype(&kp::platform::ClearDialogActions) clearDialogActions;
  decltype(&kp::platform::ClickDlgItem) clickDlgItem;
  decltype(&kp::platform::ClickWindow) clickWindow;
  decltype(&kp::platform::ClickCloseBox) clickCloseBox;
  decltype(&kp::platform::ScrollTrackbar) scrollTrackbar;
  decltype(&kp::platform::ClickListRow) clickListRow;
  decltype(&kp::platform::SelectTreeItem) selectTreeItem;
  decltype(&kp::platform::PressKey) pressKey;
  decltype(&kp::platform::ReleaseKey) releaseKey;
  decltype(&kp::platform::QueueColorAnswer) queueColorAnswer;
  decltype(&kp::platform::TakeColorChooserCount) takeColorChooserCount;
  decltype(&kp::platform::WidgetText) widgetText;
  decltype(&kp::platform::WidgetChecked) widgetChecked;
  decltype(&kp::platform::WidgetSensitive) widgetSensitive;
  decltype(&kp::platform::WidgetVisible) widgetVisible;
  decltype(&kp::platform::WidgetTooltip) widgetTooltip;
  decltype(&kp::platform::DialogTitle) dialogTitle;
  decltype(&kp::platform::DialogIsTransient) dialogIsTransient;
  decltype(&kp::platform::DialogXWindow) dialogXWindow;
  decltype(&kp::platform::WidgetSize) widgetSize;
  decltype(&kp::platform::WidgetNaturalSize) widgetNaturalSize;
  decltype(&kp::platform::DialogControls) dialogControls;
  decltype(&kp::platform::WidgetKind) widgetKind;
  decltype(&kp::platform::PaintOwnerDrawnControl) paintOwnerDrawnControl;
  decltype(&kp::platform::WidgetImage) widgetImage;
  decltype(&kp::platform::ListCellColor) listCellColor;
  decltype(&kp::platform::ListCellText) listCellText;
  decltype(&kp::platform::DrainDialogEvents) drainDialogEvents;
  decltype(&kp::platform::OnMessageBoxShown) onMessageBoxShown;
  decltype(&kp::platform::ClickMessageBoxButton) clickMessageBoxButton;
  decltype(&kp::platform::PressMessageBoxKey) pressMessageBoxKey;
  // window/MessageBox.h: MessageBoxA's interactive form (0: GTK cannot start)
  int (*messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
  // DialogDriverLists.h
  decltype(&kp::platform::ChooseComboItem) chooseComboItem;
  decltype(&kp::platform::BrowseComboItem) browseComboItem;
  decltype(&kp::platform::ComboItemTexts) comboItemTexts;
  decltype(&kp::platform::ComboShownItem) comboShownItem;
  decltype(&kp::platform::ClickListBoxRow) clickListBoxRow;
  decltype(&kp::platform::ListBoxShownRow) listBoxShownRow;
  decltype(&kp::platform::PaintListBox) paintListBox;
  decltype(&kp::platform::ToggleTreeCheck) toggleTreeCheck;
  decltype(&kp::platform::ResizeListColumn) resizeListColumn;
  decltype(&kp::platform::MoveListColumn) moveListColumn;
  decltype(&kp::platform::TooltipAt) tooltipAt;
};

extern "C" const KpDialogsTable* KpDialogsModuleTable();

namespace kp::dialogs {

// The module's table, loading the module on the first call; null when it
// cannot be loaded (logged once).
const KpDialogsTable* DialogModule();
// The table when the module is loaded, without loading it: a dialog or a
// control exists only once it is.
const KpDialogsTable* LoadedDialogModule();

// For tests: while it lives, the platform layer looks for the module under
// a file name that does not exist, as if it were missing (the real module,
// when loaded, stays loaded but unused).
class ScopedMissingDialogModule {
 public:
  ScopedMissingDialogModule();
  ~ScopedMissingDialogModule();
  ScopedMissingDialogModule(const ScopedMissingDialogModule&) = delete;
  ScopedMissingDialogModule& operator=(const ScopedMissingDialogModule&) = delete;
};

}  // namespace kp::dialogs
