// Small helpers the settings sheet's pages share: trackbars that stand for a
// value range in a number of steps, and check boxes and radio buttons that
// store into the working values when clicked.
#pragma once

#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

// low + (high - low) * position / steps, in integers (truncated). Steps of 0
// or less: "error", 0.
LONG GetTrackbarValue(HWND trackbar, LONG low, LONG high, LONG steps);
LONG GetDlgTrackbarValue(HWND dialog, int item, LONG low, LONG high, LONG steps);
// Position = trunc(steps * (value - low) / (high - low) + 0.5), computed in
// floating point. Equal ends: "error", the position stays.
void SetDlgTrackbarPos(HWND dialog, int item, LONG low, LONG high, LONG value, LONG steps);
// Range 0..steps, then the value's position.
void InitDlgTrackbar(HWND dialog, int item, LONG low, LONG high, LONG value, LONG steps);

bool IsButtonChecked(HWND dialog, int item);
// On BN_CLICKED (notification code 0) stores the check state (0 or 1) into
// the byte; other codes leave it.
void ReadCheckOnClick(HWND dialog, int item, WORD code, BYTE* value);
// On BN_CLICKED stores the given value into the byte (radio groups).
void SetValueOnClick(WORD code, BYTE* target, BYTE value);
