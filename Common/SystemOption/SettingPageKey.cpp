// The key page: the working key assignment as a list of (command, key) rows,
// the rows of one command grouped under its name; a key box to capture the
// wanted key or game-pad control, and buttons to assign it to the selected
// command or to delete the selected key.
#include <algorithm>
#include <cstring>

#include "Common/GameRes/GameResource.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/MbcsText.h"
#include "Lib/dx/GamePad.h"
#include "dialogs/CommonControls.h"
#include "win32/Win32Module.h"

const SSettingTooltip kKeyPageTooltips[] = {
    {1117, 0, "キー操作設定の一覧です。"},
    {1153, 0,
     "一覧で選択したコマンドに割り当てるキーをここに入力してください。\n"
     "直接割り当てたいキーを押すことで入力されます。"},
    {1120, 0, "指定されたキーを割り当てます。"},
    {1157, 0, "指定されたキーに割り当てられているコマンドの名前です。"},
    {1154, 0, "一覧で選択したキー設定を削除します。"},
    {0, 0, nullptr},
};

const char kKeyPageInstruction[] =
    "１．上記一覧から割り当て先のキー設定を選択。\n"
    "２．「キー」エディットボックスをクリックして、割り当てたいキーを直接押す。\n"
    "３．「割り当て」ボタンをクリック。";

