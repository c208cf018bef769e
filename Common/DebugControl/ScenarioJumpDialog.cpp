/*
 * Runs a modal dialog that lets a developer pick a scenario, one of its labels and the things to
 * clear, and writes the choice to the caller's record. Initialization stores the record's address
 * in the dialog, fills the scenario list and loads the first scenario's labels; each later
 * selection goes through LoadLabels or StoreNames, which keep the record, the two name lines and
 * the OK button in step. The option tree carries its flag bits as item data and is read once, when
 * OK ends the dialog. The dialog's template stands at the end.
 */
#include "Common/DebugControl/ScenarioJumpDialog.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Common/DebugControl/ScenarioJumpNames.h"
#include "Common/MainWindow/MainWindow.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Log.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/CommonControls.h"
#include "window/MessageBox.h"
#include "window/Window.h"

namespace {

// Title of the error boxes; the dialog's own title comes from the template.
constexpr char kCaption[] = "ScenarioJumbDialog";
constexpr char kNoLabels[] = "scene が存在していません";

struct SOption {
  const char* text;
  DWORD bit;  // a group's item data has the top bit set
};
// One top-level tree entry with the options below it.
struct SOptionGroup {
  SOption group;
  std::vector<SOption> items;
};

// Built on the first call and kept for the program's life. The group values 0x80000001 to
// 0x80000003 are markers, not flags; CheckedBits tells them from the real bits by the top bit.
const std::vector<SOptionGroup>& OptionGroups() {
  static const std::vector<SOptionGroup> groups = {
      {{"表示", 0x80000001u},
       {{"バストアップを消去", JUMP_CLEAR_BUSTUP},
        {"環境効果を消去", JUMP_CLEAR_ENVIRONMENT},
        {"その他オブジェクトを消去", JUMP_CLEAR_OTHER_OBJECTS},
        {"フィルタを消去", JUMP_CLEAR_FILTER},
        {"プリセットフィルタを消去", JUMP_CLEAR_PRESET_FILTER},
        {"背景を消去", JUMP_CLEAR_BACKGROUND},
        {"フェイスを解除", JUMP_CLEAR_FACE}}},
      {{"サウンド", 0x80000002u},
       {{"ＢＧＭを停止", JUMP_STOP_BGM}, {"効果音を停止", JUMP_STOP_SE}}},
      {{"その他", 0x80000003u},
       {{"コールスタックをクリア", JUMP_CLEAR_CALL_STACK},
        {"セーブタイトルスタックをクリア", JUMP_CLEAR_SAVE_TITLE_STACK},
        {"シーンスタックをクリア", JUMP_CLEAR_SCENE_STACK},
        {"ルビ情報をクリア", JUMP_CLEAR_RUBY},
        {"ハイパーリンク情報をクリア", JUMP_CLEAR_HYPERLINK}}},
  };
  return groups;
}

// Valid once OnInitDialog has set DWLP_USER; before that the slot yields null.
SScenarioJumpRecord* Record(HWND dialog) {
  return reinterpret_cast<SScenarioJumpRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void ErrorBox(HWND dialog, const char* text) {
  MessageBoxA(dialog, text, kCaption, MB_OK | MB_ICONERROR);
}

// --- the option tree ------------------------------------------------------------------

HWND Tree(HWND dialog) { return GetDlgItem(dialog, IDC_JUMP_OPTIONS); }

// For TVGN_ROOT and TVGN_CARET the item is passed as null, as these relations do not start from an
// item.
HTREEITEM TreeNext(HWND tree, UINT relation, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// A tree with TVS_CHECKBOXES keeps the tick as a state image index in bits 12 to 15: 1 is an empty
// box, 2 a ticked one. INDEXTOSTATEIMAGEMASK(2) is thus 0x2000, compared after masking off the
// other state bits.
bool IsItemChecked(HWND tree, HTREEITEM item) {
  return (SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                       TVIS_STATEIMAGEMASK) &
          TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

// Changes this one item's box. The stateMask limits the write to the state image, so selection and
// expansion stay as they are.
void SetItemCheckOnly(HWND tree, HTREEITEM item, bool checked) {
  TVITEMA change{};
  change.mask = TVIF_HANDLE | TVIF_STATE;
  change.hItem = item;
  change.stateMask = TVIS_STATEIMAGEMASK;
  change.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&change));
}

// Recurses depth first, so it would also serve a tree deeper than the two levels FillOptions
// builds.
void SetDescendantsChecked(HWND tree, HTREEITEM item, bool checked) {
  for (HTREEITEM child = TreeNext(tree, TVGN_CHILD, item); child;
       child = TreeNext(tree, TVGN_NEXT, child)) {
    SetItemCheckOnly(tree, child, checked);
    SetDescendantsChecked(tree, child, checked);
  }
}

// The item and its descendants take the check; its parent (unless it is the
// first group, or there is none) is checked exactly when all its children are.
void SetItemChecked(HWND tree, HTREEITEM item, bool checked) {
  SetItemCheckOnly(tree, item, checked);
  SetDescendantsChecked(tree, item, checked);
  const HTREEITEM parent = TreeNext(tree, TVGN_PARENT, item);
  // Ticking children of the first group therefore leaves that group's own box alone, while ticking
  // both sound options also ticks their group.
  if (!parent || parent == TreeNext(tree, TVGN_ROOT, nullptr)) return;
  // The loop ends at the first unticked child, since one is enough to untick the parent.
  bool all = true;
  for (HTREEITEM child = TreeNext(tree, TVGN_CHILD, parent); child && all;
       child = TreeNext(tree, TVGN_NEXT, child))
    all = IsItemChecked(tree, child);
  SetItemCheckOnly(tree, parent, all);
}

// A null parent makes a top-level entry, and TVI_LAST keeps the order of the table. The const_cast
// serves the structure's type; an insertion reads the text and does not write it.
HTREEITEM InsertOption(HWND tree, HTREEITEM parent, const SOption& option) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<LPSTR>(option.text);
  // The flag travels as item data, so CheckedBits needs no lookup from items back to the table.
  insert.item.lParam = static_cast<LPARAM>(option.bit);
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void FillOptions(HWND tree) {
  HTREEITEM first = nullptr;
  for (const SOptionGroup& group : OptionGroups()) {
    const HTREEITEM parent = InsertOption(tree, nullptr, group.group);
    if (!first) first = parent;
    for (const SOption& item : group.items) InsertOption(tree, parent, item);
    // Expanding has to follow the insertion of the children, because an item without children does
    // not expand.
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
  }
  // Brings the first group back into view in case the expansions have scrolled the tree.
  if (first) SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(first));
}

// Ors together the flags of the ticked options among this item, its following siblings and
// everything below them; a null item gives 0. With just the BGM and ruby options ticked the result
// is 0x80 | 0x1000 = 0x1080.
DWORD CheckedBits(HWND tree, HTREEITEM first) {
  DWORD bits = 0;
  for (HTREEITEM item = first; item; item = TreeNext(tree, TVGN_NEXT, item)) {
    TVITEMA read{};
    read.mask = TVIF_HANDLE | TVIF_PARAM;
    read.hItem = item;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read));
    const DWORD bit = static_cast<DWORD>(read.lParam);
    // Group values must be kept out: the low bit of 0x80000001 would read as JUMP_CLEAR_BUSTUP.
    // Their children are still visited by the recursion below.
    if (!(bit & 0x80000000u) && IsItemChecked(tree, item)) bits |= bit;
    bits |= CheckedBits(tree, TreeNext(tree, TVGN_CHILD, item));
  }
  return bits;
}

