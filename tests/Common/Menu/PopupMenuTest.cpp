// The pop-up menu task on the widget control: placement, selectable-entry
// wrapping, the results sent to the parent, routing of cancel and of the
// right button, and the limit on open sub-menu levels.
#include "Common/Menu/PopupMenu.h"
#include "Common/Menu/PopupMenuTestSupport.h"

#include <vector>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Lib/app/DataFile.h"
#include "support/TaskSlot.h"
#include "support/TempDir.h"

namespace {

// Opens pop-up menus and checks what their parent task hears. Most tests open the menu object
// directly on a prepared task and send notices to its child items; the last goes through the
// public open and close calls and real frames. The parent's handler records each request's kind
// and value here and returns a preset answer, which decides whether the menu still acts by itself.
// Both are globals, cleared before each test.
struct Seen {
  DWORD kind;
  INT_PTR value;
};
std::vector<Seen> g_seen;
// Zero tells the menu that the parent did not handle the request; the cases below use 1 for
// handled.
INT_PTR g_answer = 0;

// Copies the two fields out during the call, so nothing depends on how long the request lives.
// Other notification codes are answered with 0 and not recorded.
INT_PTR ParentNotify(CTaskInfo*, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_REQUEST) return 0;
  const auto* request = reinterpret_cast<const STaskRequest*>(argument);
  g_seen.push_back({request->kind, request->value});
  return g_answer;
}

GsMenu::SMenuItem Entry(LONG id, DWORD flags = 0) {
  GsMenu::SMenuItem item{};
  item.id = id;
  item.flags = flags;
  return item;
}

class PopupMenuTest : public frametest::FrameFixture, protected popuptest::PopupTasks {
 protected:
  // An ASSERT inside a called function leaves just that function, so fatal failures are checked
  // for after the base set-up and after Make. The widget control is created before any test opens
  // a menu on it.
  void SetUp() override {
    frametest::FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    g_seen.clear();
    g_answer = 0;
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    ASSERT_TRUE(g_UIControl.Create());
    Make(controller.GetRoot(), &ParentNotify);
    if (HasFatalFailure()) return;
  }
  // The order matters: the menu's items go while their tasks and the widget control still exist,
  // then the tasks, then the control.
  void TearDown() override {
    work.ReleaseItems();
    controller.ReleaseAll();
    g_UIControl.Destroy();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    frametest::FrameFixture::TearDown();
  }
  // Ids count down from 0xFFFF: the top piece, then entry i at 0xFFFE - i, then the bottom piece.
  // With two entries the bottom piece is 0xFFFC.
  GsUIF::CItem* Child(WORD id) { return work.GetRootItem()->FindChild(id); }
  // An item's first user word holds the address of its record. The id must exist, since the child
  // is used without a null check.
  GsMenu::SPopupItemRecord* Record(WORD id) {
    return reinterpret_cast<GsMenu::SPopupItemRecord*>(Child(id)->GetUserWord0());
  }
  // Stands in for the widget control by sending the item's parent the notice that a click, cancel
  // or focus change would cause.
  static void Notice(GsUIF::CItem* item, DWORD code) {
    GsUIF::SNotice notice{code, item};
    item->SendToParent(GsUIF::kMsgNotify, &notice);
  }

  GsMenu::CTWork_PopupMenu work;
};

TEST_F(PopupMenuTest, OpensLeftOfThePointWhenEntriesWouldLeaveTheScreen) {
  for (LONG id : {1, 2}) {
    const GsMenu::SMenuItem e = Entry(id);
    ASSERT_EQ(menu.InsertItem(9, &e), S_OK);
  }
  info.x = 1000;
  info.y = 100;
  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  // Entries are 200 wide, so from x = 1000 they would reach 1200; the menu is placed at 1000 - 200
  // = 800. Downwards, entries are 20 apart: 104, 124, then the bottom piece at 144.
  EXPECT_EQ(Child(0xFFFE)->GetX(), 800);
  EXPECT_EQ(Child(0xFFFE)->GetY(), 104);
  EXPECT_EQ(Child(0xFFFD)->GetY(), 124);
  EXPECT_EQ(Child(0xFFFF)->GetY(), 100);  // top piece
  EXPECT_EQ(Child(0xFFFC)->GetY(), 144);  // bottom piece
  EXPECT_FALSE(Child(0xFFFE)->IsDisabled());

  info.x = 100;
  // Opening again without releasing first must rebuild the items at the new point.
  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  EXPECT_EQ(Child(0xFFFE)->GetX(), 101);
}

