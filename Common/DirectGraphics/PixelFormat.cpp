/*
 * Converts colours into the pixel layout of a Direct3D format and offers small rectangle and
 * naming helpers. The two MakePixel functions differ only in how they split their input into
 * channel bytes; both pass them to PackPixel, which takes the masks from GetFormatPixelInfo and
 * turns each mask into a shift pair through AnalyzeColorMask. Nothing here keeps state between
 * calls.
 */
#include "Common/DirectGraphics/PixelFormat.h"

#include <algorithm>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

bool GetFormatPixelInfo(D3DFORMAT format, SFormatPixelInfo* info) {
  KP_FAIL_IF(!info, false);
  switch (format) {
    // Counts as success with empty masks, so packing a colour for it gives 0 without a log entry.
    case D3DFMT_UNKNOWN: *info = {0, 0, 0, 0, 0}; return true;
    case D3DFMT_A8R8G8B8:
      *info = {4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
      return true;
    case D3DFMT_X8R8G8B8: *info = {4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0}; return true;
    case D3DFMT_R5G6B5: *info = {2, 0xF800u, 0x07E0u, 0x001Fu, 0}; return true;
    case D3DFMT_X1R5G5B5: *info = {2, 0x7C00u, 0x03E0u, 0x001Fu, 0}; return true;
    case D3DFMT_A4R4G4B4: *info = {2, 0x0F00u, 0x00F0u, 0x000Fu, 0xF000u}; return true;
    case D3DFMT_X4R4G4B4: *info = {2, 0x0F00u, 0x00F0u, 0x000Fu, 0}; return true;
    default:
      LOG_ERROR_HERE();
      info->bytesPerPixel = 0;
      return false;
  }
}

// Only the highest and lowest set bits matter, so the mask is taken to be contiguous. Green of
// R5G6B5, 0x07E0 in 2 bytes, has high 10 and low 5: width 6, lost 2, shift 5.
void AnalyzeColorMask(DWORD mask, DWORD bytesPerPixel, BYTE* lostBits, BYTE* shift, BYTE* width) {
  const int n = static_cast<int>(8 * bytesPerPixel);
  // Bits beyond the 32 of the mask are never set.
  const int top = std::min(n - 1, 31);
  int high = 0;
  for (int bit = top; bit >= 1; --bit) {
    if (mask & (1u << bit)) {
      high = bit;
      break;
    }
  }
  // This start value stands when the scan finds nothing. An empty 16-bit mask then has high 0 and
  // low 15, and its width of -14 is stored as 242, which also fails the test for 8 bits or fewer.
  int low = n - 1;
  for (int bit = 0; bit <= n - 2 && bit <= 31; ++bit) {
    if (mask & (1u << bit)) {
      low = bit;
      break;
    }
  }
  const BYTE w = static_cast<BYTE>(high - low + 1);
  BYTE lost = 0;
  BYTE position = 0;
  if (w <= 8) {
    lost = static_cast<BYTE>(8 - w);
    position = static_cast<BYTE>(low);
  }
  if (lostBits) *lostBits = lost;
  if (shift) *shift = position;
  if (width) *width = w;
}

namespace {

// Packs the channel bytes a, r, g, b into a pixel of the format.
bool PackPixel(D3DFORMAT format, BYTE a, BYTE r, BYTE g, BYTE b, DWORD* out) {
  SFormatPixelInfo info;
  if (!GetFormatPixelInfo(format, &info)) return false;
  // Masks and values must stay in the same a, r, g, b order, because the loop pairs them by index.
  const DWORD masks[4] = {info.alphaMask, info.redMask, info.greenMask, info.blueMask};
  const BYTE values[4] = {a, r, g, b};
  DWORD pixel = 0;
  for (int i = 0; i < 4; ++i) {
    if (masks[i] == 0) continue;  // the format has no such channel
    BYTE lost = 0, position = 0;
    AnalyzeColorMask(masks[i], info.bytesPerPixel, &lost, &position, nullptr);
    // Low bits are cut off, not rounded. ARGB 0xFF8040C0 in R5G6B5 gives 0x8000 for red, 0x0200
    // for green and 0x0018 for blue, together 0x8218; alpha is dropped.
    pixel |= (static_cast<DWORD>(values[i]) >> lost) << position;
  }
  *out = pixel;
  return true;
}

}  // namespace

DWORD MakePixelFromARGB(D3DFORMAT format, DWORD argb) {
  DWORD pixel = 0;
  if (!PackPixel(format, static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                 static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb), &pixel))
    return 0;  // logged by GetFormatPixelInfo
  return pixel;
}

// Red comes from the lowest byte here: rgb 0x000000FF with alpha 0x80 becomes 0x80FF0000 in
// A8R8G8B8.
DWORD MakePixelFromRGB(D3DFORMAT format, DWORD rgb, BYTE alpha) {
  DWORD pixel = 0;
  if (!PackPixel(format, alpha, static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8),
                 static_cast<BYTE>(rgb >> 16), &pixel))
    return 0;  // logged by GetFormatPixelInfo
  return pixel;
}

const char* GetPixelBlendName(DWORD index) {
  static const char* const kNames[20] = {
      "Normal",     "Add",       "Multiply",  "Screen",    "SignedAdd",  "Copy",        "dissolve",
      "Subtract",   "Overlay",   "HardLight", "SoftLight", "VividLight", "LinearLight", "PinLight",
      "ColorDodge", "ColorBurn", "Darken",    "Lighten",   "Difference", "Exclusion"};
  return index < 20 ? kNames[index] : "unknown";
}

// With bounds (0,0,100,100), rect (-10,20,130,60) becomes (0,20,100,60) and cut is (10,0,-30,0). A
// rectangle wholly outside is still modified and can end up inverted: left 120, right 150 becomes
// left 120, right 100, and the result is false.
bool ClipRectToBounds(RECT* cut, const RECT* bounds, RECT* rect) {
  RECT amount;
  amount.left = rect->left < bounds->left ? bounds->left - rect->left : 0;
  amount.top = rect->top < bounds->top ? bounds->top - rect->top : 0;
  amount.right = bounds->right < rect->right ? bounds->right - rect->right : 0;
  amount.bottom = bounds->bottom < rect->bottom ? bounds->bottom - rect->bottom : 0;
  if (cut) *cut = amount;
  rect->left += amount.left;
  rect->top += amount.top;
  rect->right += amount.right;
  rect->bottom += amount.bottom;
  return rect->right - rect->left > 0 && rect->bottom - rect->top > 0;
}

// Built in a local first, so out may point to a or b. An empty (0,0,0,0) still stretches the
// result to the origin: with (50,50,80,80) it gives (0,0,80,80).
void UnionRectangles(RECT* out, const RECT* a, const RECT* b) {
  RECT r;
  r.left = std::min(a->left, b->left);
  r.top = std::min(a->top, b->top);
  r.right = std::max(a->right, b->right);
  r.bottom = std::max(a->bottom, b->bottom);
  *out = r;
}