// --- names --------------------------------------------------------------------------------

void StoreNames(HWND dialog, const char* scenario, const char* label) {
  SScenarioJumpRecord* record = Record(dialog);
  // strncpy writes no terminator when the source fills the count, so the last byte is set by hand.
  // Names of up to 128 bytes fit whole.
  strncpy(record->scenario, scenario, sizeof record->scenario - 1);
  record->scenario[sizeof record->scenario - 1] = '\0';
  strncpy(record->label, label, sizeof record->label - 1);
  record->label[sizeof record->label - 1] = '\0';
  // The lines show the record's copy and not the argument, so the developer sees exactly the names
  // the caller will get.
  SetDlgItemTextA(dialog, IDC_JUMP_SCENARIO_NAME, record->scenario);
  SetDlgItemTextA(dialog, IDC_JUMP_LABEL_NAME, record->label);
  // OK needs both names; an empty label, as LoadLabels passes for a scenario without labels, turns
  // it off.
  EnableWindow(GetDlgItem(dialog, IDOK), record->scenario[0] != '\0' && record->label[0] != '\0');
}

// Returns the selected entry's text, or an empty string when nothing is selected or the length
// cannot be read.
std::string ComboText(HWND dialog, int id) {
  const LRESULT index = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return std::string();
  const LRESULT length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return std::string();
  // The reported length excludes the terminator that CB_GETLBTEXT writes, hence the extra byte.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  // Cuts at the terminator, as the reported length may exceed the text's real one.
  text.resize(strlen(text.c_str()));
  return text;
}

