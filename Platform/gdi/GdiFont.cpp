// Fonts and glyphs of gdi/ over FontSystem (FreeType, fontconfig, HarfBuzz).
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gdi/FontSystem.h"
#include "gdi/GdiInternal.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

#include FT_OUTLINE_H

namespace kp::gdi {

namespace {

// Makes fonts from names and sizes, keeps them registered, and answers metric, width and glyph
// queries for a device context. NewFont resolves a name to a face and works out the metrics once;
// ContextFont finds a context's font and puts the stock font in when none is selected. Glyph
// queries load an outline, transform and render it, and leave the result in the font's record, so
// a size query and the fetch after it share the work. The public calls take the lock of Objects
// before they touch fonts, contexts or FontSystem, and the inner functions rely on it being held.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// Largest width or height of a rendered glyph in pixels. RenderRecord tests it before rendering,
// so that a large matrix can't ask for a huge bitmap, and again on the bitmap made.
constexpr int kMaxBlackBox = 2048;
// Positive, so FillMetrics takes it as a cell height. It also stands in when CreateFontA is given
// height 0.
constexpr int kStockHeight = 16;

// The last glyph a font rendered: measuring and then fetching a glyph renders
// it once.
struct GlyphRecord {
  // A failed render is recorded too, so valid alone doesn't mean that the metrics and bits can be
  // used; result must differ from GDI_ERROR as well.
  bool valid = false;
  UINT code = 0;
  bool wide = false;
  UINT format = 0;
  MAT2 matrix{};
  DWORD result = GDI_ERROR;  // the bytes of the bitmap, or GDI_ERROR
  GLYPHMETRICS metrics{};
  // Taken before the matrix is applied, so it holds for the plain character whatever format and
  // matrix the record was made with.
  ABC abc{};
  std::vector<BYTE> bits;
};

}  // namespace

struct Font {
  std::string face;  // CP932, without the "@"
  bool vertical = false;
  // Kept after the primary face is opened because LoadOutline passes it to FindFallback when a
  // character is missing.
  std::shared_ptr<Resolution> resolution;
  FaceData* primary = nullptr;
  std::vector<FaceData*> fallbacks;  // referenced as they are found
  std::string usedName;              // CP932
  bool embolden = false;
  // The em size, not the cell height: it is what the face is scaled to, while metrics.tmHeight is
  // the line height.
  int pixelsPerEm = 0;
  TEXTMETRICA metrics{};
  // How many contexts hold the font. SelectFont, ContextFont and UnselectFont keep it in step with
  // Context::font, and DeleteFont refuses while it is above zero.
  int selections = 0;
  GlyphRecord last;

