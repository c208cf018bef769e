// Text fields: breaking into rows and columns, alignment, indents, ruby,
// style runs, colour indices, bounds, drawing and export of the glyph quads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/TextControl/GlyphCache.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/MD5.h"
#include "Lib/user/compiler/EudcDatabase.h"

namespace {

using kptest::Desc;
using kptest::FieldFont;
using kptest::kFieldFace;
using kptest::LogLines;
using kptest::PlainStyle;
using kptest::TextFieldTest;

// Grid advances: 'A' 12, 'B' 8, "亜" 16, font height 16.
struct SLineCase {
  const char* name;
  const char* text;
  // Only the width changes from case to case; the height is 100 throughout, and that is what
  // limits a vertical column.
  LONG width;
  DWORD style;
  DWORD align;
  std::vector<DWORD> counts;     // characters of each laid-out line
  std::vector<POINT> positions;  // of the characters in list order (newlines too)
};

TEST_F(TextFieldTest, BreaksAndAlignsLines) {
  // AAAA takes 48 of 40, so three A (36) stay in the first row. With AB taking 20, centring starts
  // at 10, end alignment at 20, and distributing puts the spare 20 between the two, so B lands at
  // 12 + 20 = 32. A 16 wide character in a width of 10 still gets a line of its own. Seven 16 high
  // characters need 112, so six (96) fill a column of 100 and the seventh goes one column to the
  // left, at x -16.
  const SLineCase kCases[] = {
      {"rows", "AAAA", 40, 0, 0x38, {3, 1}, {{0, 0}, {12, 0}, {24, 0}, {0, 16}}},
      {"newline ends the line", "A\nB", 40, 0, 0x38, {1, 1}, {{0, 0}, {0, 0}, {0, 16}}},
      {"wider than the box",
       "\x88\x9F"
       "A",
       10,
       0,
       0x38,
       {1, 1},
       {{0, 0}, {0, 16}}},
      {"centre", "AB", 40, 0, 0x39, {2}, {{10, 0}, {22, 0}}},
      {"end", "AB", 40, 0, 0x3A, {2}, {{20, 0}, {32, 0}}},
      {"distribute one", "A", 40, 0, 0x3B, {1}, {{0, 0}}},
      {"distribute two", "AB", 40, 0, 0x3B, {2}, {{0, 0}, {32, 0}}},
      {"columns",
       "\x88\x9F\x88\x9F\x88\x9F\x88\x9F\x88\x9F\x88\x9F\x88\x9F",
       40,
       TEXT_FIELD_VERTICAL,
       0x38,
       {6, 1},
       {{0, 0}, {0, 16}, {0, 32}, {0, 48}, {0, 64}, {0, 80}, {-16, 0}}},
  };
  for (const SLineCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Style and size have to be set before Lay, which runs the layout, and set again for each case
    // because the field is shared.
    field.SetStyle(c.style);
    field.SetSize(c.width, 100);
    const STextCharStyle style =
        PlainStyle(0xFFFFFF, c.style ? DWORD{TEXT_EFFECT_ROTATE} : DWORD{0});
    Lay(c.text, c.align, style);
    ASSERT_EQ(field.GetLineCount(), c.counts.size());
    for (DWORD i = 0; i < c.counts.size(); ++i) EXPECT_EQ(field.GetLineCharCount(i), c.counts[i]);
    ASSERT_EQ(field.Chars().size(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      // A newline has an entry in the table only to keep the indices in step with the character
      // list; its position is not compared.
      if (field.Chars()[i]->GetCode() == 10) continue;
      EXPECT_EQ(At(i).x, c.positions[i].x) << i;
      EXPECT_EQ(At(i).y, c.positions[i].y) << i;
    }
  }
}

TEST_F(TextFieldTest, NewlineMakesAnEmptySourceLineAndAnEmptyTextNone) {
  Lay("A\n");
  ASSERT_EQ(field.SourceLines().size(), 2u);
  EXPECT_EQ(field.SourceLines()[0].count, 1u);
  EXPECT_EQ(field.SourceLines()[1].count, 0u);
  // The empty second line starts behind the newline: A is index 0 and the newline 1, so first is
  // 2, one past the last character.
  EXPECT_EQ(field.SourceLines()[1].first, 2u);
  EXPECT_EQ(field.GetLineCount(), 1u);
  EXPECT_EQ(field.Chars()[1]->GetCellWidth(), 16);
  EXPECT_EQ(field.Chars()[1]->GetCellHeight(), 16);

  Lay("");
  EXPECT_TRUE(field.SourceLines().empty());
  EXPECT_EQ(field.GetLineCount(), 0u);
  // The rectangle starts out as ones so that the zero in right shows the call wrote it, though
  // there is no last character.
  RECT r{1, 1, 1, 1};
  EXPECT_EQ(field.GetLastCharRect(&r), S_OK);
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(field.GetLineValue(0), -1);
}

TEST_F(TextFieldTest, IndentHoldsTheContinuationLines) {
  const STextPosition indent{0, 1};
  ASSERT_EQ(field.AddIndent(&indent), S_OK);
  const STextFieldDesc desc = Desc("BAAAAA\nAA");
  ASSERT_EQ(field.AppendText(&desc), S_OK);
  ASSERT_EQ(field.Update(false), S_OK);
  ASSERT_EQ(field.GetLineCount(), 4u);
  EXPECT_EQ(At(3).x, 8);  // continuation starts after the first character
  EXPECT_EQ(At(4).x, 20);
  EXPECT_EQ(At(5).x, 8);
  EXPECT_EQ(At(7).x, 0);  // the next source line starts at 0
  EXPECT_EQ(At(8).x, 12);
}

TEST_F(TextFieldTest, RubyFollowsItsBaseOntoTheNextLine) {
  field.SetSize(24, 100);
  const STextFieldDesc desc = Desc("AAAA", 0x38, PlainStyle(0x0000FF));
  ASSERT_EQ(field.SetText(&desc), S_OK);
  const STextRubyDesc ruby{0, 1, 2, 1, "BB", kFieldFace, 16, FW_NORMAL, PlainStyle(0x00FF00)};
  ASSERT_EQ(field.AddRuby(&ruby), S_OK);
  const STextRubyDesc restyled{0,          0,  1,         TEXT_RUBY_RESTYLE,   "B",
                               kFieldFace, 16, FW_NORMAL, PlainStyle(0x00FF00)};
  ASSERT_EQ(field.AddRuby(&restyled), S_OK);
  const STextRubyDesc nowhere{9, 0, 1, 0, "B", kFieldFace, 16, FW_NORMAL, PlainStyle()};
  ASSERT_EQ(field.AddRuby(&nowhere), S_OK);
  ASSERT_EQ(field.Update(false), S_OK);
  ASSERT_EQ(field.GetLineCount(), 2u);
  const auto& r = field.RubyChars();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]->m_base, field.Chars()[1].get());
  EXPECT_EQ(r[0]->m_x, 16);
  EXPECT_EQ(r[0]->m_y, -16);
  EXPECT_EQ(r[1]->m_base, field.Chars()[2].get());
  // Without the break the second B would stand at 16 + 8 = 24, level with the third A. That A
  // moved to x 0 in the row at y 16, so its ruby is at x 0 and y 16 - 16 = 0.
  EXPECT_EQ(r[1]->m_x, 0);
  EXPECT_EQ(r[1]->m_y, 0);
  STextCharStyle s{};
  r[0]->GetStyle(&s);
  EXPECT_EQ(s.colour, 0x00FF00u);
  r[2]->GetStyle(&s);
  EXPECT_EQ(s.colour, 0x0000FFu);  // restyled like its base
  EXPECT_EQ(r[3]->m_base, nullptr);
}

