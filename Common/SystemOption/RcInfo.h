// Readers of ".rcinfo.cd3" layout tables: a screen places a table cursor at
// the values of a record and reads them one after another (32-bit each) into
// a window-frame layout, a list of points or a list of sprite pieces. The
// readers trust the caller's count; the cursor itself never reads outside the
// table (reads past the data block give 0).
#pragma once

#include "win32/Win32Types.h"

class CCdReader31;
class CTexture;

// The nine parts of a window frame, in the table's order.
enum : DWORD {
  RCINFO_PART_TOP_LEFT = 0,
  RCINFO_PART_TOP_RIGHT,
  RCINFO_PART_BOTTOM_LEFT,
  RCINFO_PART_BOTTOM_RIGHT,
  RCINFO_PART_TOP,
  RCINFO_PART_BOTTOM,
  RCINFO_PART_LEFT,
  RCINFO_PART_RIGHT,
  RCINFO_PART_CENTER,
  RCINFO_PART_COUNT,
};

// Sizing flags of a part: bits 0-1 horizontal, bits 4-5 vertical, each
// 0 drawn once at its source size, 1 stretched, 2 tiled, 3 not drawn;
// bit 28 leaves the part out.
enum : DWORD {
  RCINFO_SIZE_ONCE = 0,
  RCINFO_SIZE_STRETCH = 1,
  RCINFO_SIZE_TILE = 2,
  RCINFO_SIZE_HIDDEN = 3,
  RCINFO_SIZE_HORIZONTAL_MASK = 0x3,
  RCINFO_SIZE_VERTICAL_SHIFT = 4,
  RCINFO_SIZE_VERTICAL_MASK = 0x30,
  RCINFO_PART_OMITTED = 0x10000000,
};

struct SRcInfoPartSource {
  LONG x;  // source position in the picture (>= 0)
  LONG y;
  DWORD flags;
};

// A nine-part window frame layout. Negative size limits are derived: the
// minimum from the frame sizes (their sum, held inside the 32-bit range), the
// maximum from the minimum but at least 1024 x 576 (GetRcInfoFrameLimits).
struct SRcInfoWindowFrame {
  LONG left;          // width of the left column
  LONG right;         // width of the right column
  LONG top;           // height of the top row
  LONG bottom;        // height of the bottom row
  LONG centerWidth;   // width of the centre column's source piece
  LONG centerHeight;  // height of the centre row's source piece
  SRcInfoPartSource parts[RCINFO_PART_COUNT];
  // (x, y) offsets added to every part's source position, one chosen at a
  // time; set by the user of the layout, never read from a table.
  const POINT* statusOffsets;
  DWORD statusOffsetCount;
  LONG minWidth;
  LONG minHeight;
  LONG maxWidth;
  LONG maxHeight;
  LONG marginLeft;  // margins of the inner area
  LONG marginTop;
  LONG marginRight;
  LONG marginBottom;
  // The picture of the parts; set by the user, never read from a table.
  CTexture* texture;
};

// A sprite piece: offsets from its owner's position, its source rectangle,
// and a runtime word that the reader clears.
struct SRcInfoSprite {
  LONG x;
  LONG y;
  LONG sourceX;
  LONG sourceY;
  LONG width;
  LONG height;
  void* runtime;
};

// Values a frame layout takes from a table.
constexpr DWORD kRcInfoWindowFrameValues = 41;
// Bytes of one sprite piece in a table.
constexpr DWORD kRcInfoSpriteTableSize = 24;

// Reads 41 values: the six frame sizes, the nine parts (x, y, flags), the
// size limits and the margins. The status offsets and the texture keep what
// the record held.
void ReadRcInfoWindowFrame(CCdReader31* cursor, SRcInfoWindowFrame* frame);
// Reads count points (x, y); returns count.
DWORD ReadRcInfoPoints(CCdReader31* cursor, POINT* points, DWORD count);
// Reads count pieces (six values each) and clears their runtime words;
// returns count.
DWORD ReadRcInfoSprites(CCdReader31* cursor, SRcInfoSprite* pieces, DWORD count);

// The effective size limits of a layout.
void GetRcInfoFrameLimits(const SRcInfoWindowFrame& frame, LONG* minWidth, LONG* minHeight,
                          LONG* maxWidth, LONG* maxHeight);
// S_OK for a layout a frame can draw; E_INVALIDARG, with a log line naming
// the fault, for a null texture, a negative frame size or part source
// position, or a maximum below the minimum.
HRESULT CheckRcInfoWindowFrame(const SRcInfoWindowFrame& frame);
