// The paint calls of owner-draw contexts: system colours, solid brushes,
// rectangles, edges, icons, check squares and text.
#include <algorithm>
#include <iterator>
#include <vector>

#include "gdi/GdiInternal.h"
#include "win32/Win32Error.h"
#include "win32/Win32Text.h"
#include "window/Window.h"

namespace {

using kp::gdi::All;
using kp::gdi::Brush;
using kp::gdi::Context;
using kp::gdi::FindContext;
using kp::gdi::Objects;

// Draws rectangles, edges, icons, check boxes and text straight into the 32-bit pixel buffer of a
// context. Colours come in as COLORREF and are turned into the buffer's channel order before they
// are written, and the drawing loops clip to the buffer. Text is measured and drawn one CP932
// character at a time through the font calls, which keep the last glyph between a size query and
// its fetch. The object lock is not recursive, so it is held briefly for registry or context
// fields and released before another call that takes it.
DWORD Rgb(COLORREF c) {  // 0x00BBGGRR -> 0x00RRGGBB
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A brush's colour: a solid brush, a stock brush of the window layer or a
// system colour brush value ((HBRUSH)(COLOR_* + 1)).
bool BrushColor(HBRUSH brush, COLORREF* color) {
  {
    // This scope ends the lock before the window layer is asked.
    Objects& o = All();
    std::lock_guard<std::mutex> lock(o.mutex);
    // The value may be a small number and not an address, so it is only compared with the registry
    // until a match proves it a Brush.
    auto* solid = reinterpret_cast<Brush*>(brush);
    if (o.brushes.count(solid)) {
      *color = solid->color;
      return true;
    }
  }
  if (kp::platform::GetBrushColor(brush, color)) return true;
  const ULONG_PTR index = reinterpret_cast<ULONG_PTR>(brush);
  // Tried last, once no real brush matched. The value is one above the index, so 6 stands for
  // index 5, COLOR_WINDOW.
  if (index >= 1 && index <= 31) {
    *color = GetSysColor(static_cast<int>(index - 1));
    return true;
  }
  return false;
}

// A view of a buffer it doesn't own. The pitch is in bytes, which is why Row steps through a BYTE
// pointer.
struct Pixels {
  DWORD* data = nullptr;
  int width = 0, height = 0, pitch = 0;
  // Does no bounds check; callers must clip y first.
  DWORD* Row(int y) const {
    return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(data) + y * pitch);
  }
  void Set(int x, int y, DWORD rgb) const {
    if (x >= 0 && y >= 0 && x < width && y < height) Row(y)[x] = rgb;
  }
  // Right and bottom are exclusive. Limits are clipped before the loops: left -5 and right 3 fill
  // columns 0 to 2, and an empty rectangle fills nothing.
  void Fill(const RECT& r, DWORD rgb) const {
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(height, r.bottom); ++y)
      for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(width, r.right); ++x)
        Row(y)[x] = rgb;
  }
};

bool PixelsOf(HDC dc, Pixels* p) {
  return kp::platform::GetPixelDCBuffer(dc, &p->data, &p->width, &p->height, &p->pitch);
}

// Both ends are included and may come in either order. It handles horizontal and vertical lines;
// when the y values differ, x1 is not used.
void Line(const Pixels& p, int x0, int y0, int x1, int y1, DWORD rgb) {
  if (y0 == y1)
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) p.Set(x, y0, rgb);
  else
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) p.Set(x0, y, rgb);
}

