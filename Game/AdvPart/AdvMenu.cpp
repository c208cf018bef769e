// The adventure menu: its image, its items built from the part-menu tables
// (with the automatic saves' sub-menu), opening it from the tray and the
// dispatch of the chosen item.
#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/Menu/PartMenuTables.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/UiRootControl.h"
#include "Common/Utilitys/PngTexture.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScreens.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace AdvPart {

namespace {

constexpr DWORD kPopupDrawPriority = 0xF700273Bu;
constexpr DWORD kPopupMovePriority = 100;
constexpr WORD kPopupMenuRootId = 100;
// Table numbers for GetPartMenuTable; BuildAdvMenu picks one by whether a replay is running.
constexpr DWORD kMenuTableNormal = 2;
constexpr DWORD kMenuTableReplay = 3;
constexpr char kMenuImageArchive[] = "wnd.arc";
constexpr char kMenuImageName[] = "MenuItemAdv.png";

// Menu item codes.
enum : LONG {
  // These values must agree with the command ids in the part-menu tables, which become the item
  // ids that BuildAdvMenu checks and enables and that MenuDispatch switches on. The three
  // automatic saves must stay consecutive, 3 to 5, because the dispatch subtracts the first to get
  // the age.
  kMenuSave = 1,
  kMenuLoad = 2,
  kMenuAutoSave0 = 3,
  kMenuAutoSave2 = 5,
  kMenuBgm = 6,
  kMenuSe = 7,
  kMenuVoice = 8,
  kMenuSystemSound = 9,
  kMenuConfig = 10,
  kMenuTitle = 11,
  kMenuWindowMode = 12,
  kMenuHide = 13,
  kMenuBackLog = 14,
};

}  // namespace

