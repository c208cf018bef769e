// The title pop-up menu's builder over part-menu tables written with the cd3
// writer: items, separators, nested sub-menus, check marks mirroring the play
// flags, the window-mode command greyed when full screen only, and tables
// that reach themselves.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/Texture.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/Menu/Menu.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/PartMenuTables.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "Game/TitlePart/TitlePopupMenu.h"

namespace {

using kptest::ShortcutMenuText;

// The cast makes the unsigned literal a signed HRESULT; with its top bit set it counts as a
// failure.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);

// The sound switches and the full-screen setting are global, so the fixture puts them back after
// each test. Without that, the order of the tests could change their results.
class TitlePopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything that can fail, because TearDown runs even after a failed SetUp and
    // writes these values back.
    bgm = g_GameSystemInf.IsBgmEnabled();
    se = g_GameSystemInf.IsSeEnabled();
    ShortcutMenuText t;
    // Each row holds command id, x, y, sub-table number and check flag. Table numbers start at 1,
    // so tables[0] is table 1, and its second row names table 3, which is tables[2].
    t.tables[0] = {{11, 0, 0, 0, 1}, {0, 0, 0, 3, 0}};
    // The last row has neither a command nor a sub-table, which is what makes a separator.
    t.tables[1] = {{21, 5, 6, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 0}};
    t.tables[2] = {{31, 1, 2, 0, 0}};
    t.tables[3] = {{1, 10, 20, 0, 1}, {2, 10, 40, 0, 1},  {3, 10, 60, 0, 1}, {4, 10, 80, 0, 1},
                   {0, 0, 0, 2, 0},   {5, 10, 100, 0, 0}, {6, 10, 120, 0, 0}};
    // The file has to exist before LoadMenuLayout reads it.
    folder.WriteLoose("kp7340", "ShortcutMenu.rcinfo.cd3", t.str());
    ASSERT_EQ(LoadMenuLayout(), S_OK);
  }
  void TearDown() override {
    ReleaseMenuLayout();
    g_GameSystemInf.SetBgmEnabled(bgm);
    g_GameSystemInf.SetSeEnabled(se);
    SetFullScreenOnly(false);
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT. On failure the caller
  // gets a zeroed item and the test goes on.
  static GsMenu::SMenuItem At(const GsMenu::CMenu& menu, LONG i) {
    GsMenu::SMenuItem item{};
    EXPECT_EQ(menu.GetItemAt(i, &item), S_OK);
    return item;
  }

  kptest::LayoutFolder folder;
  CSTexture skin;
  bool bgm = true, se = true;
};

TEST_F(TitlePopupMenuTest, TableFourWithSeparatorChecksAndWindowCommand) {
  struct Case {
    bool bgm, se, fullScreenOnly;
  };
  // The two sound switches differ in each case, so a check mark wired to the wrong switch would
  // show up.
  for (const Case& c : {Case{true, false, false}, Case{false, true, true}}) {
    g_GameSystemInf.SetBgmEnabled(c.bgm);
    g_GameSystemInf.SetSeEnabled(c.se);
    SetFullScreenOnly(c.fullScreenOnly);
    GsMenu::CMenu menu;
    ASSERT_EQ(BuildTitleMenu(&menu, &skin), S_OK);
    ASSERT_EQ(menu.GetItemCount(), 7);  // rebuilt from nothing each time
    const GsMenu::SMenuItem first = At(menu, 0);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.labelTexture, &skin);
    EXPECT_EQ(first.labelWidth, 101);  // the header's item size
    EXPECT_EQ(first.labelHeight, 102);
    EXPECT_EQ(first.labelDx, 103);
    EXPECT_EQ(first.labelDy, 104);
    // A label position is the entry's own offset plus the header's: 10 + 105 = 115 for the first
    // x, 20 + 112 = 132 for the last y.
    EXPECT_EQ(first.labelPositions[0].x, 10 + 105);  // the header's image positions
    EXPECT_EQ(first.labelPositions[3].y, 20 + 112);
    EXPECT_EQ((first.flags & GsMenu::MENU_ITEM_CHECKED) != 0, c.bgm);
    EXPECT_EQ((At(menu, 1).flags & GsMenu::MENU_ITEM_CHECKED) != 0, c.se);
    // Table 4 entries get no sub-table: the entry naming table 2 is a separator.
    const GsMenu::SMenuItem separator = At(menu, 4);
    // The whole flag word is compared, so a separator must not carry a check or greyed bit as
    // well.
    EXPECT_EQ(separator.flags, DWORD{GsMenu::MENU_ITEM_SEPARATOR});
    EXPECT_EQ(separator.labelTexture, nullptr);
    EXPECT_EQ(separator.subMenu, nullptr);
    // Only command 6 follows the full-screen setting; its neighbour, command 5, stays enabled in
    // both cases.
    EXPECT_EQ((At(menu, 6).flags & GsMenu::MENU_ITEM_GREYED) != 0, c.fullScreenOnly);
    EXPECT_EQ(At(menu, 5).flags & GsMenu::MENU_ITEM_GREYED, 0u);
  }
  GsMenu::CMenu menu;
  EXPECT_EQ(BuildTitleMenu(nullptr, &skin), E_INVALIDARG);
  EXPECT_EQ(BuildTitleMenu(&menu, nullptr), E_INVALIDARG);
}

