/*
 * Keeps the part-menu entry tables and the header values that size and place their items.
 * AllocatePartMenuTables must run first, with the same offsets that ReadPartMenuTables gets later,
 * because both derive the entry counts from them. The reader fills the entries and links them by
 * pointers into sibling tables, which hold until the next release or allocation. When reading
 * fails, the caller frees the tables.
 */
#include "Common/Menu/PartMenuTables.h"

#include <new>

#include "Common/Menu/Menu.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Game/CdReader/CdReader31.h"
#include "Lib/app/Guard.h"

namespace {

constexpr DWORD kSubTableCount = 3;

SPartMenuEntry* g_tables[kPartMenuTableCount] = {};
LONG g_header[kPartMenuHeaderValues] = {};
PartMenuAllocator g_allocator = nullptr;

// ReleasePartMenuTables frees with ::operator delete, so a replacement allocator must return
// memory that suits it, or null.
void* Allocate(size_t bytes) {
  return g_allocator ? g_allocator(bytes) : ::operator new(bytes, std::nothrow);
}

// Each table ends where the next begins, so offsets needs one value more than there are tables.
DWORD EntryCount(const DWORD* offsets, DWORD table) {
  return offsets[table + 1] > offsets[table]
             ? (offsets[table + 1] - offsets[table]) / kPartMenuEntrySize
             : 0;
}

// True when following sub-table indexes from a table of 1..3 leads back to
// it; next[t][s] is set when table t + 1 has an entry with index s + 1.
bool HasCycle(const bool next[kSubTableCount][kSubTableCount]) {
  // Three nodes: a cycle is a self-loop or a cycle through two or three.
  bool reach[kSubTableCount][kSubTableCount];
  for (DWORD a = 0; a < kSubTableCount; ++a)
    for (DWORD b = 0; b < kSubTableCount; ++b) reach[a][b] = next[a][b];
  // Transitive closure; k must stay the outermost loop. With links 1 to 2, 2 to 3 and 3 to 1, the
  // first round adds 3 to 2 and the second adds 3 to 3, which reveals the cycle.
  for (DWORD k = 0; k < kSubTableCount; ++k)
    for (DWORD a = 0; a < kSubTableCount; ++a)
      for (DWORD b = 0; b < kSubTableCount; ++b) reach[a][b] |= reach[a][k] && reach[k][b];
  for (DWORD a = 0; a < kSubTableCount; ++a)
    if (reach[a][a]) return true;
  return false;
}

}  // namespace

void SetPartMenuAllocatorForTest(PartMenuAllocator allocator) { g_allocator = allocator; }

HRESULT AllocatePartMenuTables(const DWORD* offsets) {
  KP_FAIL_IF(!offsets, E_INVALIDARG);
  ReleasePartMenuTables();
  for (DWORD t = 0; t < kPartMenuTableCount; ++t) {
    const DWORD count = EntryCount(offsets, t);
    // One extra slot holds the end marker: 3 entries take 4 slots, and slot 3 gets kPartMenuEndId.
    void* memory = Allocate((static_cast<size_t>(count) + 1) * sizeof(SPartMenuEntry));
    if (!memory) {
      ReleasePartMenuTables();
      LOG_ERROR("error : param=0x%08X, (0n%d)", t + 1, static_cast<int>(t + 1));
      return E_OUTOFMEMORY;
    }
    g_tables[t] = static_cast<SPartMenuEntry*>(memory);
    for (DWORD i = 0; i <= count; ++i) new (&g_tables[t][i]) SPartMenuEntry{};
    g_tables[t][count].commandId = kPartMenuEndId;
  }
  return S_OK;
}

HRESULT ReadPartMenuTables(CCdReader31* cursor, const DWORD* offsets) {
  KP_FAIL_IF(!cursor || !offsets, E_INVALIDARG);
  for (DWORD t = 0; t < kPartMenuTableCount; ++t) KP_FAIL_IF(!g_tables[t], E_FAIL);
  for (LONG& v : g_header) v = static_cast<LONG>(cursor->ReadParam());
  bool next[kSubTableCount][kSubTableCount] = {};
  for (DWORD t = 0; t < kPartMenuTableCount; ++t) {
    const DWORD count = EntryCount(offsets, t);
    for (DWORD i = 0; i < count; ++i) {
      SPartMenuEntry& e = g_tables[t][i];
      e.commandId = static_cast<LONG>(cursor->ReadParam());
      e.imageX = static_cast<LONG>(cursor->ReadParam());
      e.imageY = static_cast<LONG>(cursor->ReadParam());
      // Read before the checkable byte because the data store it there, though it is checked and
      // used later.
      const DWORD sub = cursor->ReadParam();
      e.checkable = cursor->ReadByte() != 0;
      // All entries share the header's item size; header numbers count from 1, hence the - 1.
      e.width = g_header[PART_MENU_ITEM_WIDTH - 1];
      e.height = g_header[PART_MENU_ITEM_HEIGHT - 1];
      KP_FAIL_IF_MSG(sub > kSubTableCount, kSaveErrorBroken, "error : table=%u, entry=%u, sub=%u",
                     t + 1, i, sub);
      e.subTable = nullptr;
      // Entries of a table beyond the third get no link: their index is range-checked and then
      // ignored.
      if (sub != 0 && t < kSubTableCount) {
        // The target may not be filled yet, but its address is already final because all tables
        // were allocated beforehand.
        e.subTable = g_tables[sub - 1];
        next[t][sub - 1] = true;
      }
    }
  }
  // Code that follows subTable pointers to build nested menus would not end on a cycle.
  KP_FAIL_IF_MSG(HasCycle(next), kSaveErrorBroken, "error : sub-tables reach themselves");
  return S_OK;
}

void ReleasePartMenuTables() {
  for (SPartMenuEntry*& table : g_tables) {
    ::operator delete(table);
    table = nullptr;
  }
}

const SPartMenuEntry* GetPartMenuTable(DWORD n) {
  // The table carries no count; readers stop at the entry whose commandId is kPartMenuEndId.
  return n >= 1 && n <= kPartMenuTableCount ? g_tables[n - 1] : nullptr;
}

LONG GetPartMenuHeaderValue(DWORD number) {
  return number >= 1 && number <= kPartMenuHeaderValues ? g_header[number - 1] : 0;
}

GsMenu::SMenuItem* OffsetPartMenuLayout(GsMenu::SMenuItem* item, LONG x, LONG y) {
  if (!item) return item;
  // Positions and offsets come from data: the sums wrap instead of
  // overflowing.
  const auto add = [](LONG a, LONG b) {
    return static_cast<LONG>(static_cast<DWORD>(a) + static_cast<DWORD>(b));
  };
  // The header holds x, y pairs, one per state: state 1 takes its x two values after state 0's.
  // Label positions 4 to 7 are left untouched.
  for (DWORD i = 0; i < 4; ++i) {
    item->labelPositions[i].x = add(x, g_header[PART_MENU_IMAGE_1_X - 1 + 2 * i]);
    item->labelPositions[i].y = add(y, g_header[PART_MENU_IMAGE_1_X + 2 * i]);
  }
  return item;
}
