// The picture gallery's data: the table "ExtraCG.CGInfo.cd3" of "kp7340.bin".
// Its data block holds, as little-endian 32-bit values: the group count G,
// page columns NC and rows NR, cell width W and height H, gaps gx and gy,
// grid left x0 and top y0, the sheet count N, sheet origin sx and sy, sheet
// columns SC and rows SR; then for each group its entry count and entries:
// variation count, voice, sheet, thumbnail index, and the variations, each a
// type byte (0 screen picture, 1 and 2 tall pictures) and a 32-bit picture
// number 1..96.
#pragma once

#include <vector>

#include "win32/Win32Types.h"

constexpr DWORD kExtraCGMaxGroups = 5;
constexpr DWORD kExtraCGMaxSheets = 4;
constexpr DWORD kExtraCGMaxPicture = 96;
// Variation types: 0 a screen picture, 1 and 2 tall pictures.
constexpr BYTE kExtraCGMaxType = 2;

struct SExtraCGVariation {
  BYTE type;
  DWORD picture;  // 1..96; picture n is background n - 1
};

struct SExtraCGEntry {
  DWORD voice;  // 0 none
  DWORD sheet;  // 0-based
  DWORD thumbnail;
  std::vector<SExtraCGVariation> variations;
};

struct SExtraCGInfo {
  DWORD groupCount = 0, columns = 0, rows = 0, cellWidth = 0, cellHeight = 0;
  DWORD gapX = 0, gapY = 0, left = 0, top = 0;
  DWORD sheetCount = 0, sheetX = 0, sheetY = 0, sheetColumns = 0, sheetRows = 0;
  std::vector<std::vector<SExtraCGEntry>> groups;

  DWORD CellsPerPage() const { return columns * rows; }
};

// Reads the data block. A group count of 0 or above 5, a page of no cells, a
// sheet count above 4, a sheet not below it, a thumbnail index not below
// SC x SR, a variation type above 2, a picture number outside 1..96 or counts
// that overrun the block are refused with 0x8007049C (logged); out is left
// empty then.
HRESULT ReadExtraCGInfo(const BYTE* data, DWORD size, SExtraCGInfo* out);
// Loads "ExtraCG.CGInfo.cd3" (the loose table when present, else the member
// of "kp7340.bin") and reads it.
HRESULT LoadExtraCGInfo(SExtraCGInfo* out);
