/*
 * Shows the listed characters in a three-column list and edits the selected one's text colour,
 * voice switch and volume through the controls beside it. The work's characterPage holds the
 * selected row and its character from WM_INITDIALOG to WM_DESTROY, and the handlers find both
 * through State. A selection arrives as LVN_ITEMCHANGED, goes through Select and ends in
 * ShowCharacter, which loads the controls. Edits go the other way: OnCommand and OnScroll store
 * into the working values in work.inter and then call RefreshRow, so the list shows what was
 * stored.
 */
#include "Common/SystemOption/SettingPageCharacter.h"

#include <cstdio>
#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/Guard.h"
#include "dialogs/Dialog.h"

// The record with the null text ends the table. A second id, where it is not 0, is another control
// of the same group: 1270 is the label of colour button 1267, and 1028 is the bar of the volume
// controls.
const SSettingTooltip kCharacterPageTooltips[] = {
    {1266, 0, "設定の一覧です。\n設定を変更するキャラクターをこの一覧から選んでください。"},
    {1268, 0,
     "キャラクターの文字色で表示するようにします。\n※「テキスト」ページの「キャラクター文字色」が "
     "OFF になっている場合、\n　この設定は無視されます。"},
    {1267, 1270, "キャラクターの文字色を設定します。"},
    {1269, 0,
     "キャラクターの音声を再生するようにします。\n※「サウンド」ページの音声設定で音声を再生しない設定"
     "になっている場合、\n　この設定は無視されます。"},
    {1271, 1028,
     "キャラクターの音声のボリュームを設定します。\n※「サウンド」ページの音声設定からの相対的なボリュ"
     "ームです。"},
    {0, 0, nullptr},
};

// ChooseColorA requires an array of 16 entries and writes the user's custom colours back into it,
// so it must outlive each call. The entries start as 0, which is black.
COLORREF* CharacterPageCustomColors() {
  static COLORREF colors[16] = {};
  return colors;
}

namespace {

constexpr int kList = 1266;
constexpr int kColorButton = 1267;
constexpr int kColorCheck = 1268;
constexpr int kVoiceCheck = 1269;
constexpr int kColorLabel = 1270;
constexpr int kVolumeBar = 1028;
// These are enabled and disabled as one group, so the volume bar is never left active beside
// greyed companions.
constexpr int kVolumeControls[] = {1271, 1272, 1273, kVolumeBar};
// With six characters the rows are 3, 4, 5, 0, 1, 2. A row number is therefore not a character
// index; the index travels in the row's lParam.
constexpr DWORD kFirstListed = 3;  // 3.. first, then 0, 1, 2

// The page's own record, held by the work while the page exists.
struct SCharacterPage {
  HWND list;
  int row;         // -1 none
  LONG character;  // of the selected row
};

// Null once WM_DESTROY has run or when the allocation in OnInit failed, so callers test it before
// use.
SCharacterPage* State(CSettingWork& work) {
  return static_cast<SCharacterPage*>(work.characterPage);
}

// Null when the configuration has no character array or the index is past its end.
const SAppCharacter* Character(DWORD index) {
  const SApplicationConfig& config = GetApplicationConfig();
  return config.characters && index < config.characterCount ? &config.characters[index] : nullptr;
}

// Guards every index into the per-character arrays of work.inter. The sign is tested before the
// cast, because -1 (no character) would otherwise become 4294967295; the index must then lie
// inside both the working values and the configuration.
bool Valid(const CSettingWork& work, LONG character) {
  return character >= 0 && static_cast<DWORD>(character) < work.inter.characterCount &&
         Character(static_cast<DWORD>(character)) != nullptr;
}

void SetCell(HWND list, int row, int column, const char* text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

// Gives -1 when the row cannot be read, a value Valid rejects, so a bad row ends as "no character"
// and not as an array index.
LONG RowCharacter(HWND list, int row) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return static_cast<LONG>(item.lParam);
}

// Column 1 stays empty when the own colour is on, because OnNotify paints that cell in the colour
// itself; "×" means off. Column 2 shows the volume, say "80", or "×" when the character has no
// voice or its voice is switched off.
void RefreshRow(CSettingWork& work, HWND list, int row) {
  const LONG c = RowCharacter(list, row);
  if (!Valid(work, c)) return;
  const CSettingInter& w = work.inter;
  SetCell(list, row, 1, w.characterColorOn[c] ? "" : "×");
  char volume[16] = "×";
  if (Character(c)->hasVoice && w.characterVoiceOn[c])
    std::snprintf(volume, sizeof volume, "%u", static_cast<unsigned>(w.characterVolume[c]));
  SetCell(list, row, 2, volume);
}

void EnableItems(HWND page, std::initializer_list<int> ids, bool on) {
  for (int id : ids) EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE);
}