void LoadLabels(HWND dialog) {
  const std::string scenario = ComboText(dialog, IDC_JUMP_SCENARIO);
  std::vector<std::string> labels;
  if (!LoadScenarioJumpLabels(scenario.c_str(), &labels)) {
    LOG_ERROR_HERE();
    return;
  }
  const HWND combo = GetDlgItem(dialog, IDC_JUMP_LABEL);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  if (labels.empty()) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNoLabels));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    EnableWindow(combo, FALSE);
    StoreNames(dialog, scenario.c_str(), "");
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    return;
  }
  for (const std::string& label : labels)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
  // Undoes the disabling left by an earlier scenario without labels.
  EnableWindow(combo, TRUE);
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the names are stored here. The label list is unsorted,
  // which makes entry 0 the same as labels.front().
  StoreNames(dialog, scenario.c_str(), labels.front().c_str());
}

BOOL OnInitDialog(HWND dialog, LPARAM lParam) {
  auto* record = reinterpret_cast<SScenarioJumpRecord*>(lParam);
  if (!record) {
    ErrorBox(dialog, "引数が無効です。");
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  memset(record, 0, sizeof *record);
  // Must precede LoadLabels, whose StoreNames call fetches the record from this slot.
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));

  std::vector<std::string> names;
  // A failure is logged but does not end the dialog by itself: names found before it are still
  // offered, and just an empty list gives up.
  if (!CollectScenarioJumpNames(GetDataFolder(), &names)) LOG_ERROR_HERE();
  if (names.empty()) {
    LOG_ERROR_HERE();
    ErrorBox(dialog, "CDFiles フォルダ、または CDFiles.arc 内に .cd3 ファイルがありません。");
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  for (const std::string& name : names)
    SendDlgItemMessageA(dialog, IDC_JUMP_SCENARIO, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(name.c_str()));
  // The list has CBS_SORT, so entry 0 is the first in the control's own order, which can differ
  // from names[0]. LoadLabels reads the selected text back for that reason and is called by hand,
  // as this message raises no notification.
  SendDlgItemMessageA(dialog, IDC_JUMP_SCENARIO, CB_SETCURSEL, 0, 0);
  LoadLabels(dialog);
  FillOptions(Tree(dialog));
  SetFocus(GetDlgItem(dialog, IDC_JUMP_LABEL));
  return FALSE;  // the focus is set
}