TEST_F(TitlePopupMenuTest, SubTablesNestAsSubMenus) {
  GsMenu::CMenu menu;
  // Tables have no stored length here: the walk ends at the row whose command is kPartMenuEndId,
  // so a table without that row would be overrun.
  for (const SPartMenuEntry* e = GetPartMenuTable(2); e->commandId != kPartMenuEndId; ++e)
    ASSERT_EQ(InsertPartMenuEntry(&menu, e, &skin), S_OK);
  ASSERT_EQ(menu.GetItemCount(), 3);
  const GsMenu::SMenuItem header = At(menu, 1);
  // The row has command 0 but names table 1. The sub-table is what sets it apart from a separator,
  // whose command is 0 too.
  EXPECT_EQ(header.id, 0);
  ASSERT_NE(header.subMenu, nullptr);
  ASSERT_EQ(header.subMenu->GetItemCount(), 2);  // table 1
  EXPECT_EQ(At(*header.subMenu, 0).id, 11);
  EXPECT_NE(At(*header.subMenu, 0).flags & GsMenu::MENU_ITEM_CHECKABLE, 0u);
  // Follows two levels: table 2 opens table 1, whose second row opens table 3 with its single item
  // 31.
  const GsMenu::SMenuItem nested = At(*header.subMenu, 1);  // table 1 names table 3
  ASSERT_NE(nested.subMenu, nullptr);
  ASSERT_EQ(nested.subMenu->GetItemCount(), 1);
  EXPECT_EQ(At(*nested.subMenu, 0).id, 31);
  EXPECT_EQ(At(menu, 2).flags, DWORD{GsMenu::MENU_ITEM_SEPARATOR});
}

TEST_F(TitlePopupMenuTest, TablesReachingThemselvesAreBrokenData) {
  // Built by hand: the reader refuses such tables before any builder sees them.
  SPartMenuEntry self[2] = {};
  // The shortest loop: the row's sub-table is the table it stands in. The builder has to return an
  // error here, since following the link would never end.
  self[0].subTable = self;
  // The end row is still needed, because a zeroed row does not mark the end of a table.
  self[1].commandId = kPartMenuEndId;
  GsMenu::CMenu menu;
  EXPECT_EQ(InsertPartMenuEntry(&menu, &self[0], &skin), kBroken);

  SPartMenuEntry a[2] = {}, b[3] = {};
  // A loop over two tables: a opens b, and the second row of b opens a again. Comparing a table
  // only with its direct parent would miss longer loops of this kind. Command 7 comes first, so an
  // ordinary row precedes the one that closes the loop.
  a[0].subTable = b;
  a[1].commandId = kPartMenuEndId;
  b[0].commandId = 7;
  b[1].subTable = a;
  b[2].commandId = kPartMenuEndId;
  GsMenu::CMenu other;
  EXPECT_EQ(InsertPartMenuEntry(&other, &a[0], &skin), kBroken);
  // The same looping table gives E_INVALIDARG when the menu is null, so the argument error takes
  // precedence over the broken data.
  EXPECT_EQ(InsertPartMenuEntry(nullptr, &a[0], &skin), E_INVALIDARG);
}

}  // namespace
