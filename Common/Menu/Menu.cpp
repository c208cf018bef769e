/*
 * Edits a menu's entry list and manages the ownership of sub-menus. Inserting an entry hands its
 * subMenu pointer to the menu, which deletes it when the entry is removed, given another sub-menu
 * or destroyed with the menu. Because a destroyed sub-menu empties its own list, deletion runs
 * down the whole tree.
 */
#include "Common/Menu/Menu.h"

#include <iterator>
#include <new>

#include "Lib/app/Guard.h"

namespace GsMenu {

namespace {
bool IsBadItem(const SMenuItem* item) {
  return !item || ((item->flags & MENU_ITEM_SEPARATOR) && item->subMenu);
}
void SetFlag(DWORD& flags, DWORD bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
}  // namespace

CMenu::~CMenu() { DeleteAllItems(); }

SMenuItem* CMenu::Find(LONG index) {
  if (index < 0 || index >= GetItemCount()) return nullptr;
  return &*std::next(m_items.begin(), index);
}

HRESULT CMenu::InsertItem(LONG index, const SMenuItem* item) {
  KP_FAIL_IF(IsBadItem(item), E_INVALIDARG);
  // A negative index appends too.
  auto at =
      index >= 0 && index < GetItemCount() ? std::next(m_items.begin(), index) : m_items.end();
  // The copy shares the subMenu pointer rather than cloning the menu, so the same sub-menu must
  // not be inserted twice.
  m_items.insert(at, *item);
  return S_OK;
}

// The copy's subMenu still belongs to this menu.
HRESULT CMenu::GetItemAt(LONG index, SMenuItem* out) const {
  KP_FAIL_IF(!out, E_INVALIDARG);
  KP_FAIL_IF(index < 0 || index >= GetItemCount(), kMenuErrorNotFound);
  *out = *std::next(m_items.begin(), index);
  return S_OK;
}

HRESULT CMenu::SetItemAt(LONG index, const SMenuItem* item) {
  KP_FAIL_IF(IsBadItem(item), E_INVALIDARG);
  SMenuItem* entry = Find(index);
  KP_FAIL_IF(!entry, kMenuErrorNotFound);
  // An entry fetched with GetItemAt and written back carries the same pointer, so its sub-menu
  // survives.
  if (entry->subMenu != item->subMenu) delete entry->subMenu;
  *entry = *item;
  return S_OK;
}

HRESULT CMenu::EnableItemAt(LONG index, bool enable) {
  SMenuItem* entry = Find(index);
  KP_FAIL_IF(!entry, kMenuErrorNotFound);
  SetFlag(entry->flags, MENU_ITEM_GREYED, !enable);
  return S_OK;
}

HRESULT CMenu::DeleteItemAt(LONG index) {
  KP_FAIL_IF(index < 0 || index >= GetItemCount(), 1);
  auto at = std::next(m_items.begin(), index);
  delete at->subMenu;
  m_items.erase(at);
  return S_OK;
}

HRESULT CMenu::CreateSubMenu(LONG index, CMenu** out) {
  SMenuItem* entry = Find(index);
  KP_FAIL_IF(!entry, kMenuErrorNotFound);
  KP_FAIL_IF(entry->flags & MENU_ITEM_SEPARATOR, E_INVALIDARG);
  // Allocated before the old sub-menu is deleted, so running out of memory leaves the entry as it
  // was.
  CMenu* menu = new (std::nothrow) CMenu;
  KP_FAIL_IF(!menu, E_OUTOFMEMORY);
  delete entry->subMenu;
  entry->subMenu = menu;
  if (out) *out = menu;
  return S_OK;
}

HRESULT CMenu::EnableItem(LONG id, bool enable) {
  KP_FAIL_IF(id == 0, E_INVALIDARG);
  // An id that matches nothing still gives S_OK.
  for (SMenuItem& e : m_items) {
    if (e.id == id) SetFlag(e.flags, MENU_ITEM_GREYED, !enable);
  }
  return S_OK;
}

HRESULT CMenu::CheckItem(LONG id, bool check) {
  KP_FAIL_IF(id == 0, E_INVALIDARG);
  for (SMenuItem& e : m_items) {
    if (e.id != id || !(e.flags & MENU_ITEM_CHECKABLE) || (e.flags & MENU_ITEM_SEPARATOR) ||
        e.subMenu)
      continue;
    SetFlag(e.flags, MENU_ITEM_CHECKED, check);
  }
  return S_OK;
}

void CMenu::DeleteAllItems() {
  for (SMenuItem& e : m_items) delete e.subMenu;
  m_items.clear();
}

}  // namespace GsMenu
