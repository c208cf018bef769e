// Pages of the settings sheet: keys ("キー", dialog 165), mouse ("マウス",
// 174), screen ("画面", 206), confirmations ("確認メッセージ", 172) and other
// settings ("その他", 151), with their tooltip tables. Each page finds the
// sheet's CSettingWork as its dialog user data (DWLP_USER) from
// WM_INITDIALOG on, builds its controls from the working values there and
// writes every change back into them as it happens.
#pragma once

#include "Common/SystemOption/SettingListProp.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

// TRUE for WM_INITDIALOG, 0 otherwise.
INT_PTR KeyPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// 0 for every message.
INT_PTR MousePageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ScreenPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ConfirmPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE for WM_INITDIALOG, 0 otherwise.
INT_PTR OtherPageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

extern const SSettingTooltip kKeyPageTooltips[];
extern const SSettingTooltip kMousePageTooltips[];
extern const SSettingTooltip kScreenPageTooltips[];
extern const SSettingTooltip kConfirmPageTooltips[];
extern const SSettingTooltip kOtherPageTooltips[];

// The key page's instruction, shown while no row is selected.
extern const char kKeyPageInstruction[];

// The use-game-pad setting as the program took it at start-up (off until
// start-up sets it): a change of the setting counts from the next start.
bool UsePadThisRun();
void SetUsePadThisRun(bool on);
