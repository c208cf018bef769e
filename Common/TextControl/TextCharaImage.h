// The image of one character of a text field: the glyph of one code in one
// font rendered once into an 8-bit alpha body plane, the edge and ring planes
// derived from it for the character style's effects, and the metrics layout
// needs.
//
// Union box: {0, 0, W, H}, the box that holds the body and all its effects;
// the body sits at (a, b) inside it. The origin offset places the union box
// relative to the character's position. In rows the cell is advance x font
// height at the position; in columns (style flag TEXT_EFFECT_ROTATE) it is
// font height x advance, left of the position.
#pragma once

#include "Common/DirectGraphics/Surface.h"
#include "Common/TextControl/TextCharStyle.h"
#include "gdi/Gdi.h"
#include "win32/Win32Types.h"

struct SGlyphFontKey;

class CTextCharaImage {
 public:
  CTextCharaImage();
  virtual ~CTextCharaImage();
  CTextCharaImage(const CTextCharaImage&) = delete;
  CTextCharaImage& operator=(const CTextCharaImage&) = delete;

  // Renders the code (a byte, or lead << 8 | trail of CP932; 0: no glyph) in
  // the font; metrics null: read from the font. With the font's key (and
  // metrics) the body comes from the glyph cache when kept there, and is
  // kept there when rendered.
  bool Render(UINT code, HFONT font, const TEXTMETRICA* metrics, const STextCharStyle& style,
              const SGlyphFontKey* key = nullptr);
  // Takes a new style. Quality, fixed cell height and the low 16 effect bits
  // stay those of the current style (they need a new rendering); the effect
  // planes are rebuilt when the effect flags, or with the edge its widths,
  // change. rebuilt tells whether they were.
  bool Restyle(const STextCharStyle& style, bool* rebuilt);
  // The strip of planes and the three quads (false for a null output).
  bool GetPlacementInfo(STextCharPlacement* out) const;
  // A newline: code 10 and a size x size cell, no glyph.
  void SetNewline(WORD size);

  // The union box moved by the origin offset.
  void GetInkBox(RECT* box) const;
  // The character cell relative to the character's position.
  void GetCellBox(RECT* box) const;

  UINT GetCode() const { return m_code; }
  WORD GetFontHeight() const { return m_fontHeight; }
  WORD GetAdvance() const { return m_advance; }
  WORD GetCellWidth() const { return m_cellWidth; }
  WORD GetCellHeight() const { return m_cellHeight; }
  SHORT GetCellBoxOffsetX() const { return m_cellBoxX; }
  SHORT GetCellBoxOffsetY() const { return m_cellBoxY; }
  SHORT GetCellIncX() const { return m_cellIncX; }
  SHORT GetCellIncY() const { return m_cellIncY; }
  WORD GetAscent() const { return m_ascent; }
  WORD GetInternalLeading() const { return m_internalLeading; }
  // Ascent plus internal leading: the baseline below the cell's top.
  LONG GetBaseline() const { return m_ascent + m_internalLeading; }
  // The body's place in the union box.
  WORD GetBodyOffsetA() const { return m_bodyA; }
  WORD GetBodyOffsetB() const { return m_bodyB; }
  SHORT GetGlyphOriginX() const { return m_glyphOriginX; }
  SHORT GetGlyphOriginY() const { return m_glyphOriginY; }
  const CAlphaSurface* GetBodyPlane() const { return &m_body; }
  const CAlphaSurface* GetEdgePlane() const { return &m_edge; }
  const CAlphaSurface* GetRingPlane() const { return &m_ring; }
  const RECT& GetUnionBox() const { return m_unionBox; }

  // Copies into out and answers true; false ("error") for a null out.
  bool GetOriginOffset(POINT* out) const;
  bool GetABCWidths(ABC* out) const;
  bool GetStyle(STextCharStyle* out) const;

 private:
  void FreePlanes();
  // The edge and ring planes and the union box of the style (algorithm of the
  // effect planes); false when a plane cannot be made.
  bool BuildEffectPlanes(const STextCharStyle& style);
  // Cell, cell-box offset and origin offset for the style's direction.
  void PlaceOrigin();

  LONG m_originX;
  LONG m_originY;
  UINT m_code;
  CAlphaSurface m_body;
  CAlphaSurface m_edge;
  CAlphaSurface m_ring;
  RECT m_unionBox;
  LONG m_abcA;
  LONG m_abcB;
  LONG m_abcC;
  WORD m_fontHeight;
  WORD m_advance;
  WORD m_cellHeight;
  WORD m_cellWidth;
  WORD m_ascent;
  WORD m_internalLeading;
  SHORT m_cellIncX;
  SHORT m_cellIncY;
  STextCharStyle m_style;
  WORD m_bodyA;
  WORD m_bodyB;
  SHORT m_cellBoxX;
  SHORT m_cellBoxY;
  SHORT m_glyphOriginX;
  SHORT m_glyphOriginY;
};
