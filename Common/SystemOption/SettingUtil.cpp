/*
 * Maps trackbar positions, counted in steps from 0, to values between low and high and back, with
 * the same low, high and steps needed in both directions, and stores button clicks into bytes.
 */
#include "Common/SystemOption/SettingUtil.h"

#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/Guard.h"
#include "dialogs/CommonControls.h"

namespace {
constexpr WORD kButtonClicked = 0;  // BN_CLICKED
}

LONG GetTrackbarValue(HWND trackbar, LONG low, LONG high, LONG steps) {
  KP_FAIL_IF(steps <= 0, 0);
  // The 64-bit product cannot overflow where a LONG one could. With low -100, high 100 and 8
  // steps, position 3 gives -100 + 600 / 8 = -25.
  const LONGLONG position = static_cast<LONG>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
  return static_cast<LONG>(low + (static_cast<LONGLONG>(high) - low) * position / steps);
}

LONG GetDlgTrackbarValue(HWND dialog, int item, LONG low, LONG high, LONG steps) {
  return GetTrackbarValue(GetDlgItem(dialog, item), low, high, steps);
}

void SetDlgTrackbarPos(HWND dialog, int item, LONG low, LONG high, LONG value, LONG steps) {
  KP_FAIL_IF(high == low);
  // Value 50 in 0..200 with 10 steps gives 2.5 + 0.5 = 3, which reads back as 60.
  const double position = static_cast<double>(steps) * (static_cast<double>(value) - low) /
                              (static_cast<double>(high) - low) +
                          0.5;
  SendDlgItemMessageA(dialog, item, TBM_SETPOS, TRUE,
                      static_cast<LPARAM>(static_cast<LONG>(position)));
}

void InitDlgTrackbar(HWND dialog, int item, LONG low, LONG high, LONG value, LONG steps) {
  // The range goes first because a trackbar clamps a new position to its current range.
  SendDlgItemMessageA(dialog, item, TBM_SETRANGEMAX, FALSE, steps);
  SendDlgItemMessageA(dialog, item, TBM_SETRANGEMIN, FALSE, 0);
  SetDlgTrackbarPos(dialog, item, low, high, value, steps);
}

bool IsButtonChecked(HWND dialog, int item) { return IsDlgItemChecked(dialog, item); }

void ReadCheckOnClick(HWND dialog, int item, WORD code, BYTE* value) {
  if (code != kButtonClicked || value == nullptr) return;
  *value = IsDlgItemChecked(dialog, item) ? 1 : 0;
}

void SetValueOnClick(WORD code, BYTE* target, BYTE value) {
  if (code != kButtonClicked || target == nullptr) return;
  *target = value;
}
