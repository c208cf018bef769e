/*
 * Turns one character code into alpha planes and the numbers needed to place them. Render takes
 * the body from the glyph cache or rasterises it with GDI, BuildEffectPlanes derives the edge, the
 * ring and the union box from it, and PlaceOrigin then computes cell and origin. That order
 * matters, because PlaceOrigin uses the body offsets which BuildEffectPlanes sets. Restyle repeats
 * the last two steps without rasterising again, and GetPlacementInfo describes the result as a
 * strip of planes and up to three quads.
 */
#include "Common/TextControl/TextCharaImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/TextControl/GlyphBitmap.h"
#include "Common/TextControl/GlyphCache.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Unlike the Win32 UnionRect, this also counts a rectangle without area.
RECT UnionOf(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT Moved(const RECT& r, LONG dx, LONG dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

LONG WidthOf(const CAlphaSurface& plane) { return static_cast<LONG>(plane.GetWidth()); }
LONG HeightOf(const CAlphaSurface& plane) { return static_cast<LONG>(plane.GetHeight()); }

// A quad at (dx, dy) showing a whole plane that lies at sourceX in the strip.
STextCharRect QuadOf(const CAlphaSurface& plane, LONG sourceX, LONG dx, LONG dy) {
  return STextCharRect{dx, dy, sourceX, 0, WidthOf(plane), HeightOf(plane)};
}

}  // namespace

CTextCharaImage::CTextCharaImage()
    : m_originX(0),
      m_originY(0),
      m_code(0),
      m_unionBox{0, 0, 0, 0},
      m_abcA(0),
      m_abcB(0),
      m_abcC(0),
      m_fontHeight(0),
      m_advance(0),
      m_cellHeight(0),
      m_cellWidth(0),
      m_ascent(0),
      m_internalLeading(0),
      m_cellIncX(0),
      m_cellIncY(0),
      m_style{},
      m_bodyA(0),
      m_bodyB(0),
      m_cellBoxX(0),
      m_cellBoxY(0),
      m_glyphOriginX(0),
      m_glyphOriginY(0) {}

CTextCharaImage::~CTextCharaImage() = default;

void CTextCharaImage::FreePlanes() {
  m_body.Release();
  m_edge.Release();
  m_ring.Release();
}

bool CTextCharaImage::Render(UINT code, HFONT font, const TEXTMETRICA* metrics,
                             const STextCharStyle& style, const SGlyphFontKey* key) {
  FreePlanes();
  m_code = code;
  m_style = style;
  m_unionBox = RECT{0, 0, 0, 0};
  m_originX = m_originY = 0;
  m_abcA = m_abcB = m_abcC = 0;
  m_bodyA = m_bodyB = 0;
  // Code 0 succeeds without planes and leaves the font and cell metrics as they were.
  if (code == 0) return true;

  const bool rotate = (style.effects & TEXT_EFFECT_ROTATE) != 0;
  SGlyphMetrics gm{};
  ABC abc{};
  // The metrics of the glyph and the font.
  const auto take = [&](const TEXTMETRICA& tm) {
    // Runs after the effect planes are built, since PlaceOrigin at the end needs their body
    // offsets. For an empty black box, such as a space, the offsets stay 0 and the advance still
    // comes from the ABC widths.
    m_fontHeight = static_cast<WORD>(
        (style.effects & TEXT_EFFECT_FIXED_CELL) ? style.fixedCellHeight : tm.tmHeight);
    m_abcA = abc.abcA;
    m_abcB = static_cast<LONG>(abc.abcB);
    m_abcC = abc.abcC;
    m_advance = static_cast<WORD>(m_abcA + m_abcB + m_abcC);
    m_ascent = static_cast<WORD>(tm.tmAscent);
    m_internalLeading = static_cast<WORD>(tm.tmInternalLeading);
    m_cellIncX = gm.cellIncX;
    m_cellIncY = gm.cellIncY;
    m_glyphOriginX = gm.originX;
    m_glyphOriginY = gm.originY;
    PlaceOrigin();
  };
  // A cache hit uses no device context, so the font metrics must come from the caller as well as
  // the key.
  const bool cached = key && metrics;
  if (cached && g_GlyphCache.Find(*key, code, style.quality, rotate, &gm, &abc, &m_body)) {
    // The cache key has no effect flags or edge widths and its entry holds the body alone, so the
    // edge and ring are built anew for this style.
    KP_FAIL_IF((gm.blackBoxX != 0 && gm.blackBoxY != 0) && !BuildEffectPlanes(style), false);
    take(*metrics);
    return true;
  }

  const HWND window = GetMainWindow();
  const HDC dc = GetDC(window);
  KP_FAIL_IF(!dc, false);
  const HGDIOBJ previous = SelectObject(dc, font);
  // From here a failure clears ok instead of returning, so that the font and the device context
  // are given back on every path.
  bool ok = previous != nullptr;
  if (!ok) LOG_ERROR_HERE();
  TEXTMETRICA read;
  if (ok && !metrics) {
    ok = GetTextMetricsA(dc, &read) != FALSE;
    if (!ok) LOG_ERROR_HERE();
    metrics = &read;
  }
  if (ok) {
    // The first call has no buffer and fetches the metrics; their black box gives the size of the
    // plane that the second call fills.
    ok = GetGlyphBitmap(nullptr, 0, nullptr, dc, code, style.quality, rotate, &gm);
    if (!ok) LOG_ERROR_HERE();
  }
  if (ok && gm.blackBoxX != 0 && gm.blackBoxY != 0) {
    const RECT plane{0, 0, gm.blackBoxX, gm.blackBoxY};
    ok = m_body.Create(gm.blackBoxX, gm.blackBoxY, 4, false) && m_body.Clear() &&
         GetGlyphBitmap(m_body.GetBits(), m_body.GetPitch(), &plane, dc, code, style.quality,
                        rotate, nullptr) &&
         BuildEffectPlanes(style);
    if (!ok) LOG_ERROR_HERE();
  }
  if (ok && !GetCharABCWidthsA(dc, code, code, &abc)) {
    LOG_HR(HResultFromLastError());
    ok = false;
  }
  if (ok) {
    take(*metrics);
    // Stored once every step has succeeded, so a failed rendering is not kept.
    if (cached) g_GlyphCache.Store(*key, code, style.quality, rotate, gm, abc, m_body);
  }
  // The old font goes back first, so the caller's font is not left selected in a device context
  // when it is deleted later.
  if (previous) SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return ok;
}

// Sizes the union box and builds the planes. A 10 x 12 body with edge widths 2 and a body shadow
// at (3, 3) gives an edge box of -2, -2, 12, 14 and a shadow box of 3, 3, 13, 15. Their union is
// -2, -2, 13, 15, so the body offsets are 2 and 2 and the union box is 15 x 17.
bool CTextCharaImage::BuildEffectPlanes(const STextCharStyle& style) {
  m_edge.Release();
  m_ring.Release();
  const LONG w = WidthOf(m_body), h = HeightOf(m_body);
  const LONG ex = std::abs(style.edgeX), ey = std::abs(style.edgeY);
  const bool edge = (style.effects & TEXT_EFFECT_EDGE) != 0;
  const RECT body{0, 0, w, h};
  const RECT edgeBox{-ex, -ey, w + ex, h + ey};
  RECT box = body;
  if (edge) box = UnionOf(box, edgeBox);
  if (style.effects & TEXT_EFFECT_SHADOW) {
    const bool ofEdge =
        edge && (style.effects & (TEXT_EFFECT_SHADOW_EDGE | TEXT_EFFECT_SHADOW_RING)) != 0;
    box = UnionOf(box, Moved(ofEdge ? edgeBox : body, style.shadowX, style.shadowY));
  }
  // The box always includes the body at 0, 0, so left and top are never above 0 and the negated
  // values are not negative.
  m_bodyA = static_cast<WORD>(-box.left);
  m_bodyB = static_cast<WORD>(-box.top);
  m_unionBox = RECT{0, 0, box.right - box.left, box.bottom - box.top};
  // Without an edge no further plane is needed, because the shadow is then drawn from the body
  // plane.
  if (!edge || w == 0) return true;

  // The edge: the body added (2ex + 1) x (2ey + 1) times at every offset, each
  // time a third of it, saturating.
  if (!m_edge.Create(static_cast<UINT>(w + 2 * ex), static_cast<UINT>(h + 2 * ey), 4, false) ||
      !m_edge.Clear())
    return false;
  // The thirds are computed once, as they are added for every offset. A solid pixel of 255 gives
  // 85, so three overlapping copies reach full alpha.
  std::vector<BYTE> third(static_cast<size_t>(w) * h);
  const BYTE* bodyBits = m_body.GetBits();
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) third[y * w + x] = bodyBits[y * m_body.GetPitch() + x] / 3;
  BYTE* edgeBits = m_edge.GetBits();
  const INT edgePitch = m_edge.GetPitch();
  for (LONG j = 0; j <= 2 * ey; ++j)
    for (LONG i = 0; i <= 2 * ex; ++i)
      for (LONG y = 0; y < h; ++y) {
        // Offset (i, j) moves the body right and down inside the larger plane; i = ex and j = ey
        // is the body's own place. The last column written is w - 1 + 2ex, the last one of the
        // plane.
        BYTE* to = edgeBits + (y + j) * edgePitch + i;
        const BYTE* from = &third[y * w];
        for (LONG x = 0; x < w; ++x) {
          // Added as unsigned so that the sum can pass 255 before it is limited; in a byte it
          // would wrap round to a faint value.
          const unsigned sum = to[x] + from[x];
          to[x] = static_cast<BYTE>(sum > 255 ? 255 : sum);
        }
      }
  if (style.effects & (TEXT_EFFECT_HOLLOW | TEXT_EFFECT_SHADOW_RING)) {
    // The ring: the edge without the body.
    if (!m_ring.Create(m_edge.GetWidth(), m_edge.GetHeight(), 4, false)) return false;
    // The copy and the loop below use the edge's pitch for the ring too, which relies on both
    // planes being created with the same size and arguments.
    std::memcpy(m_ring.GetBits(), edgeBits, static_cast<size_t>(edgePitch) * m_edge.GetHeight());
    BYTE* ringBits = m_ring.GetBits();
    for (LONG y = 0; y < h; ++y) {
      BYTE* to = ringBits + (y + ey) * edgePitch + ex;
      const BYTE* from = bodyBits + y * m_body.GetPitch();
      // The body lies at (ex, ey) in the ring. An edge of 255 over a body of 200 leaves 55, and
      // where the body is the stronger the result is 0.
      for (LONG x = 0; x < w; ++x) to[x] = static_cast<BYTE>(to[x] > from[x] ? to[x] - from[x] : 0);
    }
  }
  return true;
}

