// What the pop-up menu tests open a menu in: a parent task that hears the
// menu's notices, the pop-up's own task under it, a menu, a layout of
// 200 x 20 entries and 200 x 4 separators on the menu picture, and the open
// record for the global widget control.
#pragma once

#include <gtest/gtest.h>

#include "Common/Menu/MenuTextures.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"

namespace popuptest {

struct PopupTasks {
  // Makes the two tasks under root; notify receives the parent's notices.
  void Make(CTaskInfo* root, NotifyHandler notify) {
    parent = CreateTask(KP_HERE, &parentSlot, "parent");
    ASSERT_NE(parent, nullptr);
    SetTaskProcedure(parent, &TaskNullMove, nullptr);
    parent->SetNotifyHandler(notify);
    LinkTask(root, parent, 1);
    task = CreateTask(KP_HERE, &taskSlot, "popup");
    ASSERT_NE(task, nullptr);
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    task->Show();
    LinkTask(parent, task, 1);
    layout.texture = reinterpret_cast<CTexture*>(GetMenuBaseTexture());
    layout.entryWidth = 200;
    layout.entryHeight = 20;
    layout.separatorWidth = 200;
    layout.separatorHeight = 4;
    info.control = &g_UIControl;
    info.rootId = 100;
    info.menu = &menu;
  }

  CTaskInfo* parentSlot = nullptr;
  CTaskInfo* parent = nullptr;
  CTaskInfo* taskSlot = nullptr;
  CTaskInfo* task = nullptr;
  GsMenu::CMenu menu;
  GsMenu::SMenuLayout layout{};
  GsMenu::SPopupMenuOpenInfo info{};
};

}  // namespace popuptest