BOOL OnCommand(HWND dialog, WORD id, WORD code) {
  switch (id) {
    case IDC_JUMP_SCENARIO:
      if (code == CBN_SELCHANGE) LoadLabels(dialog);
      return TRUE;
    case IDC_JUMP_LABEL:
      if (code == CBN_SELCHANGE)
        StoreNames(dialog, ComboText(dialog, IDC_JUMP_SCENARIO).c_str(),
                   ComboText(dialog, IDC_JUMP_LABEL).c_str());
      return TRUE;
    case IDOK: {
      const HWND tree = Tree(dialog);
      // Enter reaches the dialog as IDOK even while the tree has the focus; it then toggles the
      // selected item like a click on its box and the dialog stays open.
      if (GetFocus() == tree) {
        const HTREEITEM selected = TreeNext(tree, TVGN_CARET, nullptr);
        if (selected) SetItemChecked(tree, selected, !IsItemChecked(tree, selected));
        return TRUE;
      }
      SScenarioJumpRecord* record = Record(dialog);
      if (record->scenario[0] == '\0' && record->label[0] == '\0') {
        ErrorBox(dialog, "ラベル情報が無いのでジャンプできません。");
        return TRUE;
      }
      // The walk starts at the first top-level item and follows the siblings, so one call covers
      // the groups and their options.
      record->clearBits = CheckedBits(tree, TreeNext(tree, TVGN_ROOT, nullptr));
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

INT_PTR ScenarioJumpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, lParam);
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The control and code are checked first because lParam points to an NMTVITEMCHANGE just for
      // this notification.
      if (header && header->idFrom == IDC_JUMP_OPTIONS && header->code == TVN_ITEMCHANGEDA) {
        const auto* change = reinterpret_cast<const NMTVITEMCHANGE*>(lParam);
        // Xor leaves the bits that changed, so selection and expansion changes are passed over.
        // Ticking a box goes from 0x1000 to 0x2000, which differ by 0x3000 within the mask.
        if ((change->uStateNew ^ change->uStateOld) & TVIS_STATEIMAGEMASK)
          SetItemChecked(header->hwndFrom, change->hItem,
                         (change->uStateNew & TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

// The call is modal, so the record has to live just until it returns. After a cancel the record
// can still hold the names last selected; go by the return value, not by its contents. A null
// record shows an error and gives IDCANCEL.
INT_PTR RunScenarioJumpDialog(HWND owner, SScenarioJumpRecord* record) {
  return DialogBoxParamA(GetModuleInstance(), MAKEINTRESOURCEA(kScenarioJumpDialogId), owner,
                         &ScenarioJumpDialogProc, reinterpret_cast<LPARAM>(record));
}

// --- the template --------------------------------------------------------------------------

namespace {

// Positions are in dialog units. The combo boxes' height of 120 includes the dropped list.
// CBS_SORT stands on the scenario list alone, and LoadLabels relies on the label list lacking it;
// TVS_CHECKBOXES supplies the state images the tick functions read.
constexpr KP_DLGITEM kJumpItems[] = {
    {WC_STATICA, "シナリオ", -1, WS_VISIBLE | SS_LEFT, 0, 7, 9, 40, 8},
    {WC_COMBOBOXA, nullptr, IDC_JUMP_SCENARIO,
     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0, 50, 7, 160, 120},
    {WC_STATICA, "ラベル", -1, WS_VISIBLE | SS_LEFT, 0, 7, 27, 40, 8},
    {WC_COMBOBOXA, nullptr, IDC_JUMP_LABEL, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
     0, 50, 25, 160, 120},
    {WC_TREEVIEWA, nullptr, IDC_JUMP_OPTIONS,
     WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
         TVS_SHOWSELALWAYS | TVS_CHECKBOXES,
     0, 7, 44, 203, 110},
    {WC_STATICA, nullptr, IDC_JUMP_SCENARIO_NAME, WS_VISIBLE | SS_LEFT, 0, 7, 160, 203, 8},
    {WC_STATICA, nullptr, IDC_JUMP_LABEL_NAME, WS_VISIBLE | SS_LEFT, 0, 7, 171, 203, 8},
    {WC_BUTTONA, "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 217, 7, 50, 14},
    {WC_BUTTONA, "キャンセル", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 217, 25, 50,
     14},
};

}  // namespace

// The zero position has no effect because DS_CENTER places the dialog. The width of 274 leaves 7
// units beside the buttons, which end at 217 + 50 = 267.
const KP_DLGTEMPLATE kScenarioJumpDialog = {
    DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    0,
    274,
    185,
    "シナリオジャンプ",
    "ＭＳ ゴシック",
    9,
    kJumpItems,
    static_cast<UINT>(std::size(kJumpItems))};