void CTextCharaImage::PlaceOrigin() {
  const LONG a = m_bodyA, b = m_bodyB;
  if (m_style.effects & TEXT_EFFECT_ROTATE) {
    m_cellBoxX = static_cast<SHORT>(-m_fontHeight - 1);
    m_cellBoxY = 0;
    // In columns the baseline distance runs along x, to the left of the position. With a font
    // height of 24 the cell offset is -25 and the width 24, which leaves one pixel before the
    // position.
    m_originX = m_glyphOriginX - m_ascent - m_internalLeading - a - 1;
    m_originY = -m_glyphOriginY - b;
    m_cellWidth = m_fontHeight;
    m_cellHeight = m_advance;
  } else {
    m_cellBoxX = 0;
    m_cellBoxY = 0;
    m_originX = m_glyphOriginX - a;
    // Subtracting the body offset keeps the glyph in place whatever effects surround it. With
    // ascent 20, internal leading 4, glyph origin 18 and offset 2 the box starts at 4 and the body
    // at 6, the same 6 as without effects.
    m_originY = m_ascent + m_internalLeading - m_glyphOriginY - b;
    m_cellWidth = m_advance;
    m_cellHeight = m_fontHeight;
  }
}

bool CTextCharaImage::Restyle(const STextCharStyle& style, bool* rebuilt) {
  STextCharStyle next = style;
  next.quality = m_style.quality;
  next.fixedCellHeight = m_style.fixedCellHeight;
  // With current effects 0x10001 and new ones 0x20000 the result is 0x20001: the edge replaces the
  // shadow and the rotation stays, because the body was rasterised rotated.
  next.effects = (style.effects & 0xFFFF0000u) | (m_style.effects & 0xFFFFu);
  const bool rebuild = next.effects != m_style.effects ||
                       ((next.effects & TEXT_EFFECT_EDGE) &&
                        (next.edgeX != m_style.edgeX || next.edgeY != m_style.edgeY));
  // A character without a body, such as a space or a newline, has nothing to rebuild from and just
  // takes the style.
  const bool planes = rebuild && m_body.GetBits() != nullptr;
  if (rebuilt) *rebuilt = planes;
  KP_FAIL_IF(planes && !BuildEffectPlanes(next), false);
  // The style is stored before PlaceOrigin, which reads the direction from it.
  m_style = next;
  PlaceOrigin();
  return true;
}

