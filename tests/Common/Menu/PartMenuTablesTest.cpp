// The part-menu tables read from the tail of the pop-up menu layout table:
// entries, sub-tables, the header, refused indexes and cycles, and an
// allocation failure part way.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>

#include "Common/Menu/Menu.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/Menu/PartMenuTables.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "support/LogCapture.h"

namespace {

using kptest::PartMenuEntryText;
using kptest::ShortcutMenuText;

// Loads part-menu tables from fixture text and follows them from entries to sub-tables, header
// values and label positions. Tables are numbered from 1 in the getters and from 0 in the text,
// and each ends with an entry holding the end id. The later tests check that a bad index, a cycle
// or a failed allocation leaves no table behind. The tables are global, so the fixture releases
// them after each test.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049C);

class PartMenuTablesTest : public ::testing::Test {
 protected:
  ~PartMenuTablesTest() override { ReleaseMenuLayout(); }
  HRESULT Load(const ShortcutMenuText& text) {
    m_folder.WriteLoose("kp7340", "ShortcutMenu.rcinfo.cd3", text.str());
    return LoadMenuLayout();
  }
  // The tables carry no count, so the walk stops at the end id and copies that entry too: two
  // entries give a vector of three. A null table gives an empty vector.
  static std::vector<SPartMenuEntry> Entries(DWORD n) {
    std::vector<SPartMenuEntry> out;
    for (const SPartMenuEntry* e = GetPartMenuTable(n); e; ++e) {
      out.push_back(*e);
      if (e->commandId == kPartMenuEndId) break;
    }
    return out;
  }
  kptest::LayoutFolder m_folder;
};

// Mixes the cases that matter: a checkable entry, a sub-table index of 1, an index of 0 meaning
// none, and an index in table 4.
ShortcutMenuText Sample() {
  ShortcutMenuText t;
  t.tables[0] = {{11, 0, 0, 0, 1}, {12, 30, 40, 0, 0}};
  t.tables[1] = {{21, 5, 6, 1, 0}, {0, 0, 0, 0, 0}};
  // Table 3 is empty: its two offsets are equal.
  t.tables[3] = {{41, 7, 8, 1, 0}};
  return t;
}

TEST_F(PartMenuTablesTest, EntriesSubTablesAndHeader) {
  ASSERT_EQ(Load(Sample()), S_OK);
  const std::vector<SPartMenuEntry> one = Entries(1), two = Entries(2), three = Entries(3),
                                    four = Entries(4);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].commandId, 11);
  EXPECT_TRUE(one[0].checkable);
  EXPECT_EQ(one[1].imageX, 30);
  EXPECT_EQ(one[1].imageY, 40);
  EXPECT_FALSE(one[1].checkable);
  EXPECT_EQ(one[1].width, 101);  // the item size comes from the header
  EXPECT_EQ(one[1].height, 102);
  EXPECT_EQ(one[2].commandId, kPartMenuEndId);
  // The entry with id 0 is an ordinary entry and does not end the table, hence three with the end
  // entry.
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].subTable, GetPartMenuTable(1));
  EXPECT_EQ(two[1].subTable, nullptr);
  ASSERT_EQ(three.size(), 1u);  // only the end entry
  EXPECT_EQ(three[0].commandId, kPartMenuEndId);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(four[0].commandId, 41);
  EXPECT_EQ(four[0].subTable, nullptr);  // table 4 gets no sub-tables
  // In this text header value n is 100 + n, up to 121 for n = 21. Asking past the last value gives
  // 0.
  EXPECT_EQ(GetPartMenuHeaderValue(PART_MENU_AUTO_SAVE_ITEM_ID), 113);
  EXPECT_EQ(GetPartMenuHeaderValue(21), 121);
  EXPECT_EQ(GetPartMenuHeaderValue(22), 0);

  GsMenu::SMenuItem item{};
  ASSERT_EQ(OffsetPartMenuLayout(&item, 0, 0), &item);
  const LONG at00[4][2] = {{105, 106}, {107, 108}, {109, 110}, {111, 112}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(item.labelPositions[i].x, at00[i][0]);
    EXPECT_EQ(item.labelPositions[i].y, at00[i][1]);
  }
  // Positions are the header's values plus the offset and replace what the item held: 111 + 10 =
  // 121 and 112 - 5 = 107. The header fills four positions, so the fifth stays 0.
  OffsetPartMenuLayout(&item, 10, -5);
  EXPECT_EQ(item.labelPositions[3].x, 121);
  EXPECT_EQ(item.labelPositions[3].y, 107);
  EXPECT_EQ(item.labelPositions[4].x, 0);

  ReleasePartMenuTables();
  ReleasePartMenuTables();  // again: nothing left to free
  EXPECT_EQ(GetPartMenuTable(1), nullptr);
}

