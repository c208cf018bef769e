// The other settings page: where the shortcut menu opens, the boot dialog,
// the save screen's preview and comment, pausing while inactive and the game
// pad (which counts from the next start).
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/Utilitys/WindowsHelpers.h"

// The hidden voice-file option (1051) has no text of its own, so no tooltip.
const SSettingTooltip kOtherPageTooltips[] = {
    {1029, 0, "常に画面右下に表示します。"},
    {1030, 0, "常に画面左上に表示します。"},
    {1031, 0, "windows 標準です。"},
    {1116, 0,
     "セーブデータのプレビュー画像を表示します。\n"
     "セーブ・ロード画面の表示開始・終了が遅い場合や、\n"
     "使用メモリを節約したい場合はチェックを外してください。"},
    {1123, 0, "セーブ時にコメントを入力できるようにします。"},
    {1052, 0,
     "選択肢が表示されたり、別の画面に切り替わった際に\n"
     "自動的にデフォルトの選択肢やボタンを選択します。\n"
     "※ゲームパッドを使用してプレイする際に使用することを推奨"},
    {1122, 0,
     "ゲームのウインドウが非アクティブになったら動作を停止させます。"
     "※ＢＧＭや効果音は停止しません。"},
    {1289, 0,
     "ゲームパッドを使用できるようにします。\n"
     "ゲームパッドを接続している時に正常にゲームが動作しない場合は\n"
     "このチェックマークをはずしてください。\n"
     "※再起動後に変更内容が適用されます。"},
    {1117, 0,
     "ゲーム起動時に起動設定ダイアログを表示するようにします。\n"
     "起動設定ダイアログではゲームの Direct3D に関係する詳細な設定を行えます。"},
    {0, 0, nullptr},
};

namespace {

enum : int {
  kMenuBottomRight = 1029,  // positions 0..2: 1029..1031
  kMenuAtCursor = 1031,
  kSavePreview = 1116,
  kBootDialog = 1117,
  kPauseInactive = 1122,
  kSaveComment = 1123,
  kGamePad = 1289,
  kVoiceFile = 1051,
  kAutoSelect = 1052,
};

// The check boxes and the value each stands for.
struct SCheckValue {
  int id;
  BYTE CSettingInter::*value;
};
constexpr SCheckValue kChecks[] = {
    {kBootDialog, &CSettingInter::showBootDialog},
    {kVoiceFile, &CSettingInter::voiceFileDestination},
    {kSavePreview, &CSettingInter::savePreview},
    {kSaveComment, &CSettingInter::saveComment},
    {kPauseInactive, &CSettingInter::pauseWhenInactive},
    {kAutoSelect, &CSettingInter::autoSelectDefault},
    {kGamePad, &CSettingInter::gamePad},
};

void OnInitDialog(HWND page, const CSettingInter& w) {
  CheckDlgRadio(page, {kMenuBottomRight, kMenuBottomRight + 1, kMenuAtCursor},
                kMenuBottomRight + static_cast<int>(w.shortcutMenuPosition));
  for (const SCheckValue& check : kChecks) SetDlgItemCheck(page, check.id, w.*check.value);
  HideDlgItems(page, {kVoiceFile});
}

void OnCommand(HWND page, CSettingInter& w, int id, WORD code) {
  if (id >= kMenuBottomRight && id <= kMenuAtCursor) {
    if (code == BN_CLICKED) w.shortcutMenuPosition = static_cast<DWORD>(id - kMenuBottomRight);
    return;
  }
  for (const SCheckValue& check : kChecks)
    if (check.id == id) ReadCheckOnClick(page, id, code, &(w.*check.value));
}

}  // namespace

INT_PTR OtherPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  DispatchCheckPage(page, message, wParam, &OnInitDialog, &OnCommand);
  return message == WM_INITDIALOG ? TRUE : 0;
}
