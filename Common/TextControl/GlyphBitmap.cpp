/*
 * Turns glyph outlines from GDI into 8-bit alpha pixels. GetGlyphBitmap measures the glyph first,
 * reports its metrics, then fetches the bitmap with the same code, format and matrix, halves it
 * for the filtered qualities and writes the clipped part through GlyphGammaTable. That table is
 * shared by all calls and is filled during static initialization, so static initializers in other
 * source files must not count on it.
 */
#include "Common/TextControl/GlyphBitmap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Error.h"

BYTE GlyphGammaTable[256];

namespace {

// The full-width yen sign is drawn as U+2764 at the filtered qualities.
constexpr UINT kYenSignCode = 0x818F;
constexpr UINT kYenSignStandIn = 0x2764;

// Qualities 0 to 3 index this directly; 4 to 6 use entries 1 to 3 again at double size.
const UINT kFormats[4] = {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP};

struct GammaTableBuilder {
  GammaTableBuilder() { BuildGlyphGammaTable(GlyphGammaTable); }
} g_gammaTableBuilder;

FIXED FixedOf(int value) { return FIXED{0, static_cast<SHORT>(value)}; }

// The shift that turns a grey level of the format into a gamma-table index.
int LevelShift(UINT format) {
  // Each shift is the base-2 logarithm of the format's highest level, so full coverage reaches
  // entry 255: 16 x 255 >> 4 is 255. GGO_BITMAP has no grey levels and never uses the result.
  return format == GGO_GRAY2_BITMAP ? 2 : format == GGO_GRAY4_BITMAP ? 4 : 6;
}

UINT RowPitch(UINT format, UINT width) {
  // Rows are padded to 4 bytes: a width of 33 takes 8 bytes at one bit per pixel and 36 at one
  // byte per pixel.
  return format == GGO_BITMAP ? (width + 31) / 32 * 4 : RoundUp4(width);
}

// One GetGlyphOutline call of the right kind.
DWORD Outline(HDC dc, UINT code, bool wide, UINT format, GLYPHMETRICS* gm, DWORD size, void* buffer,
              const MAT2* matrix) {
  return wide ? GetGlyphOutlineW(dc, code, format, gm, size, buffer, matrix)
              : GetGlyphOutlineA(dc, code, format, gm, size, buffer, matrix);
}

// Writes the part box of a bitmap (source rows sourcePitch apart) as alpha.
void WriteAlpha(BYTE* destination, INT pitch, const RECT& box, const BYTE* source, UINT sourcePitch,
                UINT format) {
  const int shift = LevelShift(format);
  for (LONG y = box.top; y < box.bottom; ++y) {
    const BYTE* from = source + static_cast<size_t>(y) * sourcePitch;
    BYTE* to = destination + static_cast<ptrdiff_t>(y) * pitch;
    for (LONG x = box.left; x < box.right; ++x) {
      if (format == GGO_BITMAP) {
        // The leftmost pixel is the highest bit: x = 10 tests mask 0x20 of byte 1.
        to[x] = (from[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else {
        // Level 8 of 16 gives index 127, which the table brightens to 197.
        to[x] = GlyphGammaTable[std::min(255, (from[x] * 255) >> shift)];
      }
    }
  }
}

// The black box cut by the clip; false when nothing is left.
bool ClipBox(UINT width, UINT height, const RECT* clip, RECT* box) {
  *box = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (clip) {
    box->left = std::max(box->left, clip->left);
    box->top = std::max(box->top, clip->top);
    box->right = std::min(box->right, clip->right);
    box->bottom = std::min(box->bottom, clip->bottom);
  }
  return box->left < box->right && box->top < box->bottom;
}

// Fetches the measured glyph; false (logged) when the answer is not the whole
// bitmap of the measured black box.
bool Fetch(HDC dc, UINT code, bool wide, UINT format, const MAT2& matrix, UINT width, UINT height,
           std::unique_ptr<BYTE[]>* bits, UINT* pitch) {
  *pitch = RowPitch(format, width);
  const DWORD size = *pitch * height;
  bits->reset(new (std::nothrow) BYTE[size]);
  KP_FAIL_IF(!*bits, false);
  GLYPHMETRICS gm;
  const DWORD got = Outline(dc, code, wide, format, &gm, size, bits->get(), &matrix);
  // The later steps index the buffer by the measured box, so a second answer with other dimensions
  // or fewer bytes must not go through.
  if (got == GDI_ERROR || got < size || gm.gmBlackBoxX != width || gm.gmBlackBoxY != height) {
    if (got == GDI_ERROR) LogSystemErrorText(GetLastError());
    LOG_ERROR_HERE();
    return false;
  }
  return true;
}

}  // namespace

LONG FloatToFixed16(double value) { return static_cast<LONG>(value * 65536.0); }

void BuildGlyphGammaTable(BYTE* table) {
  table[0] = 0;
  table[255] = 255;
  for (int i = 1; i < 255; ++i) {
    // The factor 1.1 saturates the curve early: entry 64 is 140, entry 210 is 254, and from 211 on
    // all are 255.
    const float x = std::sqrt(static_cast<float>(i) / 255.0f) * 255.0f * 1.1f;
    table[i] = x > 255.0f ? 255 : static_cast<BYTE>(x);
  }
}

// Working in place is possible because each output pixel lies at or before the first source pixel
// it needs, so no unread source is overwritten. This depends on going from top to bottom and left
// to right.
void DownsampleGlyph2x(BYTE* buffer, UINT width, UINT height, UINT pitch) {
  const UINT halfWidth = width / 2, halfHeight = height / 2;
  for (UINT y = 0; y < halfHeight; ++y) {
    const BYTE* top = buffer + static_cast<size_t>(2 * y) * pitch;
    const BYTE* bottom = top + pitch;
    BYTE* out = buffer + static_cast<size_t>(y) * pitch;
    for (UINT x = 0; x < halfWidth; ++x)
      out[x] =
          static_cast<BYTE>((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]) >> 2);
    if (width & 1) out[halfWidth] = static_cast<BYTE>(top[2 * halfWidth] >> 1);
  }
  if (height & 1) {
    const BYTE* last = buffer + static_cast<size_t>(height - 1) * pitch;
    BYTE* out = buffer + static_cast<size_t>(halfHeight) * pitch;
    for (UINT x = 0; x < halfWidth; ++x) out[x] = static_cast<BYTE>(last[2 * x] >> 1);
    if (width & 1) out[halfWidth] = static_cast<BYTE>(last[2 * halfWidth] >> 2);
  }
}

bool GetGlyphBitmap(BYTE* destination, INT pitch, const RECT* clip, HDC dc, UINT code, UINT quality,
                    bool rotate, SGlyphMetrics* metrics) {
  KP_FAIL_IF(!destination && !metrics, false);
  quality = std::min(quality, 6u);
  const bool filtered = quality >= 4;
  // Quality 5, for example, picks kFormats[2], the 16-level format, and scale 2.
  const UINT format = kFormats[filtered ? quality - 3 : quality];
  const int scale = filtered ? 2 : 1;
  MAT2 matrix;
  if (rotate) {
    // The scale is part of the matrix, so the font selected in the context serves both direct and
    // filtered qualities.
    matrix = MAT2{FixedOf(0), FixedOf(-scale), FixedOf(scale), FixedOf(0)};
  } else {
    matrix = MAT2{FixedOf(scale), FixedOf(0), FixedOf(0), FixedOf(scale)};
  }
  const bool wide = filtered && code == kYenSignCode;
  if (wide) code = kYenSignStandIn;

  GLYPHMETRICS gm;
  // With no buffer the call only fills gm and returns the size needed. Zero means a glyph without
  // pixels, such as a space: its box is set to 0 x 0 below, but its cell increments still count.
  const DWORD size = Outline(dc, code, wide, format, &gm, 0, nullptr, &matrix);
  if (size == GDI_ERROR) {
    LogSystemErrorText(GetLastError());
    LOG_ERROR_HERE();
    return false;
  }
  UINT width = size == 0 ? 0 : gm.gmBlackBoxX, height = size == 0 ? 0 : gm.gmBlackBoxY;
  SGlyphMetrics m{static_cast<WORD>(width),
                  static_cast<WORD>(height),
                  static_cast<SHORT>(gm.gmptGlyphOrigin.x),
                  static_cast<SHORT>(gm.gmptGlyphOrigin.y),
                  gm.gmCellIncX,
                  gm.gmCellIncY};
  if (filtered) {
    // Rounding up matches the extra column or row DownsampleGlyph2x makes for odd sizes: 13
    // becomes 7. The signed shifts below round down, so an origin of -3 becomes -2.
    m.blackBoxX = static_cast<WORD>(RoundUp2(width) / 2);
    m.blackBoxY = static_cast<WORD>(RoundUp2(height) / 2);
    m.originX = static_cast<SHORT>(m.originX >> 1);
    m.originY = static_cast<SHORT>(m.originY >> 1);
    m.cellIncX = static_cast<SHORT>(m.cellIncX >> 1);
    m.cellIncY = static_cast<SHORT>(m.cellIncY >> 1);
  }
  if (metrics) *metrics = m;
  if (!destination || m.blackBoxX == 0 || m.blackBoxY == 0) return true;

  RECT box;
  if (!ClipBox(m.blackBoxX, m.blackBoxY, clip, &box)) return true;
  std::unique_ptr<BYTE[]> bits;
  UINT sourcePitch = 0;
  if (!Fetch(dc, code, wide, format, matrix, width, height, &bits, &sourcePitch)) return false;
  // The filter needs the full-size dimensions, while box is already in halved pixels. Rows keep
  // sourcePitch, and averaging keeps the level range, so WriteAlpha needs no special case.
  if (filtered) DownsampleGlyph2x(bits.get(), width, height, sourcePitch);
  WriteAlpha(destination, pitch, box, bits.get(), sourcePitch, format);
  return true;
}
