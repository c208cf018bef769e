// Pop-up menus: a menu is an ordered list of entries drawn with pictures (a
// background per entry state and an optional label picture); an entry may be
// a separator, greyed, checkable and checked, and may own a sub-menu. The
// shared drawing layout of every pop-up menu is SMenuLayout. Main thread only.
#pragma once

#include <list>

#include "win32/Win32Types.h"

class CTexture;

namespace GsMenu {

class CMenu;

// Entry flags.
enum : DWORD {
  MENU_ITEM_SEPARATOR = 0x10,
  MENU_ITEM_GREYED = 0x20,
  MENU_ITEM_CHECKABLE = 0x40,
  MENU_ITEM_CHECKED = 0x80,
};

constexpr DWORD kMenuStateCount = 8;  // states 0..3 are used
constexpr HRESULT kMenuErrorNotFound = MAKE_HRESULT_VALUE(0x80070490);

struct SMenuPoint {
  LONG x;
  LONG y;
};

// One entry, copied by value into and out of a menu.
struct SMenuItem {
  LONG id;  // returned when chosen; 0 is no valid id for the id-based operations
  DWORD flags;
  CTexture* labelTexture;                      // null for none
  SMenuPoint labelPositions[kMenuStateCount];  // source positions per entry state
  LONG labelWidth;
  LONG labelHeight;
  LONG labelDx;  // position of the label relative to the entry
  LONG labelDy;
  CMenu* subMenu;  // owned by the menu holding the entry; never on a separator
};

// A part drawn over an entry (sub-menu marks, check box, check mark).
struct SMenuPicturePart {
  LONG width;
  LONG height;
  SMenuPoint states[kMenuStateCount];
  LONG dx;
  LONG dy;
  DWORD blendMode;
};

enum : DWORD {
  MENU_PART_SUBMENU_MARK_2 = 0,
  MENU_PART_SUBMENU_MARK_1,
  MENU_PART_CHECK_MARK,
  MENU_PART_CHECK_BOX,
  MENU_PART_COUNT,
};

// The drawing layout shared by all pop-up menus; positions are source
// positions in the menu texture.
struct SMenuLayout {
  CTexture* texture;  // set when a menu opens
  LONG entryWidth;
  LONG entryHeight;
  SMenuPoint entryStates[kMenuStateCount];  // 0 normal, 1 focused, 2 pressed, 3 greyed
  SMenuPoint focusedGreyed;
  LONG separatorWidth;
  LONG separatorHeight;
  SMenuPoint separator;
  SMenuPicturePart parts[MENU_PART_COUNT];
  LONG spacing;  // vertical gap between entries of one level
};

class CMenu {
 public:
  CMenu() = default;
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  LONG GetItemCount() const { return static_cast<LONG>(m_items.size()); }
  // Inserts a copy before the entry at index, or appends when index is not
  // below the count. Null item or a separator with a sub-menu: E_INVALIDARG.
  HRESULT InsertItem(LONG index, const SMenuItem* item);
  // No out: E_INVALIDARG; no entry: 0x80070490.
  HRESULT GetItemAt(LONG index, SMenuItem* out) const;
  // Replaces the entry by a copy; a different sub-menu deletes the old one.
  HRESULT SetItemAt(LONG index, const SMenuItem* item);
  HRESULT EnableItemAt(LONG index, bool enable);
  // Deletes the entry and its sub-menu: 0; no entry: "error" and 1.
  HRESULT DeleteItemAt(LONG index);
  // A new empty sub-menu in place of the entry's old one.
  HRESULT CreateSubMenu(LONG index, CMenu** out);
  // Every entry with the id (not those of sub-menus); id 0: E_INVALIDARG.
  HRESULT EnableItem(LONG id, bool enable);
  // Every checkable entry with the id that is no separator and has no
  // sub-menu; id 0: E_INVALIDARG.
  HRESULT CheckItem(LONG id, bool check);
  void DeleteAllItems();

  std::list<SMenuItem>::const_iterator ItemsBegin() const { return m_items.begin(); }
  std::list<SMenuItem>::const_iterator ItemsEnd() const { return m_items.end(); }

 private:
  SMenuItem* Find(LONG index);
  std::list<SMenuItem> m_items;
};

}  // namespace GsMenu
