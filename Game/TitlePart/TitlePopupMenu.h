// The title's right-click menu, built from part-menu table 4, and the
// builder that turns part-menu entries into pop-up menu items with
// sub-menus and separators.
#pragma once

#include "Common/Menu/Menu.h"
#include "Common/Menu/PartMenuTables.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

class CTexture;

// Popup commands of the title menu.
enum : LONG {
  TITLE_COMMAND_BGM = 1,
  TITLE_COMMAND_SE = 2,
  TITLE_COMMAND_VOICE = 3,
  TITLE_COMMAND_SYSTEM_SOUND = 4,
  TITLE_COMMAND_CONFIG = 5,
  TITLE_COMMAND_WINDOW_MODE = 6,
};

// Builds the menu and opens it as a pop-up task at the pointer.
HRESULT OpenTitlePopupMenu(CTaskInfo** popupTask, CTaskInfo* parent, GsMenu::CMenu* menu,
                           CTexture* skin, bool keyboard);
// Empties the menu, inserts table 4, then mirrors the play flags in the check
// marks of commands 1..4 and greys command 6 when the program runs full
// screen only. E_INVALIDARG without a menu or skin.
HRESULT BuildTitleMenu(GsMenu::CMenu* menu, CTexture* skin);
// Appends the entry as an item, a sub-menu header with its sub-table (the
// same builder, recursively) or a separator. A sub-table that is already
// being built (a table naming itself, a cycle) is broken data: 0x8007049C.
HRESULT InsertPartMenuEntry(GsMenu::CMenu* menu, const SPartMenuEntry* entry, CTexture* skin);
