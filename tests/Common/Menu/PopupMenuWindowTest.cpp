// The pop-up menu driven as a player drives it: mouse events reach the game
// window, the frame maps the pointer and feeds the widget control, and the
// menu's entries follow the pointer and act on a click.
#include <gtest/gtest.h>

#include <vector>

#include "Common/Menu/MenuTextures.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/Menu/PopupMenuTestSupport.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/UserInterface/UiRootControl.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Platform/WindowTestSupport.h"

namespace {

using namespace frametest;
using namespace windowtest;

std::vector<STaskRequest>& Seen() {
  static std::vector<STaskRequest> seen;
  return seen;
}
INT_PTR ParentNotify(CTaskInfo*, DWORD code, INT_PTR argument) {
  if (code == TASK_NOTIFY_REQUEST) Seen().push_back(*reinterpret_cast<STaskRequest*>(argument));
  return 0;
}

GsMenu::SMenuItem Entry(LONG id, DWORD flags = 0) {
  GsMenu::SMenuItem item{};
  item.id = id;
  item.flags = flags;
  return item;
}

class PopupMenuWindowTest : public FrameFixture, protected popuptest::PopupTasks {
 protected:
  void SetUp() override {
    saved.windowed = g_GameSystemInf.IsWindowed();
    saved.left = g_GameSystemInf.GetWindowLeft();
    saved.top = g_GameSystemInf.GetWindowTop();
    g_GameSystemInf.SetWindowed(true);
    g_GameSystemInf.SetWindowPosition(0, 0);
    kp::platform::UseScriptedMessageBoxes(IDOK);
    SetRunFlags(RUN_FLAG_COLOR_DEPTH);
    ASSERT_NE(RegisterMainWindowClass(nullptr, nullptr), 0);
    ASSERT_TRUE(CreateMainWindow(nullptr, SW_SHOWNORMAL));
    window = GetMainWindow();
    FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    SWindowStyle styles[2];
    ASSERT_TRUE(GetWindowStyles(styles));
    g_Graphics.SetWindowStyles(0, &styles[0]);
    g_Graphics.SetWindowStyles(1, &styles[1]);
    g_Graphics.SetWindowedStyle(0, 0);
    g_Graphics.ApplyWindowStyle(window, 0, 1024, 576, true);
    SetupLetterbox(true, 1024, 576, 1024, 576, 1024, 768);
    SetRunFlags(RUN_FLAG_RUNNING | RUN_FLAG_SCREEN_READY);
    // The frame feeds the real widget control.
    ASSERT_TRUE(g_UIControl.Create());
    ASSERT_TRUE(controller.Init(GetUiRootControl(), &device));
    controller.SetClockResetCallback(&RequestClockReset);
    SetTaskController(&controller);
    SetTaskProcedure(controller.GetRoot(), &SpendingMove, nullptr);
    g_InputPlus.ClearAssignments();
    ASSERT_TRUE(g_InputPlus.AddAssignment(kInputLeftClick, 0, VK_LBUTTON));
    Seen().clear();

    Make(controller.GetRoot(), &ParentNotify);
    if (HasFatalFailure()) return;
    DrainMessages();
  }

  void TearDown() override {
    work.ReleaseItems();
    controller.ReleaseAll();
    g_UIControl.Destroy();
    FrameFixture::TearDown();
    if (GetMainWindow()) DestroyWindow(GetMainWindow());
    ReleaseMainWindowServices();
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA(GetMainWindowClassName(), nullptr);
    ResetMainWindowState();
    DrainMessages();
    g_InputPlus.ClearAssignments();
    g_GameSystemInf.SetWindowed(saved.windowed);
    g_GameSystemInf.SetWindowPosition(saved.left, saved.top);
  }

  HWND DeviceWindow() override { return window; }