  // Gives back the references taken by OpenFace and FindFallback, one release for each stored
  // pointer.
  ~Font() {
    FontSystem& system = FontSystem::Get();
    system.ReleaseFace(primary);
    for (FaceData* f : fallbacks) system.ReleaseFace(f);
  }
};

namespace {

// The registry that tells a live font handle from any other pointer. The set is allocated and not
// freed, so no destructor runs on it at exit.
std::set<Font*>& Fonts() {
  static auto* fonts = new std::set<Font*>;
  return *fonts;
}

Font* g_stockFont = nullptr;

// Divides to the nearest whole number, halves going up, for a >= 0 and b > 0: 7 / 2 gives (14 + 2)
// / 4 = 4. The wide arguments keep height times font units from overflowing.
long RoundDiv(long long a, long long b) { return static_cast<long>((2 * a + b) / (2 * b)); }

// A byte comparison is enough because MAT2 is made of 16-bit fields without padding.
bool SameMatrix(const MAT2& a, const MAT2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Joins the signed whole part and the unsigned fraction into 16.16. For -0.5 the value is -1 and
// the fract 0x8000, giving -65536 + 32768 = -32768.
FT_Fixed FixedOf(const FIXED& f) { return static_cast<FT_Fixed>(f.value) * 65536 + f.fract; }

// A positive height is the cell height, a negative one the em size. With 1000 units per em,
// ascender 900 and descender 300 (counted as positive), height 24 gives 24000 / 1200 = 20 pixels
// per em, ascent 18 and descent 6; height -20 gives the same font. Height 0 must be replaced
// before the call.
void FillMetrics(Font* f, int height, int weight, DWORD charSet) {
  const FaceData& d = *f->primary;
  const long long extent = d.ascender + d.descender;
  int cell, ascent;
  if (height > 0) {
    cell = height;
    // At least one pixel, since a very small cell could otherwise round to an em size of zero.
    f->pixelsPerEm = std::max(1L, RoundDiv(static_cast<long long>(height) * d.unitsPerEm, extent));
    ascent = static_cast<int>(RoundDiv(static_cast<long long>(height) * d.ascender, extent));
  } else {
    f->pixelsPerEm = -height;
    ascent = static_cast<int>(RoundDiv(static_cast<long long>(-height) * d.ascender, d.unitsPerEm));
    cell = ascent +
           static_cast<int>(RoundDiv(static_cast<long long>(-height) * d.descender, d.unitsPerEm));
  }
  TEXTMETRICA& m = f->metrics;
  m.tmHeight = cell;
  m.tmAscent = ascent;
  // Found by subtraction, so ascent and descent add up to the height exactly whatever the rounding
  // did.
  m.tmDescent = cell - ascent;
  m.tmInternalLeading = cell - f->pixelsPerEm;
  m.tmExternalLeading = 0;
  m.tmAveCharWidth =
      RoundDiv(static_cast<long long>(d.averageWidth) * f->pixelsPerEm, d.unitsPerEm);
  const FT_BBox& box = d.face->bbox;
  m.tmMaxCharWidth =
      RoundDiv(static_cast<long long>(box.xMax - box.xMin) * f->pixelsPerEm, d.unitsPerEm);
  m.tmWeight = weight;
  m.tmOverhang = 0;
  m.tmDigitizedAspectX = 96;
  m.tmDigitizedAspectY = 96;
  m.tmFirstChar = 0x20;
  m.tmLastChar = 0xFC;
  m.tmDefaultChar = 0x1F;
  m.tmBreakChar = 0x20;
  m.tmItalic = 0;
  m.tmUnderlined = 0;
  m.tmStruckOut = 0;
  // Bit 0 set means a proportional font; 2 and 4 an outline (TrueType) font.
  m.tmPitchAndFamily = static_cast<BYTE>(0x06 | (FT_IS_FIXED_WIDTH(d.face) ? 0 : 1));
  m.tmCharSet = static_cast<BYTE>(charSet == DEFAULT_CHARSET ? SHIFTJIS_CHARSET : charSet);
}

// Makes a font (lock held); null with the last error.
Font* NewFont(int height, int weight, DWORD charSet, const char* face) {
  // Until the release below, a return destroys the unfinished font, and with it the face reference
  // it may hold.
  auto f = std::make_unique<Font>();
  f->vertical = face[0] == '@';
  f->face = face + (f->vertical ? 1 : 0);
  std::string family;
  if (!kp::text::ConvertCp932ToUtf8(f->face, family, true)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  FontSystem& system = FontSystem::Get();
  // An empty name, as the stock font passes, also asks for a Japanese face.
  const bool japanese = charSet == SHIFTJIS_CHARSET || family.empty();
  f->resolution = system.Resolve(family, weight, japanese);
  if (!f->resolution) return nullptr;
  f->primary = system.OpenFace(f->resolution->face.first, f->resolution->face.second);
  if (!f->primary) return nullptr;

  // The name asked for when the face carries it among its names, else the
  // face's own (first) name.
  f->usedName.clear();
  // Names are compared in UTF-8, but the caller's own CP932 spelling is stored, so GetTextFaceA
  // reports the name as it was asked for.
  for (const std::string& name : f->resolution->families)
    if (!family.empty() && kp::text::CompareNoCaseAscii(name.c_str(), family.c_str()) == 0)
      f->usedName = f->face;
  if (f->usedName.empty()) f->usedName = kp::text::Utf8ToCp932(f->resolution->families[0]);
  // Boldness is drawn on only where the face lacks it: weight 700 on a face of weight 400 is
  // thickened, on a face of weight 700 it is not.
  f->embolden = weight >= FW_SEMIBOLD && f->primary->weight < FW_SEMIBOLD;
  FillMetrics(f.get(), height == 0 ? kStockHeight : height, weight, charSet);
  Font* raw = f.release();
  // The registry entry makes the pointer a valid handle; from here DeleteFont is what frees it.
  Fonts().insert(raw);
  return raw;
}

// Made on first need. A failure leaves the pointer null, so the next call tries again.
Font* StockFont() {
  if (!g_stockFont) g_stockFont = NewFont(kStockHeight, FW_NORMAL, SHIFTJIS_CHARSET, "");
  return g_stockFont;
}

// Whether a character of a vertical font is turned: "A" codes of two bytes;
// "W" code units other than ASCII and the half-width katakana.
bool IsTurned(UINT code, bool wide) {
  // Half-width katakana are single bytes in CP932, so this test leaves them upright just as the
  // wide one does.
  if (!wide) return code > 0xFF;
  return code >= 0x80 && !(code >= 0xFF61 && code <= 0xFF9F);
}

// Loads the outline of a character at the font's size: its face's glyph, or
// the first fallback's; turned for a vertical font; emboldened as the font
// asks. advance is in whole pixels.
FT_GlyphSlot LoadOutline(Font* f, UINT code, bool wide, int* advance) {
  FontSystem& system = FontSystem::Get();
  // Code point 0 skips the fallback search and leads to glyph 0, the face's missing-glyph picture.
  const DWORD codePoint = wide ? code : system.CodePointOfCp932(code);
  FaceData* face = f->primary;
  FT_UInt glyph = codePoint ? FT_Get_Char_Index(face->face, codePoint) : 0;
  if (glyph == 0 && codePoint != 0) {
    // Fallbacks already held are tried first, which avoids a new search and a second reference to
    // the same face.
    for (FaceData* known : f->fallbacks)
      if ((glyph = FT_Get_Char_Index(known->face, codePoint)) != 0) {
        face = known;
        break;
      }
    if (glyph == 0) {
      if (FaceData* found = system.FindFallback(*f->resolution, codePoint, &glyph)) {
        // Keeps the reference until the font is destroyed, so later characters can use this face
        // without a search.
        f->fallbacks.push_back(found);
        face = found;
      }
    }
  }
  const bool turned = f->vertical && IsTurned(code, wide);
  // Swaps in the face's vertical form before loading. The glyph must come from the face chosen
  // above, as glyph indices mean nothing in another face.
  if (turned && glyph != 0) glyph = system.VerticalGlyph(face, codePoint, glyph);
  // The size is state of the face, so it is set before each load. Anything but an outline is
  // refused because the steps below work on outline points.
  if (!face->ActivateSize(f->pixelsPerEm) || FT_Load_Glyph(face->face, glyph, kLoadFlags) != 0 ||
      face->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The slot belongs to the face and is overwritten by its next load, so callers must finish with
  // it before loading another glyph.
  FT_GlyphSlot slot = face->face->glyph;
  *advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16);
  if (f->embolden) {
    // In 26.6 units, one 24th of the em but at least a pixel: 48 pixels per em give 128, two
    // pixels; 16 give 42, raised to 64. The advance grows by the same amount.
    const FT_Pos strength = std::max<FT_Pos>(64, f->pixelsPerEm * 64 / 24);
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    *advance += static_cast<int>((strength + 32) >> 6);
  }
  if (turned) {
    // A quarter turn counter-clockwise: (x, y) -> (ascent - y, x - descent).
    FT_Matrix quarter{0, -0x10000, 0x10000, 0};
    FT_Outline_Transform(&slot->outline, &quarter);
    // The turn leaves the glyph between x = -ascent and x = descent. Shifting by the ascent brings
    // it to 0..tmHeight, which is why the advance becomes the cell height.
    FT_Outline_Translate(&slot->outline, f->metrics.tmAscent * 64, -f->metrics.tmDescent * 64);
    *advance = f->metrics.tmHeight;
  }
  return slot;
}

// Splits the advance into left gap, ink and right gap, whose sum is the advance. A blank glyph
// puts it all in abcC.
ABC WidthsOf(const FT_Outline& outline, int advance) {
  ABC abc{0, 0, advance};
  if (outline.n_points == 0) return abc;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  // Rounds outwards to whole pixels: xMin -10 gives -1 and xMax 650 gives 11, so with advance 12
  // the result is A = -1, B = 12, C = 1. A and C are negative where ink overhangs.
  const long left = box.xMin >> 6, right = (box.xMax + 63) >> 6;
  abc.abcA = static_cast<int>(left);
  abc.abcB = static_cast<UINT>(right - left);
  abc.abcC = advance - abc.abcA - static_cast<int>(abc.abcB);
  return abc;
}

// Renders a glyph into the font's glyph record in the layout GetGlyphOutline
// answers with.
void RenderRecord(Font* f, UINT code, bool wide, UINT format, const MAT2& matrix) {
  // The key is stored and the result set to GDI_ERROR before the work starts, so each early return
  // for an error leaves a remembered failure and not a stale picture.
  GlyphRecord& r = f->last;
  r.valid = true;
  r.code = code;
  r.wide = wide;
  r.format = format;
  r.matrix = matrix;
  r.result = GDI_ERROR;
  r.metrics = GLYPHMETRICS{};
  r.bits.clear();

  int advance = 0;
  FT_GlyphSlot slot = LoadOutline(f, code, wide, &advance);
  if (!slot) return;
  // Must come before the matrix is applied, because GetCharABCWidthsA reuses these widths without
  // looking at the matrix.
  r.abc = WidthsOf(slot->outline, advance);

  // FT_Matrix takes xx, xy, yx, yy. In MAT2 it is eM21 that carries y into x, so eM21 goes second
  // and eM12 third.
  const FT_Matrix m{FixedOf(matrix.eM11), FixedOf(matrix.eM21), FixedOf(matrix.eM12),
                    FixedOf(matrix.eM22)};
  const bool identity = m.xx == 0x10000 && m.xy == 0 && m.yx == 0 && m.yy == 0x10000;
  if (!identity) FT_Outline_Transform(&slot->outline, &m);
  // The advance is transformed as a vector, so a rotating matrix also turns the direction in which
  // the pen moves.
  FT_Vector step{static_cast<FT_Pos>(advance) * 64, 0};
  if (!identity) FT_Vector_Transform(&step, &m);
  r.metrics.gmCellIncX = static_cast<SHORT>((step.x + 32) >> 6);
  // Negated because FreeType's y grows upwards and the device's downwards.
  r.metrics.gmCellIncY = static_cast<SHORT>(-((step.y + 32) >> 6));

  if (slot->outline.n_points == 0) {  // nothing to draw: an empty black box
    r.result = 0;
    return;
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  if (((box.xMax + 63) >> 6) - (box.xMin >> 6) > kMaxBlackBox ||
      ((box.yMax + 63) >> 6) - (box.yMin >> 6) > kMaxBlackBox) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  const bool mono = format == GGO_BITMAP;
  if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  const UINT width = bitmap.width, rows = bitmap.rows;
  // The control box only predicts the size, so the bitmap actually made is tested too.
  if (width > kMaxBlackBox || rows > kMaxBlackBox) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  r.metrics.gmBlackBoxX = width;
  r.metrics.gmBlackBoxY = rows;
  r.metrics.gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
  if (format == GGO_METRICS || width == 0 || rows == 0) {
    r.result = 0;
    return;
  }
  // Rows are padded to four bytes: a mono width of 33 takes 8 bytes, a grey width of 5 takes 8.
  const UINT pitch = mono ? (width + 31) / 32 * 4 : (width + 3) & ~3u;
  r.bits.assign(static_cast<size_t>(pitch) * rows, 0);
  // The highest grey value, not the number of shades: GGO_GRAY8_BITMAP runs from 0 to 64
  // inclusive.
  const UINT levels = format == GGO_GRAY2_BITMAP ? 4 : format == GGO_GRAY4_BITMAP ? 16 : 64;
  for (UINT y = 0; y < rows; ++y) {
    // FreeType's pitch is signed, so the offset is computed in a signed type.
    const BYTE* from = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    BYTE* to = r.bits.data() + static_cast<size_t>(y) * pitch;
    if (mono) {
      std::memcpy(to, from, (width + 7) / 8);
    } else {
      // Scales coverage 0..255 to 0..levels with rounding: at 64 levels, 255 gives 64 and 128
      // gives 32.
      for (UINT x = 0; x < width; ++x) to[x] = static_cast<BYTE>((from[x] * levels + 127) / 255);
    }
  }
  r.result = static_cast<DWORD>(r.bits.size());
}

DWORD GlyphOutline(HDC dc, UINT code, bool wide, UINT format, GLYPHMETRICS* metrics, DWORD size,
                   LPVOID buffer, const MAT2* matrix) {
  // The format must equal one of these values, so one combined with further flags is refused.
  if (!matrix || (format != GGO_METRICS && format != GGO_BITMAP && format != GGO_GRAY2_BITMAP &&
                  format != GGO_GRAY4_BITMAP && format != GGO_GRAY8_BITMAP)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  Font* f = c ? ContextFont(c) : nullptr;
  if (!f) return GDI_ERROR;
  GlyphRecord& r = f->last;
  // A caller that asks for the size and then the bits renders once. A remembered failure matches
  // as well and is answered without another attempt.
  if (!r.valid || r.code != code || r.wide != wide || r.format != format ||
      !SameMatrix(r.matrix, *matrix))
    RenderRecord(f, code, wide, format, *matrix);
  if (r.result == GDI_ERROR) return GDI_ERROR;
  // Written before the size test, so the metrics are filled in even when the buffer proves too
  // small.
  if (metrics) *metrics = r.metrics;
  if (!buffer || size == 0 || format == GGO_METRICS) return r.result;
  if (size < r.result) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  if (!r.bits.empty()) std::memcpy(buffer, r.bits.data(), r.bits.size());
  return r.result;
}

bool HostPath(LPCSTR path, std::string* out) {
  char host[4096];
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!kp::platform::HostPathFromEnginePath(path, host, sizeof host)) return false;
  *out = host;
  return true;
}

}  // namespace

// The pointer is looked up without being read, so a handle of another kind or of a deleted font
// yields null.
Font* FindFont(HGDIOBJ object) {
  Font* f = static_cast<Font*>(object);
  return (f && Fonts().count(f)) ? f : nullptr;
}

Font* ContextFont(Context* c) {
  if (!c->font) {
    c->font = StockFont();
    if (!c->font) return nullptr;
    ++c->font->selections;
  }
  return c->font;
}

// Needs a non-null font. Going through ContextFont means that a fresh context reports the stock
// font as its previous one; selecting the same font again leaves its count unchanged.
Font* SelectFont(Context* c, Font* font) {
  Font* previous = ContextFont(c);
  if (previous) --previous->selections;
  ++font->selections;
  c->font = font;
  return previous;
}

// Leaves the context as new: the next text call on it selects the stock font.
void UnselectFont(Context* c) {
  if (c->font) --c->font->selections;
  c->font = nullptr;
}

// The font must be a registered one. After true the pointer is dead; the stock font is refused
// even when no context holds it.
bool DeleteFont(Font* font) {
  if (font->selections > 0 || font == g_stockFont) return false;
  Fonts().erase(font);
  delete font;
  return true;
}

}  // namespace kp::gdi

using kp::gdi::All;
using kp::gdi::Context;
using kp::gdi::FindContext;
using kp::gdi::Font;
using kp::gdi::FontSystem;
using kp::gdi::Objects;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR face) {
  // The length includes a leading "@" and leaves room for the terminator.
  if (!face || std::strlen(face) >= LF_FACESIZE || weight < 0 || weight > 1000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Styles that can't be drawn are refused instead of being dropped silently.
  if (width != 0 || escapement != 0 || orientation != 0 || italic || underline || strikeOut) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  return reinterpret_cast<HFONT>(
      kp::gdi::NewFont(height, weight == 0 ? FW_NORMAL : weight, charSet, face));
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  Font* f = c ? kp::gdi::ContextFont(c) : nullptr;
  if (!f || !metrics) {
    // Without a font the earlier failure's last error is left in place.
    if (f) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *metrics = f->metrics;
  return TRUE;
}

// A null buffer asks for the size with the terminator, but a copy returns the length without it:
// "@MS" answers 4, and with count 3 it writes "@M" and returns 2.
int GetTextFaceA(HDC dc, int count, LPSTR face) {
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  Font* f = c ? kp::gdi::ContextFont(c) : nullptr;
  if (!f) return 0;
  const std::string name = (f->vertical ? "@" : "") + f->usedName;
  if (!face) return static_cast<int>(name.size()) + 1;
  if (count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = std::min(name.size(), static_cast<size_t>(count) - 1);
  std::memcpy(face, name.data(), n);
  face[n] = '\0';
  return static_cast<int>(n);
}

// The range includes last, so widths needs last - first + 1 entries. Entries written before a
// failing character stay written.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths) {
  if (!widths || last < first) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  Context* c = FindContext(o, dc);
  Font* f = c ? kp::gdi::ContextFont(c) : nullptr;
  if (!f) return FALSE;
  // The end is tested inside the loop, as code <= last would not stop for the largest UINT.
  for (UINT code = first;; ++code) {
    const kp::gdi::GlyphRecord& r = f->last;
    if (r.valid && r.result != GDI_ERROR && r.code == code && !r.wide) {
      widths[code - first] = r.abc;
    } else {
      int advance = 0;
      // Loads without rendering and leaves the font's glyph record as it was.
      FT_GlyphSlot slot = kp::gdi::LoadOutline(f, code, false, &advance);
      if (!slot) return FALSE;
      widths[code - first] = kp::gdi::WidthsOf(slot->outline, advance);
    }
    if (code == last) break;
  }
  return TRUE;
}

// The code is CP932, a two-byte character having its lead byte in the upper half, as in 0x82A0.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix) {
  return kp::gdi::GlyphOutline(dc, code, false, format, metrics, size, buffer, matrix);
}

// The code is used directly as the code point, with no CP932 conversion.
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix) {
  return kp::gdi::GlyphOutline(dc, code, true, format, metrics, size, buffer, matrix);
}

int AddFontResourceExA(LPCSTR path, DWORD flags, PVOID reserved) {
  std::string host;
  if (reserved || (flags & ~(FR_PRIVATE | FR_NOT_ENUM)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!kp::gdi::HostPath(path, &host)) return 0;
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  return FontSystem::Get().AddFile(host);
}

int AddFontResourceA(LPCSTR path) { return AddFontResourceExA(path, 0, nullptr); }

BOOL RemoveFontResourceA(LPCSTR path) {
  std::string host;
  if (!kp::gdi::HostPath(path, &host)) return FALSE;
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  return FontSystem::Get().RemoveFile(host) ? TRUE : FALSE;
}

bool kp::platform::GetFontFileFaceName(const char* path, char* out, size_t outSize) {
  std::string host, family;
  if (!out || outSize == 0 || !kp::gdi::HostPath(path, &host)) return false;
  Objects& o = All();
  std::lock_guard<std::mutex> lock(o.mutex);
  if (!FontSystem::Get().Ready() || !FontSystem::Get().FamilyOfFile(host, &family)) return false;
  const std::string name = kp::text::Utf8ToCp932(family);
  // The terminator needs a byte too: a name of 10 bytes takes a buffer of 11.
  if (name.size() >= outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

// Answers in UTF-8, while GetFontFileFaceName answers in CP932. The result is the first name of
// the face that was resolved, which can differ from the name asked for.
bool kp::platform::ResolveFontFamily(const char* face, int weight, char* out, size_t outSize) {
  std::string family;
  if (!face || !out || outSize == 0 || !kp::text::ConvertCp932ToUtf8(face, family, true)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  kp::gdi::Objects& o = kp::gdi::All();
  std::lock_guard<std::mutex> lock(o.mutex);
  std::shared_ptr<kp::gdi::Resolution> resolution =
      kp::gdi::FontSystem::Get().Resolve(family, weight > 0 ? weight : FW_NORMAL, true);
  if (!resolution || resolution->families.empty()) return false;
  const std::string& name = resolution->families.front();
  if (name.size() >= outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  memcpy(out, name.c_str(), name.size() + 1);
  return true;
}
