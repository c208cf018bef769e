/*
 * Turns the table's records and data block into the layout, caps, decorations and part-menu tables
 * that the getters hand out. ReadMenuLayout checks the record operands, sizes the allocations from
 * them and then reads the data through one cursor in strict sequence, so a read added, dropped or
 * moved shifts every later value. The layout, caps and decorations are gathered in locals and
 * published once nothing can fail any more, while the part-menu tables are filled in place and
 * released on failure.
 */
#include "Common/Menu/MenuLayout.h"

#include <memory>

#include "Common/BackLogControl/RecordArray.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/Menu/PartMenuTables.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Guard.h"
#include "window/MessageBox.h"

namespace {

constexpr char kLayoutArchive[] = "kp7340.bin";
constexpr char kLayoutContent[] = "ShortcutMenu.rcinfo.cd3";
constexpr DWORD kDecorationSize = 24;
constexpr DWORD kDecorationOffset = 4;  // operand 5: the decorations' start
constexpr DWORD kUsedStates = 4;

GsMenu::SMenuLayout g_layout{};
SMenuFrameCap g_topCap{};
SMenuFrameCap g_bottomCap{};
std::unique_ptr<SMenuDecoration[]> g_decorations;
DWORD g_decorationCount = 0;

// The cast gives signed values: a stored 0xFFFFFFFF becomes -1.
LONG Value(CCdReader31& c) { return static_cast<LONG>(c.ReadParam()); }

void ReadPoint(CCdReader31& c, GsMenu::SMenuPoint* p) {
  p->x = Value(c);
  p->y = Value(c);
}

// The data hold only four of the eight states and no blend mode; clearing first leaves the rest 0.
void ReadPart(CCdReader31& c, GsMenu::SMenuPicturePart* part) {
  *part = {};
  part->width = Value(c);
  part->height = Value(c);
  part->dx = Value(c);
  part->dy = Value(c);
  for (DWORD s = 0; s < kUsedStates; ++s) ReadPoint(c, &part->states[s]);
}

// In the data the size comes before the position, the reverse of the struct's order.
void ReadCap(CCdReader31& c, SMenuFrameCap* cap) {
  cap->width = Value(c);
  cap->height = Value(c);
  cap->x = Value(c);
  cap->y = Value(c);
}

}  // namespace

HRESULT ReadMenuLayout(const CCdReader3Factor& table) {
  ReleaseMenuLayout();
  const DWORD records = table.GetCodeSize() / kCd3RecordSize;
  if (records != kPartMenuOffsetCount) {
    LogErrorMessage(KP_HERE, nullptr, MB_OK | MB_ICONERROR, nullptr,
                    "「ShortcutMenu.rcinfo」ファイルの書式が不正です。%s", "Ａ");
    return KP_E_BROKEN_DATA;
  }
  CCdReader31 cursor;
  cursor.SetTable(&table);
  DWORD offsets[kPartMenuOffsetCount];
  for (DWORD i = 0; i < kPartMenuOffsetCount; ++i, cursor.Next()) {
    // Equal neighbours are accepted and mean an empty section; the rising order keeps the later
    // size subtractions from wrapping.
    offsets[i] = cursor.GetRecordDword(1);
    // The sections follow one another inside the data block.
    KP_FAIL_IF_MSG(offsets[i] > table.GetDataSize() || (i > 0 && offsets[i] < offsets[i - 1]),
                   KP_E_BROKEN_DATA, "error : param=0x%08X, (0n%d)", offsets[i],
                   static_cast<int>(i));
  }
  // Frees its own partial work on failure, so there is nothing to undo here.
  KP_RETURN_IF_FAILED(AllocatePartMenuTables(offsets));
  // The last operand marks the end of the decorations. Offsets 1000 and 1072 give 72 / 24 = 3
  // decorations of six 32-bit values.
  const DWORD count =
      (offsets[kDecorationOffset + 1] - offsets[kDecorationOffset]) / kDecorationSize;
  std::unique_ptr<SMenuDecoration[]> decorations;
  if (FAILED(NewRecordArray(E_OUTOFMEMORY, &decorations, count))) {
    ReleasePartMenuTables();
    LOG_ERROR("error : param=0x%08X, (0n%d)", E_OUTOFMEMORY, static_cast<int>(E_OUTOFMEMORY));
    return E_OUTOFMEMORY;
  }

  GsMenu::SMenuLayout layout{};
  // Reading starts at the head of the data block; the offsets serve only to work out counts, not
  // to seek.
  cursor.SetDataOffset(0);
  layout.spacing = Value(cursor);
  layout.entryWidth = Value(cursor);
  layout.entryHeight = Value(cursor);
  for (DWORD s = 0; s < kUsedStates; ++s) ReadPoint(cursor, &layout.entryStates[s]);
  ReadPoint(cursor, &layout.focusedGreyed);
  layout.separatorWidth = Value(cursor);
  layout.separatorHeight = Value(cursor);
  ReadPoint(cursor, &layout.separator);
  // Each pair is stored in the opposite order to its enum values, so a plain loop over the parts
  // would swap the pictures.
  ReadPart(cursor, &layout.parts[GsMenu::MENU_PART_SUBMENU_MARK_1]);
  ReadPart(cursor, &layout.parts[GsMenu::MENU_PART_SUBMENU_MARK_2]);
  ReadPart(cursor, &layout.parts[GsMenu::MENU_PART_CHECK_BOX]);
  ReadPart(cursor, &layout.parts[GsMenu::MENU_PART_CHECK_MARK]);
  SMenuFrameCap top{}, bottom{};
  ReadCap(cursor, &top);
  ReadCap(cursor, &bottom);
  // Leaves the cursor at the first decoration, since the part-menu data lie between the caps and
  // the decorations.
  const HRESULT hr = ReadPartMenuTables(&cursor, offsets);
  if (FAILED(hr)) {
    ReleasePartMenuTables();
    return LOG_HR(hr);
  }
  for (DWORD i = 0; i < count; ++i) {
    SMenuDecoration& d = decorations[i];
    d.x = Value(cursor);
    d.y = Value(cursor);
    d.sourceX = Value(cursor);
    d.sourceY = Value(cursor);
    d.width = Value(cursor);
    d.height = Value(cursor);
    d.blendMode = 0;
  }
  g_layout = layout;
  g_topCap = top;
  g_bottomCap = bottom;
  g_decorations = std::move(decorations);
  g_decorationCount = count;
  return S_OK;
}

HRESULT LoadMenuLayout() {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kLayoutContent, kLayoutArchive));
  KP_RETURN_IF_FAILED(ReadMenuLayout(table));
  return S_OK;
}

// The layout and cap values stay as last read; only the allocated memory goes, and the count is
// zeroed with its array.
void ReleaseMenuLayout() {
  g_decorations.reset();
  g_decorationCount = 0;
  ReleasePartMenuTables();
}

HRESULT MenuStartup() { return LoadMenuLayout(); }

void MenuShutdown() {
  ReleaseMenuLayout();
  ReleasePartMenuTables();
}

const GsMenu::SMenuLayout& GetMenuLayout() { return g_layout; }
const SMenuFrameCap& GetMenuFrameTopCap() { return g_topCap; }
const SMenuFrameCap& GetMenuFrameBottomCap() { return g_bottomCap; }
const SMenuDecoration* GetMenuDecorations() { return g_decorations.get(); }
DWORD GetMenuDecorationCount() { return g_decorationCount; }
