// The layout every pop-up menu is drawn with, read at start-up from the
// table "ShortcutMenu.rcinfo.cd3" of "kp7340.bin": six code records whose
// operands are offsets into the data block (the four part-menu tables, the
// decorations and their end), and a data block of 32-bit values read in
// order: the menu's own values, the part-menu header and tables, then the
// decorations.
#pragma once

#include "Common/Menu/Menu.h"
#include "win32/Win32Types.h"

class CCdReader3Factor;

// A picture rectangle drawn above or below an open menu (not drawn when its
// width or height is 0).
struct SMenuFrameCap {
  LONG x;
  LONG y;
  LONG width;
  LONG height;
};

// A decoration, relative to the top-left corner of the top cap.
struct SMenuDecoration {
  LONG x;
  LONG y;
  LONG sourceX;
  LONG sourceY;
  LONG width;
  LONG height;
  DWORD blendMode;  // always 0
};

// Start-up hook: loads and reads the table; a table that cannot be loaded
// gives its HRESULT, a malformed one 0x8007049C (the table must have exactly
// six records, their operands rising inside the data block), an allocation
// failure E_OUTOFMEMORY. Nothing is kept on failure.
HRESULT LoadMenuLayout();
// Reads a loaded table as LoadMenuLayout does.
HRESULT ReadMenuLayout(const CCdReader3Factor& table);
// Shut-down hook: frees the decorations and the part-menu tables; safe to
// call again.
void ReleaseMenuLayout();

// Start-up hook 1: LoadMenuLayout, which allocates and reads the part-menu
// tables of the table's tail.
HRESULT MenuStartup();
// Shut-down hook 2: ReleaseMenuLayout with the part-menu tables; safe to call
// again.
void MenuShutdown();

const GsMenu::SMenuLayout& GetMenuLayout();
const SMenuFrameCap& GetMenuFrameTopCap();
const SMenuFrameCap& GetMenuFrameBottomCap();
const SMenuDecoration* GetMenuDecorations();
DWORD GetMenuDecorationCount();