TEST_F(PopupMenuTest, NavigationWrapsPastSeparatorsAndStopsOnGreyedEntries) {
  const GsMenu::SMenuItem items[] = {Entry(1), Entry(0, GsMenu::MENU_ITEM_SEPARATOR),
                                     Entry(3, GsMenu::MENU_ITEM_GREYED),
                                     Entry(0, GsMenu::MENU_ITEM_SEPARATOR)};
  for (const auto& e : items) ASSERT_EQ(menu.InsertItem(9, &e), S_OK);
  // From 0, next passes the separator at 1, and previous wraps to 3, passes that separator and
  // also lands on 2. Greyed entries count as stops, so the keys can reach an entry that cannot be
  // chosen.
  EXPECT_EQ(GsMenu::NextSelectableEntry(&menu, 0), 2);
  EXPECT_EQ(GsMenu::PrevSelectableEntry(&menu, 0), 2);
  EXPECT_EQ(GsMenu::NextSelectableEntry(&menu, 2), 0);
  GsMenu::CMenu separators;
  const GsMenu::SMenuItem s = Entry(0, GsMenu::MENU_ITEM_SEPARATOR);
  separators.InsertItem(0, &s);
  separators.InsertItem(0, &s);
  // With nothing but separators the search has to end after one round and give back the index it
  // started from.
  EXPECT_EQ(GsMenu::NextSelectableEntry(&separators, 1), 1);

  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  // Entry 0 (id 0xFFFE) goes down to the greyed entry 2 (0xFFFC) and up to it too.
  EXPECT_EQ(Child(0xFFFE)->GetLink(1), 0xFFFCu);
  // Links hold child ids, not entry indexes. With two stops in the menu, up and down from entry 0
  // lead to the same item.
  EXPECT_EQ(Child(0xFFFE)->GetLink(0), 0xFFFCu);
  EXPECT_EQ(Child(0xFFFC)->GetLink(1), 0xFFFEu);
  EXPECT_EQ(Record(0xFFFC)->state, 3);
  // A greyed entry is not chosen.
  Notice(Child(0xFFFC), GsUIF::kNoticeClicked);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(task->IsActive());
}

TEST_F(PopupMenuTest, ChoosingNotifiesTaskZeroAndIdThenStops) {
  const GsMenu::SMenuItem e = Entry(42);
  ASSERT_EQ(menu.InsertItem(0, &e), S_OK);
  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  Notice(Child(0xFFFE), GsUIF::kNoticeClicked);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, GsMenu::kPopupNotifyClosed);
  // The value is the chosen entry's id, while 0 reports a cancel, so a selectable entry needs an
  // id other than 0.
  EXPECT_EQ(g_seen[0].value, 42);
  EXPECT_FALSE(task->IsActive());
}

TEST_F(PopupMenuTest, CancelAndRightButtonRouting) {
  const GsMenu::SMenuItem e = Entry(7);
  ASSERT_EQ(menu.InsertItem(0, &e), S_OK);
  struct Case {
    BYTE rightChooses;
    DWORD pressed;
    DWORD released;
    INT_PTR answer;
    std::vector<Seen> expected;
  };
  // Expected kind 1 passes an input to the parent and kind 0 reports the menu closed. The second
  // follows when the parent answers 0, as in the first case: {1, cancel}, then {0, 0}.
  const Case cases[] = {
      // Cancel outside the entries goes to the parent; unhandled, it cancels.
      {0, kInputCancel, 0, 0, {{1, kInputCancel}, {0, 0}}},
      // Handled by the parent: the menu stays.
      {0, kInputMenu, 0, 1, {{1, kInputMenu}}},
      // The right button's release cancels unless it chooses.
      {0, 0, kInputRightClick, 0, {{1, kInputRightClick}, {0, 0}}},
      {1, 0, kInputRightClick, 1, {{1, kInputRightClick}}},
      // A left release outside the entries.
      {0, 0, kInputLeftClick, 1, {{1, kInputLeftClick}}},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    g_answer = c.answer;
    // An earlier case may have stopped the task, so it is shown again, and the menu is reopened to
    // take up the new right-button setting.
    task->Show();
    info.rightChooses = c.rightChooses;
    ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
    g_InputPlus.SetActionWords(0, c.pressed, c.pressed, c.released);
    ASSERT_EQ(work.Update(), S_OK);
    // Clears the input so that one case's buttons do not reach the next.
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    // Has to be fatal, because the loop below indexes the expected list by the number of notices
    // seen.
    ASSERT_EQ(g_seen.size(), c.expected.size()) << c.pressed << ' ' << c.released;
    for (size_t i = 0; i < g_seen.size(); ++i) {
      EXPECT_EQ(g_seen[i].kind, c.expected[i].kind);
      EXPECT_EQ(g_seen[i].value, c.expected[i].value);
    }
  }
  // The entry's own cancel notice closes as cancelled.
  g_seen.clear();
  task->Show();
  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  Notice(Child(0xFFFE), GsUIF::kNoticeCancel);
  // The answer is still 1 from the last case, yet the menu closes: a cancel from an entry is not
  // offered to the parent first.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].value, 0);
  EXPECT_FALSE(task->IsActive());
}