// One border of DrawEdge: top-left and bottom-right colours.
void Border(const Pixels& p, const RECT& r, UINT sides, DWORD topLeft, DWORD bottomRight) {
  // Edges lie on the last pixels inside the rectangle, hence the - 1. Bottom and right are drawn
  // last, so the bottom-left and top-right corners take the bottomRight colour when all sides are
  // drawn.
  if (sides & BF_TOP) Line(p, r.left, r.top, r.right - 1, r.top, topLeft);
  if (sides & BF_LEFT) Line(p, r.left, r.top, r.left, r.bottom - 1, topLeft);
  if (sides & BF_BOTTOM) Line(p, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bottomRight);
  if (sides & BF_RIGHT) Line(p, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
}

// The black-and-white system arrow (1 black, 2 white).
const char* const kArrow[] = {"1",           "11",         "121",      "1221",      "12221",
                              "122221",      "1222221",    "12222221", "122222221", "1222222221",
                              "12222211111", "1221221",    "121 1221", "11  1221",  "1    1221",
                              "     1221",   "      1221", "      11"};

// Calls each(code, byte count) for the characters of CP932 text.
template <typename Each>
void ForEachCharacter(LPCSTR text, int count, Each each) {
  for (int i = 0; i < count;) {
    const BYTE lead = static_cast<BYTE>(text[i]);
    // A lead byte at the very end has no partner, so it is passed on as a single byte and nothing
    // past count is read. The bytes 82 A0 arrive as 0x82A0.
    if (IsDBCSLeadByte(lead) && i + 1 < count) {
      each((static_cast<UINT>(lead) << 8) | static_cast<BYTE>(text[i + 1]));
      i += 2;
    } else {
      each(static_cast<UINT>(lead));
      ++i;
    }
  }
}

// A FIXED lists its fraction before its whole part, so {0, 1} is 1.0.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

}  // namespace

// A fixed palette. An index not listed gives 0, which can't be told from black. It takes no lock,
// so GetSysColorBrush can call it while holding one.
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    default: return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  // The top byte is cleared, leaving the three colour channels.
  auto* brush = new Brush{color & 0xFFFFFF, false};
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.brushes.insert(brush);
  return reinterpret_cast<HBRUSH>(brush);
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 32) return nullptr;
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  // A reference into the table, so the brush made below is stored there and later calls return the
  // same handle.
  Brush*& brush = o.systemBrushes[index];
  if (!brush) {
    brush = new Brush{GetSysColor(index), true};
    o.brushes.insert(brush);
  }
  return reinterpret_cast<HBRUSH>(brush);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Pixels p;
  COLORREF color = 0;
  // Nothing is drawn unless the rectangle, the buffer and the colour are all available.
  if (!rect || !PixelsOf(dc, &p) || !BrushColor(brush, &color)) return 0;
  p.Fill(*rect, Rgb(color));
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Pixels p;
  COLORREF color = 0;
  if (!rect || !PixelsOf(dc, &p) || !BrushColor(brush, &color)) return 0;
  // An empty rectangle counts as success. It has to stop here because Line sorts its ends and
  // would paint a reversed rectangle.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  Border(p, *rect, BF_RECT, Rgb(color), Rgb(color));
  return 1;
}

