// The text page of the settings sheet ("テキスト", dialog 141): window
// opacity, text speed, the page waits of auto mode and the switches that end
// skip and auto mode, with a live preview of speed and page wait.
#pragma once

#include "Common/SystemOption/SettingListProp.h"

struct SSettingTextPreview;

INT_PTR TextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
extern const SSettingTooltip kTextPageTooltips[];

// Advances the preview by step milliseconds: a 30 ms pause, the page typed
// one character per interval (all at once for 0), the page wait (base + per
// character x characters per page), a 30 ms pause, cleared. Returns true.
bool StepTextPreview(SSettingTextPreview* preview, DWORD step);
