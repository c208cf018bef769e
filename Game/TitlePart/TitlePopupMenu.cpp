/*
 * Fills a pop-up menu from part-menu tables and opens it at the virtual cursor. OpenTitlePopupMenu
 * rebuilds the menu on each call through BuildTitleMenu, which walks a table up to its end marker
 * and hands the entries to InsertPartMenuEntry; that starts the recursive builder with an empty
 * list of open tables. No state is kept here between calls, so the check marks and the greyed
 * command follow the settings at the moment of opening.
 */
#include "Game/TitlePart/TitlePopupMenu.h"

#include <algorithm>
#include <vector>

#include "Common/MainWindow/MainWindow.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr HRESULT kBrokenTable = static_cast<HRESULT>(0x8007049Cu);
constexpr WORD kPopupRootId = 100;
constexpr DWORD kPopupDrawPriority = 0xF700273Bu;

// A separator returns early with id 0 and its flag, so its label fields stay zero.
GsMenu::SMenuItem MakeItem(const SPartMenuEntry& entry, CTexture* skin, bool separator) {
  GsMenu::SMenuItem item{};
  item.id = separator ? 0 : entry.commandId;
  if (separator) {
    item.flags = GsMenu::MENU_ITEM_SEPARATOR;
    return item;
  }
  item.flags = entry.checkable ? DWORD{GsMenu::MENU_ITEM_CHECKABLE} : DWORD{0};
  item.labelTexture = skin;
  OffsetPartMenuLayout(&item, entry.imageX, entry.imageY);
  item.labelWidth = entry.width;
  item.labelHeight = entry.height;
  item.labelDx = GetPartMenuHeaderValue(PART_MENU_LAYOUT_VALUE_1);
  item.labelDy = GetPartMenuHeaderValue(PART_MENU_LAYOUT_VALUE_2);
  return item;
}

// Command 0 marks two special kinds: with a sub-table the entry is a header, without one a
// separator. With any other command the sub-table is ignored.
HRESULT InsertEntry(GsMenu::CMenu* menu, const SPartMenuEntry* entry, CTexture* skin,
                    std::vector<const SPartMenuEntry*>* building) {
  const bool header = entry->commandId == 0 && entry->subTable;
  const GsMenu::SMenuItem item = MakeItem(*entry, skin, entry->commandId == 0 && !entry->subTable);
  KP_RETURN_IF_FAILED(menu->InsertItem(menu->GetItemCount(), &item));
  if (!header) return S_OK;
  const SPartMenuEntry* table = entry->subTable;
  // The list holds the tables open on the current path, not finished ones, so two headers may
  // share a table. The outermost table is not in it: if T leads to S and S back to T, the list
  // grows to S, T and the second arrival at S fails.
  KP_FAIL_IF_MSG(std::find(building->begin(), building->end(), table) != building->end(),
                 kBrokenTable, "error : a sub-menu table reaches itself");
  GsMenu::CMenu* sub = nullptr;
  // The header was just appended, so it is the last item: after 3 earlier items, index 3 of 4.
  HRESULT hr = menu->CreateSubMenu(menu->GetItemCount() - 1, &sub);
  if (FAILED(hr)) return LOG_HR(hr);
  building->push_back(table);
  for (const SPartMenuEntry* e = table; e->commandId != kPartMenuEndId; ++e) {
    hr = InsertEntry(sub, e, skin, building);
    // Leaving only the loop lets the table come off the list before the failure is returned.
    if (FAILED(hr)) break;
  }
  building->pop_back();
  return hr;
}

}  // namespace

HRESULT InsertPartMenuEntry(GsMenu::CMenu* menu, const SPartMenuEntry* entry, CTexture* skin) {
  KP_FAIL_IF(!menu || !entry, E_INVALIDARG);
  std::vector<const SPartMenuEntry*> building;
  return InsertEntry(menu, entry, skin, &building);
}

HRESULT BuildTitleMenu(GsMenu::CMenu* menu, CTexture* skin) {
  KP_FAIL_IF(!menu || !skin, E_INVALIDARG);
  menu->DeleteAllItems();
  const SPartMenuEntry* table = GetPartMenuTable(4);
  // A null table leaves the menu empty and still succeeds.
  for (const SPartMenuEntry* e = table; e && e->commandId != kPartMenuEndId; ++e) {
    KP_RETURN_IF_FAILED(InsertPartMenuEntry(menu, e, skin));
  }
  // Commands absent from the table have no mark to set.
  menu->CheckItem(TITLE_COMMAND_BGM, g_GameSystemInf.IsBgmEnabled());
  menu->CheckItem(TITLE_COMMAND_SE, g_GameSystemInf.IsSeEnabled());
  menu->CheckItem(TITLE_COMMAND_VOICE, g_GameSystemInf.IsVoiceEnabled());
  menu->CheckItem(TITLE_COMMAND_SYSTEM_SOUND, g_GameSystemInf.IsSystemSoundEnabled());
  menu->EnableItem(TITLE_COMMAND_WINDOW_MODE, !IsFullScreenOnly());
  return S_OK;
}

HRESULT OpenTitlePopupMenu(CTaskInfo** popupTask, CTaskInfo* parent, GsMenu::CMenu* menu,
                           CTexture* skin, bool keyboard) {
  HRESULT hr = BuildTitleMenu(menu, skin);
  KP_FAIL_IF(FAILED(hr), hr);
  GsMenu::SPopupMenuOpenInfo info{};
  GetVirtualCursorPos(&info.x, &info.y);
  info.control = &g_UIControl;
  info.parentItem = nullptr;
  info.rootId = kPopupRootId;
  info.movePriority = 0;
  info.drawPriority = kPopupDrawPriority;
  info.focusFirst = keyboard ? 0 : 1;
  info.menu = menu;
  hr = OpenPopupMenu(popupTask, parent, &info);
  KP_FAIL_IF(FAILED(hr), hr);
  return S_OK;
}
