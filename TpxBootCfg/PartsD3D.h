// The Direct3D tables of the boot configuration: colour formats, texture filters and
// device options, and the search of a full-screen mode.
#pragma once

#include "TpxBootCfg/TpxBootCfg.h"

namespace tpxbootcfg {

// One row of the colour-format list: at most one row of each group is listed unless
// every available format is asked for.
struct SBootCfgColorFormat {
  DWORD group;  // 1: 32-bit textures, 2: 16-bit textures
  D3DFORMAT displayFormat;
  D3DFORMAT textureFormat;  // with alpha
  LPCSTR label;
};
inline constexpr int kColorFormatCount = 4;
extern const SBootCfgColorFormat kColorFormats[kColorFormatCount];

// The texture-filter table: the value stored in textureFilter is the row number. A
// row is listed when the device's texture-filter capabilities hold all its bits.
struct SBootCfgFilter {
  LPCSTR label;
  DWORD caps;
};
inline constexpr int kFilterCount = 6;
extern const SBootCfgFilter kFilters[kFilterCount];

// Device options in list order.
struct SBootCfgOptionRow {
  DWORD bit;
  LPCSTR label;
};
extern const SBootCfgOptionRow kOptionRows[6];

// The modes of one size among a list: best is the one with the highest refresh rate
// above 0 (the first of equals), exact the last one whose refresh rate equals the
// wanted one; -1 when there is none.
struct SModeMatch {
  INT best = -1;
  INT exact = -1;
  bool Found() const { return best >= 0 || exact >= 0; }
};
SModeMatch SearchMode(const D3DDISPLAYMODE* modes, UINT count, UINT width, UINT height,
                      UINT refreshRate);

}  // namespace tpxbootcfg
