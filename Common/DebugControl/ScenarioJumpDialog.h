// The scenario jump dialog of developer runs: a scenario and one of its
// labels to jump to, and a tree of what to clear before the jump.
#pragma once

#include "dialogs/Dialog.h"
#include "dialogs/DialogTemplate.h"
#include "win32/Win32Types.h"

// The dialog's template id in the program's resource table and its controls.
constexpr int kScenarioJumpDialogId = 230;
enum : int {
  IDC_JUMP_SCENARIO = 1092,       // drop-down list of scenarios
  IDC_JUMP_LABEL = 1093,          // drop-down list of the scenario's labels
  IDC_JUMP_OPTIONS = 1095,        // tree of what to clear, with check boxes
  IDC_JUMP_SCENARIO_NAME = 1096,  // the chosen names
  IDC_JUMP_LABEL_NAME = 1097,
};
extern const KP_DLGTEMPLATE kScenarioJumpDialog;

// What to clear before the jump (the option tree's item data).
enum : DWORD {
  JUMP_CLEAR_BUSTUP = 0x1,
  JUMP_CLEAR_ENVIRONMENT = 0x2,
  JUMP_CLEAR_OTHER_OBJECTS = 0x4,
  JUMP_CLEAR_FILTER = 0x8,
  JUMP_CLEAR_PRESET_FILTER = 0x10,
  JUMP_CLEAR_BACKGROUND = 0x20,
  JUMP_CLEAR_FACE = 0x40,
  JUMP_STOP_BGM = 0x80,
  JUMP_STOP_SE = 0x100,
  JUMP_CLEAR_CALL_STACK = 0x200,
  JUMP_CLEAR_SAVE_TITLE_STACK = 0x400,
  JUMP_CLEAR_SCENE_STACK = 0x800,
  JUMP_CLEAR_RUBY = 0x1000,
  JUMP_CLEAR_HYPERLINK = 0x2000,
};

// The dialog's parameter: both names (cleared when it opens) and, when it
// ends with IDOK, the bits of the ticked items.
struct SScenarioJumpRecord {
  char scenario[129];
  char label[129];
  DWORD clearBits;
};

// The dialog procedure (lParam of WM_INITDIALOG: the record). Scenarios are
// the ".cd3" files of the data folder's "CDFiles" folder and of its
// "CDFiles.arc".
INT_PTR ScenarioJumpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the dialog modal over the owner: IDOK with the record filled, else
// IDCANCEL (or -1 when it cannot be shown).
INT_PTR RunScenarioJumpDialog(HWND owner, SScenarioJumpRecord* record);
