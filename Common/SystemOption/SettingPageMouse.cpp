// The mouse page: the cursor's shape (with pictures of both cursors), the
// wheel's uses and sensitivity, and hiding the cursor after a delay.
#include <cstdio>

#include "Common/MainWindow/MainWindow.h"
#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingPagesInput.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/Guard.h"

// A row holds a control id, a second id or 0, and the tip text. The extern declaration carries no
// size, so the {0, 0, nullptr} row is what tells a reader where to stop: new rows go above it.
const SSettingTooltip kMousePageTooltips[] = {
    {1099, 0, "マウスホイールを下回転（手前に回転）させることでテキストを進められるようにします。"},
    {1091, 1090, "マウスホイールの１目盛りを感知するまでに回転させる量を設定します。"},
    {1056, 0, "テキスト表示中にマウスホイールを上（奥）に回転させることで履歴を開くようにします。"},
    {1053, 0,
     "履歴表示中、スクロールバーが下端にあるときに\n"
     "更にマウスホイールを下（手前）に回転させることで履歴を閉じられるようにします。"},
    {1092, 1093, "マウスカーソルを隠すまでの待ち時間を設定します。"},
    {1159, 0, "マウスカーソルを隠すまでの時間です。"},
    {1058, 0, "一定時間マウスを動かさなかった際にマウスカーソルを自動的に隠すようにします。"},
    {1276, 1279, "OS で設定した標準のカーソルを使用します。"},
    {1277, 1280, "モノクロカーソルを使用します。"},
    {0, 0, nullptr},
};

namespace {

// The tooltip table spells the same ids as plain numbers, so a renumbered control has to be
// changed in both places.
enum : int {
  kWheelAdvances = 1099,
  kWheelOpens = 1056,
  kWheelCloses = 1053,
  kAutoHide = 1058,
  kDelayLabel = 1092,
  kDelaySlider = 1093,
  kDelayText = 1159,
  kWheelSlider = 1091,
  kShape0 = 1276,
  kShape1 = 1277,
  kPicture0 = 1279,
  kPicture1 = 1280,
};

constexpr LONG kDelayLow = 1000, kDelayHigh = 10000;
constexpr LONG kWheelLow = 1, kWheelHigh = 10;
// Nine steps divide both ranges evenly: (10000 - 1000) / 9 gives 1000 ms a step for the delay, and
// (10 - 1) / 9 gives 1 a step for the wheel.
constexpr LONG kSteps = 9;
constexpr int kPictureSize = 32;

void ShowDelay(HWND page, DWORD milliseconds) { SetDlgItemSeconds(page, kDelayText, milliseconds); }

// A 32×32 frame in the button-shadow colour with the cursor in it.
void DrawCursorPicture(const DRAWITEMSTRUCT* item, DWORD cursor) {
  KP_FAIL_IF(cursor > 1);
  const LONG left = item->rcItem.left, top = item->rcItem.top;
  // Right and bottom are exclusive: with left at 10 the square covers columns 10 to 41. Its size
  // is fixed and does not follow the control's own rectangle.
  const RECT square{left, top, left + kPictureSize, top + kPictureSize};
  FrameRect(item->hDC, &square, GetSysColorBrush(COLOR_BTNSHADOW));
  // DrawIcon accepts a cursor handle too. Coming after FrameRect, it paints over the frame where
  // the two overlap.
  DrawIcon(item->hDC, left, top, GetMainWindowCursor(cursor));
}

void OnInitDialog(HWND page, const CSettingInter& w) {
  InitDlgTrackbar(page, kWheelSlider, kWheelLow, kWheelHigh, static_cast<LONG>(w.wheelSlider),
                  kSteps);
  InitDlgTrackbar(page, kDelaySlider, kDelayLow, kDelayHigh, static_cast<LONG>(w.cursorHideDelay),
                  kSteps);
  ShowDelay(page, w.cursorHideDelay);
  SetDlgItemCheck(page, kWheelAdvances, w.wheelAdvancesText);
  SetDlgItemCheck(page, kWheelOpens, w.wheelOpensBackLog);
  SetDlgItemCheck(page, kWheelCloses, w.wheelClosesBackLog);
  SetDlgItemCheck(page, kAutoHide, w.cursorAutoHide);
  EnableDlgItems(page, {kDelayLabel, kDelaySlider, kDelayText}, w.cursorAutoHide != 0);
  // The stored shape is an offset from the first radio button: 0 checks 1276, 1 checks 1277.
  CheckDlgRadio(page, {kShape0, kShape1}, kShape0 + w.cursorShape);
}

void OnCommand(HWND page, CSettingInter& w, int id, WORD code) {
  switch (id) {
    case kWheelAdvances: ReadCheckOnClick(page, id, code, &w.wheelAdvancesText); break;
    case kWheelOpens: ReadCheckOnClick(page, id, code, &w.wheelOpensBackLog); break;
    case kWheelCloses: ReadCheckOnClick(page, id, code, &w.wheelClosesBackLog); break;
    case kAutoHide:
      ReadCheckOnClick(page, id, code, &w.cursorAutoHide);
      // Comes after the read, so the label, slider and time text follow the value just stored.
      EnableDlgItems(page, {kDelayLabel, kDelaySlider, kDelayText}, w.cursorAutoHide != 0);
      break;
    case kShape0: SetValueOnClick(code, &w.cursorShape, 0); break;
    case kShape1: SetValueOnClick(code, &w.cursorShape, 1); break;
    default: break;
  }
}

void OnScroll(HWND page, CSettingInter& w, HWND trackbar) {
  switch (GetDlgCtrlID(trackbar)) {
    case kWheelSlider:
      // The bounds and step count must match those given to InitDlgTrackbar, or a position would
      // turn into another value than the one it was set from.
      w.wheelSlider = static_cast<DWORD>(
          GetDlgTrackbarValue(page, kWheelSlider, kWheelLow, kWheelHigh, kSteps));
      break;
    case kDelaySlider:
      w.cursorHideDelay = static_cast<DWORD>(
          GetDlgTrackbarValue(page, kDelaySlider, kDelayLow, kDelayHigh, kSteps));
      ShowDelay(page, w.cursorHideDelay);
      break;
    default: break;
  }
}

}  // namespace

INT_PTR MousePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  CSettingWork* work = PageWork(page);
  KP_FAIL_IF(work == nullptr && message == WM_INITDIALOG, 0);
  // Dialog messages such as WM_SETFONT arrive before WM_INITDIALOG, when the page has no record
  // yet; they are passed over quietly, while a record missing at WM_INITDIALOG itself is caught by
  // the check above.
  if (work == nullptr) return 0;
  switch (message) {
    case WM_INITDIALOG: OnInitDialog(page, work->inter); break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && item->CtlID == kPicture0) DrawCursorPicture(item, 0);
      if (item && item->CtlID == kPicture1) DrawCursorPicture(item, 1);
      break;
    }
    case WM_COMMAND: OnCommand(page, work->inter, LOWORD(wParam), HIWORD(wParam)); break;
    case WM_HSCROLL:
    case WM_VSCROLL: OnScroll(page, work->inter, reinterpret_cast<HWND>(lParam)); break;
    default: break;
  }
  // Zero for WM_INITDIALOG as well, which tells the dialog manager not to set the default keyboard
  // focus.
  return 0;
}
