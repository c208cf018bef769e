// The sound page of the settings sheet ("サウンド", dialog 138): play flags
// and volumes of the sound channels, the voice mixing switches and the fade
// time. Volumes and the BGM, SE and BGV play flags are previewed at once on
// the live settings record.
#pragma once

#include "Common/SystemOption/SettingListProp.h"

INT_PTR SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
extern const SSettingTooltip kSoundPageTooltips[];
