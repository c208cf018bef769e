// Glyph images: planes and metrics of a rendered character, its effects, its
// placement in rows and columns, and restyling.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Common/TextControl/GlyphBitmap.h"
#include "Common/TextControl/TextCharaImage.h"
#include "Common/TextControl/TextTestSupport.h"

namespace {

using kptest::FontContext;
using kptest::GridGlyphs;
using kptest::MakeFont;

// Copies a plane into one vector per row, taking width bytes from each and leaving out the pitch
// padding, so planes of different pitch compare equal when their pixels do. A plane of height 0
// gives an empty list.
std::vector<std::vector<BYTE>> Rows(const CAlphaSurface* plane) {
  std::vector<std::vector<BYTE>> rows;
  for (UINT y = 0; y < plane->GetHeight(); ++y) {
    const BYTE* row = plane->GetBits() + static_cast<ptrdiff_t>(y) * plane->GetPitch();
    rows.emplace_back(row, row + plane->GetWidth());
  }
  return rows;
}

// The body's top-left relative to the top-left of its cell.
POINT BodyInCell(const CTextCharaImage& image) {
  // The origin offset plus the body offsets gives the body's place relative to the drawing
  // position; taking off the cell box offset makes it relative to the cell. A column cell at -17
  // whose body also starts at -17 gives x = 0, the same as a row cell at 0 with its body at 0.
  POINT origin;
  image.GetOriginOffset(&origin);
  return POINT{origin.x + image.GetBodyOffsetA() - image.GetCellBoxOffsetX(),
               origin.y + image.GetBodyOffsetB() - image.GetCellBoxOffsetY()};
}

// Zeroing the whole style first leaves edge widths, shadow offsets and the fixed cell height at 0,
// so a test sets just the fields it is about.
STextCharStyle Style(DWORD effects = 0, BYTE quality = 3) {
  STextCharStyle s{};
  s.colour = 0x00FFFFFF;
  s.effects = effects;
  s.quality = quality;
  return s;
}

// Compares raw bytes, which works while the struct consists of its fields with no padding between
// them.
bool SameRect(const STextCharRect& a, const STextCharRect& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Prints the fields in the order of the rectangle initialisers in kCases, so a failure can be read
// straight against the table.
std::string Show(const STextCharRect& r) {
  return std::string("{").append(std::to_string(r.dx)) + "," + std::to_string(r.dy) + "," +
         std::to_string(r.sourceX) + "," + std::to_string(r.sourceY) + "," +
         std::to_string(r.width) + "," + std::to_string(r.height) + "}";
}

constexpr char kImageGrid[] = "KP Image Grid";
using GridImage = kptest::GridFontSuite<kImageGrid>;

TEST_F(GridImage, EffectsBuildTheirPlanesAndPlaceTheirQuads) {
  const struct {
    const char* name;
    DWORD effects;
    SHORT shadowX, shadowY;
    // Where the body starts inside the union box, which is the room that edge and shadow need to
    // its left and above it. With an edge of 1 and a shadow of -4 the larger reach wins, so both
    // are 4, and the width is 4 + 3 + 1 = 8.
    WORD a, b;
    LONG width, height;  // the union box
    DWORD planes;
    // The planes lie side by side in the strip: body 3 wide, edge 5, ring 5. The edge therefore
    // starts at sourceX 3 and the ring at 8, and the strip is 3, 8 or 13 wide.
    LONG stripWidth;
    // Each quad is an offset and size on the page with its source in the strip. A plain shadow
    // reuses the body's source, so it adds no plane; the shadow of an edge or ring takes that
    // plane instead. A hollow glyph has an empty body quad and draws the ring as its edge.
    STextCharRect body, shadow, edge;
  } kCases[] = {
      {"none", 0, 0, 0, 0, 0, 3, 1, 1, 3, {2, 7, 0, 0, 3, 1}, {}, {}},
      {"edge",
       TEXT_EFFECT_EDGE,
       0,
       0,
       1,
       1,
       5,
       3,
       2,
       8,
       {2, 7, 0, 0, 3, 1},
       {},
       {1, 6, 3, 0, 5, 3}},
      {"hollow",
       TEXT_EFFECT_EDGE | TEXT_EFFECT_HOLLOW,
       0,
       0,
       1,
       1,
       5,
       3,
       3,
       13,
       {},
       {},
       {1, 6, 8, 0, 5, 3}},
      {"shadow",
       TEXT_EFFECT_SHADOW,
       2,
       3,
       0,
       0,
       5,
       4,
       1,
       3,
       {2, 7, 0, 0, 3, 1},
       {4, 10, 0, 0, 3, 1},
       {}},
      {"shadow up-left with edge",
       TEXT_EFFECT_SHADOW | TEXT_EFFECT_EDGE,
       -4,
       -4,
       4,
       4,
       8,
       6,
       2,
       8,
       {2, 7, 0, 0, 3, 1},
       {-2, 3, 0, 0, 3, 1},
       {1, 6, 3, 0, 5, 3}},
      {"shadow of the edge",
       TEXT_EFFECT_SHADOW | TEXT_EFFECT_EDGE | TEXT_EFFECT_SHADOW_EDGE,
       2,
       3,
       1,
       1,
       7,
       6,
       2,
       8,
       {2, 7, 0, 0, 3, 1},
       {3, 9, 3, 0, 5, 3},
       {1, 6, 3, 0, 5, 3}},
      {"shadow of the ring",
       TEXT_EFFECT_SHADOW | TEXT_EFFECT_EDGE | TEXT_EFFECT_SHADOW_RING,
       2,
       3,
       1,
       1,
       7,
       6,
       3,
       13,
       {2, 7, 0, 0, 3, 1},
       {3, 9, 8, 0, 5, 3},
       {1, 6, 3, 0, 5, 3}},
  };
  HFONT font = Grid();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    STextCharStyle style = Style(c.effects);
    style.edgeX = -1;  // widths count as absolute values
    style.edgeY = 1;
    style.shadowX = c.shadowX;
    style.shadowY = c.shadowY;
    // A new image for each case keeps planes of the previous effects from passing for this one's.
    CTextCharaImage image;
    ASSERT_TRUE(image.Render(0x42, font, nullptr, style));
    EXPECT_EQ(image.GetBodyOffsetA(), c.a);
    EXPECT_EQ(image.GetBodyOffsetB(), c.b);
    EXPECT_EQ(image.GetUnionBox().right, c.width);
    EXPECT_EQ(image.GetUnionBox().bottom, c.height);
    STextCharPlacement p{};
    ASSERT_TRUE(image.GetPlacementInfo(&p));
    EXPECT_EQ(p.planeCount, c.planes);
    EXPECT_EQ(p.stripWidth, c.stripWidth);
    EXPECT_TRUE(SameRect(p.body, c.body)) << Show(p.body);
    EXPECT_TRUE(SameRect(p.shadow, c.shadow)) << Show(p.shadow);
    EXPECT_TRUE(SameRect(p.edge, c.edge)) << Show(p.edge);
    if (c.effects & TEXT_EFFECT_EDGE) {
      // A third of 255 from every offset: 255 where three copies overlap.
      const std::vector<BYTE> edgeRow = {85, 170, 255, 170, 85};
      // The body is three lit pixels in one row. Shifted by -1, 0 and 1 its copies overlap 1, 2,
      // 3, 2 and 1 times, at 85 each. Being one row high, it reaches each edge row from a single
      // vertical offset, so the three rows are equal.
      EXPECT_EQ(Rows(image.GetEdgePlane()), std::vector<std::vector<BYTE>>(3, edgeRow));
    }
    if (c.effects & (TEXT_EFFECT_HOLLOW | TEXT_EFFECT_SHADOW_RING)) {
      const std::vector<BYTE> edgeRow = {85, 170, 255, 170, 85}, ringRow = {85, 0, 0, 0, 85};
      // The ring is the edge with the body's pixels emptied: the middle row loses its three inner
      // values and keeps the outer 85s, while the rows above and below are untouched.
      EXPECT_EQ(Rows(image.GetRingPlane()),
                (std::vector<std::vector<BYTE>>{edgeRow, ringRow, edgeRow}));
    }
  }
  EXPECT_FALSE(CTextCharaImage().GetPlacementInfo(nullptr));
  DeleteObject(font);
}

TEST_F(GridImage, RowsAndColumnsPlaceTheGlyphOnItsGridPosition) {
  HFONT rows = Grid(), columns = Grid(true);
  CTextCharaImage row, column, side;
  ASSERT_TRUE(row.Render(0x889F, rows, nullptr, Style()));
  // A column glyph takes both the vertical font and the rotate effect; the row glyph uses neither.
  ASSERT_TRUE(column.Render(0x889F, columns, nullptr, Style(TEXT_EFFECT_ROTATE)));
  // Rows: the cell is advance x font height at the position.
  EXPECT_EQ(row.GetCellWidth(), 16);
  EXPECT_EQ(row.GetCellHeight(), 16);
  EXPECT_EQ(row.GetCellBoxOffsetX(), 0);
  EXPECT_EQ(BodyInCell(row).x, 0);  // the grid's left column
  EXPECT_EQ(BodyInCell(row).y, 1);  // the grid's first lit row
  // Columns: the cell hangs left of the position, and a double-byte glyph sits
  // on the same pixels of it.
  EXPECT_EQ(column.GetCellBoxOffsetX(), -17);
  // From -17 with a width of 16 the cell ends at -1, one pixel short of the position.
  EXPECT_EQ(column.GetCellWidth(), 16);
  EXPECT_EQ(column.GetCellHeight(), 16);
  EXPECT_EQ(BodyInCell(column).x, BodyInCell(row).x);
  EXPECT_EQ(BodyInCell(column).y, BodyInCell(row).y);
  EXPECT_EQ(Rows(column.GetBodyPlane()), Rows(row.GetBodyPlane()));
  EXPECT_EQ(Rows(row.GetBodyPlane()), GridGlyphs::Expected(GridGlyphs::Wide()));

  // A single-byte glyph lies on its side, turned a quarter clockwise.
  CTextCharaImage upright;
  ASSERT_TRUE(upright.Render(0x41, rows, nullptr, Style()));
  ASSERT_TRUE(side.Render(0x41, columns, nullptr, Style(TEXT_EFFECT_ROTATE)));
  const auto a = Rows(upright.GetBodyPlane()), turned = Rows(side.GetBodyPlane());
  // The swapped sizes are asserted first because the loop below indexes the upright rows with the
  // turned coordinates.
  ASSERT_EQ(turned.size(), a[0].size());
  ASSERT_EQ(turned[0].size(), a.size());
  for (size_t y = 0; y < turned.size(); ++y)
    for (size_t x = 0; x < turned[y].size(); ++x)
      EXPECT_EQ(turned[y][x], a[a.size() - 1 - x][y]) << x << "," << y;
  EXPECT_EQ(side.GetCellHeight(), 12);  // its advance runs along the column
  DeleteObject(rows);
  DeleteObject(columns);
}

TEST_F(GridImage, RestylingAColourKeepsThePlanes) {
  HFONT font = Grid();
  CTextCharaImage image;
  STextCharStyle style = Style(TEXT_EFFECT_EDGE | TEXT_EFFECT_SHADOW);
  style.edgeX = style.edgeY = 1;
  style.shadowX = style.shadowY = 2;
  ASSERT_TRUE(image.Render(0x41, font, nullptr, style));
  // The address shows whether the plane was reallocated, and the copied rows show whether it was
  // rewritten in place; both must stay as they are.
  const BYTE* edge = image.GetEdgePlane()->GetBits();
  const auto edgeRows = Rows(image.GetEdgePlane());

  STextCharStyle recoloured = style;
  recoloured.colour = 0x000000FF;
  recoloured.edgeColour = 0x00FF0000;
  recoloured.quality = 6;                    // needs a new rendering: kept
  recoloured.effects |= TEXT_EFFECT_ROTATE;  // likewise
  // Starts as true so that the false checked below must have been written by Restyle.
  bool rebuilt = true;
  ASSERT_TRUE(image.Restyle(recoloured, &rebuilt));
  EXPECT_FALSE(rebuilt);
  EXPECT_EQ(image.GetEdgePlane()->GetBits(), edge);
  EXPECT_EQ(Rows(image.GetEdgePlane()), edgeRows);
  STextCharStyle now{};
  ASSERT_TRUE(image.GetStyle(&now));
  EXPECT_EQ(now.colour, 0x000000FFu);
  // Restyle succeeds but keeps the rendered quality and effects, so the stored style still
  // describes the planes that exist rather than the one passed in.
  EXPECT_EQ(now.quality, 3);
  EXPECT_EQ(now.effects, style.effects);

  STextCharStyle wider = style;
  wider.edgeX = 2;
  ASSERT_TRUE(image.Restyle(wider, &rebuilt));
  EXPECT_TRUE(rebuilt);
  // The edge grows on both sides, so a width of 2 adds 4 columns to the body's width.
  EXPECT_EQ(image.GetEdgePlane()->GetWidth(), image.GetBodyPlane()->GetWidth() + 4);
  STextCharStyle plain = style;
  // Unlike the rotate bit, the edge and shadow bits do take effect in Restyle: the edge plane goes
  // away and the union box shrinks back to the body.
  plain.effects = 0;
  ASSERT_TRUE(image.Restyle(plain, &rebuilt));
  EXPECT_TRUE(rebuilt);
  EXPECT_EQ(image.GetEdgePlane()->GetBits(), nullptr);
  EXPECT_EQ(image.GetUnionBox().right, static_cast<LONG>(image.GetBodyPlane()->GetWidth()));
  DeleteObject(font);
}

TEST(TextCharaImage, ASpaceHasNoPlanesButItsWidths) {
  FontContext f(MakeFont("ＭＳ ゴシック", 24));
  CTextCharaImage image;
  // A space has no ink, so even with edge and shadow asked for there is nothing to build planes
  // from. Rendering still succeeds, because layout needs the widths.
  ASSERT_TRUE(image.Render(' ', f.font(), nullptr, Style(TEXT_EFFECT_EDGE | TEXT_EFFECT_SHADOW)));
  EXPECT_EQ(image.GetBodyPlane()->GetBits(), nullptr);
  EXPECT_EQ(image.GetEdgePlane()->GetBits(), nullptr);
  EXPECT_EQ(image.GetUnionBox().right, 0);
  EXPECT_EQ(image.GetUnionBox().bottom, 0);
  ABC abc{}, font{};
  ASSERT_TRUE(image.GetABCWidths(&abc));
  // The expected widths come from GDI for the same font, so the test does not depend on fixed side
  // bearings.
  ASSERT_TRUE(GetCharABCWidthsA(f.dc(), ' ', ' ', &font));
  EXPECT_EQ(abc.abcA, font.abcA);
  EXPECT_EQ(abc.abcB, font.abcB);
  EXPECT_EQ(abc.abcC, font.abcC);
  EXPECT_EQ(image.GetAdvance(), 12);
  EXPECT_EQ(image.GetFontHeight(), 24);
  EXPECT_EQ(image.GetBaseline(), 21);
  STextCharPlacement p{};
  // Placement succeeds with zero planes here, in contrast to the image that was never rendered.
  ASSERT_TRUE(image.GetPlacementInfo(&p));
  EXPECT_EQ(p.planeCount, 0u);
  EXPECT_EQ(p.body.width, 0);

  STextCharStyle fixed = Style();
  fixed.effects = TEXT_EFFECT_FIXED_CELL;
  fixed.fixedCellHeight = 30;
  ASSERT_TRUE(image.Render(' ', f.font(), nullptr, fixed));
  // The fixed cell height replaces the one from the font, which is 24 high.
  EXPECT_EQ(image.GetCellHeight(), 30);
  // The same image object is rendered again: code 0 is accepted and replaces the space.
  ASSERT_TRUE(image.Render(0, f.font(), nullptr, Style()));
  EXPECT_EQ(image.GetCode(), 0u);
  // A newline needs no font: it stores code 10 and takes its argument as the cell width.
  image.SetNewline(24);
  EXPECT_EQ(image.GetCode(), 10u);
  EXPECT_EQ(image.GetCellWidth(), 24);
}

// Alpha of a glyph through the platform directly: 2x, filtered, gamma.
std::vector<std::vector<BYTE>> FilteredGlyph(HDC dc, UINT code, bool wide) {
  // Each FIXED holds the fraction first and then the whole part, so {0, 2} is 2.0 and the matrix
  // doubles both axes.
  const MAT2 twice{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  GLYPHMETRICS gm;
  // The wide call reads the code as UTF-16, the other as a character of the font's code page.
  auto call = wide ? GetGlyphOutlineW : GetGlyphOutlineA;
  // A null buffer returns the size needed; the second call fills the bits.
  const DWORD size = call(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &twice);
  std::vector<BYTE> bits(size);
  call(dc, code, GGO_GRAY8_BITMAP, &gm, size, bits.data(), &twice);
  const UINT pitch = RoundUp4(gm.gmBlackBoxX);
  DownsampleGlyph2x(bits.data(), gm.gmBlackBoxX, gm.gmBlackBoxY, pitch);
  // An odd size rounds up, since the filter keeps a last half-covered row or column: 5 becomes 6 /
  // 2 = 3.
  std::vector<std::vector<BYTE>> rows(RoundUp2(gm.gmBlackBoxY) / 2);
  for (size_t y = 0; y < rows.size(); ++y)
    for (UINT x = 0; x < RoundUp2(gm.gmBlackBoxX) / 2; ++x)
      rows[y].push_back(GlyphGammaTable[(bits[y * pitch + x] * 255) >> 6]);
  return rows;
}

TEST(TextCharaImage, TheFullWidthYenSignIsAHeartAtTheFilteredQualities) {
  FontContext f(MakeFont("ＭＳ ゴシック", 24));
  CTextCharaImage direct, filtered;
  ASSERT_TRUE(direct.Render(0x818F, f.font(), nullptr, Style(0, 3)));
  ASSERT_TRUE(filtered.Render(0x818F, f.font(), nullptr, Style(0, 6)));
  // U+2764 is the heart. The second check rules out the yen glyph itself, taken through the same
  // filter and gamma.
  EXPECT_EQ(Rows(filtered.GetBodyPlane()), FilteredGlyph(f.dc(), 0x2764, true));
  EXPECT_NE(Rows(filtered.GetBodyPlane()), FilteredGlyph(f.dc(), 0x818F, false));
  // Quality 3 draws the font's own sign.
  GLYPHMETRICS gm;
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GetGlyphOutlineA(f.dc(), 0x818F, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
  EXPECT_EQ(direct.GetBodyPlane()->GetWidth(), gm.gmBlackBoxX);
  EXPECT_EQ(direct.GetBodyPlane()->GetHeight(), gm.gmBlackBoxY);
}

// The ink's centre relative to the cell's centre, in pixels (right, down).
std::pair<double, double> InkOffset(const CTextCharaImage& image) {
  // Averages the pixel positions weighted by alpha, with 0.5 added to use pixel centres. The glyph
  // must have some ink, as the sums are divided by the total alpha. Ink centred at 0.5 in a cell
  // 24 wide gives 0.5 - 12 = -11.5, well to the left.
  const auto rows = Rows(image.GetBodyPlane());
  double sum = 0, sx = 0, sy = 0;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      sum += rows[y][x];
      sx += rows[y][x] * (x + 0.5);
      sy += rows[y][x] * (y + 0.5);
    }
  const POINT body = BodyInCell(image);
  return {body.x + sx / sum - image.GetCellWidth() / 2.0,
          body.y + sy / sum - image.GetCellHeight() / 2.0};
}

TEST(TextCharaImage, ColumnsOfTheIpaFontsStandTheirCharactersUpright) {
  for (const char* face : {"ＭＳ ゴシック", "ＭＳ 明朝"}) {
    SCOPED_TRACE(face);
    // A leading @ selects the vertical variant of a face in GDI.
    const std::string vertical = std::string("@") + face;
    FontContext rowFont(MakeFont(face, 24)), columnFont(MakeFont(vertical.c_str(), 24));
    auto render = [](HFONT font, UINT code, DWORD effects) {
      auto image = std::make_unique<CTextCharaImage>();
      // The lambda returns a value, so it uses EXPECT_TRUE; ASSERT_TRUE would need a void
      // function.
      EXPECT_TRUE(image->Render(code, font, nullptr, Style(effects)));
      return image;
    };
    // "田" on the same pixels of its cell.
    auto rowTa = render(rowFont.font(), 0x9363, 0);
    auto columnTa = render(columnFont.font(), 0x9363, TEXT_EFFECT_ROTATE);
    EXPECT_EQ(BodyInCell(*columnTa).x, BodyInCell(*rowTa).x);
    EXPECT_EQ(BodyInCell(*columnTa).y, BodyInCell(*rowTa).y);
    EXPECT_EQ(Rows(columnTa->GetBodyPlane()), Rows(rowTa->GetBodyPlane()));
    // "、" sits bottom left in rows, top right in columns.
    auto rowComma = render(rowFont.font(), 0x8141, 0);
    auto columnComma = render(columnFont.font(), 0x8141, TEXT_EFFECT_ROTATE);
    // Negative is left or up and positive is right or down, so the comma must lie over 3 pixels
    // from the centre on both axes, with both signs flipped in the column.
    EXPECT_LT(InkOffset(*rowComma).first, -3);
    EXPECT_GT(InkOffset(*rowComma).second, 3);
    EXPECT_GT(InkOffset(*columnComma).first, 3);
    EXPECT_LT(InkOffset(*columnComma).second, -3);
    // "ー" runs down the column.
    auto columnBar = render(columnFont.font(), 0x815B, TEXT_EFFECT_ROTATE);
    // A bar left lying across the column would be wider than high and fail this.
    EXPECT_GT(columnBar->GetBodyPlane()->GetHeight(), 3 * columnBar->GetBodyPlane()->GetWidth());
    // "A" lies on its side: its box turned, its advance along the column.
    auto rowA = render(rowFont.font(), 'A', 0);
    auto columnA = render(columnFont.font(), 'A', TEXT_EFFECT_ROTATE);
    EXPECT_EQ(columnA->GetBodyPlane()->GetWidth(), rowA->GetBodyPlane()->GetHeight());
    EXPECT_EQ(columnA->GetBodyPlane()->GetHeight(), rowA->GetBodyPlane()->GetWidth());
    EXPECT_EQ(columnA->GetCellHeight(), rowA->GetCellWidth());
    // The width across the column stays at the font height, although the letter's own advance is
    // narrower.
    EXPECT_EQ(columnA->GetCellWidth(), 24);
  }
}

}  // namespace
