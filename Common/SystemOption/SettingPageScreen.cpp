// The screen page: screen effects, heavy effects and the interface's
// animation (the frame-rate limit and effect animation stay hidden).
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/Utilitys/WindowsHelpers.h"

// Control ids count within one dialog: 1053 and 1117 name other controls on the mouse page and the
// other settings page. The closing zero row marks the end, as the extern declaration gives no
// size.
const SSettingTooltip kScreenPageTooltips[] = {
    {1044, 0,
     "トランジションやフラッシュ等の画面エフェクトを使用するかどうかを設定します。\n"
     "※一部対応していないものがあります。"},
    {1045, 0,
     "ボカシ等の処理の負荷が高い画像エフェクトを使用するかどうかを設定します。\n"
     "※一部対応していないものがあります。"},
    {1094, 0,
     "効果アニメーションを使用するかどうかを設定します。\n※一部対応していないものがあります。"},
    {1053, 0, "ゲームのインターフェースをアニメーションさせます。"},
    {1117, 0,
     "フレームレートを 15 fps に制限します。\nCPU の負荷を軽減したい場合に有効です。\n"
     "※垂直同期が有効になっている場合は無視されます。"},
    {1118, 0,
     "フレームレートを 30 fps に制限します。（推奨）\n※垂直同期が有効になっている場合は無視されます。"},
    {1119, 0,
     "フレームレートを 60 fps に制限します。\n※垂直同期が有効になっている場合は無視されます。"},
    {1120, 0,
     "フレームレートを制限せず、フルパワーで動作します。\n"
     "※垂直同期が有効になっている場合は無視されます。"},
    {0, 0, nullptr},
};

namespace {

// The four frame-rate ids must stay consecutive, because a choice is stored as the distance from
// the first one.
enum : int {
  kEffects = 1044,
  kHeavyEffects = 1045,
  kInterfaceAnimation = 1053,
  kEffectAnimation = 1094,
  kFrameRate15 = 1117,  // choices 0..3: 1117..1120
  kFrameRateNone = 1120,
  kFrameRateGroup = 1304,
};

void OnInitDialog(HWND page, const CSettingInter& w) {
  SetDlgItemCheck(page, kEffects, w.screenEffects);
  // Effect animation depends on screen effects: its box is greyed while they are off, yet its own
  // stored value is still loaded below and is not cleared.
  EnableDlgItems(page, {kEffectAnimation}, w.screenEffects != 0);
  SetDlgItemCheck(page, kHeavyEffects, w.heavyScreenEffects);
  SetDlgItemCheck(page, kEffectAnimation, w.effectAnimation);
  SetDlgItemCheck(page, kInterfaceAnimation, w.interfaceAnimation);
  // The sheet loads a choice of 5: no radio is checked.
  CheckDlgRadio(page, {kFrameRate15, kFrameRate15 + 1, kFrameRate15 + 2, kFrameRateNone},
                kFrameRate15 + w.frameRateChoice);
  // Hiding does not touch the working value, so a loaded frame-rate choice stays as it was unless
  // a button is clicked.
  HideDlgItems(page,
               {kFrameRate15, kFrameRate15 + 1, kFrameRate15 + 2, kFrameRateNone, kFrameRateGroup});
}

void OnCommand(HWND page, CSettingInter& w, int id, WORD code) {
  switch (id) {
    case kEffects:
      ReadCheckOnClick(page, id, code, &w.screenEffects);
      // Uses the value just read, so the dependent box changes together with the click.
      EnableDlgItems(page, {kEffectAnimation}, w.screenEffects != 0);
      break;
    case kHeavyEffects: ReadCheckOnClick(page, id, code, &w.heavyScreenEffects); break;
    case kInterfaceAnimation: ReadCheckOnClick(page, id, code, &w.interfaceAnimation); break;
    case kEffectAnimation: ReadCheckOnClick(page, id, code, &w.effectAnimation); break;
    default:
      // The id becomes the choice by subtraction: 1119 - 1117 stores 2. Ids outside 1117 to 1120
      // are ignored.
      if (id >= kFrameRate15 && id <= kFrameRateNone)
        SetValueOnClick(code, &w.frameRateChoice, static_cast<BYTE>(id - kFrameRate15));
      break;
  }
}

}  // namespace

// DispatchCheckPage is handed both handlers and the page's result is 0 whatever the message, so
// after WM_INITDIALOG the dialog manager leaves the keyboard focus alone.
INT_PTR ScreenPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  DispatchCheckPage(page, message, wParam, &OnInitDialog, &OnCommand);
  return 0;
}