void EnableVolume(HWND page, bool on) {
  for (int id : kVolumeControls) EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE);
}

// The right side for the character, or for no selection (-1); withVoiceTest
// off lets the check mark and the volume follow the voice flag alone.
void ShowCharacter(HWND page, CSettingWork& work, LONG c, bool withVoiceTest = true) {
  if (!Valid(work, c)) {
    EnableItems(page, {kColorCheck, kVoiceCheck}, false);
    SetDlgItemCheck(page, kColorCheck, 0);
    EnableItems(page, {kColorLabel, kColorButton}, false);
    SetDlgItemCheck(page, kVoiceCheck, 0);
    EnableVolume(page, false);
    SendDlgItemMessageA(page, kVolumeBar, TBM_SETPOS, TRUE, 0);
  } else {
    const CSettingInter& w = work.inter;
    const bool hasVoice = !withVoiceTest || Character(c)->hasVoice;
    const bool colorOn = w.characterColorOn[c] != 0;
    const bool voiceOn = hasVoice && w.characterVoiceOn[c] != 0;
    // Only the call with the voice test changes whether the two check boxes are enabled; the other
    // call leaves them as the previous one set them.
    if (withVoiceTest) {
      EnableItems(page, {kColorCheck}, true);
      EnableItems(page, {kVoiceCheck}, Character(c)->hasVoice);
    }
    SetDlgItemCheck(page, kColorCheck, colorOn);
    EnableItems(page, {kColorLabel, kColorButton}, colorOn);
    SetDlgItemCheck(page, kVoiceCheck, voiceOn);
    EnableVolume(page, voiceOn);
    SendDlgItemMessageA(page, kVolumeBar, TBM_SETPOS, TRUE, hasVoice ? w.characterVolume[c] : 0);
  }
  // The button is owner-drawn from the current selection, so it must be repainted even when its
  // enabled state did not change.
  InvalidateRect(GetDlgItem(page, kColorButton), nullptr, TRUE);
}

// Appends a row, skipping characters that are not listed for colours or lie beyond the working
// values. Characters 0 to 2 appear by name at once; later ones read "？？？" until their voice has
// been heard, as does any character without a name.
void InsertRow(CSettingWork& work, HWND list, DWORD c) {
  const SAppCharacter* character = Character(c);
  if (!character || !character->colorListed || c >= work.inter.characterCount) return;
  const bool known = c < kFirstListed || IsCharacterVoiceHeard(c);
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(known && character->name ? character->name : "？？？");
  item.lParam = static_cast<LPARAM>(c);
  const int row =
      static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  KP_FAIL_IF(row < 0);
  RefreshRow(work, list, row);
}

