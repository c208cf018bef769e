/*
 * Keeps a block of CP932 text as one glyph image per character, with optional ruby, lays it out in
 * rows or columns, and draws or exports it from atlas textures. Editing calls store data, render
 * glyphs and set bits in m_state; Rebuild later runs the stages whose bits are set, in the order
 * layout, index colours, child items, bounds, atlas placement. Two line tables exist:
 * m_sourceLines splits the text at newlines and is what line and column arguments address, while
 * m_lines holds the wrapped lines that drawing and export address. Drawing, export and the
 * rectangle getters go through Update first, which needs m_buffer to be set. Character positions
 * are relative to the field, and m_x and m_y are added on output.
 */
#include "Common/TextControl/TextField.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/GlyphCache.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

namespace {

// Answering kTextNoColour for each index makes EffectiveColour fall back to the character's own
// base colour until a real resolver is set.
LONG DefaultResolver(LONG, void*) { return kTextNoColour; }

// A font handle deleted with the object.
class CFontHolder {
 public:
  CFontHolder() = default;
  explicit CFontHolder(HFONT font) : m_font(font) {}
  ~CFontHolder() { Reset(nullptr); }
  // Two holders of one handle would both call DeleteObject on it, so copying is ruled out.
  CFontHolder(const CFontHolder&) = delete;
  CFontHolder& operator=(const CFontHolder&) = delete;
  // Deletes the old handle before storing the new one, so the handle already held must not be
  // passed in again.
  void Reset(HFONT font) {
    if (m_font) DeleteObject(m_font);
    m_font = font;
  }
  HFONT Get() const { return m_font; }

