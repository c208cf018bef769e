// The styled text box: code-page-932 text laid out in rows or columns inside
// a box, with ruby, hanging indents, colour indices and style runs, drawn as
// textured quads from the glyph atlases of a shared glyph buffer.
//
// Text positions are (source line, column) pairs; source lines are separated
// by newline characters, which are themselves characters of the list but
// count in no line. Layout is lazy: operations mark state flags and the stages
// run in Rebuild, which the glyph buffer's flush calls.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/TextControl/TextCharStyle.h"
#include "Common/TextControl/TextCharaImage.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/TextControl/TextHelpers.h"
#include "win32/Win32Types.h"

class CGraphics;
namespace GsUIF {
class CControl;
class CItem;
}  // namespace GsUIF

// State flags of a field.
enum : DWORD {
  TEXT_FIELD_LAYOUT = 0x1,
  TEXT_FIELD_HYPERLINKS = 0x2,
  TEXT_FIELD_COLOURS = 0x4,
  TEXT_FIELD_PLACEMENT = 0x8,
  TEXT_FIELD_PLACED = 0x10,
  TEXT_FIELD_BOUNDS = 0x20,
};

// Style word of a field.
enum : DWORD {
  TEXT_FIELD_VERTICAL = 0x80,
  TEXT_FIELD_WIDEN_BY_EDGE = 0x200,
};

// Character alignment flags.
enum : DWORD {
  TEXT_ALIGN_ALONG = 0x10,   // bits 0x03: start, centre, end, distribute
  TEXT_ALIGN_ACROSS = 0x20,  // bits 0x0C: start, centre, end, centre
  TEXT_ALIGN_DEFAULT = 0x38,
};

// Change-mask bits of a style run.
enum : DWORD {
  TEXT_RUN_FACE = 0x1,
  TEXT_RUN_SIZE = 0x2,
  TEXT_RUN_WEIGHT = 0x4,
  TEXT_RUN_COLOUR = 0x8,
  TEXT_RUN_SHADOW_COLOUR = 0x10,
  TEXT_RUN_EDGE_COLOUR = 0x20,
  TEXT_RUN_EFFECTS = 0x40,
  TEXT_RUN_SHADOW_OFFSET = 0x80,
  TEXT_RUN_EDGE_WIDTH = 0x100,
  TEXT_RUN_SHADOW_ALPHA = 0x200,
  TEXT_RUN_EDGE_ALPHA = 0x400,
  TEXT_RUN_QUALITY = 0x800,
};

// Ruby group flags: bits 0x03 the alignment, 0x10 restyle like the base.
enum : DWORD {
  TEXT_RUBY_RESTYLE = 0x10,
};

// No colour: the resolver's and the colour index's "none".
constexpr LONG kTextNoColour = -1;

struct STextFieldDesc {
  const char* text;
  DWORD faceId;
  WORD size;
  WORD weight;
  STextCharStyle style;
  DWORD align;
};

struct STextStyleRun {
  WORD line;
  WORD column;
  DWORD count;
  DWORD faceId;
  WORD size;
  WORD weight;
  STextCharStyle style;
  DWORD mask;
};

struct STextRubyDesc {
  WORD line;
  WORD column;
  WORD baseCount;
  DWORD flags;
  const char* text;
  DWORD faceId;
  WORD size;
  WORD weight;
  STextCharStyle style;
};

struct STextCharColour {
  WORD line;
  WORD column;
  LONG colourIndex;
};

struct STextGlyphQuad {
  LONG x;
  LONG y;
  LONG width;
  LONG height;
  LONG atlasX;
  LONG atlasY;
  DWORD colour;  // COLORREF
  DWORD alpha;   // 0..255
};

struct STextGlyphExport {
  DWORD code;
  DWORD atlasIndex;
  LONG x;
  LONG y;
  LONG advance;
  LONG fontHeight;
  LONG baseline;  // ascent plus internal leading
  STextGlyphQuad body;
  STextGlyphQuad edge;
  STextGlyphQuad shadow;
};

// The colour for a colour index, or -1 (kTextNoColour).
typedef LONG (*TextColourResolver)(LONG colourIndex, void* context);

class CTextField : public virtual CDebugHierarchy {
 public:
  class CRubyChar;
  struct SRubyGroup;

  class CChar : public CTextCharaImage {
   public:
    explicit CChar(CTextField* field) : m_field(field) {}
    CTextField* m_field;
    SHORT m_x = 0;
    SHORT m_y = 0;
    DWORD m_faceId = 0;
    WORD m_size = 0;
    WORD m_weight = 0;
    DWORD m_align = 0;
    SHORT m_rowStep = 0;
    SHORT m_columnStep = 0;
    DWORD_PTR m_hyperlink = 0;
    DWORD m_hyperlinkIndex = 0;
    LONG m_colourIndex = kTextNoColour;
    DWORD m_baseColour = 0;
    STextCharPlacement m_placement{};
    // The centre along the line in 1/256 pixel while ruby is placed; the
    // drawn flag at other times.
    LONG m_scratch = 0;
  };

  class CRubyChar : public CTextCharaImage {
   public:
    SHORT m_x = 0;
    SHORT m_y = 0;
    CChar* m_base = nullptr;
    size_t m_group = 0;
    STextCharPlacement m_placement{};
  };

  struct SRubyGroup {
    WORD line;
    WORD column;
    WORD baseCount;
    DWORD flags;
    DWORD faceId;
    WORD size;
    WORD weight;
    STextCharStyle style;
    WORD fixedCellHeight;
    size_t firstBase;  // index of the first base character; kNone when none
    size_t firstRuby;
    DWORD rubyCount;
    LONG totalWidth;
    LONG totalHeight;
  };