// Inverting is its own undo: the same call repeated restores the pixels.
BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  Pixels p;
  if (!rect || !PixelsOf(dc, &p)) return FALSE;
  // A dotted outline that inverts the pixels it covers.
  auto invert = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.Row(y)[x] ^= 0xFFFFFF;
  };
  for (LONG x = rect->left; x < rect->right; x += 2) {
    invert(x, rect->top);
    invert(x, rect->bottom - 1);
  }
  // Starts two below the top and stops before the bottom row, because the loop above has done the
  // corners and a second inversion would cancel them. A 5 by 5 rectangle at 0 gets x 0, 2, 4 in
  // rows 0 and 4, and y 2 at both sides.
  for (LONG y = rect->top + 2; y < rect->bottom - 1; y += 2) {
    invert(rect->left, y);
    invert(rect->right - 1, y);
  }
  return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  Pixels p;
  if (!rect || !PixelsOf(dc, &p)) return FALSE;
  const UINT sides = flags & BF_RECT;
  RECT r = *rect;
  const bool mono = (flags & BF_MONO) != 0;
  const DWORD light = Rgb(GetSysColor(COLOR_3DLIGHT)), dark = Rgb(GetSysColor(COLOR_3DDKSHADOW));
  const DWORD hilight = Rgb(GetSysColor(COLOR_BTNHIGHLIGHT)),
              shadow = Rgb(GetSysColor(COLOR_BTNSHADOW));
  // Raised puts the lighter colour at the top left, sunken swaps the roles. If both bits are set,
  // raised wins.
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    if (mono)
      Border(p, r, sides, 0, 0);
    else if (edge & BDR_RAISEDOUTER)
      Border(p, r, sides, light, dark);
    else
      Border(p, r, sides, shadow, hilight);
    // The inner border moves in by one pixel on all four sides, even those not drawn. With no
    // outer border it stays on the rectangle's own edge.
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    const DWORD window = Rgb(GetSysColor(COLOR_WINDOW));
    if (mono)
      Border(p, r, sides, window, window);
    else if (edge & BDR_RAISEDINNER)
      Border(p, r, sides, hilight, shadow);
    else
      Border(p, r, sides, dark, light);
  }
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  Pixels p;
  if (!icon || !PixelsOf(dc, &p)) return FALSE;
  kp::platform::ImagePixels image{};
  if (kp::platform::GetImagePixels(icon, &image)) {
    for (int iy = 0; iy < image.height; ++iy)
      for (int ix = 0; ix < image.width; ++ix) {
        const DWORD s = image.pixels[iy * image.width + ix];
        const DWORD a = s >> 24;
        const int px = x + ix, py = y + iy;
        // Fully transparent pixels and those outside the buffer are skipped before the target is
        // read.
        if (!a || px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
        const DWORD d = p.Row(py)[px];
        DWORD out = 0;
        // Blends the three colour channels by the icon's alpha: source 255 over 0 at alpha 128
        // gives 32640 / 255 = 128. The target's top byte ends up 0.
        for (int shift = 0; shift < 24; shift += 8) {
          const DWORD sc = (s >> shift) & 0xFF, dc2 = (d >> shift) & 0xFF;
          out |= ((sc * a + dc2 * (255 - a)) / 255) << shift;
        }
        p.Row(py)[px] = out;
      }
    return TRUE;
  }
  // A cursor: the system arrow's picture.
  for (int row = 0; row < static_cast<int>(std::size(kArrow)); ++row)
    for (int col = 0; kArrow[row][col]; ++col) {
      // Spaces in the picture match neither test and leave the background showing.
      if (kArrow[row][col] == '1') p.Set(x + col, y + row, 0x000000);
      if (kArrow[row][col] == '2') p.Set(x + col, y + row, 0xFFFFFF);
    }
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c) return CLR_INVALID;
  const COLORREF previous = c->textColor;
  // Stored colours fit in 24 bits, so a previous colour can't be mistaken for CLR_INVALID.
  c->textColor = color & 0xFFFFFF;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  // Both modes are nonzero, which leaves 0 free to report failure.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  if (!c) return 0;
  const int previous = c->bkMode;
  c->bkMode = mode;
  return previous;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  TEXTMETRICA metrics{};
  if (!dc || !size || (count > 0 && !text) || count < 0 || !GetTextMetricsA(dc, &metrics))
    return FALSE;
  LONG width = 0;
  // The width is the sum of the cell increments. A glyph that fails adds nothing, just as TextOutA
  // doesn't move its pen for it; a count of 0 never reads text.
  ForEachCharacter(text, count, [&](UINT code) {
    GLYPHMETRICS glyph{};
    if (GetGlyphOutlineA(dc, code, GGO_METRICS, &glyph, 0, nullptr, &kIdentity) != GDI_ERROR)
      width += glyph.gmCellIncX;
  });
  size->cx = width;
  size->cy = metrics.tmHeight;
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  DWORD* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
  TEXTMETRICA metrics{};
  if (!text || count < 0 || !kp::platform::GetPixelDCBuffer(dc, &pixels, &width, &height, &pitch) ||
      !GetTextMetricsA(dc, &metrics))
    return FALSE;
  COLORREF color = 0;
  {
    // Copies the colour and lets go of the lock, since GetGlyphOutlineA below takes the same one.
    Objects& o = All();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (Context* c = FindContext(o, dc)) color = c->textColor;
  }
  const DWORD channels[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};  // r g b
  int penX = x;
  // y is the top of the cell: with y 10 and ascent 18 the baseline is 28, and a glyph whose origin
  // is 14 above it starts at row 14.
  const int baseline = y + metrics.tmAscent;
  std::vector<BYTE> bitmap;
  ForEachCharacter(text, count, [&](UINT code) {
    GLYPHMETRICS glyph{};
    // Asks for the size first. The fetch that follows is answered from the font's glyph record.
    const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &glyph, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR) return;
    // A blank such as a space has size 0 and just moves the pen.
    if (size > 0) {
      bitmap.assign(size, 0);
      if (GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &glyph, size, bitmap.data(), &kIdentity) ==
          GDI_ERROR)
        return;
      // Must match the four-byte row padding that RenderRecord uses.
      const int rowBytes = static_cast<int>((glyph.gmBlackBoxX + 3) & ~3u);
      const int left = penX + glyph.gmptGlyphOrigin.x, top = baseline - glyph.gmptGlyphOrigin.y;
      for (int gy = 0; gy < static_cast<int>(glyph.gmBlackBoxY); ++gy) {
        const int py = top + gy;
        if (py < 0 || py >= height) continue;
        DWORD* row = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(pixels) + py * pitch);
        for (int gx = 0; gx < static_cast<int>(glyph.gmBlackBoxX); ++gx) {
          const int px = left + gx;
          const DWORD level = bitmap[static_cast<size_t>(gy * rowBytes + gx)];
          if (px < 0 || px >= width || level == 0) continue;
          const DWORD old = row[px];
          const DWORD oldChannels[3] = {(old >> 16) & 0xFF, (old >> 8) & 0xFF, old & 0xFF};
          DWORD mixed[3];
          // Levels run from 0 to 64, hence the division by 64: 64 gives the pure text colour, and
          // black at level 32 over 255 gives 127.
          for (int k = 0; k < 3; ++k)
            mixed[k] = (channels[k] * level + oldChannels[k] * (64 - level)) / 64;
          row[px] = (mixed[0] << 16) | (mixed[1] << 8) | mixed[2];
        }
      }
    }
    penX += glyph.gmCellIncX;
  });
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  DWORD* pixels = nullptr;
  int width = 0, height = 0, pitch = 0;
  // Refuses anything but a check box, before any pixel is touched.
  if (!rect || type != DFC_BUTTON || (state & 0x1F) != DFCS_BUTTONCHECK ||
      !kp::platform::GetPixelDCBuffer(dc, &pixels, &width, &height, &pitch))
    return FALSE;
  const bool inactive = (state & DFCS_INACTIVE) != 0;
  RECT edge = *rect;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  // A sunken edge is two borders of one pixel, so the interior starts two pixels in.
  RECT inside{rect->left + 2, rect->top + 2, rect->right - 2, rect->bottom - 2};
  FillRect(dc, &inside, GetSysColorBrush(inactive ? COLOR_BTNFACE : COLOR_WINDOW));
  if (!(state & DFCS_CHECKED)) return TRUE;
  // A tick: down-right from the left third, then up-right to the far side.
  const DWORD ink =
      inactive ? Rgb(GetSysColor(COLOR_GRAYTEXT)) : Rgb(GetSysColor(COLOR_WINDOWTEXT));
  const int w = inside.right - inside.left, h = inside.bottom - inside.top;
  // Too small for a tick: the box is still drawn and counts as success.
  if (w < 3 || h < 3) return TRUE;
  // Clips to the interior as well as the buffer, so the tick can't run over the edge.
  auto put = [&](int px, int py) {
    if (px >= std::max<LONG>(0, inside.left) && py >= std::max<LONG>(0, inside.top) &&
        px < std::min<LONG>(width, inside.right) && py < std::min<LONG>(height, inside.bottom))
      reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(pixels) + py * pitch)[px] = ink;
  };
  // For a 20 by 20 interior at 0, the tick goes from (4, 12) down to (8, 16) and up to (16, 4).
  const int x0 = inside.left + w / 5, xMid = inside.left + w * 2 / 5, x1 = inside.right - 1 - w / 6;
  const int yMid = inside.top + h * 3 / 5, yLow = inside.top + h * 4 / 5, yTop = inside.top + h / 5;
  // The second pass repeats the strokes one pixel higher, making the tick two pixels thick.
  for (int thick = 0; thick < 2; ++thick) {
    // Each column's y is interpolated along the stroke: in that example px 6 gives 12 + 4 * 2 / 4
    // = 14. The max keeps the divisor from being zero.
    for (int px = x0; px <= xMid; ++px)
      put(px, yMid + (yLow - yMid) * (px - x0) / std::max(1, xMid - x0) - thick);
    for (int px = xMid; px <= x1; ++px)
      put(px, yLow - (yLow - yTop) * (px - xMid) / std::max(1, x1 - xMid) - thick);
  }
  return TRUE;
}
