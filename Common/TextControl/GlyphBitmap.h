// Glyph bitmaps from the GDI glyph outline call: seven qualities, grey levels
// mapped to alpha through a gamma table, the upper three rendered at twice the
// size and filtered down.
//
//   quality  format            levels  size
//   0        GGO_BITMAP        1 bit   direct
//   1        GGO_GRAY2_BITMAP  0..4    direct
//   2        GGO_GRAY4_BITMAP  0..16   direct
//   3        GGO_GRAY8_BITMAP  0..64   direct
//   4..6     as 1..3                   twice the size, filtered
#pragma once

#include "gdi/Gdi.h"
#include "win32/Win32Types.h"

// The value times 65536, truncated.
LONG FloatToFixed16(double value);

inline UINT RoundUp8(UINT n) { return (n + 7) & ~7u; }
inline UINT RoundUp4(UINT n) { return (n + 3) & ~3u; }
inline UINT RoundUp2(UINT n) { return (n + 1) & ~1u; }

// Entry 0 is 0, entry 255 is 255, entry i in between min(255, trunc(sqrt(i /
// 255) x 255 x 1.1)) in single precision.
void BuildGlyphGammaTable(BYTE* table256);
// Coverage -> alpha, built once at program start.
extern BYTE GlyphGammaTable[256];

// The first five words of GLYPHMETRICS, 16 bits each.
struct SGlyphMetrics {
  WORD blackBoxX;
  WORD blackBoxY;
  SHORT originX;  // gmptGlyphOrigin
  SHORT originY;
  SHORT cellIncX;
  SHORT cellIncY;
};

// Renders or measures the glyph of a code (CP932) in the context's font.
// With destination: writes the black box (cut by clip when given; its pixels
// are black-box coordinates) as alpha, rows pitch bytes apart, and nothing
// outside it. rotate turns the glyph a quarter clockwise for vertical writing.
// metrics, when given, receives the glyph's metrics (halved for qualities 4 to
// 6). False (logged) on failure; true with nothing drawn when the clip leaves
// nothing of the black box.
bool GetGlyphBitmap(BYTE* destination, INT pitch, const RECT* clip, HDC dc, UINT code, UINT quality,
                    bool rotate, SGlyphMetrics* metrics);

// Halves a grey bitmap of width x height in place: every output pixel is the
// sum of its 2 x 2 source pixels shifted right by 2; an odd last column takes
// half of the single source pixel of each even row, an odd last row half of
// the source pixel at each even column, and an odd corner a quarter of the
// corner pixel. Output rows keep the pitch.
void DownsampleGlyph2x(BYTE* buffer, UINT width, UINT height, UINT pitch);
