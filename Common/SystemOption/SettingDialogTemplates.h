// The dialog templates of the settings property sheet: the frame (170), the
// empty page (171) and the eight pages (138, 197, 141, 165, 174, 206, 172,
// 151), entries of the program's resource table.
#pragma once

#include "dialogs/DialogTemplate.h"

extern const KP_DLGTEMPLATE kSettingFrameDialog;      // 170
extern const KP_DLGTEMPLATE kSettingEmptyPageDialog;  // 171
extern const KP_DLGTEMPLATE kSoundPageDialog;         // 138
extern const KP_DLGTEMPLATE kCharacterPageDialog;     // 197
extern const KP_DLGTEMPLATE kTextPageDialog;          // 141
extern const KP_DLGTEMPLATE kKeyPageDialog;           // 165
extern const KP_DLGTEMPLATE kMousePageDialog;         // 174
extern const KP_DLGTEMPLATE kScreenPageDialog;        // 206
extern const KP_DLGTEMPLATE kConfirmPageDialog;       // 172
extern const KP_DLGTEMPLATE kOtherPageDialog;         // 151