 private:
  HFONT m_font = nullptr;
};

HRESULT ReadMetrics(HFONT font, TEXTMETRICA* metrics) {
  const HWND window = GetMainWindow();
  const HDC dc = GetDC(window);
  if (!dc) return HResultFromLastError();
  const HGDIOBJ previous = SelectObject(dc, font);
  const bool ok = GetTextMetricsA(dc, metrics) != FALSE;
  // The error code is taken here because SelectObject and ReleaseDC below could overwrite the
  // thread's last error.
  const HRESULT hr = ok ? S_OK : HResultFromLastError();
  // The caller deletes the font later, and a font must not be deleted while it is selected into a
  // DC.
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return hr;
}

// The next code of a CP932 string: a lead byte and its trail form one code.
UINT NextCode(const BYTE*& p) {
  // The caller must have checked that *p is not zero; otherwise this steps past the terminator.
  UINT code = *p++;
  // A lead byte directly before the terminator is returned alone, so the zero is not swallowed as
  // a trail byte and the caller's loop still ends. Bytes 0x82 0xA0 give the code 0x82A0.
  if (IsDBCSLeadByte(static_cast<BYTE>(code)) && *p) code = code << 8 | *p++;
  return code;
}

STextCharStyle StyleOf(const CTextCharaImage& image) {
  STextCharStyle style{};
  image.GetStyle(&style);
  return style;
}

RECT Moved(const RECT& r, LONG dx, LONG dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The flag marks whether a rectangle has been seen yet. Without it the initial zero rectangle
// would pull the origin into each union, so a single box at 50,50 would come out as starting at
// 0,0.
void Unite(RECT* into, bool* any, const RECT& r) {
  if (!*any) {
    *into = r;
    *any = true;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

// Copies one member of a style run when its mask bit is given and it differs.
template <class T>
bool Take(DWORD mask, DWORD bit, T& to, const T& from) {
  // The result tells the caller whether anything really changed, so a run that repeats the present
  // style costs no rendering.
  if (!(mask & bit) || to == from) return false;
  to = from;
  return true;
}

}  // namespace

CTextField::CTextField()
    : m_graphics(nullptr),
      m_state(0),
      m_style(0),
      m_lineSpacing(0),
      m_charSpacing(0),
      m_width(0),
      m_height(0),
      m_x(0),
      m_y(0),
      m_defaultAlign(TEXT_ALIGN_DEFAULT),
      m_control(nullptr),
      m_itemId(0),
      m_parentItem(nullptr),
      m_item(nullptr),
      m_inkBounds{0, 0, 0, 0},
      m_cellBounds{0, 0, 0, 0},
      m_resolver(&DefaultResolver),
      m_resolverContext(nullptr),
      m_buffer(nullptr) {}

CTextField::~CTextField() { Release(); }

// Position and size are kept by Release, so values given to SetPosition and SetSize before this
// call reach the new item. Without a control the field works with no item at all.
HRESULT CTextField::Create(CGraphics* graphics, GsUIF::CControl* control, GsUIF::CItem* parent,
                           WORD itemId) {
  if (!graphics) return LOG_HR(E_INVALIDARG);
  // A second Create must drop the old item and text first, while m_control still names the control
  // that owns that item.
  Release();
  if (control) {
    GsUIF::SItemCreateInfo info{itemId,
                                0,
                                m_x,
                                m_y,
                                m_width,
                                m_height,
                                0x20001,
                                0x20000,
                                0x20001,
                                0x20000,
                                reinterpret_cast<DWORD_PTR>(this),
                                0};
    GsUIF::CItem* item = control->CreateItem(parent, "Item", &info, this);
    KP_FAIL_IF(!item, E_FAIL);
    item->SetProc(&CTextField::ItemProc);
    item->SetLayer(0);
    m_control = control;
    m_parentItem = parent;
    m_itemId = itemId;
    m_item = item;
  }
  KP_RETURN_IF_FAILED(m_render.Create(1024, 30));
  m_graphics = graphics;
  return S_OK;
}

// The order matters: Clear deletes the children of m_item and needs both m_item and m_control, so
// the item itself goes after that and the pointers are nulled last.
void CTextField::Release() {
  if (m_buffer) m_buffer->DetachField(this);
  Clear();
  m_render.Release();
  if (m_item && m_control) m_control->DeleteItem(m_item);
  m_item = nullptr;
  m_control = nullptr;
  m_parentItem = nullptr;
  m_itemId = 0;
}

HRESULT CTextField::SetSize(LONG width, LONG height) {
  if (width < 1 || height < 1) return LOG_HR(E_INVALIDARG);
  m_width = width;
  m_height = height;
  if (m_item) m_item->SetSize(width, height);
  m_state |= TEXT_FIELD_LAYOUT;
  return S_OK;
}

// Moving needs no new layout, because m_x and m_y are added only when characters are drawn,
// exported or reported as absolute bounds.
HRESULT CTextField::SetPosition(LONG x, LONG y) {
  m_x = x;
  m_y = y;
  KP_FAIL_IF(m_item && !m_item->SetPosition(x, y), E_FAIL);
  return S_OK;
}

// The vertical bit is read when glyphs are rendered, to choose the font, as well as at layout, so
// it belongs before the text is added.
HRESULT CTextField::SetStyle(DWORD style) {
  m_style = style;
  return S_OK;
}

HRESULT CTextField::SetLineSpacing(LONG value) {
  m_lineSpacing = value;
  return S_OK;
}

HRESULT CTextField::SetCharSpacing(LONG value) {
  m_charSpacing = value;
  return S_OK;
}

HRESULT CTextField::SetColourResolver(TextColourResolver resolver, void* context) {
  // A null resolver is replaced by the default, which keeps m_resolver non-null from construction
  // on.
  m_resolver = resolver ? resolver : &DefaultResolver;
  m_resolverContext = context;
  return S_OK;
}

HRESULT CTextField::EnableItem(bool enable) {
  if (m_item) m_item->Enable(enable);
  return S_OK;
}

void CTextField::InvalidateBuffer() {
  if (m_buffer) m_buffer->Invalidate();
}

// The old text is gone even when the description turns out to be invalid, since clearing comes
// before the check.
HRESULT CTextField::SetText(const STextFieldDesc* desc) {
  Clear();
  return AppendText(desc);
}

// Continues the last source line rather than starting a new one, so two calls without a newline
// build a single line. When a character fails, those before it stay in the field, the layout is
// still marked stale and the error is returned.
HRESULT CTextField::AppendText(const STextFieldDesc* desc) {
  if (!desc || !desc->text) return LOG_HR(E_INVALIDARG);
  const bool vertical = (m_style & TEXT_FIELD_VERTICAL) != 0;
  CFontHolder font(GetFont(desc->faceId, desc->size, vertical, desc->weight));
  KP_FAIL_IF(!font.Get(), E_FAIL);
  const SGlyphFontKey key{desc->faceId, desc->size, desc->weight, vertical};
  TEXTMETRICA metrics;
  HRESULT hr = ReadMetrics(font.Get(), &metrics);
  if (FAILED(hr)) return LOG_HR(hr);

  bool haveLines = !m_sourceLines.empty();
  // This is a working copy of the line being filled, written back by store. For "ab\nc" in an
  // empty field the table ends as first 0, count 2 and first 3, count 1: the newline takes index 2
  // but is not counted.
  SLine open = haveLines ? m_sourceLines.back() : SLine{m_chars.size(), 0, 0, 0};
  const auto store = [&] {
    if (haveLines) {
      m_sourceLines.back() = open;
    } else {
      m_sourceLines.push_back(open);
      haveLines = true;
    }
  };

  const BYTE* p = reinterpret_cast<const BYTE*>(desc->text);
  while (*p) {
    UINT code = NextCode(p);
    std::unique_ptr<CChar> made(new (std::nothrow) CChar(this));
    if (!made) {
      hr = LOG_HR(E_OUTOFMEMORY);
      break;
    }
    CChar& c = *made;
    const size_t index = m_chars.size();
    m_chars.push_back(std::move(made));
    if (open.count == 0) open.first = index;
    DWORD faceId = desc->faceId;
    if (code == 10) {
      // The newline is kept as a character with a size, because LayoutLines takes the thickness of
      // an otherwise empty line from its cell.
      c.SetNewline(desc->size);
      store();
      open = SLine{m_chars.size(), 0, 0, 0};
      // The new line is entered at once, even if no text follows, so text ending in a newline has
      // one more source line, with count 0.
      m_sourceLines.push_back(open);
    } else {
      HFONT use = font.Get();
      const TEXTMETRICA* useMetrics = &metrics;
      CFontHolder mapped;
      UINT glyph = code;
      DWORD mappedFace = 0;
      // A mapped character comes from another face with its own glyph code. The metrics and cache
      // key prepared above describe the field's font, so neither is handed to Render for it.
      if (IsUserDefinedCode(code) && MapUserDefinedChar(&glyph, &mappedFace)) {
        code = glyph;
        faceId = mappedFace;
        mapped.Reset(GetFont(mappedFace, desc->size, vertical, desc->weight));
        if (!mapped.Get()) LOG_ERROR_HERE();
        use = mapped.Get();
        useMetrics = nullptr;
      }
      if (!c.Render(code, use, useMetrics, desc->style, useMetrics ? &key : nullptr)) {
        LOG_ERROR_HERE();
        // The character was appended before rendering, so it has to be taken out again; a
        // character without a glyph would otherwise take part in layout and drawing.
        m_chars.pop_back();
        hr = E_FAIL;
        break;
      }
      ++open.count;
    }
    c.m_align = desc->align;
    c.m_faceId = faceId;
    c.m_size = desc->size;
    c.m_weight = desc->weight;
    c.m_hyperlink = 0;
    c.m_colourIndex = kTextNoColour;
    // The base colour is remembered apart from the image's colour, so it can be restored when a
    // colour index no longer applies or does not resolve.
    c.m_baseColour = desc->style.colour;
  }
  if (open.count != 0) store();
  m_state |= TEXT_FIELD_LAYOUT;
  InvalidateBuffer();
  return hr;
}

void CTextField::Clear() {
  m_chars.clear();
  m_ruby.clear();
  m_groups.clear();
  m_sourceLines.clear();
  m_lines.clear();
  // The loop ends only when FirstChild returns null, so it relies on DeleteItem unlinking the
  // child it is given.
  if (m_item && m_control)
    while (GsUIF::CItem* child = m_item->FirstChild()) m_control->DeleteItem(child);
  m_indents.clear();
  m_colours.clear();
  m_state |= TEXT_FIELD_LAYOUT | TEXT_FIELD_HYPERLINKS;
  InvalidateBuffer();
}

size_t CTextField::FindChar(WORD line, WORD column) const {
  if (line >= m_sourceLines.size()) return kNone;
  const SLine& source = m_sourceLines[line];
  const size_t index = source.first + std::min<DWORD>(column, source.count);
  return index < m_chars.size() ? index : kNone;
}

// A colour index wins over styleColour, and if the chosen one is kTextNoColour the base colour is
// used. The caller must therefore set m_baseColour before asking.
DWORD CTextField::EffectiveColour(const CChar& c, DWORD styleColour) const {
  LONG colour = static_cast<LONG>(styleColour);
  if (c.m_colourIndex != kTextNoColour) colour = ResolveColour(c.m_colourIndex);
  return colour == kTextNoColour ? c.m_baseColour : static_cast<DWORD>(colour);
}

// Changes count characters from the given position on, running over line ends. Each character
// takes the cheapest path that will do: a full render when face, size, weight or quality changes,
// a Restyle for other differences, and nothing when the masked values are equal already.
HRESULT CTextField::ApplyStyleRun(const STextStyleRun* run) {
  if (!run) return LOG_HR(E_INVALIDARG);
  size_t i = FindChar(run->line, run->column);
  if (i == kNone) return S_OK;
  const bool vertical = (m_style & TEXT_FIELD_VERTICAL) != 0;
  CFontHolder font;
  TEXTMETRICA metrics{};
  DWORD cachedFace = 0;
  WORD cachedSize = 0, cachedWeight = 0;
  const DWORD mask = run->mask;
  const STextCharStyle& to = run->style;
  bool glyphChanged = false;
  HRESULT result = S_OK;
  for (DWORD handled = 0; i < m_chars.size() && handled < run->count; ++i) {
    CChar& c = *m_chars[i];
    // Newlines are skipped without counting, so a run of 3 starting at the b of "ab\ncd" covers b,
    // c and d.
    if (c.GetCode() == 10) continue;
    ++handled;
    STextCharStyle style = StyleOf(c);
    // The image may be showing an index colour, so the comparison and the later fallback start
    // from the character's own colour.
    style.colour = c.m_baseColour;
    DWORD face = c.m_faceId;
    WORD size = c.m_size, weight = c.m_weight;
    bool styleChange = false;
    // Each Take has to run because it also copies its value; joining the calls with || would stop
    // copying after the first difference.
    styleChange |= Take(mask, TEXT_RUN_COLOUR, style.colour, to.colour);
    styleChange |= Take(mask, TEXT_RUN_SHADOW_COLOUR, style.shadowColour, to.shadowColour);
    styleChange |= Take(mask, TEXT_RUN_EDGE_COLOUR, style.edgeColour, to.edgeColour);
    styleChange |= Take(mask, TEXT_RUN_SHADOW_ALPHA, style.shadowAlpha, to.shadowAlpha);
    styleChange |= Take(mask, TEXT_RUN_EDGE_ALPHA, style.edgeAlpha, to.edgeAlpha);
    styleChange |= Take(mask, TEXT_RUN_SHADOW_OFFSET, style.shadowX, to.shadowX);
    styleChange |= Take(mask, TEXT_RUN_SHADOW_OFFSET, style.shadowY, to.shadowY);
    styleChange |= Take(mask, TEXT_RUN_EDGE_WIDTH, style.edgeX, to.edgeX);
    styleChange |= Take(mask, TEXT_RUN_EDGE_WIDTH, style.edgeY, to.edgeY);
    styleChange |= Take(mask, TEXT_RUN_EFFECTS, style.effects, to.effects);
    bool fontChange = false;
    fontChange |= Take(mask, TEXT_RUN_FACE, face, run->faceId);
    fontChange |= Take(mask, TEXT_RUN_SIZE, size, run->size);
    fontChange |= Take(mask, TEXT_RUN_WEIGHT, weight, run->weight);
    fontChange |= Take(mask, TEXT_RUN_QUALITY, style.quality, to.quality);
    if (fontChange) {
      if (mask & TEXT_RUN_SIZE) style.fixedCellHeight = to.fixedCellHeight;
      // The font is kept between characters and fetched again only when face, size or weight
      // differs from the previous one, so a uniform run opens one font.
      if (!font.Get() || face != cachedFace || size != cachedSize || weight != cachedWeight) {
        font.Reset(GetFont(face, size, vertical, weight));
        cachedFace = face;
        cachedSize = size;
        cachedWeight = weight;
        if (!font.Get()) {
          LOG_ERROR_HERE();
        } else {
          KP_RETURN_IF_FAILED(ReadMetrics(font.Get(), &metrics));
        }
      }
      if (font.Get()) {
        c.m_baseColour = style.colour;
        STextCharStyle shown = style;
        shown.colour = EffectiveColour(c, style.colour);
        const SGlyphFontKey key{face, size, weight, vertical};
        if (!c.Render(c.GetCode(), font.Get(), &metrics, shown, &key)) {
          LOG_ERROR_HERE();
          result = E_FAIL;
          break;
        }
        glyphChanged = true;
        // These are recorded only after Render succeeds, so a failed render does not leave the
        // character claiming a new face, size or weight.
        c.m_faceId = face;
        c.m_size = size;
        c.m_weight = weight;
      }
    } else if (styleChange) {
      c.m_baseColour = style.colour;
      STextCharStyle shown = style;
      shown.colour = EffectiveColour(c, style.colour);
      bool rebuilt = false;
      if (!c.Restyle(shown, &rebuilt)) {
        LOG_ERROR_HERE();
        result = E_FAIL;
        break;
      }
      glyphChanged |= rebuilt;
    }
  }
  m_state |= TEXT_FIELD_LAYOUT;
  // The buffer's contents depend on the glyph pictures, so it is invalidated only if one was
  // rendered anew or Restyle reported a rebuild.
  if (glyphChanged) InvalidateBuffer();
  return result;
}

// Appends one group and its characters. They lie side by side in m_ruby, and PlaceRuby finds them
// by firstRuby and rubyCount, so nothing may be inserted into or removed from the middle of
// m_ruby. Base characters are looked up at layout, not here, so ruby may be added before its text.
HRESULT CTextField::AddRuby(const STextRubyDesc* desc) {
  if (!desc || !desc->text) return LOG_HR(E_INVALIDARG);
  SRubyGroup group{desc->line,
                   desc->column,
                   desc->baseCount,
                   desc->flags,
                   desc->faceId,
                   desc->size,
                   desc->weight,
                   desc->style,
                   desc->style.fixedCellHeight,
                   kNone,
                   m_ruby.size(),
                   0,
                   0,
                   0};
  const size_t groupIndex = m_groups.size();
  m_groups.push_back(group);
  const bool vertical = (m_style & TEXT_FIELD_VERTICAL) != 0;
  CFontHolder font(GetFont(desc->faceId, desc->size, vertical, desc->weight));
  KP_FAIL_IF(!font.Get(), E_FAIL);
  const SGlyphFontKey key{desc->faceId, desc->size, desc->weight, vertical};
  TEXTMETRICA metrics;
  KP_RETURN_IF_FAILED(ReadMetrics(font.Get(), &metrics));
  HRESULT result = S_OK;
  const CRubyChar* previous = nullptr;
  for (const BYTE* p = reinterpret_cast<const BYTE*>(desc->text); *p;) {
    const UINT code = NextCode(p);
    std::unique_ptr<CRubyChar> made(new (std::nothrow) CRubyChar);
    if (!made) {
      result = LOG_HR(E_OUTOFMEMORY);
      break;
    }
    if (!made->Render(code, font.Get(), &metrics, desc->style, &key)) {
      LOG_ERROR_HERE();
      result = E_FAIL;
      break;
    }
    made->m_group = groupIndex;
    SRubyGroup& g = m_groups[groupIndex];
    // The total is the increments of all characters but the last, plus the last one's cell. Three
    // characters with cell width 10 and increment 12 give 10, 22, then 34, which is 12 + 12 + 10.
    if (previous) {
      g.totalWidth += previous->GetCellIncX() - previous->GetCellWidth();
      g.totalHeight += previous->GetCellIncY() - previous->GetCellHeight();
    }
    g.totalWidth += made->GetCellWidth();
    g.totalHeight += made->GetCellHeight();
    ++g.rubyCount;
    // The pointer stays valid when m_ruby grows, because the vector moves the unique_ptr and not
    // the object it owns.
    previous = made.get();
    m_ruby.push_back(std::move(made));
  }
  m_state |= TEXT_FIELD_LAYOUT;
  InvalidateBuffer();
  return result;
}

HRESULT CTextField::AddIndent(const STextPosition* indent) {
  if (!indent) return LOG_HR(E_INVALIDARG);
  // One indent is kept per source line, and a later one replaces it. Its column is the number of
  // leading characters whose end becomes the start of the wrapped lines.
  m_indents[indent->line] = *indent;
  m_state |= TEXT_FIELD_LAYOUT;
  return S_OK;
}

HRESULT CTextField::AddCharColour(const STextCharColour* colour) {
  if (!colour) return LOG_HR(E_INVALIDARG);
  // An entry colours more than one character: ApplyColourIndices carries it forward until the next
  // entry, over line ends too.
  m_colours[{colour->line, colour->column}] = colour->colourIndex;
  m_state |= TEXT_FIELD_COLOURS;
  return S_OK;
}

HRESULT CTextField::AddHyperlink(const void*) { return S_OK; }

// Returns the advance along the line and sets across to the thickness. With
// TEXT_FIELD_WIDEN_BY_EDGE the width grows by one edge and the height by two, so a 20 by 20 cell
// with edges of 2 counts as 22 by 24.
LONG CTextField::StepOf(const CChar& c, bool vertical, LONG* across) const {
  LONG w = c.GetCellWidth(), h = c.GetCellHeight();
  if (m_style & TEXT_FIELD_WIDEN_BY_EDGE) {
    const STextCharStyle style = StyleOf(c);
    w += std::abs(style.edgeX);
    h += 2 * std::abs(style.edgeY);
  }
  *across = vertical ? w : h;
  return vertical ? h : w;
}

// Works in two passes. The first breaks the text into m_records, since a line's length, thickness
// and alignment are known only once it is complete; the second turns each record into positions.
// The member pointers let the same code serve rows and columns.
void CTextField::LayoutLines(bool vertical) {
  // Rows run along x and stack down; columns run along y and stack left.
  SHORT CChar::*const along = vertical ? &CChar::m_y : &CChar::m_x;
  SHORT CChar::*const across = vertical ? &CChar::m_x : &CChar::m_y;
  SHORT CChar::*const alongStep = vertical ? &CChar::m_columnStep : &CChar::m_rowStep;
  SHORT CChar::*const otherStep = vertical ? &CChar::m_rowStep : &CChar::m_columnStep;
  const LONG room = vertical ? m_height : m_width;
  m_records.clear();
  const size_t n = m_chars.size();
  // Columns have no indents.
  const auto indentOf = [this, vertical](DWORD line) -> DWORD {
    auto it = m_indents.find(static_cast<WORD>(line));
    return vertical || it == m_indents.end() || line > 0xFFFF ? 0 : it->second.column;
  };
  // Here p is the source line, and k counts characters since its start across wraps, so the indent
  // is measured in the source line and not in the wrapped one.
  DWORD p = 0, k = 0, indentCount = indentOf(0);
  LONG indentPos = 0;
  bool continuation = false;
  // Declared outside the loop, so alignment carries over to following lines until a character sets
  // another; within a line the last such character wins.
  DWORD flags = TEXT_ALIGN_DEFAULT;
  for (size_t i = 0;;) {
    LONG pos = indentPos, thick = 0;
    DWORD count = 0;
    bool newline = false;
    size_t j = i;
    for (; j < n; ++j) {
      CChar& c = *m_chars[j];
      // The second pass adds the line offset to the value already there, so without this reset
      // positions would drift with each new layout.
      c.m_x = c.m_y = 0;
      // Tested before the width check, so a newline stays on the line it ends even when that line
      // is full.
      if (c.GetCode() == 10) {
        thick = std::max<LONG>(thick, vertical ? c.GetCellWidth() : c.GetCellHeight());
        newline = true;
        ++p;
        ++j;
        break;
      }
      LONG extent = 0;
      const LONG advance = StepOf(c, vertical, &extent);
      const LONG step = advance + m_charSpacing;
      // The first character is accepted even if it is wider than the room; otherwise the line
      // would stay empty and the outer loop would not advance. Spacing after a character counts
      // too: with room 100, advance 30 and spacing 5, the third would reach 105 and wraps.
      if (pos + step > room && count != 0) break;
      pos += step;
      thick = std::max(thick, extent);
      c.*alongStep = static_cast<SHORT>(advance);
      c.*otherStep = 0;
      // While the indented prefix is being passed, this follows its end. With an indent of 2 and
      // steps of 10 it stops at 20, and the wrapped lines begin there.
      if (k < indentCount) indentPos = pos;
      if (c.m_align & TEXT_ALIGN_ALONG) flags = (flags & ~0x13u) | (c.m_align & 0x13u);
      if (c.m_align & TEXT_ALIGN_ACROSS) flags = (flags & ~0x2Cu) | (c.m_align & 0x2Cu);
      ++count;
      ++k;
    }
    // Reached when the text is used up. A trailing newline therefore adds no empty line here,
    // although m_sourceLines has one for it.
    if (j >= n && !newline && count == 0) break;
    m_records.push_back(SLineRecord{i, j, pos, thick, flags, count, continuation ? indentPos : 0});
    continuation = true;
    if (newline) {
      k = 0;
      indentCount = indentOf(p);
      indentPos = 0;
      continuation = false;
    }
    i = j;
  }

  LONG offset = 0;
  for (const SLineRecord& r : m_records) {
    const DWORD mode = r.flags & 0x13u;
    LONG pos = r.lead;
    if (mode == 0x11) pos = (room - r.along) >> 1;
    if (mode == 0x12) pos = room - r.along;
    const bool distribute = mode == 0x13 && r.count > 1;
    // Spare room is shared in 1/1024 pixels so that rounding does not add up. Three characters of
    // 20 in a room of 100 give a spread of 20480, positions 0, 40 and 80, and the last one ends at
    // 100. The count above 1 guards the division.
    const int64_t spread =
        distribute ? (static_cast<int64_t>(room - r.along) * 1024) / (r.count - 1) : 0;
    int64_t acc = static_cast<int64_t>(r.lead) * 1024;
    for (size_t j = r.first; j < r.first + r.count; ++j) {
      CChar& c = *m_chars[j];
      if (distribute) {
        c.*along = static_cast<SHORT>(acc >> 10);
        acc += static_cast<int64_t>(c.*alongStep + m_charSpacing) * 1024 + spread;
      } else {
        c.*along = static_cast<SHORT>(pos);
        pos += c.*alongStep + m_charSpacing;
      }
      // Across the line: rows by the line's 0x2C bits, columns by each
      // character's own 0x13 bits.
      DWORD place = 0;  // 0 start, 1 centre, 2 end
      if (!vertical && (r.flags & TEXT_ALIGN_ACROSS))
        place = (r.flags & 0x0Cu) == 0x08 ? 2 : (r.flags & 0x0Cu) != 0 ? 1 : 0;
      if (vertical && (c.m_align & TEXT_ALIGN_ALONG))
        place = (c.m_align & 0x3u) == 2 ? 2 : (c.m_align & 0x3u) != 0 ? 1 : 0;
      const LONG extent = vertical ? c.GetCellWidth() : c.GetCellHeight();
      if (place == 1) c.*across = static_cast<SHORT>((r.across - extent) >> 1);
      if (place == 2) c.*across = static_cast<SHORT>(r.across - extent);
    }
    // Runs to r.end rather than by count, so the newline closing the line is moved with it.
    for (size_t j = r.first; j < r.end; ++j)
      (*m_chars[j]).*across = static_cast<SHORT>((*m_chars[j]).*across + offset);
    // The first column stays at 0 and later ones get negative x: with thickness 20 and line
    // spacing 4 the second lies at -24.
    offset += vertical ? -(m_lineSpacing + r.across) : m_lineSpacing + r.across;
  }
}

// Measures the base characters as if they stood on one unbroken line, spreads the ruby over that
// length, then ties each ruby character to the nearest base. Its final position comes from that
// base, so a group split by wrapping follows its bases onto both lines.
void CTextField::PlaceRuby() {
  const bool vertical = (m_style & TEXT_FIELD_VERTICAL) != 0;
  const size_t n = m_chars.size();
  for (SRubyGroup& g : m_groups) {
    g.firstBase = kNone;
    if (g.line < m_sourceLines.size()) {
      const SLine& source = m_sourceLines[g.line];
      size_t first = kNone;
      if (g.column < source.count)
        first = source.first + g.column;
      else if (static_cast<size_t>(g.line) + 1 < m_sourceLines.size())
        first = m_sourceLines[g.line + 1].first + g.column;
      if (first < n) g.firstBase = first;
    }
    const size_t rubyEnd = std::min(m_ruby.size(), g.firstRuby + g.rubyCount);
    if (g.firstBase == kNone) {
      for (size_t r = g.firstRuby; r < rubyEnd; ++r) {
        m_ruby[r]->m_x = m_ruby[r]->m_y = 0;
        // A null base marks ruby that has no place; bounds, atlas placement, drawing and export
        // skip it.
        m_ruby[r]->m_base = nullptr;
      }
      continue;
    }
    // Centres of the base characters and the length they cover.
    LONG pos = 0, length = 0;
    size_t baseEnd = g.firstBase;
    for (DWORD handled = 0; baseEnd < n && handled < g.baseCount; ++baseEnd) {
      CChar& c = *m_chars[baseEnd];
      if (c.GetCode() == 10) {
        c.m_scratch = 0;
        continue;
      }
      const LONG e = vertical ? c.GetCellHeight() : c.GetCellWidth();
      // The centre of the base in 1/256 pixels: at position 20 with extent 20 it is 5120 + 2560 =
      // 7680, which is 30. DrawLine reuses m_scratch as a marker, so the value holds only within
      // this method.
      c.m_scratch = pos * 256 + e * 128;
      length = pos + e;
      pos += (vertical ? c.m_columnStep : c.m_rowStep) + m_charSpacing;
      ++handled;
    }
    const int64_t extent = vertical ? g.totalHeight : g.totalWidth;
    const int64_t spare = static_cast<int64_t>(length) - extent;
    int64_t start = 0, spread = 0;
    switch (g.flags & 0x3u) {
      case 1: start = spare * (int64_t{1} << 31); break;
      case 2: start = spare * (int64_t{1} << 32); break;
      case 3:
        // Each ruby character gets an equal share of the spare length, half of it in front. For 40
        // of base and two ruby characters of 10, the spread is 10 and the start 5, so their
        // centres fall at 10 and 30, over two bases of 20. Ruby longer than its base is centred
        // instead.
        if (spare >= 0 && g.rubyCount > 0) {
          spread = spare * (int64_t{1} << 32) / g.rubyCount;
          start = spread >> 1;
        } else {
          start = spare * (int64_t{1} << 31);
        }
        break;
      default: break;
    }
    int64_t acc = start;
    for (size_t r = g.firstRuby; r < rubyEnd; ++r) {
      CRubyChar& ruby = *m_ruby[r];
      const LONG er = vertical ? ruby.GetCellHeight() : ruby.GetCellWidth();
      // The running position has 32 fraction bits and the centres have 8, hence the shift by 24.
      const int64_t centre = (acc >> 24) + static_cast<int64_t>(er) * 128;
      CChar* best = nullptr;
      int64_t bestDelta = 0;
      for (size_t b = g.firstBase; b < baseEnd; ++b) {
        CChar& c = *m_chars[b];
        if (c.GetCode() == 10) continue;
        const int64_t delta = centre - c.m_scratch;
        // The strict comparison leaves a tie with the earlier base.
        if (!best || std::llabs(delta) < std::llabs(bestDelta)) {
          best = &c;
          bestDelta = delta;
        }
      }
      ruby.m_base = best;
      if (!best) {
        ruby.m_x = ruby.m_y = 0;
        continue;
      }
      if (vertical) {
        ruby.m_y = static_cast<SHORT>(
            best->m_y + (((best->GetCellHeight() - ruby.GetCellHeight()) * 128 + bestDelta) >> 8));
        ruby.m_x = static_cast<SHORT>(best->m_x + ruby.GetCellWidth() + 1);
        acc += static_cast<int64_t>(ruby.GetCellIncY()) * (int64_t{1} << 32) + spread;
      } else {
        ruby.m_x = static_cast<SHORT>(
            best->m_x + (((best->GetCellWidth() - ruby.GetCellWidth()) * 128 + bestDelta) >> 8));
        // Ruby sits directly above its base and so at negative y on the first line. LayoutLines
        // reserves no height for it, so room between rows has to come from the line spacing.
        ruby.m_y = static_cast<SHORT>(best->m_y - ruby.GetCellHeight());
        acc += static_cast<int64_t>(ruby.GetCellIncX()) * (int64_t{1} << 32) + spread;
      }
      if (g.flags & TEXT_RUBY_RESTYLE) {
        STextCharStyle style = StyleOf(*best);
        // The ruby takes the base character's own colour here, even if the base is currently shown
        // in an index colour.
        style.colour = best->m_baseColour;
        if (!ruby.Restyle(style, nullptr)) LOG_ERROR_HERE();
      }
    }
  }
}

// Needs the ruby bases set by PlaceRuby, so layout must have run. The stage bit is cleared only at
// the end, so a failure leaves it set for another try.
HRESULT CTextField::ApplyColourIndices() {
  if (!m_colours.empty()) {
    const size_t n = m_chars.size();
    for (size_t line = 0; line < m_sourceLines.size(); ++line) {
      const SLine& source = m_sourceLines[line];
      for (DWORD column = 0; column < source.count && source.first + column < n; ++column) {
        CChar& c = *m_chars[source.first + column];
        auto it = m_colours.upper_bound({static_cast<WORD>(line), static_cast<WORD>(column)});
        c.m_colourIndex = it == m_colours.begin() ? kTextNoColour : std::prev(it)->second;
        STextCharStyle style = StyleOf(c);
        style.colour = EffectiveColour(c, c.m_baseColour);
        KP_FAIL_IF(!c.Restyle(style, nullptr), E_FAIL);
        const LONG resolved =
            c.m_colourIndex == kTextNoColour ? kTextNoColour : ResolveColour(c.m_colourIndex);
        for (const auto& ruby : m_ruby) {
          if (ruby->m_base != &c) continue;
          STextCharStyle rubyStyle = StyleOf(*ruby);
          rubyStyle.colour =
              resolved == kTextNoColour ? c.m_baseColour : static_cast<DWORD>(resolved);
          KP_FAIL_IF(!ruby->Restyle(rubyStyle, nullptr), E_FAIL);
        }
      }
    }
  }
  m_state = (m_state & ~TEXT_FIELD_COLOURS) | TEXT_FIELD_PLACEMENT;
  InvalidateBuffer();
  return S_OK;
}

void CTextField::ComputeBounds() {
  RECT ink{0, 0, 0, 0}, cell{0, 0, 0, 0};
  bool anyInk = false, anyCell = false;
  RECT box;
  for (const auto& c : m_chars) {
    // Newlines and other control characters would stretch the box without showing anything.
    if (IsControlChar(c->GetCode())) continue;
    c->GetInkBox(&box);
    Unite(&ink, &anyInk, Moved(box, c->m_x, c->m_y));
    c->GetCellBox(&box);
    Unite(&cell, &anyCell, Moved(box, c->m_x, c->m_y));
  }
  for (const auto& r : m_ruby) {
    if (!r->m_base) continue;
    r->GetInkBox(&box);
    Unite(&ink, &anyInk, Moved(box, r->m_x, r->m_y));
    r->GetCellBox(&box);
    Unite(&cell, &anyCell, Moved(box, r->m_x, r->m_y));
  }
  m_inkBounds = ink;
  m_cellBounds = cell;
  m_state &= ~TEXT_FIELD_BOUNDS;
}

// Must follow every step that can change a glyph, since the space requested comes from the current
// images. If Alloc fails, the placement bit stays set and the next Rebuild starts over.
HRESULT CTextField::PlaceInAtlas() {
  if (!m_buffer) return LOG_HR(kTextNoTexture);
  POINT at;
  for (const auto& c : m_chars) {
    c->GetPlacementInfo(&c->m_placement);
    KP_RETURN_IF_FAILED(m_buffer->Alloc(&c->m_placement, &c->m_placement.atlasIndex, &at));
  }
  for (const auto& r : m_ruby) {
    if (!r->m_base) continue;
    r->GetPlacementInfo(&r->m_placement);
    KP_RETURN_IF_FAILED(m_buffer->Alloc(&r->m_placement, &r->m_placement.atlasIndex, &at));
  }
  m_state = (m_state & ~TEXT_FIELD_PLACEMENT) | TEXT_FIELD_PLACED;
  return S_OK;
}

void CTextField::Layout() {
  if (!(m_state & TEXT_FIELD_LAYOUT)) return;
  const bool vertical = (m_style & TEXT_FIELD_VERTICAL) != 0;
  LayoutLines(vertical);
  m_lines.clear();
  m_lines.reserve(m_records.size());
  // Swapping the two measures for columns makes width the x extent and height the y extent in both
  // directions.
  for (const SLineRecord& r : m_records)
    m_lines.push_back(vertical ? SLine{r.first, r.count, r.across, r.along}
                               : SLine{r.first, r.count, r.along, r.across});
  PlaceRuby();
  // New positions make each later result stale except the index colours, which have their own bit.
  m_state = (m_state & ~TEXT_FIELD_LAYOUT) | TEXT_FIELD_HYPERLINKS | TEXT_FIELD_PLACEMENT |
            TEXT_FIELD_PLACED | TEXT_FIELD_BOUNDS;
}

// Returns S_OK when glyphs were placed and 1, a success code as well, when there was nothing to
// do, so callers should test with FAILED. Layout comes first because it sets bits for the stages
// below it; force asks for new placement without a new layout.
HRESULT CTextField::Rebuild(bool force) {
  if (force) m_state |= TEXT_FIELD_PLACEMENT | TEXT_FIELD_PLACED;
  Layout();
  if (m_state & TEXT_FIELD_COLOURS) {
    const HRESULT hr = ApplyColourIndices();
    if (FAILED(hr)) return hr;
  }
  if (m_state & TEXT_FIELD_HYPERLINKS) {
    if (m_item && m_control)
      while (GsUIF::CItem* child = m_item->FirstChild()) m_control->DeleteItem(child);
    m_state &= ~TEXT_FIELD_HYPERLINKS;
  }
  if (m_state & TEXT_FIELD_BOUNDS) ComputeBounds();
  if (m_state & TEXT_FIELD_PLACEMENT) {
    const HRESULT hr = PlaceInAtlas();
    if (FAILED(hr)) return hr;
  }
  if (m_state & TEXT_FIELD_PLACED) {
    m_state &= ~TEXT_FIELD_PLACED;
    return S_OK;
  }
  return 1;
}

HRESULT CTextField::Update(bool invalidate) {
  if (!m_buffer) return LOG_HR(kTextNoTexture);
  if (invalidate) {
    m_state |= 0x3F;
    m_buffer->Invalidate();
  }
  KP_RETURN_IF_FAILED(m_buffer->Flush());
  return S_OK;
}

HRESULT CTextField::PrepareDraw() {
  HRESULT hr = Update(false);
  if (FAILED(hr)) return hr;
  // Flush has to come first, so that what is uploaded matches the glyphs about to be drawn.
  KP_RETURN_IF_FAILED(m_buffer->Upload());
  return S_OK;
}

HRESULT CTextField::FlushRender() {
  KP_RETURN_IF_FAILED(m_render.Flush(m_graphics, nullptr));
  return S_OK;
}

HRESULT CTextField::Draw(WORD alpha) {
  HRESULT hr = PrepareDraw();
  if (FAILED(hr)) return hr;
  m_render.Clear();
  for (const auto& c : m_chars) {
    KP_RETURN_IF_FAILED(m_render.AddChar(m_x + c->m_x, m_y + c->m_y, c.get(), &c->m_placement,
                                         m_buffer->GetTexture(c->m_placement.atlasIndex),
                                         c->m_placement.atlasX, c->m_placement.atlasY, alpha));
  }
  for (const auto& r : m_ruby) {
    // PlaceInAtlas skips ruby without a base, so its placement is not valid for drawing.
    if (!r->m_base) continue;
    KP_RETURN_IF_FAILED(m_render.AddChar(m_x + r->m_x, m_y + r->m_y, r.get(), &r->m_placement,
                                         m_buffer->GetTexture(r->m_placement.atlasIndex),
                                         r->m_placement.atlasX, r->m_placement.atlasY, alpha));
  }
  return FlushRender();
}

// Draws at most the first maxChars characters of a wrapped line, and only the ruby tied to those
// characters. An index past the last line draws nothing and succeeds.
HRESULT CTextField::DrawLine(DWORD index, DWORD maxChars, WORD alpha) {
  HRESULT hr = PrepareDraw();
  if (FAILED(hr)) return hr;
  if (index >= m_lines.size()) return S_OK;
  m_render.Clear();
  // Marks from an earlier call and centres left by PlaceRuby are wiped, because the ruby loop
  // below trusts the value 1.
  for (const auto& c : m_chars) c->m_scratch = 0;
  const SLine& line = m_lines[index];
  const size_t end = line.first + std::min(maxChars, line.count);
  for (size_t i = line.first; i < end && i < m_chars.size(); ++i) {
    CChar& c = *m_chars[i];
    c.m_scratch = 1;
    KP_RETURN_IF_FAILED(m_render.AddChar(m_x + c.m_x, m_y + c.m_y, &c, &c.m_placement,
                                         m_buffer->GetTexture(c.m_placement.atlasIndex),
                                         c.m_placement.atlasX, c.m_placement.atlasY, alpha));
  }
  for (const auto& r : m_ruby) {
    if (!r->m_base || r->m_base->m_scratch != 1) continue;
    KP_RETURN_IF_FAILED(m_render.AddChar(m_x + r->m_x, m_y + r->m_y, r.get(), &r->m_placement,
                                         m_buffer->GetTexture(r->m_placement.atlasIndex),
                                         r->m_placement.atlasX, r->m_placement.atlasY, alpha));
  }
  return FlushRender();
}

void CTextField::ExportOne(const CTextCharaImage& image, const STextCharPlacement& placement,
                           LONG x, LONG y, STextGlyphExport* out) const {
  const STextCharStyle style = StyleOf(image);
  const auto quad = [&](const STextCharRect& r, DWORD colour, DWORD alpha) {
    // A part with no width, such as an absent edge or shadow, is exported as an all-zero quad.
    if (r.width == 0) return STextGlyphQuad{};
    return STextGlyphQuad{x + r.dx,
                          y + r.dy,
                          r.width,
                          r.height,
                          placement.atlasX + r.sourceX,
                          placement.atlasY + r.sourceY,
                          colour,
                          alpha};
  };
  out->code = image.GetCode();
  out->atlasIndex = placement.atlasIndex;
  out->x = x;
  out->y = y;
  out->advance = image.GetAdvance();
  out->fontHeight = image.GetFontHeight();
  out->baseline = image.GetBaseline();
  out->body = quad(placement.body, style.colour, 255);
  out->edge = quad(placement.edge, style.edgeColour, style.edgeAlpha);
  out->shadow = quad(placement.shadow, style.shadowColour, style.shadowAlpha);
}

// Each count holds the array's capacity on entry and the full number found on return. With room
// for 3 and 5 characters in the line, 3 are written and the count becomes 5, so a null array asks
// for the size alone. An index past the last line returns S_OK and leaves the counts untouched.
HRESULT CTextField::ExportLineGlyphs(DWORD index, DWORD* charCount, STextGlyphExport* chars,
                                     DWORD* rubyCount, STextGlyphExport* ruby) {
  if ((chars && !charCount) || (ruby && !rubyCount) ||
      (!charCount && !chars && !rubyCount && !ruby))
    return LOG_HR(E_INVALIDARG);
  const HRESULT hr = Update(false);
  if (FAILED(hr)) return hr;
  if (index >= m_lines.size()) return S_OK;
  const SLine& line = m_lines[index];
  const size_t end = std::min(m_chars.size(), line.first + line.count);
  if (charCount) {
    DWORD found = 0;
    for (size_t i = line.first; i < end; ++i, ++found) {
      const CChar& c = *m_chars[i];
      if (chars && found < *charCount)
        ExportOne(c, c.m_placement, m_x + c.m_x, m_y + c.m_y, &chars[found]);
    }
    *charCount = found;
  }
  if (rubyCount) {
    DWORD found = 0;
    for (const auto& r : m_ruby) {
      if (!r->m_base) continue;
      const auto first = m_chars.begin() + static_cast<ptrdiff_t>(line.first);
      const auto last = m_chars.begin() + static_cast<ptrdiff_t>(end);
      // Ruby belongs to the line that holds its base, so a group split by wrapping is divided
      // between two lines.
      if (std::find_if(first, last, [&](const auto& c) { return c.get() == r->m_base; }) == last)
        continue;
      if (ruby && found < *rubyCount)
        ExportOne(*r, r->m_placement, m_x + r->m_x, m_y + r->m_y, &ruby[found]);
      ++found;
    }
    *rubyCount = found;
  }
  return S_OK;
}

HRESULT CTextField::GetInkBounds(RECT* rect, bool absolute) {
  if (!rect) return LOG_HR(E_INVALIDARG);
  const HRESULT hr = Update(false);
  if (FAILED(hr)) return hr;
  *rect = absolute ? Moved(m_inkBounds, m_x, m_y) : m_inkBounds;
  return S_OK;
}

HRESULT CTextField::GetCellBounds(RECT* rect, bool absolute) {
  if (!rect) return LOG_HR(E_INVALIDARG);
  const HRESULT hr = Update(false);
  if (FAILED(hr)) return hr;
  *rect = absolute ? Moved(m_cellBounds, m_x, m_y) : m_cellBounds;
  return S_OK;
}

// The rectangle is relative to the field and spans the advance and font height. It is all zero
// when there are no lines or the last one holds only a newline; for "ab\n" it is that of b, as no
// line follows the newline.
HRESULT CTextField::GetLastCharRect(RECT* rect) {
  if (!rect) return LOG_HR(E_INVALIDARG);
  const HRESULT hr = Update(false);
  if (FAILED(hr)) return hr;
  *rect = RECT{0, 0, 0, 0};
  if (m_lines.empty() || m_lines.back().count == 0) return S_OK;
  const SLine& line = m_lines.back();
  const size_t last = line.first + line.count - 1;
  if (last >= m_chars.size()) return S_OK;
  const CChar& c = *m_chars[last];
  rect->left = c.m_x + c.GetCellBoxOffsetX();
  rect->top = c.m_y + c.GetCellBoxOffsetY();
  rect->right = rect->left + c.GetAdvance();
  rect->bottom = rect->top + c.GetFontHeight();
  return S_OK;
}

// Reads m_lines as the last layout left it, without calling Update. The value is the x extent, so
// for rows it includes the spacing after the last character and for columns it is the thickness.
LONG CTextField::GetLineValue(DWORD index) const {
  KP_FAIL_IF(index >= m_lines.size(), -1);
  return m_lines[index].width;
}

DWORD CTextField::GetLineCharCount(DWORD index) const {
  return index < m_lines.size() ? m_lines[index].count : 0;
}

DWORD CTextField::ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  // These three messages are answered here and do not reach the default handler.
  if (message == 6 || message == 7 || message == 9) return 0;
  return GsUIF::DefItemProc(item, message, param, formData);
}