  // A run of characters: laid-out line or source line.
  struct SLine {
    size_t first;
    DWORD count;
    LONG width;
    LONG height;
  };

  static constexpr size_t kNone = static_cast<size_t>(-1);

  CTextField();
  ~CTextField() override;
  CTextField(const CTextField&) = delete;
  CTextField& operator=(const CTextField&) = delete;

  HRESULT Create(CGraphics* graphics, GsUIF::CControl* control, GsUIF::CItem* parent, WORD itemId);
  void Release();

  HRESULT SetSize(LONG width, LONG height);
  HRESULT SetPosition(LONG x, LONG y);
  HRESULT SetStyle(DWORD style);
  HRESULT SetLineSpacing(LONG value);
  HRESULT SetCharSpacing(LONG value);
  // The field's default line alignment, kept as given; the lines themselves
  // follow the alignment flags of the text's description.
  void SetAlignment(DWORD alignment) { m_defaultAlign = alignment; }
  DWORD GetAlignment() const { return m_defaultAlign; }
  HRESULT SetColourResolver(TextColourResolver resolver, void* context);
  HRESULT EnableItem(bool enable);

  HRESULT SetText(const STextFieldDesc* desc);
  HRESULT AppendText(const STextFieldDesc* desc);
  void Clear();

  HRESULT ApplyStyleRun(const STextStyleRun* run);
  HRESULT AddRuby(const STextRubyDesc* desc);
  HRESULT AddIndent(const STextPosition* indent);
  HRESULT AddCharColour(const STextCharColour* colour);
  HRESULT AddHyperlink(const void* desc);

  HRESULT Update(bool invalidate);
  HRESULT Rebuild(bool force);
  // The layout stage alone: lines, positions and ruby (runs when marked).
  void Layout();
  HRESULT Draw(WORD alpha);
  HRESULT DrawLine(DWORD index, DWORD maxChars, WORD alpha);
  HRESULT ExportLineGlyphs(DWORD index, DWORD* charCount, STextGlyphExport* chars, DWORD* rubyCount,
                           STextGlyphExport* ruby);
  HRESULT GetInkBounds(RECT* rect, bool absolute);
  HRESULT GetCellBounds(RECT* rect, bool absolute);
  HRESULT GetLastCharRect(RECT* rect);
  POINT GetPosition() const { return POINT{m_x, m_y}; }

  DWORD GetLineCount() const { return static_cast<DWORD>(m_lines.size()); }
  // The width of a laid-out line; -1 ("error") past the last.
  LONG GetLineValue(DWORD index) const;
  // Character count of a laid-out line (0 past the last).
  DWORD GetLineCharCount(DWORD index) const;
  LONG GetBoxWidth() const { return m_width; }
  LONG GetBoxHeight() const { return m_height; }
  DWORD GetStyle() const { return m_style; }
  DWORD GetStateFlags() const { return m_state; }

  // Read access for the glyph buffer, the message text and tests.
  const std::vector<std::unique_ptr<CChar>>& Chars() const { return m_chars; }
  const std::vector<std::unique_ptr<CRubyChar>>& RubyChars() const { return m_ruby; }
  const std::vector<SRubyGroup>& RubyGroups() const { return m_groups; }
  const std::vector<SLine>& Lines() const { return m_lines; }
  const std::vector<SLine>& SourceLines() const { return m_sourceLines; }
  LONG ResolveColour(LONG colourIndex) const { return m_resolver(colourIndex, m_resolverContext); }

  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

 private:
  friend class CTextFieldCharTextureBuffer;

  struct SLineRecord {
    size_t first;
    size_t end;
    LONG along;   // the advance along the line
    LONG across;  // its thickness
    DWORD flags;
    DWORD count;
    LONG lead;
  };

  // Breaks the characters into rows or columns and places them.
  void LayoutLines(bool vertical);
  void PlaceRuby();
  HRESULT ApplyColourIndices();
  void ComputeBounds();
  HRESULT PlaceInAtlas();
  void InvalidateBuffer();
  // The character at (line, column), or kNone (walks stop at the list end).
  size_t FindChar(WORD line, WORD column) const;
  // The colour a character is shown in: its index's, else the style's, else
  // its base colour.
  DWORD EffectiveColour(const CChar& c, DWORD styleColour) const;
  // Lays out and packs what changed and uploads the atlases to draw from.
  HRESULT PrepareDraw();
  HRESULT FlushRender();
  void ExportOne(const CTextCharaImage& image, const STextCharPlacement& placement, LONG x, LONG y,
                 STextGlyphExport* out) const;
  LONG StepOf(const CChar& c, bool vertical, LONG* across) const;

  CGraphics* m_graphics;
  std::vector<std::unique_ptr<CChar>> m_chars;
  std::vector<std::unique_ptr<CRubyChar>> m_ruby;
  std::vector<SRubyGroup> m_groups;
  std::map<WORD, STextPosition> m_indents;
  std::map<std::pair<WORD, WORD>, LONG> m_colours;
  DWORD m_state;
  DWORD m_style;
  LONG m_lineSpacing;
  LONG m_charSpacing;
  LONG m_width;
  LONG m_height;
  LONG m_x;
  LONG m_y;
  DWORD m_defaultAlign;
  std::vector<SLine> m_lines;
  std::vector<SLine> m_sourceLines;
  std::vector<SLineRecord> m_records;  // scratch of the line breaker
  GsUIF::CControl* m_control;
  WORD m_itemId;
  GsUIF::CItem* m_parentItem;
  GsUIF::CItem* m_item;
  RECT m_inkBounds;
  RECT m_cellBounds;
  TextColourResolver m_resolver;
  void* m_resolverContext;
  CTextFieldCharTextureBuffer* m_buffer;
  CTextFieldCharRender m_render;
};
