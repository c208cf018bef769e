// The confirmation page: a check box per confirmation type (the mask of the
// working values) and the hidden chapter-history choice.
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/Utilitys/WindowsHelpers.h"

const SSettingTooltip kConfirmPageTooltips[] = {
    {1145, 0, "未読状態のテキストをスキップしようとした際に警告を表示します。"},
    {1146, 0, "セーブデータを上書きする際に確認をとります。"},
    {1050, 0, "セーブデータをロードする際に確認をとります。"},
    {1051, 0, "クイックセーブする際に確認をとります。"},
    {1054, 0, "クリックロードする際に確認をとります。"},
    {1055, 0, "オートセーブデータをロードする際に確認をとります。"},
    {1060, 0, "セーブデータを削除する際に確認をとります。"},
    {1061, 0, "チャプタ履歴に上書きが発生した際に、上書きするかどうかの確認をとります。"},
    {1152, 0, "常に上書きします。"},
    {1153, 0, "常にチャプタ移動を行います。"},
    {1062, 0, "自動的に上書き、またはチャプタ移動をする前に通知を表示します。"},
    {1056, 0, "設定を確定する際に確認をとります。"},
    {1057, 0, "設定を確定せずにダイアログを閉じる際に確認をとります。"},
    {1058, 0, "タイトルに戻る際に確認をとります。"},
    {1059, 0, "ゲームを終了させる際に確認をとります。"},
    {1052, 0, "アーティファクトを召喚する際に召喚内容の確認をとります。"},
    {1063, 0, "神性強化を行う際に強化内容の確認をとります。"},
    {1064, 0,
     "ゲーム途中で、セーブを行うかの確認をとります。\n確認をしない場合は、セーブも行われません。"},
    {0, 0, nullptr},
};

namespace {

enum : int {
  kChapterHistory = 1061,  // confirmation type 13
  kOverwrite = 1152,       // chapter-history choice 1
  kMoveChapter = 1153,     // chapter-history choice 0
  kNotify = 1062,
};
constexpr DWORD kChapterHistoryType = 13;

// The chapter-history choice and its notice count only while type 13 is off.
void EnableChapterChoice(HWND page, const CSettingInter& w) {
  // Type 13 is bit 0x2000 of the mask; while it is set the user is asked each time, so the fixed
  // choice is greyed.
  EnableDlgItems(page, {kOverwrite, kMoveChapter, kNotify},
                 (w.confirmMask & (1u << kChapterHistoryType)) == 0);
}

void OnInitDialog(HWND page, const CSettingInter& w) {
  // The row table ends at a negative id. Each row's type is its bit number, so type 13 with mask
  // 0x2000 gives 1, a checked box.
  for (const SConfirmCheckRow* row = kConfirmCheckRows; row->id >= 0; ++row)
    SetDlgItemCheck(page, row->id, (w.confirmMask >> row->type) & 1u);
  EnableChapterChoice(page, w);
  // Any stored value other than 1 checks the move-chapter button, so one of the two is always
  // chosen.
  CheckDlgRadio(page, {kOverwrite, kMoveChapter},
                w.chapterHistoryOverwrite == 1 ? kOverwrite : kMoveChapter);
}

void OnCommand(HWND page, CSettingInter& w, int id, WORD code) {
  // Runs before the click test below because the helper receives the notification code itself.
  if (id == kOverwrite) SetValueOnClick(code, &w.chapterHistoryOverwrite, 1);
  if (id == kMoveChapter) SetValueOnClick(code, &w.chapterHistoryOverwrite, 0);
  if (code != BN_CLICKED) return;
  for (const SConfirmCheckRow* row = kConfirmCheckRows; row->id >= 0; ++row) {
    if (row->id != id) continue;
    // Changes only this type's bit: clearing type 13 in 0x2001 leaves 0x0001.
    if (IsButtonChecked(page, id))
      w.confirmMask |= 1u << row->type;
    else
      w.confirmMask &= ~(1u << row->type);
    // Must follow the mask change, since the enabling is derived from the new mask.
    if (row->type == kChapterHistoryType) EnableChapterChoice(page, w);
  }
}

}  // namespace

// The page holds no state of its own; both choices live in the working values, so WM_DESTROY has
// nothing to release.
INT_PTR ConfirmPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  DispatchCheckPage(page, message, wParam, &OnInitDialog, &OnCommand);
  return 0;
}
