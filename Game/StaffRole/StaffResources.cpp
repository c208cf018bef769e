#include "Game/StaffRole/StaffResources.h"

namespace {

// Pictures of "StaffRole.4ag": 0 and 1 the two backgrounds, 2 and 3 the
// sheets of text lines (rows 40 pixels high, 480 wide, text centred).
constexpr INT32 kSheetA = 2;
constexpr INT32 kSheetB = 3;
constexpr INT32 kRowHeight = 40;
constexpr INT32 kRowWidth = 480;
constexpr INT32 kSharedLimit = 100;
constexpr INT32 kExtraBase = kSharedLimit + 2;  // background number of extra picture 0

constexpr SStaffRoleLine Row(INT32 advance, INT32 sheet, INT32 row) {
  return {advance, sheet, 0, row * kRowHeight, kRowWidth, kRowHeight};
}

const SStaffRoleLine kLines1[] = {
    Row(120, kSheetA, 0),  // the title
    Row(96, kSheetA, 1),  Row(44, kSheetA, 2),  Row(76, kSheetA, 3),  Row(44, kSheetA, 4),
    Row(76, kSheetA, 5),  Row(44, kSheetA, 6),  Row(76, kSheetA, 7),  Row(44, kSheetA, 8),
    Row(76, kSheetA, 9),  Row(44, kSheetA, 10), Row(96, kSheetA, 11), Row(44, kSheetB, 0),
    Row(76, kSheetB, 1),  Row(44, kSheetB, 2),  Row(160, kSheetB, 3), Row(40, kSheetB, 4),
};

// Background 1 the dusk sky, sinking slowly; background 2 the glow, rising
// and fading in and out again over the whole roll.
const SStaffRoleKey kKeys1[] = {
    {0, kExtraBase + 1, 0, 0, 0, kExtraBase, 0, 0, 255},
    {16000, kExtraBase + 1, 0, -60, 255, kExtraBase, 0, -20, 255},
    {16000, kExtraBase + 1, 0, -120, 0, kExtraBase, 0, -40, 255},
};

// A reading pace: the lines (1200 pixels of advances) and the screen's
// height pass in 37 s, 48 pixels a second. The roll ends as its last line,
// "おわり", stands a little above the middle, and stays there while the
// screen fades; with the fade it lasts 34.5 s, as long as its music.
const SStaffRoleDef kRoll1 = {
    kLines1, sizeof kLines1 / sizeof kLines1[0],
    kKeys1,  sizeof kKeys1 / sizeof kKeys1[0],
    512,     1,      // centred on the screen
    38500,   1500,   // scroll time, enter time
    38500,   32500,  // leave time, end time
    2000,            // fade
    37,              // music: the staff roll's theme
    1,               // skippable
};

const SStaffRoleResource kEntries[] = {
    {kSheetA, kSheetB, {0, 1, -1, -1}, &kRoll1},
};

const SStaffRoleResourceTable kGameTable = {
    sizeof kEntries / sizeof kEntries[0], kEntries, kSharedLimit, 0, -1,
};

const SStaffRoleResourceTable* g_table = &kGameTable;

}  // namespace

const SStaffRoleResourceTable& GetStaffRoleResources() { return *g_table; }

void SetStaffRoleResources(const SStaffRoleResourceTable* table) {
  g_table = table ? table : &kGameTable;
}

void SStaffRolePictureSet::Fill(const SStaffRoleResource& entry,
                                const SStaffRoleResourceTable& table) {
  firstLine = entry.firstLine;
  lastLine = entry.lastLine;
  for (int k = 0; k < 4; ++k) extra[k] = entry.extra[k];
  def = entry.def;
  firstShared = table.firstShared;
  lastShared = table.lastShared;
  sharedLimit = table.sharedLimit;
}

INT32 SStaffRolePictureSet::SlotOfPicture(INT64 p) const {
  if (p >= firstLine && p <= lastLine) return static_cast<INT32>(p - firstLine);
  if (p >= firstShared && p <= lastShared) return LineCount() + static_cast<INT32>(p - firstShared);
  return sharedLimit + 1;
}

INT32 SStaffRolePictureSet::SlotOfBackground(INT32 b) const {
  if (b < 0) return SlotOfPicture(static_cast<INT64>(firstLine) - (static_cast<INT64>(b) + 1));
  if (static_cast<INT64>(b) > static_cast<INT64>(sharedLimit) + 1) {
    const INT64 k = static_cast<INT64>(b) - sharedLimit - 2;
    return k < 4 ? SlotOfExtra(static_cast<INT32>(k)) : sharedLimit + 1;
  }
  return sharedLimit + 1;
}