void OnInit(HWND page, CSettingWork& work) {
  // Frees the record of an earlier initialisation, so a second WM_INITDIALOG does not leak it.
  delete State(work);
  auto* state = new (std::nothrow) SCharacterPage{GetDlgItem(page, kList), -1, -1};
  // Stored before the list is filled and selected, since the notifications raised below look the
  // record up through the work.
  work.characterPage = state;
  KP_FAIL_IF(state == nullptr);
  HWND list = state->list;
  const struct {
    const char* title;
    int format;
    int width;
  } columns[] = {{"名前", LVCFMT_LEFT, 140}, {"色", LVCFMT_CENTER, 40}, {"声", LVCFMT_RIGHT, 40}};
  // The columns must exist before the rows, because InsertRow fills subitems 1 and 2.
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNA column{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM,
                     columns[i].format,
                     columns[i].width,
                     const_cast<char*>(columns[i].title),
                     0,
                     i};
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  const DWORD count = GetApplicationConfig().characterCount;
  for (DWORD c = kFirstListed; c < count; ++c) InsertRow(work, list, c);
  // Stops at the character count as well, so with two characters only 0 and 1 are added.
  for (DWORD c = 0; c < kFirstListed && c < count; ++c) InsertRow(work, list, c);
  // Prepared before the selection below, which already sends the bar a position.
  InitVolumeTrackbar(GetDlgItem(page, kVolumeBar));
  LVITEMA select{};
  select.state = select.stateMask = LVIS_SELECTED;
  // Selecting row 0 sends LVN_ITEMCHANGED before this call returns, and Select then fills in the
  // row and character. With an empty list nothing is selected and the row stays -1.
  SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  if (state->row >= 0) ShowCharacter(page, work, state->character, false);
}

// Row -1 clears the selection: the character becomes -1 too, and ShowCharacter disables the right
// side.
void Select(HWND page, CSettingWork& work, int row) {
  SCharacterPage* state = State(work);
  if (!state) return;
  state->row = row;
  state->character = row >= 0 ? RowCharacter(state->list, row) : -1;
  ShowCharacter(page, work, state->character);
}

// A dialog procedure cannot return a notification's result directly; it goes into DWLP_MSGRESULT,
// and TRUE tells the dialog manager to use it.
INT_PTR Answer(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR OnNotify(HWND page, CSettingWork& work, const NMHDR* header) {
  if (header->idFrom != kList) return 0;
  switch (header->code) {
    case NM_CUSTOMDRAW: {
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(header));
      const DWORD stage = draw->nmcd.dwDrawStage;
      // The list asks in stages: this answer requests item notifications first and then one per
      // subitem, without which the cell stage below would not arrive.
      if (stage == CDDS_PREPAINT || stage == CDDS_ITEMPREPAINT)
        return Answer(page, CDRF_NOTIFYSUBITEMDRAW);
      if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return 0;
      const LONG c = static_cast<LONG>(draw->nmcd.lItemlParam);
      const bool colored = draw->iSubItem == 1 && Valid(work, c) && work.inter.characterColorOn[c];
      // Set for the other cells as well, so that the colour of column 1 does not carry over to the
      // next cell. The mask keeps the three RGB bytes.
      draw->clrTextBk =
          colored ? work.inter.characterColor[c] & 0xFFFFFFu : GetSysColor(COLOR_WINDOW);
      return Answer(page, CDRF_NEWFONT);
    }
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      // Only the newly selected row matters; the notification for the row losing its selection is
      // ignored.
      if (change->uNewState & LVIS_SELECTED) Select(page, work, change->iItem);
      return 0;
    }
    case NM_CLICK: {
      const int row = reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem;
      if (SCharacterPage* state = State(work)) state->row = row;
      // A click on empty space selects no row and so brings no selected LVN_ITEMCHANGED; the
      // controls are cleared from here.
      if (row < 0) Select(page, work, -1);
      return 0;
    }
    default: return 0;
  }
}

