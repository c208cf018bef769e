/*
 * Supplies the fixed rows from which the colour, filter and option lists are built, and picks a
 * display mode of a given size by one pass over an array.
 */
#include "TpxBootCfg/PartsD3D.h"

namespace tpxbootcfg {

// The four display formats differ, so a display format alone identifies its row.
const SBootCfgColorFormat kColorFormats[kColorFormatCount] = {
    {1, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, "32 bit (A8R8G8B8) / 32 bit (X8R8G8B8)"},
    {1, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, "32 bit (A8R8G8B8) / 24 bit (R8G8B8)"},
    {2, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, "16 bit (A4R4G4B4) / 16 bit (R5G6B5)"},
    {2, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4, "16 bit (A4R4G4B4) / 16 bit (X1R5G5B5)"},
};

// A row's bits cover both minifying and magnifying. Row 0 needs no bits, so it fits any device.
// Reordering rows would change the meaning of stored values.
const SBootCfgFilter kFilters[kFilterCount] = {
    {"なし", 0},
    {"点", D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT},
    {"バイリニア", D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR},
    {"異方性", D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC},
    {"テント", D3DPTFILTERCAPS_MINFPYRAMIDALQUAD | D3DPTFILTERCAPS_MAGFPYRAMIDALQUAD},
    {"ガウス", D3DPTFILTERCAPS_MINFGAUSSIANQUAD | D3DPTFILTERCAPS_MAGFGAUSSIANQUAD},
};

const SBootCfgOptionRow kOptionRows[6] = {
    {BOOTCFG_OPTION_IGNORE_CAPS, "デバイス能力を無視"},
    {BOOTCFG_OPTION_HW_TNL, "ハードウェア　Ｔ＆Ｌ"},
    {BOOTCFG_OPTION_MIPMAP, "ミップマップ"},
    {BOOTCFG_OPTION_VERTEX_SHADER, "バーテックス・シェーダ"},
    {BOOTCFG_OPTION_PIXEL_SHADER, "ピクセル・シェーダ"},
    {BOOTCFG_OPTION_VSYNC, "垂直同期"},
};

SModeMatch SearchMode(const D3DDISPLAYMODE* modes, UINT count, UINT width, UINT height,
                      UINT refreshRate) {
  SModeMatch match;
  UINT bestRate = 0;
  for (UINT i = 0; i < count; ++i) {
    const D3DDISPLAYMODE& mode = modes[i];
    if (mode.Width != width || mode.Height != height) continue;
    // The strict comparison keeps the first of equal rates: for 60, 75, 75 with 75 wanted, best is
    // 1 while exact ends at 2.
    if (mode.RefreshRate > bestRate) {
      bestRate = mode.RefreshRate;
      match.best = INT(i);
    }
    if (mode.RefreshRate == refreshRate) match.exact = INT(i);
  }
  return match;
}

}  // namespace tpxbootcfg
