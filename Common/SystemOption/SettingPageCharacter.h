// The character page of the settings sheet ("キャラクター", dialog 197): per
// character, the own text colour and whether the voice plays at which volume.
#pragma once

#include "Common/SystemOption/SettingListProp.h"

INT_PTR CharacterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
extern const SSettingTooltip kCharacterPageTooltips[];

// The colour chooser's 16 custom colours, kept for the whole run.
COLORREF* CharacterPageCustomColors();
