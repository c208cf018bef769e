// The placement file of the debug list and log windows: a "DBLW" chunk with
// the window's normal rectangle and its list's column widths and order.
//
//   "DBLW", left, top, width, height, column count (32-bit little-endian),
//   widths[count], order[count] (32-bit little-endian), then the big-endian
//   CRC-16 of the first 24 bytes (tag to column count).
#pragma once

#include <vector>

#include "win32/Win32Types.h"

constexpr INT kDebugPlacementMaxColumns = 64;

struct SDebugWindowPlacement {
  LONG left = 0, top = 0, width = 0, height = 0;
  std::vector<INT> widths;  // one per column
  std::vector<INT> order;   // the list's column order array
};

// The chunk's bytes (more than 64 columns are cut to 64; widths and order
// are taken up to the shorter of the two).
std::vector<BYTE> EncodeDebugPlacement(const SDebugWindowPlacement& placement);
// A placement is taken only when the CRC of the first 24 bytes holds, the
// column count (0..64) matches the size exactly and the order is a
// permutation of the columns; false (and *placement untouched) otherwise.
bool DecodeDebugPlacement(const BYTE* bytes, size_t size, SDebugWindowPlacement* placement);

// Writes the file anew ("debug window ini save."; an empty name logs
// "no ini file name."; a failure logs and returns false).
bool SaveDebugPlacementFile(const char* path, const SDebugWindowPlacement& placement);
// False when the file is missing, unreadable or damaged (nothing is logged
// for a missing file: a window opens at its default the first time).
bool LoadDebugPlacementFile(const char* path, SDebugWindowPlacement* placement);
