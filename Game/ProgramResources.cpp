// The program's resource table (win32/Win32Module.h): what the game program
// and the test programs find with FindResourceA(null, ...).
#include "Common/SystemOption/SettingDialogTemplates.h"
#include "win32/Win32Module.h"

extern "C" __attribute__((visibility("default"))) const KP_RESOURCE_ENTRY KpResourceTable[] = {
    KP_DIALOG_RESOURCE(170, kSettingFrameDialog),
    KP_DIALOG_RESOURCE(171, kSettingEmptyPageDialog),
    KP_DIALOG_RESOURCE(138, kSoundPageDialog),
    KP_DIALOG_RESOURCE(197, kCharacterPageDialog),
    KP_DIALOG_RESOURCE(141, kTextPageDialog),
    KP_DIALOG_RESOURCE(165, kKeyPageDialog),
    KP_DIALOG_RESOURCE(174, kMousePageDialog),
    KP_DIALOG_RESOURCE(206, kScreenPageDialog),
    KP_DIALOG_RESOURCE(172, kConfirmPageDialog),
    KP_DIALOG_RESOURCE(151, kOtherPageDialog),
    {0, 0, nullptr, 0},
};