void OnDrawButton(CSettingWork& work, const DRAWITEMSTRUCT* item) {
  const SCharacterPage* state = State(work);
  // Without a selection the index is -1, and the button is filled with the plain face colour.
  const LONG c = state && state->row >= 0 ? state->character : -1;
  const COLORREF color =
      Valid(work, c) ? work.inter.characterColor[c] & 0xFFFFFFu : GetSysColor(COLOR_BTNFACE);
  HBRUSH fill = CreateSolidBrush(color);
  FillRect(item->hDC, &item->rcItem, fill);
  DeleteObject(fill);
  RECT r = item->rcItem;
  if (item->itemState & ODS_SELECTED) {
    DrawEdge(item->hDC, &r, EDGE_SUNKEN, BF_MONO | BF_RECT);
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FrameRect(item->hDC, &inner, black);
    DeleteObject(black);
  } else {
    DrawEdge(item->hDC, &r, EDGE_RAISED, BF_MONO | BF_RECT);
    // The brush from GetSysColorBrush belongs to the system and must not be deleted, unlike the
    // ones created above.
    if (item->itemState & ODS_DISABLED)
      FrameRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNSHADOW));
  }
  if (item->itemState & ODS_FOCUS) {
    RECT focus{item->rcItem.left + 3, item->rcItem.top + 3, item->rcItem.right - 3,
               item->rcItem.bottom - 3};
    DrawFocusRect(item->hDC, &focus);
  }
}

void OnCommand(HWND page, CSettingWork& work, int id, WORD code) {
  SCharacterPage* state = State(work);
  if (!state || code != BN_CLICKED) return;
  const LONG c = state->row >= 0 ? state->character : -1;
  if (!Valid(work, c)) return;
  CSettingInter& w = work.inter;
  switch (id) {
    case kColorButton: {
      CHOOSECOLORA choose{};
      choose.lStructSize = sizeof choose;
      choose.hwndOwner = page;
      choose.rgbResult = w.characterColor[c] & 0xFFFFFFu;
      choose.lpCustColors = CharacterPageCustomColors();
      choose.Flags = CC_RGBINIT | CC_FULLOPEN;
      // Cancelling leaves the working colour and the row as they were.
      if (!ChooseColorA(&choose)) return;
      w.characterColor[c] = choose.rgbResult & 0xFFFFFFu;
      RefreshRow(work, state->list, state->row);
      InvalidateRect(GetDlgItem(page, kColorButton), nullptr, TRUE);
      return;
    }
    case kColorCheck:
      // The byte is stored first, because the enabling and the row text below read it back.
      ReadCheckOnClick(page, id, code, &w.characterColorOn[c]);
      EnableItems(page, {kColorLabel, kColorButton}, w.characterColorOn[c] != 0);
      RefreshRow(work, state->list, state->row);
      return;
    case kVoiceCheck:
      ReadCheckOnClick(page, id, code, &w.characterVoiceOn[c]);
      EnableVolume(page, w.characterVoiceOn[c] != 0);
      RefreshRow(work, state->list, state->row);
      return;
    default: return;
  }
}

void OnScroll(CSettingWork& work, HWND bar) {
  SCharacterPage* state = State(work);
  if (!state || GetDlgCtrlID(bar) != kVolumeBar) return;
  const LONG c = state->row >= 0 ? state->character : -1;
  if (!Valid(work, c)) return;
  // Reads the position from the bar, since the one in WM_HSCROLL's wParam is valid only for the
  // thumb codes.
  work.inter.characterVolume[c] = static_cast<WORD>(SendMessageA(bar, TBM_GETPOS, 0, 0));
  RefreshRow(work, state->list, state->row);
}

}  // namespace

INT_PTR CharacterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  CSettingWork* work = PageWork(page);
  if (!work) return 0;
  switch (message) {
    case WM_INITDIALOG: OnInit(page, *work); return 0;
    case WM_NOTIFY:
      // The result must be passed on: the TRUE from Answer makes the custom-draw reply count.
      return lParam ? OnNotify(page, *work, reinterpret_cast<const NMHDR*>(lParam)) : 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && item->CtlID == static_cast<UINT>(kColorButton)) OnDrawButton(*work, item);
      return 0;
    }
    case WM_COMMAND: OnCommand(page, *work, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_HSCROLL: OnScroll(*work, reinterpret_cast<HWND>(lParam)); return 0;
    case WM_DESTROY:
      delete State(*work);
      // Cleared because the child list is destroyed after this message and may still send
      // notifications; the handlers then find no record.
      work->characterPage = nullptr;
      return 0;
    default: return 0;
  }
}