TEST_F(TextFieldTest, StyleRunsAndColourIndices) {
  Lay("AB\nA");
  ASSERT_FALSE(buffer.IsInvalid());
  STextStyleRun run{};
  run.line = 0;
  run.column = 1;
  // The newline uses up none of the count: two characters from column 1 are the B (index 1) and
  // the A of the next line (index 3).
  run.count = 2;  // crosses the newline
  run.style = PlainStyle(0x123456);
  run.mask = TEXT_RUN_COLOUR;
  ASSERT_EQ(field.ApplyStyleRun(&run), S_OK);
  EXPECT_FALSE(buffer.IsInvalid());  // a colour alone needs no new glyphs
  EXPECT_EQ(field.Chars()[0]->m_baseColour, 0xFFFFFFu);
  EXPECT_EQ(field.Chars()[1]->m_baseColour, 0x123456u);
  EXPECT_EQ(field.Chars()[3]->m_baseColour, 0x123456u);

  run.style.effects = TEXT_EFFECT_EDGE;
  run.style.edgeX = run.style.edgeY = 1;
  run.mask = TEXT_RUN_EFFECTS | TEXT_RUN_EDGE_WIDTH;
  ASSERT_EQ(field.ApplyStyleRun(&run), S_OK);
  EXPECT_TRUE(buffer.IsInvalid());

  // Runs and ruby past the text stop at its end.
  run.line = 1;
  run.column = 500;
  // Added to column 500 in 32 bits this count wraps round to 499, so an end worked out as a plain
  // sum would lie before the start.
  run.count = 0xFFFFFFFF;
  EXPECT_EQ(field.ApplyStyleRun(&run), S_OK);
  run.line = 7;
  EXPECT_EQ(field.ApplyStyleRun(&run), S_OK);

  field.SetColourResolver([](LONG index, void*) -> LONG { return index == 5 ? 0x0000AA : -1; },
                          nullptr);
  const STextCharColour five{0, 1, 5}, none{1, 0, 6};
  ASSERT_EQ(field.AddCharColour(&five), S_OK);
  ASSERT_EQ(field.AddCharColour(&none), S_OK);
  ASSERT_EQ(field.Update(false), S_OK);  // the colour stage runs with the next flush
  ASSERT_EQ(field.Update(true), S_OK);
  STextCharStyle s{};
  field.Chars()[0]->GetStyle(&s);
  EXPECT_EQ(field.Chars()[0]->m_colourIndex, -1);
  EXPECT_EQ(s.colour, 0xFFFFFFu);
  field.Chars()[1]->GetStyle(&s);
  EXPECT_EQ(s.colour, 0x0000AAu);
  field.Chars()[3]->GetStyle(&s);
  EXPECT_EQ(field.Chars()[3]->m_colourIndex, 6);
  EXPECT_EQ(s.colour, 0x123456u);  // unresolved: its base colour
}