namespace {

bool g_usePadThisRun = false;

enum : int {
  kList = 1117,
  kHelp = 1119,
  kAssign = 1120,
  kKeyBox = 1153,
  kDelete = 1154,
  kCommand = 1157,
  kKeyLabel = 1158,
};

// Names and key texts in the list are at most this long (bytes).
constexpr size_t kListTextLimit = 31;

// The key of a command's placeholder entry.
constexpr SKeyAssignKey kNoKey{kNoKeyCode, 0, 0, 0};

struct ListText {
  char text[kListTextLimit + 1];
  // The text cut to the list's limit, never splitting a double-byte character.
  explicit ListText(const char* source) {
    text[0] = '\0';
    AppendMbcs(text, sizeof text, source ? source : "", kListTextLimit);
  }
};

ListText KeyListText(const SKeyAssignKey& key) {
  char full[kKeyBoxTextLimit + 1];
  GetKeyAssignText(full, sizeof full, &key);  // a cut text is cut further below
  return ListText(full);
}

HWND List(HWND page) { return GetDlgItem(page, kList); }

int RowCount(HWND page) {
  return static_cast<int>(SendMessageA(List(page), LVM_GETITEMCOUNT, 0, 0));
}

// The assignment entry of a row (null when the row or its entry is missing).
const SKeyAssignEntry* RowEntry(HWND page, int row) {
  if (row < 0) return nullptr;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageA(List(page), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<const SKeyAssignEntry*>(item.lParam);
}

bool SameAction(HWND page, int row, DWORD action) {
  const SKeyAssignEntry* entry = RowEntry(page, row);
  return entry != nullptr && entry->action == action;
}

int SelectedRow(HWND page) {
  return static_cast<int>(
      SendMessageA(List(page), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void SetCellText(HWND page, int row, int column, const char* text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<LPSTR>(text);
  SendMessageA(List(page), LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&item));
}

// Inserts the entry's row at row; the name is left empty when the row above
// holds the same command, and taken off the row below when that one does.
void InsertRow(HWND page, int row, const SKeyAssignEntry* entry) {
  const ListText name(SameAction(page, row - 1, entry->action) ? "" : GetActionName(entry->action));
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = const_cast<LPSTR>(name.text);
  item.lParam = reinterpret_cast<LPARAM>(entry);
  const int at = static_cast<int>(
      SendMessageA(List(page), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  KP_FAIL_IF(at < 0);
  SetCellText(page, at, 1, KeyListText(entry->Key()).text);
  if (SameAction(page, at + 1, entry->action)) SetCellText(page, at + 1, 0, "");
}

// The row shows the entry with the command's name.
bool RewriteRow(HWND page, int row, const SKeyAssignEntry* entry) {
  KP_FAIL_IF(List(page) == nullptr || entry == nullptr || row < 0 || row >= RowCount(page), false);
  const ListText name(GetActionName(entry->action));
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = const_cast<LPSTR>(name.text);
  item.lParam = reinterpret_cast<LPARAM>(entry);
  SendMessageA(List(page), LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  SetCellText(page, row, 1, KeyListText(entry->Key()).text);
  return true;
}

void FillList(HWND page, CSettingWork* work) {
  SendMessageA(List(page), LVM_DELETEALLITEMS, 0, 0);
  work->inter.keys.ForEachEntry(
      [page](const SKeyAssignEntry& entry) { InsertRow(page, RowCount(page), &entry); });
}

void InsertColumn(HWND list, int index, const char* title, int width) {
  LVCOLUMNA column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = const_cast<LPSTR>(title);
  column.iSubItem = index;
  SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&column));
}

bool HasKey(const SKeyAssignKey& key) { return key.code != kNoKeyCode; }

// The command the key is assigned to; 割り当て only for a key that is set and
// assigned to nothing.
void UpdateCommandLabel(HWND page, CSettingWork* work, const SKeyAssignKey& key) {
  const DWORD action = HasKey(key) ? work->inter.keys.FindActionByKey(&key) : kNoAction;
  SetDlgItemTextA(page, kCommand, GetActionName(action));
  EnableDlgItems(page, {kAssign}, HasKey(key) && action == kNoAction);
}

void ApplySelection(HWND page, CSettingWork* work, int row) {
  if (row >= RowCount(page)) {
    LOG_ERROR_HERE();
    row = -1;
  }
  const SKeyAssignEntry* entry = RowEntry(page, row);
  if (row >= 0 && entry == nullptr) LOG_ERROR_HERE();
  if (entry == nullptr) {
    SetDlgItemTextA(page, kHelp, kKeyPageInstruction);
    EnableDlgItems(page, {kKeyBox, kKeyLabel, kAssign, kDelete}, false);
    return;
  }
  const SKeyAssignKey key = entry->Key();
  SendDlgItemMessageA(page, kKeyBox, kKeyBoxShowKey, 0, reinterpret_cast<LPARAM>(&key));
  UpdateCommandLabel(page, work, key);
  SetDlgItemTextA(page, kHelp, GetActionHelp(entry->action));
  EnableDlgItems(page, {kDelete}, HasKey(key));
  EnableDlgItems(page, {kKeyBox, kKeyLabel}, true);
}

void SelectRow(HWND page, CSettingWork* work, int row) {
  LVITEMA item{};
  item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  if (row >= 0)
    SendMessageA(List(page), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
  ApplySelection(page, work, row);
}

void OnAssign(HWND page, CSettingWork* work) {
  CKeyAssignInfo& keys = work->inter.keys;
  const int row = SelectedRow(page);
  const SKeyAssignEntry* entry = RowEntry(page, row);
  KP_FAIL_IF(entry == nullptr);
  const DWORD action = entry->action;
  const bool placeholder = !HasKey(entry->Key());
  if (placeholder) KP_FAIL_IF(!keys.RemoveAction(action) || keys.FindFirst(action) != nullptr);
  const SKeyAssignKey key = work->keyBox.GetKey();
  const SKeyAssignEntry* added = keys.Add(action, &key);
  if (added == nullptr && placeholder) {
    // The row's entry is gone: give the command its placeholder back.
    RewriteRow(page, row, keys.Add(action, &kNoKey));
  }
  KP_FAIL_IF(added == nullptr);
  const LONG position = keys.IndexOf(added);
  KP_FAIL_IF(position < 0);
  if (placeholder) {
    if (!RewriteRow(page, row, added)) LOG_ERROR_HERE();
  } else {
    InsertRow(page, static_cast<int>(position), added);
  }
  EnableDlgItems(page, {kAssign}, false);
  EnableDlgItems(page, {kDelete}, true);
  UpdateCommandLabel(page, work, added->Key());
}

void OnDelete(HWND page, CSettingWork* work) {
  CKeyAssignInfo& keys = work->inter.keys;
  int row = SelectedRow(page);
  const SKeyAssignEntry* entry = RowEntry(page, row);
  KP_FAIL_IF(entry == nullptr);
  const DWORD action = entry->action;
  const SKeyAssignKey key = entry->Key();
  KP_FAIL_IF(!keys.RemoveKey(&key));
  if (const SKeyAssignEntry* first = keys.FindFirst(action)) {
    SendMessageA(List(page), LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    row = std::min(row, RowCount(page) - 1);
    // The group keeps its name on its first row.
    if (RowEntry(page, row) == first) RewriteRow(page, row, first);
  } else {
    if (!RewriteRow(page, row, keys.Add(action, &kNoKey))) LOG_ERROR_HERE();
  }
  SelectRow(page, work, row);
}

// The pads the key box reads: the program's DirectInput owner when it has
// one, else the work's own (which also fills the program's pad slots); then
// each pad's device opened anew for the sheet. False when the page cannot go
// on.
bool OpenPads(HWND page, CSettingWork* work) {
  const HWND frame = GetParent(page);
  if (g_DI.GetInterface() != nullptr) {
    work->input = &g_DI;
  } else {
    KP_FAIL_IF_FAILED(work->ownInput.Init(GetModuleHandleA(nullptr)), false);
    work->input = &work->ownInput;
    for (DWORD i = 0; i < work->ownInput.GetDeviceCount() && i < kMaxPadDevices; ++i)
      g_JoySticks[i].Init(work->ownInput.GetDevice(i), frame, false);
  }
  for (DWORD i = 0; i < kMaxPadDevices; ++i) {
    IDirectInputDevice8A* device = g_JoySticks[i].GetDevice();
    if (device == nullptr) continue;
    DIDEVICEINSTANCEA instance{};
    instance.dwSize = sizeof instance;
    if (FAILED(device->GetDeviceInfo(&instance))) {
      LOG_ERROR_HERE();  // no identity to open the pad by: the slot is skipped
      continue;
    }
    if (!work->pads[i].InitFromGuid(work->input->GetInterface(), instance.guidInstance, frame))
      LOG_ERROR_HERE();
  }
  return true;
}

void ClosePads(CSettingWork* work) {
  for (CJoyStick& pad : work->pads) pad.ReleaseDevice();
  if (work->input == &work->ownInput) {
    for (DWORD i = 0; i < work->ownInput.GetDeviceCount() && i < kMaxPadDevices; ++i)
      g_JoySticks[i].ReleaseDevice();
    work->ownInput.Release();
  }
  work->input = nullptr;
}

void OnInitDialog(HWND page, CSettingWork* work) {
  const bool pads = UsePadThisRun();
  if (pads && !OpenPads(page, work)) return;
  KP_FAIL_IF(!work->keyBox.Attach(GetDlgItem(page, kKeyBox), 0, pads ? work->pads : nullptr));
  HWND list = List(page);
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  InsertColumn(list, 0, "コマンド", 150);
  InsertColumn(list, 1, "キー", 200);
  FillList(page, work);
  EnableDlgItems(page, {kAssign, kDelete, kKeyBox, kKeyLabel}, false);
  SetDlgItemTextA(page, kCommand, GetActionName(kNoAction));
  SetDlgItemTextA(page, kHelp, kKeyPageInstruction);
}

void OnNotify(HWND page, CSettingWork* work, const NMHDR* header) {
  if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(kList)) return;
  if (header->code == LVN_ITEMCHANGED) {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (change->uNewState & LVIS_SELECTED) ApplySelection(page, work, change->iItem);
  } else if (header->code == NM_CLICK) {
    if (reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem == -1)
      ApplySelection(page, work, -1);
  }
}

void OnCommand(HWND page, CSettingWork* work, WORD id, WORD code) {
  if (id == kKeyBox && code == EN_UPDATE) {
    char text[2] = {};
    GetWindowTextA(GetDlgItem(page, kKeyBox), text, sizeof text);
    EnableDlgItems(page, {kAssign}, text[0] != '\0');
    UpdateCommandLabel(page, work, work->keyBox.GetKey());
  } else if (id == kAssign && code == BN_CLICKED) {
    OnAssign(page, work);
  } else if (id == kDelete && code == BN_CLICKED) {
    OnDelete(page, work);
  }
}

}  // namespace

bool UsePadThisRun() { return g_usePadThisRun; }
void SetUsePadThisRun(bool on) { g_usePadThisRun = on; }

INT_PTR KeyPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  CSettingWork* work = PageWork(page);
  if (message == WM_INITDIALOG) {
    if (work == nullptr)
      LOG_ERROR_HERE();
    else
      OnInitDialog(page, work);
    return TRUE;
  }
  if (work == nullptr) return 0;
  switch (message) {
    case WM_NOTIFY: OnNotify(page, work, reinterpret_cast<const NMHDR*>(lParam)); break;
    case WM_COMMAND: OnCommand(page, work, LOWORD(wParam), HIWORD(wParam)); break;
    case WM_DESTROY:
      work->keyBox.Detach();
      ClosePads(work);
      break;
    default: break;
  }
  return 0;
}
