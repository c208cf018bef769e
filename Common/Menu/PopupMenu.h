// The pop-up menu task: shows a GsMenu::CMenu at a screen position as a tree
// of widget items under one full-screen root item (focus, hit tests and key
// navigation are those of the widget set), opens sub-menus as the focus moves
// and reports to its parent task with message 13: (task, 0, id) when it closes
// (id 0: cancelled), (task, 1, input bits) for an input outside the entries.
// Main thread only.
#pragma once

#include "Common/Menu/Menu.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/UserInterface/GsUIF.h"
#include "win32/Win32Types.h"

class CTaskInfo;

namespace GsMenu {

constexpr DWORD kPopupMaxLevels = 20;
constexpr DWORD kPopupNotifyClosed = 0;
constexpr DWORD kPopupNotifyInput = 1;

struct SPopupMenuOpenInfo {
  LONG x;
  LONG y;
  GsUIF::CControl* control;
  GsUIF::CItem* parentItem;  // null: the control's root
  WORD rootId;
  DWORD movePriority;
  DWORD drawPriority;
  BYTE focusFirst;    // with the auto-select setting on, the first entry gets the focus
  BYTE shareLayer;    // use the control's current input layer
  BYTE rightChooses;  // the right button chooses too and its release does not cancel
  CMenu* menu;
};

// The user data of every item of the menu.
struct SPopupItemRecord {
  LONG level;
  SMenuItem item;             // all zero but the separator flag for the top and bottom pieces
  LONG state;                 // 0 normal, 1 focused, 2 pressed, 3 greyed look
  GsUIF::CItem* parentEntry;  // the root item for the top level
  GsUIF::CItem* firstEntry;   // of this entry's sub-menu
  GsUIF::CItem* lastEntry;
};

class CTWork_PopupMenu : public ITaskWork {
 public:
  CTWork_PopupMenu() = default;
  ~CTWork_PopupMenu() override;
  const char* GetName() const override { return "GsMenu::CTWork_PopupMenu"; }

  HRESULT Open(CTaskInfo* task, const SPopupMenuOpenInfo* info, const SMenuLayout* layout);
  HRESULT Update();
  HRESULT DrawItems();
  void Close(LONG id);
  void ReleaseItems();
  bool HasFocus() const;

  // Entry handling (the root item's procedure).
  DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param);
  void CloseSubMenusFrom(GsUIF::CItem* entry);
  void OpenSubMenu(GsUIF::CItem* entry);
  void EnableLevel(GsUIF::CItem* entry, bool on);

  GsUIF::CItem* GetRootItem() const { return m_root; }
  DWORD GetOpenLevelCount() const { return m_openCount; }
  LONG GetCurrentLevel() const { return m_currentLevel; }
  LONG GetLeft() const { return m_left; }
  LONG GetTop() const { return m_top; }
  LONG GetRight() const { return m_right; }
  LONG GetBottom() const { return m_bottom; }

 private:
  HRESULT BuildLevel(GsUIF::CItem* parent, DWORD parentId, WORD firstId, const CMenu* menu,
                     LONG level, DWORD* count, LONG x1, LONG x2, LONG y);
  GsUIF::CItem* CreatePiece(const char* className, WORD id, DWORD style, LONG x, LONG y, LONG width,
                            LONG height, const DWORD links[4], const SPopupItemRecord& record,
                            void* createParam);
  void DeleteRecords(GsUIF::CItem* item);

  SMenuLayout m_layout{};
  CTaskInfo* m_task = nullptr;
  GsUIF::CControl* m_control = nullptr;
  GsUIF::CItem* m_root = nullptr;
  LONG m_left = 0;
  LONG m_top = 0;
  LONG m_right = 0;
  LONG m_bottom = 0;
  GsUIF::CItem* m_openLevels[kPopupMaxLevels] = {};
  DWORD m_openCount = 0;
  LONG m_currentLevel = 0;
  bool m_entryTouched = false;
  bool m_clickReleased = false;
  bool m_rightReleased = false;
  bool m_rootFocused = false;
  bool m_shareLayer = false;
  bool m_rightChooses = false;
  DWORD m_chooseButtons = 1;
};

// Index of the nearest entry before (after) index, cyclically, that is no
// separator; index itself when there is none. Greyed entries count.
LONG PrevSelectableEntry(const CMenu* menu, LONG index);
LONG NextSelectableEntry(const CMenu* menu, LONG index);

DWORD PopupMenuItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

}  // namespace GsMenu

// Opens the menu in a task of the owner slot (a pop-up task the slot still
// holds is reused) under the parent task.
HRESULT OpenPopupMenu(CTaskInfo** slot, CTaskInfo* parent, const GsMenu::SPopupMenuOpenInfo* info);
// Closes the menu as cancelled; null does nothing.
void ClosePopupMenu(CTaskInfo* task);
bool IsPopupMenuTask(CTaskInfo* task);
bool PopupMenuHasFocus(CTaskInfo* task);