TEST_F(TextFieldTest, AttachingAndDetaching) {
  // This places whatever is pending first, so an invalid buffer further down could only come from
  // the attach and detach calls.
  ASSERT_EQ(field.Update(false), S_OK);
  EXPECT_EQ(buffer.AttachField(&field), 1);
  EXPECT_FALSE(buffer.IsInvalid());  // attached already: nothing to place again
  CTextFieldCharTextureBuffer other;
  const UINT edge = 64;
  ASSERT_EQ(other.Create(&graphics, 1, &edge), S_OK);
  // A field belongs to one buffer at a time. Another buffer refuses it until it is detached, and
  // the refusal leaves the first buffer's glyphs valid. Detaching through a buffer that does not
  // hold the field is refused too.
  EXPECT_EQ(other.AttachField(&field), E_FAIL);
  EXPECT_FALSE(buffer.IsInvalid());
  EXPECT_EQ(other.DetachField(&field), E_INVALIDARG);
  EXPECT_EQ(buffer.AttachField(nullptr), E_INVALIDARG);
  EXPECT_EQ(buffer.DetachField(&field), S_OK);
  // Without a buffer the field has nowhere to place its glyphs. Releasing the buffer has the same
  // effect as detaching, as the Draw at the end shows.
  EXPECT_EQ(field.Update(false), static_cast<HRESULT>(0x80040203));
  EXPECT_EQ(other.AttachField(&field), S_OK);
  EXPECT_EQ(field.Update(false), S_OK);
  other.Release();
  EXPECT_EQ(field.Draw(255), static_cast<HRESULT>(0x80040203));
}

