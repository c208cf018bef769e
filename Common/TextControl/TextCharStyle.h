// The style in which a character is drawn, and where its planes go in a glyph
// atlas. Both travel between the text field, the attribute buffers and the
// glyph images.
#pragma once

#include "win32/Win32Types.h"

class CAlphaSurface;

// Effect flags of a character style.
enum : DWORD {
  TEXT_EFFECT_ROTATE = 0x1,  // turn the glyph for vertical writing
  TEXT_EFFECT_SHADOW = 0x10000,
  TEXT_EFFECT_EDGE = 0x20000,
  TEXT_EFFECT_HOLLOW = 0x40000,        // with the edge: the edge from the ring, no body
  TEXT_EFFECT_SHADOW_EDGE = 0x80000,   // the shadow of the edged glyph
  TEXT_EFFECT_SHADOW_RING = 0x100000,  // the shadow of the ring
  TEXT_EFFECT_FIXED_CELL = 0x200000,   // the cell height is the style's
};

struct STextCharStyle {
  DWORD colour;   // COLORREF 0x00BBGGRR
  DWORD effects;  // TEXT_EFFECT_*
  BYTE quality;   // glyph quality 0..6 (above 6 counts as 6)
  SHORT shadowX;
  SHORT shadowY;
  DWORD shadowColour;  // COLORREF
  WORD shadowAlpha;    // 0..255
  SHORT edgeX;         // edge widths; their absolute values are used
  SHORT edgeY;
  DWORD edgeColour;      // COLORREF
  WORD edgeAlpha;        // 0..255
  WORD fixedCellHeight;  // with TEXT_EFFECT_FIXED_CELL
};

// One quad of a character: placed at (dx, dy) from the character's position,
// taken from (sourceX, sourceY) of the character's strip; width 0: not drawn.
struct STextCharRect {
  LONG dx;
  LONG dy;
  LONG sourceX;
  LONG sourceY;
  LONG width;
  LONG height;
};

struct STextCharPlacement {
  LONG stripWidth;                 // the widths of the planes together
  LONG stripHeight;                // the tallest plane
  const CAlphaSurface* planes[3];  // the non-empty planes: body, edge, ring
  DWORD planeCount;
  STextCharRect body;
  STextCharRect shadow;
  STextCharRect edge;
  DWORD atlasIndex;  // where the strip was put
  LONG atlasX;
  LONG atlasY;
};
