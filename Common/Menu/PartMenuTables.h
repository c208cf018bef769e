// The part-menu tables: four tables of pop-up menu entries and one header of
// layout values, read at start-up from the tail of the pop-up menu layout
// table ("ShortcutMenu.rcinfo.cd3"). Table 4 is the title's menu, tables 2
// and 3 the adventure's; table 1 is reached only as a sub-menu. An entry is
// 17 bytes in the file: u32 command id, u32 image x, u32 image y, u32
// sub-table index (0 none, 1..3), u8 check flag.
#pragma once

#include "win32/Win32Types.h"

class CCdReader31;
namespace GsMenu {
struct SMenuItem;
}

constexpr DWORD kPartMenuTableCount = 4;
constexpr DWORD kPartMenuEntrySize = 17;
constexpr DWORD kPartMenuHeaderValues = 21;
// The six section offsets: tables 1..4, the menu's own section, its end.
constexpr DWORD kPartMenuOffsetCount = 6;
constexpr LONG kPartMenuEndId = -1;

// An entry in memory; a table ends with the entry whose command id is -1.
struct SPartMenuEntry {
  LONG commandId;  // 0 for a sub-menu header or a separator
  LONG imageX;     // position in the menu skin picture
  LONG imageY;
  LONG width;  // header values 1 and 2
  LONG height;
  bool checkable;
  const SPartMenuEntry* subTable;  // first entry of table 1..3, or null
};

// Header values by their number (1..21).
enum : DWORD {
  PART_MENU_ITEM_WIDTH = 1,
  PART_MENU_ITEM_HEIGHT = 2,
  PART_MENU_LAYOUT_VALUE_1 = 3,
  PART_MENU_LAYOUT_VALUE_2 = 4,
  PART_MENU_IMAGE_1_X = 5,
  PART_MENU_AUTO_SAVE_ITEM_ID = 13,
};

// Allocates the four tables for the sections offsets[0..4] delimit (entry
// counts: section length / 17), with their end entries. An allocation
// failure frees every table, logs the table number and gives E_OUTOFMEMORY.
HRESULT AllocatePartMenuTables(const DWORD* offsets);
// Reads the header and the entries of tables 1..4 from the cursor. A
// sub-table index above 3, or tables that reach themselves through their
// sub-tables, is malformed: 0x8007049C, the tables stay allocated but are not
// to be used (the caller releases them).
HRESULT ReadPartMenuTables(CCdReader31* cursor, const DWORD* offsets);
// Frees the tables; safe to call again.
void ReleasePartMenuTables();

// Table n (1..4) from its first entry, or null when not loaded.
const SPartMenuEntry* GetPartMenuTable(DWORD n);
// Header value number (1..21); 0 for another number.
LONG GetPartMenuHeaderValue(DWORD number);
// Fills the item's label positions 0..3 with (x, y) plus header value pairs
// 5/6, 7/8, 9/10, 11/12; returns the item.
GsMenu::SMenuItem* OffsetPartMenuLayout(GsMenu::SMenuItem* item, LONG x, LONG y);

// Test seam: the allocator of the tables (null: the default one).
using PartMenuAllocator = void* (*)(size_t bytes);
void SetPartMenuAllocatorForTest(PartMenuAllocator allocator);