TEST_F(TextFieldTest, DrawLineAndExport) {
  Lay("AAAA");
  recorder->ClearCalls();
  EXPECT_EQ(field.DrawLine(2, 0xFFFFFFFF, 255), S_OK);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());
  // The second argument caps the characters drawn, here at 2 of the line's 3. Two quads of two
  // triangles make the 4 primitives checked below.
  EXPECT_EQ(field.DrawLine(0, 2, 255), S_OK);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a1, 4u);  // two characters, one quad each

  STextGlyphExport out[3];
  // The fill marks what was not written: out[2] lies past the capacity of 2 and keeps it, while
  // the edge width of a plain style is really set to 0.
  std::memset(out, 0xCD, sizeof out);
  // count goes in as the capacity of the array and comes back as the number of characters in the
  // line, so a caller can learn the size it needs. The null ruby array goes with a capacity of 0.
  DWORD count = 2, rubyCount = 0;
  EXPECT_EQ(field.ExportLineGlyphs(0, &count, out, &rubyCount, nullptr), S_OK);
  EXPECT_EQ(count, 3u);  // counts go on past the capacity
  EXPECT_EQ(out[1].code, 0x41u);
  EXPECT_EQ(out[1].x, 12);
  EXPECT_EQ(out[1].advance, 12);
  EXPECT_EQ(out[2].code, 0xCDCDCDCDu);
  EXPECT_EQ(out[1].edge.width, 0);
  EXPECT_EQ(field.ExportLineGlyphs(0, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(field.ExportLineGlyphs(0, nullptr, out, nullptr, nullptr), E_INVALIDARG);
  count = 9;
  // For a line that does not exist the call succeeds but leaves count alone, so the 9 must not be
  // taken for a number of glyphs.
  EXPECT_EQ(field.ExportLineGlyphs(5, &count, out, nullptr, nullptr), S_OK);
  EXPECT_EQ(count, 9u);
}

TEST_F(TextFieldTest, GlyphsReachTheDeviceOnlyWhenDrawn) {
  const auto uploads = [&] { return recorder->CallsOf(D3D9CallKind::UpdateTexture).size(); };
  recorder->ClearCalls();
  // Texts laid out and replaced without a draw send nothing.
  Lay("AB");
  Lay("BA");
  Lay("AAB");
  EXPECT_EQ(uploads(), 0u);
  // The draw sends the atlas once.
  ASSERT_EQ(field.Draw(255), S_OK);
  EXPECT_EQ(uploads(), 1u);
  // The packing wrote each glyph's body where its quads take it from: white
  // with the body's alpha.
  CSTexture* source = buffer.GetTexture(0)->GetSource();
  ASSERT_NE(source, nullptr);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(source->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  for (const auto& c : field.Chars()) {
    const CAlphaSurface* body = c->GetBodyPlane();
    // atlasX and atlasY place the character's whole strip in the atlas, sourceX and sourceY the
    // body within that strip; a texel is found by adding both.
    const STextCharRect& quad = c->m_placement.body;
    ASSERT_EQ(quad.width, static_cast<LONG>(body->GetWidth()));
    for (UINT y = 0; y < body->GetHeight(); ++y)
      for (UINT x = 0; x < body->GetWidth(); ++x) {
        DWORD texel = 0;
        std::memcpy(&texel,
                    static_cast<const BYTE*>(bits) +
                        (c->m_placement.atlasY + quad.sourceY + static_cast<LONG>(y)) * pitch +
                        (c->m_placement.atlasX + quad.sourceX + static_cast<LONG>(x)) * 4,
                    sizeof texel);
        // The shift puts the body's alpha into the top byte over white, so 0x80 becomes
        // 0x80FFFFFF. The text colour is not in the atlas but comes with the vertices, so a glyph
        // can be recoloured without being placed again.
        EXPECT_EQ(texel,
                  static_cast<DWORD>(body->GetBits()[y * body->GetPitch() + x]) << 24 | 0xFFFFFFu);
      }
  }
  source->Unlock(0);
  // Nothing changed: drawing again sends nothing.
  ASSERT_EQ(field.DrawLine(0, 0xFFFFFFFF, 255), S_OK);
  ASSERT_EQ(field.Draw(255), S_OK);
  EXPECT_EQ(uploads(), 1u);
  // A new text goes up with the next draw, or when its atlas is asked for to
  // draw the exported quads with.
  Lay("B");
  EXPECT_EQ(uploads(), 1u);
  ASSERT_NE(buffer.GetTexture(0), nullptr);
  EXPECT_EQ(uploads(), 2u);
  ASSERT_EQ(field.Draw(255), S_OK);
  EXPECT_EQ(uploads(), 2u);
}

TEST_F(TextFieldTest, GlyphsAreRenderedOncePerFontAndComeBackTheSame) {
  // What a character is made of: its body's rows and its metrics.
  const auto image = [](const CTextCharaImage& c) {
    std::vector<BYTE> v;
    const CAlphaSurface* body = c.GetBodyPlane();
    for (UINT y = 0; y < body->GetHeight(); ++y)
      v.insert(v.end(), body->GetBits() + static_cast<ptrdiff_t>(y) * body->GetPitch(),
               body->GetBits() + static_cast<ptrdiff_t>(y) * body->GetPitch() + body->GetWidth());
    // Each metric is cut to its low byte, so -1 becomes 0xFF. That is enough to tell glyphs of a
    // 16 pixel font apart.
    for (LONG n : {LONG{c.GetAdvance()}, LONG{c.GetFontHeight()}, LONG{c.GetCellIncX()},
                   LONG{c.GetGlyphOriginX()}, LONG{c.GetGlyphOriginY()}, LONG{c.GetBodyOffsetA()},
                   c.GetUnionBox().right, c.GetUnionBox().bottom})
      v.push_back(static_cast<BYTE>(n));
    return v;
  };
  // The cache is global and outlives a test, so the exact counts below hold only from an empty
  // start.
  g_GlyphCache.Clear();
  const STextCharStyle edged = PlainStyle(0x00FFFFFF, TEXT_EFFECT_EDGE);
  Lay("AB", TEXT_ALIGN_DEFAULT, edged);
  EXPECT_EQ(g_GlyphCache.GetCount(), 2u);
  // These are copies, because the next Lay replaces the characters they were taken from.
  const std::vector<BYTE> a = image(*field.Chars()[0]), b = image(*field.Chars()[1]);
  // Laid out again the glyphs come from the cache, the same as rendered.
  Lay("BA B", TEXT_ALIGN_DEFAULT, edged);
  EXPECT_EQ(g_GlyphCache.GetCount(), 3u);  // the space is new
  EXPECT_EQ(image(*field.Chars()[0]), b);
  EXPECT_EQ(image(*field.Chars()[1]), a);
  EXPECT_EQ(image(*field.Chars()[3]), b);
  EXPECT_GT(field.Chars()[0]->GetEdgePlane()->GetWidth(), 0u);  // effects made per style
  // Another quality makes other glyphs; a cached space has no body.
  STextCharStyle coarse = PlainStyle();
  // Quality is part of what identifies a cached glyph, for the space as well: A and the space at
  // quality 0 add two, 3 + 2 = 5.
  coarse.quality = 0;
  Lay("A ", TEXT_ALIGN_DEFAULT, coarse);
  EXPECT_EQ(g_GlyphCache.GetCount(), 5u);
  EXPECT_EQ(field.Chars()[1]->GetBodyPlane()->GetBits(), nullptr);
  Lay("B  ");
  EXPECT_EQ(field.Chars()[1]->GetBodyPlane()->GetBits(), nullptr);
  EXPECT_EQ(image(*field.Chars()[1]), image(*field.Chars()[2]));
  // A face registered (a font file may come with it) starts the cache afresh.
  SFontTableRow row{};
  // This is a new id for the same family. No cached glyph was made under it, and still the whole
  // cache goes.
  row.id = kFieldFace + 1;
  std::strcpy(row.face, kptest::kFieldFamily);
  row.charSet = DEFAULT_CHARSET;
  ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
  EXPECT_EQ(g_GlyphCache.GetCount(), 0u);
}

TEST_F(TextFieldTest, RecordedQuadsTakePositionsCoordinatesAndColour) {
  field.SetPosition(100, 50);
  // The style's colour has red in its low byte: red 0x11, green 0x22, blue 0x33. The vertex has
  // alpha on top and then red, green, blue, so drawing with 128 gives 0x80112233.
  Lay("B", 0x38, PlainStyle(0x00332211));
  recorder->ClearCalls();
  ASSERT_EQ(field.Draw(128), S_OK);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a0, static_cast<DWORD>(D3DPT_TRIANGLELIST));
  EXPECT_EQ(draws[0].a2, 28u);
  EXPECT_EQ(draws[0].fvf, 0x144u);
  ASSERT_EQ(draws[0].data.size(), 6 * sizeof(STextVertex));
  STextVertex v[6];
  std::memcpy(v, draws[0].data.data(), sizeof v);
  const auto& c = *field.Chars()[0];
  const STextCharRect& body = c.m_placement.body;
  // The quad covers the body alone, 3 by 1 pixels, not the 8 wide cell. So v[4], the corner
  // opposite v[0], lies 3 to the right and 1 down.
  ASSERT_EQ(body.width, 3);
  ASSERT_EQ(body.height, 1);
  // Direct3D 9 puts pixel centres at whole coordinates, so the quad is moved back by half a pixel
  // to bring texels and pixels together; without that, filtering would blend neighbouring texels.
  const float left = static_cast<float>(100 + c.m_x + body.dx) - 0.5f;
  const float top = static_cast<float>(50 + c.m_y + body.dy) - 0.5f;
  EXPECT_FLOAT_EQ(v[0].x, left);
  EXPECT_FLOAT_EQ(v[0].y, top);
  EXPECT_FLOAT_EQ(v[4].x, left + 3);
  EXPECT_FLOAT_EQ(v[4].y, top + 1);
  EXPECT_FLOAT_EQ(v[0].u, static_cast<float>(c.m_placement.atlasX + body.sourceX) / 256);
  EXPECT_FLOAT_EQ(v[4].u, static_cast<float>(c.m_placement.atlasX + body.sourceX + 3) / 256);
  EXPECT_FLOAT_EQ(v[4].v, static_cast<float>(c.m_placement.atlasY + body.sourceY + 1) / 256);
  EXPECT_EQ(v[0].diffuse, 0x80112233u);
  EXPECT_FLOAT_EQ(v[0].rhw, 1.0f);
}

TEST_F(TextFieldTest, AtlasShelvesAndOverflow) {
  CTextFieldCharTexture atlas;
  ASSERT_EQ(atlas.Create(&graphics, 16), S_OK);
  EXPECT_TRUE(atlas.Fits(16, 16));
  EXPECT_FALSE(atlas.Fits(17, 1));
  EXPECT_FALSE(atlas.Fits(1, 17));

  CTextFieldCharTextureBuffer two;
  const UINT edges[] = {16, 16};
  ASSERT_EQ(two.Create(&graphics, 2, edges), S_OK);
  // A strip of one plane of w x h, its alpha 0x80.
  CAlphaSurface plane;
  // Each placement points at the one shared plane, which the next call creates anew, so it has to
  // go to Alloc before another strip is made.
  const auto strip = [&plane](UINT w, UINT h) {
    STextCharPlacement p{};
    plane.Create(w, h, 1, false);
    plane.Fill(0x80);
    p.stripWidth = static_cast<LONG>(w);
    p.stripHeight = static_cast<LONG>(h);
    p.planes[0] = &plane;
    p.planeCount = w ? 1 : 0;
    return p;
  };
  // The steps build on each other, as the atlases keep what was put in. 10 + 8 = 18 is more than
  // 16, so the second strip opens a row at y 8; that row ends at 16, so the next strip goes to
  // atlas 1. Two strips of 16 by 8 fill it, and then even a height of 1 fails.
  const struct {
    UINT w, h;
    HRESULT hr;
    DWORD index;
    LONG x, y;
  } kSteps[] = {
      {0, 0, S_OK, 0, 0, 0},                          // a space
      {10, 8, S_OK, 0, 0, 0}, {8, 8, S_OK, 0, 0, 8},  // a new row below
      {16, 8, S_OK, 1, 0, 0},                         // into the second atlas
      {16, 8, S_OK, 1, 0, 8}, {16, 1, static_cast<HRESULT>(0x80070103), 9, 9, 9},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.w);
    STextCharPlacement p = strip(step.w, step.h);
    // The 9s are no result of any step that succeeds, so the last step shows that a failed Alloc
    // leaves both outputs alone.
    DWORD index = 9;
    POINT at{9, 9};
    ASSERT_EQ(two.Alloc(&p, &index, &at), step.hr);
    EXPECT_EQ(index, step.index);
    EXPECT_EQ(at.x, step.x);
    EXPECT_EQ(at.y, step.y);
  }
  // The planes were written white with their alpha in the device's format.
  CVTexture* second = two.GetTexture(1);
  ASSERT_NE(second, nullptr);
  CSTexture* source = second->GetSource();
  ASSERT_NE(source, nullptr);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(source->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  DWORD texel = 0;
  // Row 8, column 15, at 4 bytes a texel: the right end of the strip that the fifth step put at 0,
  // 8 in the second atlas.
  std::memcpy(&texel, static_cast<const BYTE*>(bits) + 8 * pitch + 4 * 15, sizeof texel);
  source->Unlock(0);
  EXPECT_EQ(texel, 0x80FFFFFFu);
}

TEST_F(TextFieldTest, RendererLimits) {
  CTextFieldCharRender render;
  EXPECT_EQ(render.Create(0, 1), E_INVALIDARG);
  EXPECT_EQ(render.Create(2048, 1), E_INVALIDARG);
  ASSERT_EQ(render.Create(1024, 30), S_OK);
  CTextFieldCharTextureBuffer two;
  const UINT edges[] = {16, 16};
  ASSERT_EQ(two.Create(&graphics, 2, edges), S_OK);
  Lay("B");
  const auto& c = *field.Chars()[0];
  // A batch has one texture, so alternating textures make each character start a new batch. The
  // 31st character needs texture 0 after texture 1 and fails, though 994 of the 1024 characters
  // would still fit.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(render.AddChar(0, 0, &c, &c.m_placement, two.GetTexture(i % 2), 0, 0, 255), S_OK);
  EXPECT_EQ(render.AddChar(0, 0, &c, &c.m_placement, two.GetTexture(0), 0, 0, 255), E_FAIL);
  EXPECT_EQ(render.GetBatchCount(), 30u);
  render.Clear();
  // Clear frees both limits. With a single texture the batches do not run out, and it is the
  // character limit that stops the 1025th.
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(render.AddChar(0, 0, &c, &c.m_placement, two.GetTexture(0), 0, 0, 255), S_OK);
  EXPECT_EQ(render.AddChar(0, 0, &c, &c.m_placement, two.GetTexture(0), 0, 0, 255), E_FAIL);
  // The null character is reported as such although the renderer is full, so the arguments are
  // checked before the room.
  EXPECT_EQ(render.AddChar(0, 0, nullptr, &c.m_placement, two.GetTexture(0), 0, 0, 255),
            E_INVALIDARG);
}

TEST_F(TextFieldTest, OwnItemFollowsTheField) {
  GsUIF::CControl control;
  ASSERT_TRUE(control.Create());
  CTextField other;
  // Size and position set before Create are kept and given to the item when it is made; later
  // changes reach the item directly.
  ASSERT_EQ(other.SetSize(30, 20), S_OK);
  ASSERT_EQ(other.SetPosition(3, 4), S_OK);
  ASSERT_EQ(other.Create(&graphics, &control, nullptr, 42), S_OK);
  GsUIF::CItem* item = control.GetRootItem()->FindChild(42);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->GetClass()->name, "Item");
  EXPECT_EQ(item->GetUserWord0(), reinterpret_cast<DWORD_PTR>(&other));
  EXPECT_EQ(item->GetX(), 3);
  EXPECT_EQ(item->GetWidth(), 30);
  EXPECT_EQ(item->GetLink(0), 0x20001u);
  EXPECT_EQ(item->GetLink(3), 0x20000u);
  EXPECT_EQ(item->GetLayer(), 0);
  EXPECT_EQ(item->GetProc(), &CTextField::ItemProc);
  EXPECT_EQ(item->SendMessage(7, nullptr), 0u);  // focus changes are ignored

  ASSERT_EQ(other.SetSize(50, 60), S_OK);
  ASSERT_EQ(other.SetPosition(8, 9), S_OK);
  EXPECT_EQ(item->GetHeight(), 60);
  EXPECT_EQ(item->GetY(), 9);
  ASSERT_EQ(other.EnableItem(false), S_OK);
  EXPECT_TRUE(item->IsDisabled());
  ASSERT_EQ(other.EnableItem(true), S_OK);
  EXPECT_FALSE(item->IsDisabled());
  EXPECT_EQ(field.EnableItem(false), S_OK);  // a field without an item

  // Clearing removes the item's children; the item stays.
  GsUIF::SItemCreateInfo info{};
  info.id = 1;
  ASSERT_NE(control.CreateItem(item, "Item", &info, nullptr), nullptr);
  other.Clear();
  EXPECT_EQ(item->GetChildCount(), 0u);
  EXPECT_EQ(control.GetRootItem()->FindChild(42), item);

  // The id is taken: the second field gets no item.
  CTextField twin;
  EXPECT_EQ(twin.Create(&graphics, &control, nullptr, 42), E_FAIL);
  // The missing device is tried with a free id, 43, so the error cannot come from the one already
  // taken.
  EXPECT_EQ(twin.Create(nullptr, &control, nullptr, 43), E_INVALIDARG);

  other.Release();
  EXPECT_EQ(control.GetRootItem()->FindChild(42), nullptr);
  // Created again after the release, the field makes its item anew.
  ASSERT_EQ(other.Create(&graphics, &control, nullptr, 42), S_OK);
  EXPECT_NE(control.GetRootItem()->FindChild(42), nullptr);
  // The field is released before the control is destroyed, since its item lives in that control.
  other.Release();
  control.Destroy();
}