// Replaces both textures. *videoTexture must be null or a live texture on entry, because a
// non-null one is deleted. The old pair goes before the new picture is read, so a failed load
// leaves no menu image rather than the former one.
HRESULT LoadAdvMenuImage(CVTexture** videoTexture, CSTexture* systemTexture) {
  KP_FAIL_IF(videoTexture == nullptr || systemTexture == nullptr, E_INVALIDARG);
  if (*videoTexture != nullptr) {
    g_Graphics.DeleteTexture(*videoTexture);
    *videoTexture = nullptr;
  }
  systemTexture->Release();
  UINT size[2] = {};  // the picture's width and height
  // A picture that could not be read names the member it came from; a
  // texture that could not be made names none.
  HRESULT hr = LoadDataMember(
      kMenuImageArchive, kMenuImageName, [&](CArchiveReader* reader, bool* fileFailed) {
        return LoadPngTexture(systemTexture, size, reader->GetHandle(), kMenuImageName,
                              static_cast<D3DFORMAT>(0), true, nullptr, nullptr, fileFailed);
      });
  if (FAILED(hr)) return LOG_HR(hr);
  // The video texture copies the width and format of the loaded picture. The first failure skips
  // the remaining steps; a texture already created then stays in *videoTexture, where the next
  // load deletes it.
  hr =
      g_Graphics.CreateTexture(videoTexture, systemTexture->GsGetWidth(), 1,
                               static_cast<D3DFORMAT>(systemTexture->GsGetFifthField()), false, "");
  if (SUCCEEDED(hr)) hr = (*videoTexture)->SetSource(systemTexture);
  if (SUCCEEDED(hr)) hr = (*videoTexture)->Update(true);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT AdventureProcedures::BuildMenuImage(CTWork_Adventure* w) {
  return LoadAdvMenuImage(&w->m_menuTexture, &w->m_menuImage);
}

// Appends one table record to the menu and calls itself for the records of its sub-table, so a
// nested table becomes nested sub-menus. A failure leaves the items inserted so far in the menu.
HRESULT AddAdvMenuItem(GsMenu::CMenu* menu, const SPartMenuEntry* entry,
                       CTWork_Adventure* adventure) {
  KP_FAIL_IF(menu == nullptr || entry == nullptr, E_INVALIDARG);
  GsMenu::SMenuItem item{};
  item.id = entry->commandId;
  item.labelTexture = adventure ? adventure->MenuTextureSlot() : nullptr;
  item.labelWidth = entry->width;
  item.labelHeight = entry->height;
  // The label sits where the part-menu header puts it, clear of the check box.
  item.labelDx = GetPartMenuHeaderValue(PART_MENU_LAYOUT_VALUE_1);
  item.labelDy = GetPartMenuHeaderValue(PART_MENU_LAYOUT_VALUE_2);
  OffsetPartMenuLayout(&item, entry->imageX, entry->imageY);
  if (entry->checkable) item.flags |= GsMenu::MENU_ITEM_CHECKABLE;
  // Code 0 has two meanings: without a sub-table it is a separator, and the label filled in above
  // is thrown away; with one it is the parent of a sub-menu and keeps its label.
  if (entry->commandId == 0 && entry->subTable == nullptr) {
    item = GsMenu::SMenuItem{};
    item.flags = GsMenu::MENU_ITEM_SEPARATOR;
  } else if (entry->commandId == kMenuAutoSave2) {
    // This item starts greyed; BuildAdvMenu enables the sub-menu's items by position once it knows
    // how many saves exist.
    item.flags |= GsMenu::MENU_ITEM_GREYED;
  }
  // The count is taken before the insert, so it is the position of the new item, and CreateSubMenu
  // below relies on it.
  const LONG index = menu->GetItemCount();
  KP_RETURN_IF_FAILED(menu->InsertItem(index, &item));
  // A record with a sub-table (code 0, or the automatic-save item's code)
  // holds a sub-menu.
  if (entry->subTable != nullptr) {
    GsMenu::CMenu* sub = nullptr;
    KP_RETURN_IF_FAILED(menu->CreateSubMenu(index, &sub));
    // The table has no length, so it must close with kPartMenuEndId or the loop runs past its end.
    for (const SPartMenuEntry* e = entry->subTable; e->commandId != kPartMenuEndId; ++e)
      KP_RETURN_IF_FAILED(AddAdvMenuItem(sub, e, adventure));
  }
  return S_OK;
}

// The sub-menu of the item with that id, searched through the sub-menus.
GsMenu::CMenu* FindSubMenu(GsMenu::CMenu* menu, LONG id) {
  // Depth-first search. Items without a sub-menu are passed over even when their id matches, so an
  // id shared by a parent and one of its leaves finds the parent.
  for (auto it = menu->ItemsBegin(); it != menu->ItemsEnd(); ++it) {
    if (it->subMenu == nullptr) continue;
    if (it->id == id) return it->subMenu;
    if (GsMenu::CMenu* found = FindSubMenu(it->subMenu, id)) return found;
  }
  return nullptr;
}

// The sub-table of the entry with that command id, searched through the sub-tables.
static const SPartMenuEntry* FindPartMenuSubTable(const SPartMenuEntry* table, LONG id) {
  // The table twin of FindSubMenu: the same order and the same skipping of leaves, so one id leads
  // to the matching menu and table. A null table gives null.
  for (const SPartMenuEntry* e = table; e != nullptr && e->commandId != kPartMenuEndId; ++e) {
    if (e->subTable == nullptr) continue;
    if (e->commandId == id) return e->subTable;
    if (const SPartMenuEntry* found = FindPartMenuSubTable(e->subTable, id)) return found;
  }
  return nullptr;
}

// Finds the part of the menu image that shows an automatic save: the situation chooses the row of
// the table, the ordinal the column to the right of it. With imageX 20 and width 100, ordinal 1
// gives x 20 and ordinal 2 gives x 120. Ordinal 0 has no picture.
bool AutoSaveItemPicture(const SPartMenuEntry* pictures, const SAutoSaveEntry& entry, POINT* out) {
  if (pictures == nullptr || out == nullptr || entry.ordinal == 0) return false;
  // Each earlier row is checked for the end mark, so a situation beyond the table returns false
  // before it is used as an index.
  for (DWORD s = 0; s < entry.situation; ++s) {
    if (pictures[s].commandId == kPartMenuEndId) return false;
  }
  const SPartMenuEntry& row = pictures[entry.situation];
  if (row.commandId == kPartMenuEndId) return false;
  // Ordinals above the ring size share the last column.
  const DWORD ordinal = std::min<DWORD>(entry.ordinal, kAutoSaveRingSize);
  out->x = row.imageX + static_cast<LONG>(ordinal - 1) * row.width;
  out->y = row.imageY;
  return true;
}

// Rebuilds the menu from empty on each call, so checks, greyed items and automatic saves reflect
// the state at that moment. A missing automatic-save sub-menu is only logged, and the menu stays
// usable.
HRESULT BuildAdvMenu(GsMenu::CMenu* menu, CTWork_Adventure* adventure, bool replay) {
  KP_FAIL_IF(menu == nullptr || adventure == nullptr, E_INVALIDARG);
  menu->DeleteAllItems();
  const SPartMenuEntry* table = GetPartMenuTable(replay ? kMenuTableReplay : kMenuTableNormal);
  KP_FAIL_IF(table == nullptr, E_FAIL);
  for (const SPartMenuEntry* e = table; e->commandId != kPartMenuEndId; ++e)
    KP_RETURN_IF_FAILED(AddAdvMenuItem(menu, e, adventure));
  menu->CheckItem(kMenuBgm, g_GameSystemInf.IsBgmEnabled());
  menu->CheckItem(kMenuSe, g_GameSystemInf.IsSeEnabled());
  menu->CheckItem(kMenuVoice, g_GameSystemInf.IsVoiceEnabled());
  menu->CheckItem(kMenuSystemSound, g_GameSystemInf.IsSystemSoundEnabled());
  menu->EnableItem(kMenuWindowMode, !IsFullScreenOnly());
  // The replay table gets its check marks above but no automatic-save entries.
  if (replay) return S_OK;
  GsMenu::CMenu* autoSaves = FindSubMenu(menu, GetPartMenuHeaderValue(PART_MENU_AUTO_SAVE_ITEM_ID));
  if (autoSaves == nullptr) {
    LOG_INFO("automatic-save menu item not found");
    return S_OK;
  }
  const DWORD n = CountAutoSaves();
  const SPartMenuEntry* pictures =
      FindPartMenuSubTable(table, GetPartMenuHeaderValue(PART_MENU_AUTO_SAVE_ITEM_ID));
  // Save i belongs to the sub-menu item at position i, and the loop stops at the shorter of the
  // two lists. When the entry or its picture cannot be found, the item keeps the label from the
  // table and is still enabled.
  for (DWORD i = 0; i < n && static_cast<LONG>(i) < autoSaves->GetItemCount(); ++i) {
    const LONG index = static_cast<LONG>(i);
    SAutoSaveEntry entry{};
    GsMenu::SMenuItem item{};
    POINT at{};
    if (SUCCEEDED(GetAutoSaveEntry(i, &entry)) && SUCCEEDED(autoSaves->GetItemAt(index, &item)) &&
        AutoSaveItemPicture(pictures, entry, &at)) {
      OffsetPartMenuLayout(&item, at.x, at.y);
      KP_RETURN_IF_FAILED(autoSaves->SetItemAt(index, &item));
    }
    autoSaves->EnableItemAt(index, true);
  }
  // The index stays at n because the later items move down after each deletion. With a ring of 3
  // and one save, the item at position 1 is deleted twice. The count check covers a sub-menu
  // shorter than the ring.
  for (DWORD k = n; k < kAutoSaveRingSize; ++k) {
    if (static_cast<LONG>(n) < autoSaves->GetItemCount())
      autoSaves->DeleteItemAt(static_cast<LONG>(n));
  }
  return S_OK;
}

// Opens the menu over the running command. The step and value are kept in the work for the time
// the command is resumed, which MenuDispatch does through ResumeCommand when the choice opens no
// screen.
HRESULT CTWork_Adventure::OpenMenu(bool popup, ScenarioStepFunc resumeStep, LONG value) {
  m_resumeStep = resumeStep;
  m_resumeValue = value;
  KP_RETURN_IF_FAILED(BuildAdvMenu(&m_menu, this, m_replayMode != 0));
  GsMenu::SPopupMenuOpenInfo info{};
  GetVirtualCursorPos(&info.x, &info.y);
  info.control = &g_UIControl;
  info.rootId = kPopupMenuRootId;
  info.movePriority = kPopupMovePriority;
  info.drawPriority = kPopupDrawPriority;
  info.focusFirst = popup ? 1 : 0;
  info.menu = &m_menu;
  KP_RETURN_IF_FAILED(OpenPopupMenu(&m_popupMenuTask, m_ownTask, &info));
  // The scenario is suspended only once the pop-up is open; a failure above returns with it still
  // running, since no menu would exist to resume it.
  AdventureProcedures::SuspendScenario(this);
  return S_OK;
}

// Acts on the code the menu left in m_dialogResult. Choices that open a screen or a question
// switch the task's procedure and leave the scenario suspended; toggles act here and resume the
// command at once.
TaskResult AdventureProcedures::MenuDispatch(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const LONG code = w->m_dialogResult;
  TaskProcedure screen = nullptr;
  switch (code) {
    // In a replay, saving and loading leave screen null, so choosing them merely resumes the
    // command.
    case kMenuSave: screen = w->m_replayMode ? nullptr : ScreenBeginStep(SCREEN_SAVE); break;
    case kMenuLoad: screen = w->m_replayMode ? nullptr : ScreenBeginStep(SCREEN_LOAD); break;
    case kMenuAutoSave0:
    case kMenuAutoSave0 + 1:
    case kMenuAutoSave2:
      // Codes 3, 4 and 5 become ages 0, 1 and 2, stored before AutoSaveAsk takes over.
      w->m_autoSaveAge = code - kMenuAutoSave0;
      screen = &AutoSaveAsk;
      break;
    case kMenuConfig: screen = ScreenBeginStep(SCREEN_CONFIG); break;
    case kMenuTitle: screen = &TitleAsk; break;
    case kMenuHide: screen = &HideBegin; break;
    case kMenuBackLog:
      SetTaskProcedure(task, ScreenBeginStep(SCREEN_BACK_LOG), nullptr);
      // The back-log leaves here with Repeat, where the other screens return Continue below.
      return TaskResult::Repeat;
    case kMenuBgm:
      g_GameSystemInf.SetBgmEnabled(!g_GameSystemInf.IsBgmEnabled());
      // Must follow the switch of the setting, so that the refresh works with the new value.
      AdvSound::g_SndManager.RefreshPlaying();
      break;
    case kMenuSe:
      g_GameSystemInf.SetSeEnabled(!g_GameSystemInf.IsSeEnabled());
      AdvSound::g_SndManager.RefreshPlaying();
      break;
    case kMenuVoice: g_GameSystemInf.SetVoiceEnabled(!g_GameSystemInf.IsVoiceEnabled()); break;
    case kMenuSystemSound:
      g_GameSystemInf.SetSystemSoundEnabled(!g_GameSystemInf.IsSystemSoundEnabled());
      break;
    // The message is posted, not sent, so the window handles it later from its message queue and
    // not inside this task step.
    case kMenuWindowMode: PostMessageA(GetMainWindow(), WM_APP, 0, 0); break;
    // A code without a case, such as one outside the enum, changes nothing and resumes the
    // command.
    default: break;
  }
  // The pop-up ends itself after its report; one still running goes now.
  StopTaskIfAny(w->m_popupMenuTask);
  w->m_popupMenuTask = nullptr;
  if (screen != nullptr) {
    SetTaskProcedure(task, screen, nullptr);
    return TaskResult::Continue;
  }
  const HRESULT hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  return TaskResult::Continue;
}

}  // namespace AdvPart
