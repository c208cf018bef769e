// Pop-up menus: the entry operations of a menu, and the shared layout read by
// the start-up hook (values, caps, decorations, refused tables).
#include <gtest/gtest.h>

#include "Common/Menu/Menu.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/PartMenuTables.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "support/LogCapture.h"

namespace {

using GsMenu::CMenu;
using GsMenu::SMenuItem;

// Drives a menu through its own calls, then the layout loader through text written to a folder.
// The menu tests compare result codes, entry order and flags, and also show who frees a sub-menu.
// The layout tests write a table, load it and read it back through the global getters for the
// layout, caps, decorations and part tables. That state outlives a test body, so the fixture
// releases it at the end. A refused load has to leave the part tables null.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

// Value-initialising the record leaves every field not set here at zero, so a test entry differs
// from an empty one just by what it names.
SMenuItem Item(LONG id, DWORD flags = 0, CMenu* sub = nullptr) {
  SMenuItem item{};
  item.id = id;
  item.flags = flags;
  item.subMenu = sub;
  return item;
}

// Collects ids in menu order and keeps duplicates, so one comparison checks count, order and
// content together.
std::vector<LONG> Ids(const CMenu& m) {
  std::vector<LONG> ids;
  for (auto it = m.ItemsBegin(); it != m.ItemsEnd(); ++it) ids.push_back(it->id);
  return ids;
}

// Uses EXPECT because ASSERT cannot return from a function that yields a value. The index has to
// be valid for the flags to mean anything.
DWORD FlagsAt(const CMenu& m, LONG index) {
  SMenuItem item{};
  EXPECT_EQ(m.GetItemAt(index, &item), S_OK);
  return item.flags;
}

TEST(Menu, InsertGetSetAndDelete) {
  CMenu m;
  const SMenuItem a = Item(1), b = Item(2), c = Item(3);
  // The ids grow as {1}, {1, 3}, {1, 2, 3}, {1, 2, 3, 3}: an index inside the list shifts later
  // entries up.
  ASSERT_EQ(m.InsertItem(0, &a), S_OK);
  ASSERT_EQ(m.InsertItem(5, &c), S_OK);  // past the end: appended
  ASSERT_EQ(m.InsertItem(1, &b), S_OK);
  ASSERT_EQ(m.InsertItem(3, &c), S_OK);  // equal to the count: appended
  EXPECT_EQ(Ids(m), (std::vector<LONG>{1, 2, 3, 3}));
  EXPECT_EQ(m.InsertItem(0, nullptr), E_INVALIDARG);
  // A separator may not carry a sub-menu. Both refused calls leave ownership with the caller,
  // which is why the test deletes the menu itself; an accepted one would belong to the entry.
  CMenu* orphan = new CMenu;
  const SMenuItem badSeparator = Item(0, GsMenu::MENU_ITEM_SEPARATOR, orphan);
  EXPECT_EQ(m.InsertItem(0, &badSeparator), E_INVALIDARG);
  EXPECT_EQ(m.SetItemAt(0, &badSeparator), E_INVALIDARG);
  delete orphan;

  // Four entries are held, so 0 to 3 are valid. Reading or setting at 4 fails although inserting
  // there would append, and a null output gets a different code from a bad index.
  SMenuItem out{};
  EXPECT_EQ(m.GetItemAt(4, &out), kNotFound);
  EXPECT_EQ(m.GetItemAt(-1, &out), kNotFound);
  EXPECT_EQ(m.GetItemAt(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(m.SetItemAt(4, &a), kNotFound);
  EXPECT_EQ(m.EnableItemAt(4, false), kNotFound);
  EXPECT_EQ(m.CreateSubMenu(4, nullptr), kNotFound);

  // A sub-menu kept when the same pointer is set again, replaced otherwise.
  CMenu* sub = nullptr;
  // The new menu belongs to entry 1; the pointer handed back is borrowed and must not be deleted
  // by the caller.
  ASSERT_EQ(m.CreateSubMenu(1, &sub), S_OK);
  ASSERT_NE(sub, nullptr);
  const SMenuItem same = Item(20, 0, sub);
  ASSERT_EQ(m.SetItemAt(1, &same), S_OK);
  const SMenuItem subEntry = Item(7);
  EXPECT_EQ(sub->InsertItem(0, &subEntry), S_OK);  // still alive
  // This entry has a null sub-menu pointer, so setting it frees the old one. From here on sub
  // dangles and must not be used.
  const SMenuItem plain = Item(21);
  ASSERT_EQ(m.SetItemAt(1, &plain), S_OK);  // the old sub-menu is deleted
  ASSERT_EQ(m.GetItemAt(1, &out), S_OK);
  EXPECT_EQ(out.subMenu, nullptr);

  // The ids are now {0, 1, 21, 3, 3}, which is what the indexes below count on.
  const SMenuItem separator = Item(0, GsMenu::MENU_ITEM_SEPARATOR);
  ASSERT_EQ(m.InsertItem(0, &separator), S_OK);
  EXPECT_EQ(m.CreateSubMenu(0, nullptr), E_INVALIDARG);

  kptest::LogCapture log;
  // The result 1 is not a failure code, so FAILED() would miss it; a caller has to compare with
  // S_OK. The menu keeps its five entries and the error shows in the log.
  EXPECT_EQ(m.DeleteItemAt(9), 1);
  EXPECT_TRUE(log.Contains("error"));
  EXPECT_EQ(m.GetItemCount(), 5);
  // The output pointer may be null when the caller has no use for the sub-menu. Deleting index 2
  // then removes id 21 together with the sub-menu it owns.
  ASSERT_EQ(m.CreateSubMenu(2, nullptr), S_OK);
  EXPECT_EQ(m.DeleteItemAt(2), S_OK);
  EXPECT_EQ(Ids(m), (std::vector<LONG>{0, 1, 3, 3}));
  m.DeleteAllItems();
  EXPECT_EQ(m.GetItemCount(), 0);
}

TEST(Menu, EnableAndCheckById) {
  CMenu m;
  CMenu* sub = nullptr;
  const SMenuItem checkable = Item(5, GsMenu::MENU_ITEM_CHECKABLE), plain = Item(5),
                  other = Item(6, GsMenu::MENU_ITEM_CHECKABLE),
                  parent = Item(5, GsMenu::MENU_ITEM_CHECKABLE);
  // Index 9 is past the end each time, so entries land in call order: 0 checkable, 1 plain, 2 with
  // another id, 3 the future parent. Three share id 5 to show that calls by id reach every match,
  // not just the first.
  m.InsertItem(9, &checkable);
  m.InsertItem(9, &plain);
  m.InsertItem(9, &other);
  m.InsertItem(9, &parent);
  ASSERT_EQ(m.CreateSubMenu(3, &sub), S_OK);
  sub->InsertItem(0, &checkable);

  ASSERT_EQ(m.EnableItem(5, false), S_OK);
  EXPECT_TRUE(FlagsAt(m, 0) & GsMenu::MENU_ITEM_GREYED);
  EXPECT_TRUE(FlagsAt(m, 1) & GsMenu::MENU_ITEM_GREYED);
  EXPECT_FALSE(FlagsAt(m, 2) & GsMenu::MENU_ITEM_GREYED);
  EXPECT_TRUE(FlagsAt(m, 3) & GsMenu::MENU_ITEM_GREYED);
  EXPECT_FALSE(FlagsAt(*sub, 0) & GsMenu::MENU_ITEM_GREYED);  // not in sub-menus
  // By index just one entry changes; entries 0 and 3 share its id and are left greyed.
  ASSERT_EQ(m.EnableItemAt(1, true), S_OK);
  EXPECT_FALSE(FlagsAt(m, 1) & GsMenu::MENU_ITEM_GREYED);

  // Entry 0 is still greyed here, so greying does not block a check mark. The call succeeds even
  // though two of the matching entries cannot take the mark.
  ASSERT_EQ(m.CheckItem(5, true), S_OK);
  EXPECT_TRUE(FlagsAt(m, 0) & GsMenu::MENU_ITEM_CHECKED);
  EXPECT_FALSE(FlagsAt(m, 1) & GsMenu::MENU_ITEM_CHECKED);  // not checkable
  EXPECT_FALSE(FlagsAt(m, 3) & GsMenu::MENU_ITEM_CHECKED);  // has a sub-menu
  ASSERT_EQ(m.CheckItem(5, false), S_OK);
  EXPECT_FALSE(FlagsAt(m, 0) & GsMenu::MENU_ITEM_CHECKED);
  // Id 0 is what the separators in these tests carry, and the calls by id refuse it.
  EXPECT_EQ(m.EnableItem(0, true), E_INVALIDARG);
  EXPECT_EQ(m.CheckItem(0, true), E_INVALIDARG);
}

class MenuLayoutTest : public ::testing::Test {
 protected:
  // Runs before m_folder is destroyed and also after a failed assertion, so no loaded layout leaks
  // into the next test.
  ~MenuLayoutTest() override { ReleaseMenuLayout(); }
  // Hands back the loader's own result unchanged, so a test can tell a malformed table from other
  // failures.
  HRESULT Load(const kptest::ShortcutMenuText& text) {
    m_folder.WriteLoose("kp7340", "ShortcutMenu.rcinfo.cd3", text.str());
    return LoadMenuLayout();
  }
  kptest::LayoutFolder m_folder;
};

// The checked numbers rise in reading order, so a field read from the wrong place shows up as a
// wrong number.
TEST_F(MenuLayoutTest, ValuesCapsAndDecorations) {
  kptest::ShortcutMenuText text;
  text.tables[1] = {{21, 5, 6, 0, 1}};
  ASSERT_EQ(Load(text), S_OK);
  const GsMenu::SMenuLayout& l = GetMenuLayout();
  EXPECT_EQ(l.texture, nullptr);
  EXPECT_EQ(l.spacing, 1);
  EXPECT_EQ(l.entryWidth, 2);
  EXPECT_EQ(l.entryHeight, 3);
  // State i takes x from 4 + 2i and y from 5 + 2i, which makes the y of state 3 equal 11. The next
  // value, 12, goes to focusedGreyed, so state 4 is not filled and stays 0.
  EXPECT_EQ(l.entryStates[0].x, 4);
  EXPECT_EQ(l.entryStates[3].y, 11);
  EXPECT_EQ(l.entryStates[4].x, 0);
  EXPECT_EQ(l.focusedGreyed.x, 12);
  EXPECT_EQ(l.separatorWidth, 14);
  EXPECT_EQ(l.separatorHeight, 15);
  EXPECT_EQ(l.separator.y, 17);
  // Read as first mark, second mark, check box, check mark; each width,
  // height, offset, then four state positions.
  const GsMenu::SMenuPicturePart& first = l.parts[GsMenu::MENU_PART_SUBMENU_MARK_1];
  EXPECT_EQ(first.width, 18);
  EXPECT_EQ(first.dx, 20);
  EXPECT_EQ(first.states[0].x, 22);
  EXPECT_EQ(first.states[3].y, 29);
  // A part uses twelve values: width, height, two offsets and four x, y pairs. The parts therefore
  // start at 18, 30, 42 and 54, and the top cap follows at 66.
  EXPECT_EQ(l.parts[GsMenu::MENU_PART_SUBMENU_MARK_2].width, 30);
  EXPECT_EQ(l.parts[GsMenu::MENU_PART_CHECK_BOX].width, 42);
  EXPECT_EQ(l.parts[GsMenu::MENU_PART_CHECK_MARK].width, 54);
  EXPECT_EQ(l.parts[GsMenu::MENU_PART_CHECK_MARK].blendMode, 0u);
  const SMenuFrameCap& top = GetMenuFrameTopCap();
  EXPECT_EQ(top.width, 66);
  EXPECT_EQ(top.height, 67);
  EXPECT_EQ(top.x, 68);
  EXPECT_EQ(top.y, 69);
  EXPECT_EQ(GetMenuFrameBottomCap().y, 73);
  ASSERT_EQ(GetMenuDecorationCount(), 2u);
  EXPECT_EQ(GetMenuDecorations()[1].x, 1010);
  EXPECT_EQ(GetMenuDecorations()[1].height, 1015);
  // The text's table array counts from 0 while the getter counts from 1, so tables[1] is read back
  // as table 2.
  EXPECT_EQ(GetPartMenuTable(2)->commandId, 21);
  EXPECT_EQ(GetPartMenuHeaderValue(1), 101);

  // The second call finds nothing left and must do no harm. The references l and top are not read
  // after this point.
  ReleaseMenuLayout();
  ReleaseMenuLayout();
  EXPECT_EQ(GetMenuDecorationCount(), 0u);
  EXPECT_EQ(GetPartMenuTable(2), nullptr);
}

TEST_F(MenuLayoutTest, TablesOfFiveOrSevenRecordsAreRefused) {
  for (int records : {5, 7, 0}) {
    kptest::ShortcutMenuText text;
    text.records = records;
    // A fresh capture in each pass keeps an earlier pass's message from satisfying the check.
    kptest::LogCapture log;
    EXPECT_EQ(Load(text), kBroken) << records;
    EXPECT_TRUE(log.Contains("ShortcutMenu.rcinfo")) << records;
    EXPECT_EQ(GetPartMenuTable(1), nullptr) << records;
  }
}

// Both texts have the six records the loader wants, so they get past the count check and fail on
// their offsets alone.
TEST_F(MenuLayoutTest, OffsetsMustRiseInsideTheData) {
  const char* texts[] = {
      // Table 2 starts before table 1.
      "rec 1 0 8 rec 2 0 4 rec 3 0 8 rec 4 0 8 rec 5 0 8 rec 6 0 8 data { u32 0 0 0 }",
      // The end lies past the data block.
      "rec 1 0 0 rec 2 0 0 rec 3 0 0 rec 4 0 0 rec 5 0 0 rec 6 0 0x7FFFFFF0 data { u32 0 }",
  };
  for (const char* t : texts) {
    m_folder.WriteLoose("kp7340", "ShortcutMenu.rcinfo.cd3", t);
    EXPECT_EQ(LoadMenuLayout(), kBroken) << t;
    EXPECT_EQ(GetPartMenuTable(1), nullptr) << t;
  }
}

TEST_F(MenuLayoutTest, AMissingTableFailsWithItsLoadResult) {
  // The folder is put in use with nothing written to it, so the failure comes from finding no
  // table and must not be reported as a broken one.
  m_folder.Use();
  const HRESULT hr = LoadMenuLayout();
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, kBroken);
  EXPECT_EQ(GetPartMenuTable(1), nullptr);
}

TEST_F(MenuLayoutTest, TheHookReadsTheTableFromTheArchive) {
  const kptest::TempDir& dir = m_folder.dir();
  kptest::ShortcutMenuText text;
  // Two entries in table 4 put the end entry at index 2.
  text.tables[3] = {{41, 7, 8, 0, 0}, {42, 9, 10, 0, 1}};
  dir.write("src/menu.txt", text.str());
  const std::string root = dir.path().string();
  // The text is compiled and then packed, so start-up reads the table from an archive and not from
  // a loose file. Each step is asserted because the next needs its output.
  ASSERT_EQ(kptest::RunTool("cd3 build '" + root + "/src/menu.txt' '" + root +
                            "/src/menu.cd3' >/dev/null"),
            0);
  ASSERT_EQ(kptest::RunTool("vpak create '" + root + "/kp7340.bin' 'ShortcutMenu.rcinfo.cd3=" +
                            root + "/src/menu.cd3' >/dev/null"),
            0);
  m_folder.Use();
  ASSERT_EQ(MenuStartup(), S_OK);
  EXPECT_EQ(GetPartMenuTable(4)[1].commandId, 42);
  EXPECT_TRUE(GetPartMenuTable(4)[1].checkable);
  EXPECT_EQ(GetPartMenuTable(4)[2].commandId, kPartMenuEndId);
  EXPECT_EQ(GetMenuDecorationCount(), 2u);
  // The shut-down hook may run twice.
  MenuShutdown();
  MenuShutdown();
  EXPECT_EQ(GetPartMenuTable(4), nullptr);
  EXPECT_EQ(GetMenuDecorationCount(), 0u);
  // A missing table fails the hook with its load result.
  kptest::LayoutFolder empty;
  // Takes over from m_folder, whose archive would otherwise let the start-up succeed.
  empty.Use();
  const HRESULT hr = MenuStartup();
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, kBroken);
}

}  // namespace