// User-defined characters: the definitions map 0xF040 to glyph 'A' of a
// private font (advance 6) and 0xF042 to a private face that is not
// registered; 0xF041 is not defined.
constexpr char kPrivateFamily[] = "KP Field Private";

class UserDefinedCharFieldTest : public TextFieldTest {
 protected:
  // This hides the base class's function of the same name, so gtest runs only this one. The field
  // font therefore has to be added here, and removed again in TearDownTestSuite.
  static void SetUpTestSuite() {
    FieldFont::Add();
    s_dir = std::make_unique<kptest::TempDir>();
    // Sixteen rows of six filled cells make a glyph with an advance of 6. The field font's A has
    // 12 and its B 8, so the advance tells which face drew a character.
    const std::vector<std::string> rows(16, "XXXXXX");
    const std::string path = kptest::WriteGridFont(
        *s_dir, "eudc1.bin", kptest::GridText(16, 2, {{0x41, rows}}), kPrivateFamily);
    ASSERT_FALSE(path.empty());
    const std::string bytes = s_dir->read("eudc1.bin");
    CMD5 md5;
    BYTE digest[16];
    ASSERT_TRUE(md5.Init() && md5.Update(bytes.data(), static_cast<DWORD>(bytes.size())) &&
                md5.GetDigest(digest));
    SFontTableRow row{};
    row.id = FACE_PRIVATE_SINGLE_BYTE;
    std::strcpy(row.face, kPrivateFamily);
    std::strcpy(row.file, path.c_str());
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, digest), S_OK);
    const SEudcCharEntry mapped{"\xF0\x40", 0, 0, 0, 0x41};
    // The third and fourth values choose the private face: 1 and 7 lead to 0x02000007, the face
    // named in the expected log line, for which no row is registered.
    const SEudcCharEntry unregistered{"\xF0\x42", 0, 1, 7, 0x41};
    ASSERT_TRUE(g_EudcDatabase.AddChar(&mapped));
    ASSERT_TRUE(g_EudcDatabase.AddChar(&unregistered));
  }
  static void TearDownTestSuite() {
    // The definitions go first, then the font table, and the directory last, because the private
    // font's file lies in it.
    ReleaseUserDefinedChars();
    FieldFont::Remove();
    s_dir.reset();
  }

 private:
  static inline std::unique_ptr<kptest::TempDir> s_dir;
};