  // Mouse events reach the window; the next frame reads them.
  void Move(int x, int y) {
    PushMotion(window, x, y);
    Frame();
  }
  void Click(int x, int y) {
    PushButton(window, SDL_BUTTON_LEFT, true, x, y);
    Frame();
    PushButton(window, SDL_BUTTON_LEFT, false, x, y);
    Frame();
  }
  void Frame() {
    DrainMessages(true, GetMainAccelerators(), window);
    ASSERT_TRUE(RunFrame());
  }
  GsUIF::CItem* Child(WORD id) { return work.GetRootItem()->FindChild(id); }
  LONG State(WORD id) {
    return reinterpret_cast<GsMenu::SPopupItemRecord*>(Child(id)->GetUserWord0())->state;
  }

  OffscreenVideo video;
  struct {
    bool windowed;
    LONG left, top;
  } saved{};
  HWND window = nullptr;
  GsMenu::CTWork_PopupMenu work;
};

// Entries 1 and 2, a separator, entry 3 (ids 0xFFFE, 0xFFFD, 0xFFFC, 0xFFFB),
// opened at (100, 100): entry i is at y 105 + 24 i (separators 8 high).
TEST_F(PopupMenuWindowTest, EntriesFollowThePointerAndAClickChooses) {
  for (const GsMenu::SMenuItem& e :
       {Entry(1), Entry(2), Entry(0, GsMenu::MENU_ITEM_SEPARATOR), Entry(3)})
    ASSERT_EQ(menu.InsertItem(9, &e), S_OK);
  info.x = 100;
  info.y = 100;
  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  const LONG x = Child(0xFFFE)->GetAbsoluteX() + 100;
  const LONG y1 = Child(0xFFFE)->GetAbsoluteY() + 10;
  const LONG y2 = Child(0xFFFD)->GetAbsoluteY() + 10;
  const LONG y3 = Child(0xFFFB)->GetAbsoluteY() + 10;

  // Hover: each entry above and below the separator takes the focus in turn.
  struct Hover {
    LONG y;
    WORD focused;
  } hovers[] = {{y1, 0xFFFE}, {y2, 0xFFFD}, {y3, 0xFFFB}, {y1, 0xFFFE}};
  for (const Hover& h : hovers) {
    Move(x, h.y);
    EXPECT_EQ(g_UIControl.GetFocus(), Child(h.focused)) << h.y;
    EXPECT_EQ(State(h.focused), 1) << h.y;
  }
  // Over the separator no entry is highlighted.
  Move(x, Child(0xFFFC)->GetAbsoluteY() + 2);
  for (WORD id : {0xFFFE, 0xFFFD, 0xFFFB}) {
    EXPECT_NE(g_UIControl.GetFocus(), Child(id));
    EXPECT_EQ(State(id), 0);
  }

  // A click on entry 2 chooses it: the parent hears (task, 0, 2), the menu stops.
  Move(x, y2);
  Click(x, y2);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].source, task);
  EXPECT_EQ(Seen()[0].kind, GsMenu::kPopupNotifyClosed);
  EXPECT_EQ(Seen()[0].value, 2);
  // Stopped, and released with the frame's end (its slot emptied): not read then.
  EXPECT_TRUE(taskSlot == nullptr || !taskSlot->IsActive());
}

// The menu keeps to the screen, its caps' spacing included, wherever it opens.
TEST_F(PopupMenuWindowTest, TheMenuStaysOnTheScreenAtItsEdges) {
  layout.spacing = 3;
  for (LONG id = 1; id <= 5; ++id) {
    const GsMenu::SMenuItem e = Entry(id);
    ASSERT_EQ(menu.InsertItem(9, &e), S_OK);
  }
  for (POINT at : {POINT{1024, 576}, POINT{0, 0}, POINT{1000, 570}}) {
    info.x = at.x;
    info.y = at.y;
    ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
    const GsUIF::CItem* top = Child(0xFFFF);
    const GsUIF::CItem* bottom = Child(static_cast<WORD>(0xFFFE - 5));
    EXPECT_GE(top->GetAbsoluteY(), 0) << at.x << ',' << at.y;
    EXPECT_LE(bottom->GetAbsoluteY() + bottom->GetHeight(), 576) << at.x << ',' << at.y;
    EXPECT_GE(top->GetAbsoluteX(), 0);
    EXPECT_LE(top->GetAbsoluteX() + top->GetWidth(), 1024);
  }
}

}  // namespace