// The table fields count from 0 while the indexes inside entries count from 1, and table2 is -1
// when a case needs one table.
TEST_F(PartMenuTablesTest, BadAndCyclicSubTableIndexesAreRefused) {
  struct Case {
    const char* name;
    int table;
    std::vector<PartMenuEntryText> entries;
    int table2;
    std::vector<PartMenuEntryText> entries2;
  } cases[] = {
      {"index 4", 1, {{1, 0, 0, 4, 0}}, -1, {}},
      {"index 4 in table 4", 3, {{1, 0, 0, 4, 0}}, -1, {}},
      {"negative index", 2, {{1, 0, 0, -1, 0}}, -1, {}},
      {"table 1 in itself", 0, {{1, 0, 0, 1, 0}}, -1, {}},
      {"tables 1 and 2 in each other", 0, {{1, 0, 0, 2, 0}}, 1, {{2, 0, 0, 1, 0}}},
      {"tables 1, 3, 2 in a ring", 0, {{1, 0, 0, 3, 0}}, 2, {{3, 0, 0, 2, 0}, {4, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    ShortcutMenuText t;
    t.tables[c.table] = c.entries;
    if (c.table2 >= 0) t.tables[c.table2] = c.entries2;
    // Closes the ring 1, 3, 2, 1; without this third table the chain would simply end.
    if (c.table2 == 2) t.tables[1] = {{5, 0, 0, 1, 0}};  // table 2 reaches table 1
    EXPECT_EQ(Load(t), kBroken) << c.name;
    for (DWORD n = 1; n <= 4; ++n) EXPECT_EQ(GetPartMenuTable(n), nullptr) << c.name;
    // Decorations are gone as well, so a refusal drops the whole layout and not just the part
    // tables.
    EXPECT_EQ(GetMenuDecorationCount(), 0u) << c.name;
  }
  // Table 4 may refer to any table: it gets no sub-tables.
  ShortcutMenuText fine;
  // The chain 4, 3, 1 has no way back. Table 4's index must still be in range, as the second case
  // shows.
  fine.tables[3] = {{1, 0, 0, 3, 0}};
  fine.tables[2] = {{2, 0, 0, 1, 0}};
  EXPECT_EQ(Load(fine), S_OK);
}

int g_allocations = 0;
int g_failAt = 0;
// Fails the call whose number, counted from 1, equals g_failAt. The nothrow form keeps a real
// shortage a null result too.
void* CountingAllocator(size_t bytes) {
  return ++g_allocations == g_failAt ? nullptr : ::operator new(bytes, std::nothrow);
}

TEST_F(PartMenuTablesTest, AnAllocationFailureFreesEveryTable) {
  // Neighbouring offsets bound a table and 17 bytes make one entry: tables 1, 2 and 4 hold one
  // each, and table 3, from 34 to 34, holds none.
  const DWORD offsets[kPartMenuOffsetCount] = {0, 17, 34, 34, 51, 51};
  // Even the empty table needs memory for its end entry, so four requests can fail in turn.
  for (int failAt = 1; failAt <= 4; ++failAt) {
    kptest::LogCapture log;
    g_allocations = 0;
    g_failAt = failAt;
    SetPartMenuAllocatorForTest(&CountingAllocator);
    EXPECT_EQ(AllocatePartMenuTables(offsets), E_OUTOFMEMORY) << failAt;
    SetPartMenuAllocatorForTest(nullptr);
    for (DWORD n = 1; n <= 4; ++n) EXPECT_EQ(GetPartMenuTable(n), nullptr) << failAt;
    char param[32];
    // The log has to give the position of the failed request, such as param=0x00000003 for the
    // third.
    std::snprintf(param, sizeof param, "param=0x%08X", failAt);
    EXPECT_TRUE(log.Contains(param)) << failAt;
  }
  ASSERT_EQ(AllocatePartMenuTables(offsets), S_OK);
  EXPECT_EQ(GetPartMenuTable(3)->commandId, kPartMenuEndId);
  EXPECT_EQ(GetPartMenuTable(1)[1].commandId, kPartMenuEndId);
}

}  // namespace