TEST_F(UserDefinedCharFieldTest, DrawFromTheirPrivateFace) {
  for (const DWORD style : {DWORD{0}, DWORD{TEXT_FIELD_VERTICAL}}) {
    SCOPED_TRACE(style);
    field.SetStyle(style);
    // The literal is split before the B because a hex escape takes every hex digit that follows,
    // and B is one.
    Lay("A\xF0\x40\xF0\x41"
        "B",
        TEXT_ALIGN_DEFAULT, PlainStyle(0xFFFFFF, style ? DWORD{TEXT_EFFECT_ROTATE} : DWORD{0}));
    ASSERT_EQ(field.Chars().size(), 4u);
    const CTextField::CChar& mapped = *field.Chars()[1];
    EXPECT_EQ(mapped.GetCode(), 0x41u);  // the glyph's code in the private font
    EXPECT_EQ(mapped.m_faceId, FACE_PRIVATE_SINGLE_BYTE);
    EXPECT_EQ(mapped.GetAdvance(), 6);
    EXPECT_EQ(style ? mapped.GetCellHeight() : mapped.GetCellWidth(), 6);
    EXPECT_EQ(style ? At(2).y : At(2).x, 12 + 6);
    EXPECT_NE(mapped.GetBodyPlane()->GetWidth(), 0u);
    // Not defined: the code stays and the text's own face draws it.
    EXPECT_EQ(field.Chars()[2]->GetCode(), 0xF041u);
    EXPECT_EQ(field.Chars()[2]->m_faceId, kFieldFace);
    EXPECT_EQ(field.Chars()[3]->m_faceId, kFieldFace);
  }

  // Mapped to a face the table does not know: logged, and the character
  // fails and is taken out of the list.
  LogLines log;
  field.SetStyle(0);
  const STextFieldDesc desc = Desc("A\xF0\x42");
  // SetText reports the failure but keeps what worked: the A stays, so the field is not empty
  // after E_FAIL.
  EXPECT_EQ(field.SetText(&desc), E_FAIL);
  EXPECT_EQ(field.Chars().size(), 1u);
  EXPECT_EQ(log.Count("not found : face=0x02000007"), 1);
}

}  // namespace