TEST_F(PopupMenuTest, SubMenusOpenWithTheFocusUpToTwentyLevels) {
  GsMenu::CMenu* level = &menu;
  // Each pass adds an entry and then moves level down into that entry's new sub-menu. With the
  // leaf this makes 23 menus, more than may be open at once.
  for (int d = 0; d < 22; ++d) {
    const GsMenu::SMenuItem e = Entry(d + 1);
    ASSERT_EQ(level->InsertItem(0, &e), S_OK);
    ASSERT_EQ(level->CreateSubMenu(0, &level), S_OK);
  }
  const GsMenu::SMenuItem leaf = Entry(99);
  ASSERT_EQ(level->InsertItem(0, &leaf), S_OK);
  ASSERT_EQ(work.Open(task, &info, &layout), S_OK);
  // Each level: top piece, entry, bottom piece; the sub-menu's first entry
  // is the entry's right link.
  GsUIF::CItem* entry = Child(0xFFFE);
  for (DWORD d = 0; d < 22; ++d) {
    ASSERT_NE(entry, nullptr) << d;
    Notice(entry, GsUIF::kNoticeFocusedByKeys);
    // The count covers open sub-menus and not the top menu: focusing the entry at depth 0 gives 1,
    // depth 19 gives 20, and deeper ones leave it at 20.
    EXPECT_EQ(work.GetOpenLevelCount(), std::min<DWORD>(d + 1, GsMenu::kPopupMaxLevels));
    entry = Child(static_cast<WORD>(entry->GetLink(3)));
  }
  // The level below the twentieth stays disabled.
  EXPECT_FALSE(Child(static_cast<WORD>(0xFFFE - 3 * 20))->IsDisabled());
  // A level takes three ids, so the entry at depth k is 0xFFFE - 3k. Depth 20 is the last one
  // enabled.
  EXPECT_TRUE(Child(static_cast<WORD>(0xFFFE - 3 * 21))->IsDisabled());
  // Focusing a top-level entry again closes them all.
  Notice(Child(0xFFFE), GsUIF::kNoticeFocusedByKeys);
  // The focused entry's own sub-menu is open again, hence 1 and not 0, while depth 2 is disabled.
  EXPECT_EQ(work.GetOpenLevelCount(), 1u);
  EXPECT_TRUE(Child(static_cast<WORD>(0xFFFE - 3 * 2))->IsDisabled());
}

TEST_F(PopupMenuTest, OpensAsATaskDrawsAndClosesOnRequest) {
  kptest::TempDir dir;
  const std::string png = pictest::MakePng(64, 64);
  dir.write("wnd/MenuBase.png", png);
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  // This test opens the menu without passing a layout or texture, so the menu picture is loaded
  // beforehand.
  ASSERT_EQ(LoadMenuTextures(), S_OK);
  const GsMenu::SMenuItem e = Entry(5);
  ASSERT_EQ(menu.InsertItem(0, &e), S_OK);
  CTaskInfo*& popup = kptest::TaskSlot();
  // A missing open record is refused before the real open below uses the same slot.
  EXPECT_EQ(OpenPopupMenu(&popup, parent, nullptr), E_INVALIDARG);
  ASSERT_EQ(OpenPopupMenu(&popup, parent, &info), S_OK);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(IsPopupMenuTask(popup));
  EXPECT_FALSE(IsPopupMenuTask(nullptr));
  EXPECT_FALSE(PopupMenuHasFocus(popup));
  // Other drawing may already be recorded, so the check is for growth over this count and not for
  // a fixed number.
  const size_t drawsBefore = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size();
  ASSERT_TRUE(RunFrame());
  ASSERT_TRUE(RunFrame());
  EXPECT_GT(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), drawsBefore);
  ClosePopupMenu(nullptr);
  ClosePopupMenu(popup);
  // Closing a null task sends nothing, and closing the open one reports a cancel once.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, GsMenu::kPopupNotifyClosed);
  EXPECT_EQ(g_seen[0].value, 0);
  EXPECT_FALSE(popup->IsActive());
  // The tasks go before the textures, so no menu is left that could draw with a released picture.
  controller.ReleaseAll();
  ReleaseMenuTextures();
  SetDataFolder("");
}

}  // namespace