// The planes lie side by side in the order body, edge, ring, and the quads count on that order.
// Widths of 10, 14 and 14 give source positions 0, 10 and 24 and a strip 38 wide. The plane
// pointers refer to this object's members, so they are of use only while it lives and its planes
// are not rebuilt.
bool CTextCharaImage::GetPlacementInfo(STextCharPlacement* out) const {
  if (!out) return false;
  *out = STextCharPlacement{};
  const CAlphaSurface* strip[3] = {&m_body, &m_edge, &m_ring};
  LONG sourceX[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) sourceX[i] = sourceX[i - 1] + WidthOf(*strip[i - 1]);
    if (!strip[i]->GetBits()) continue;
    out->planes[out->planeCount++] = strip[i];
    out->stripWidth += WidthOf(*strip[i]);
    out->stripHeight = std::max(out->stripHeight, HeightOf(*strip[i]));
  }
  const DWORD effects = m_style.effects;
  const bool edge = (effects & TEXT_EFFECT_EDGE) != 0;
  const LONG ex = std::abs(m_style.edgeX), ey = std::abs(m_style.edgeY);
  // Adding the body offsets back gives the body's own position, from which the other quads are
  // placed.
  const LONG bx = m_originX + m_bodyA, by = m_originY + m_bodyB;
  // A hollow edge leaves the body quad at width 0, so it is not drawn; without the edge flag the
  // hollow flag has no effect.
  if (!(edge && (effects & TEXT_EFFECT_HOLLOW))) out->body = QuadOf(m_body, sourceX[0], bx, by);
  if (effects & TEXT_EFFECT_SHADOW) {
    const LONG sx = bx + m_style.shadowX, sy = by + m_style.shadowY;
    // If both shadow flags are set, the shadow of the whole edge wins over that of the ring. The
    // edge and ring planes begin ex and ey before the body, hence the shift; without an edge the
    // shadow comes from the body.
    if (edge && (effects & TEXT_EFFECT_SHADOW_EDGE))
      out->shadow = QuadOf(m_edge, sourceX[1], sx - ex, sy - ey);
    else if (edge && (effects & TEXT_EFFECT_SHADOW_RING))
      out->shadow = QuadOf(m_ring, sourceX[2], sx - ex, sy - ey);
    else
      out->shadow = QuadOf(m_body, sourceX[0], sx, sy);
  }
  if (edge) {
    const bool ring = (effects & TEXT_EFFECT_HOLLOW) != 0;
    out->edge = QuadOf(ring ? m_ring : m_edge, sourceX[ring ? 2 : 1], bx - ex, by - ey);
  }
  return true;
}

void CTextCharaImage::SetNewline(WORD size) {
  // Planes of an earlier glyph must go, or GetPlacementInfo would still list them for the newline.
  FreePlanes();
  m_code = 10;
  m_cellWidth = m_cellHeight = size;
}

void CTextCharaImage::GetInkBox(RECT* box) const {
  *box = RECT{m_originX, m_originY, m_originX + m_unionBox.right, m_originY + m_unionBox.bottom};
}

void CTextCharaImage::GetCellBox(RECT* box) const {
  const LONG left = m_cellBoxX + m_bodyA, top = m_cellBoxY + m_bodyB;
  *box = RECT{left, top, left + m_cellWidth, top + m_cellHeight};
}

bool CTextCharaImage::GetOriginOffset(POINT* out) const {
  KP_FAIL_IF(!out, false);
  *out = POINT{m_originX, m_originY};
  return true;
}

bool CTextCharaImage::GetABCWidths(ABC* out) const {
  KP_FAIL_IF(!out, false);
  *out = ABC{m_abcA, static_cast<UINT>(m_abcB), m_abcC};
  return true;
}

bool CTextCharaImage::GetStyle(STextCharStyle* out) const {
  KP_FAIL_IF(!out, false);
  *out = m_style;
  return true;
}
