// Glyph bitmaps: the gamma table, the 2x filter, and exact bitmaps of a grid
// font at every quality.
#include <gtest/gtest.h>

#include <vector>

#include "Common/TextControl/GlyphBitmap.h"
#include "Common/TextControl/TextTestSupport.h"

namespace {

using kptest::GridGlyphs;

TEST(GlyphGamma, TableMapsCoverageToAlpha) {
  BYTE table[256];
  BuildGlyphGammaTable(table);
  const struct {
    int index;
    BYTE value;
  } kValues[] = {{0, 0},     {1, 17},    {2, 24},    {3, 30},    {10, 55},   {64, 140},
                 {100, 175}, {128, 198}, {209, 253}, {210, 254}, {211, 255}, {255, 255}};
  // The samples cover both ends, the steep start, where coverage 1 already gives 17, and the last
  // steps before saturation.
  for (const auto& v : kValues) EXPECT_EQ(table[v.index], v.value) << v.index;
  // 210 still gives 254, so 211 is the first full entry and the tail stays flat from there.
  for (int i = 211; i < 256; ++i) EXPECT_EQ(table[i], 255) << i;
  EXPECT_EQ(std::vector<BYTE>(table, table + 256),
            std::vector<BYTE>(GlyphGammaTable, GlyphGammaTable + 256));
}

TEST(GlyphGamma, FixedPointAndRounding) {
  // Fixed point has 16 fraction bits: 1.5 * 65536 is 98304, and 0.99999 * 65536 is about 65535.3,
  // which must stay below 65536, the value of 1.0.
  EXPECT_EQ(FloatToFixed16(1.5), 98304);
  EXPECT_EQ(FloatToFixed16(-0.5), -32768);
  EXPECT_EQ(FloatToFixed16(0.99999), 65535);
  EXPECT_EQ(RoundUp8(9), 16u);
  EXPECT_EQ(RoundUp8(16), 16u);
  EXPECT_EQ(RoundUp4(5), 8u);
  EXPECT_EQ(RoundUp2(3), 4u);
  EXPECT_EQ(RoundUp2(0), 0u);
}

TEST(GlyphDownsample, SumsQuadsAndHalvesTheOddEdges) {
  // 3 x 3 levels, pitch 4 (the fourth column is padding).
  BYTE bits[12] = {64, 32, 40, 99,  //
                   16, 8,  50, 99,  //
                   20, 60, 36, 99};
  // The filter works in place and keeps the pitch, so the second output row starts at bits[4], not
  // bits[2]. The padding value 99 would show in a sum that read past the width.
  DownsampleGlyph2x(bits, 3, 3, 4);
  EXPECT_EQ(bits[0], (64 + 32 + 16 + 8) >> 2);  // a whole quad
  EXPECT_EQ(bits[1], 40 >> 1);                  // odd column: its even-row pixel, halved
  EXPECT_EQ(bits[4], 20 >> 1);                  // odd row: its even-column pixel, halved
  EXPECT_EQ(bits[5], 36 >> 2);                  // the corner, a quarter

  BYTE even[8] = {4, 8, 12, 16, 20, 24, 28, 32};
  // With even sizes each output pixel is a whole quad: 56 >> 2 is 14 and 88 >> 2 is 22.
  DownsampleGlyph2x(even, 4, 2, 4);
  EXPECT_EQ(even[0], (4 + 8 + 20 + 24) >> 2);
  EXPECT_EQ(even[1], (12 + 16 + 28 + 32) >> 2);
}

constexpr char kGlyphGrid[] = "KP Glyph Grid";
using GridGlyphBitmap = kptest::GridFontSuite<kGlyphGrid>;

TEST_F(GridGlyphBitmap, EveryQualityRendersTheGridExactlyAtItsSize) {
  kptest::FontContext f(Grid());
  // GDI may substitute another font for a missing face, and the exact bitmaps below hold for this
  // face alone.
  ASSERT_EQ(f.Face(), "KP Glyph Grid");
  const struct {
    UINT code;
    const std::vector<std::string>& rows;
    SHORT originX, originY;  // the grid's lit box: left column, rows above the baseline
    SHORT advance;
  } kGlyphs[] = {{0x41, GridGlyphs::A(), 1, 12, 12}, {0x889F, GridGlyphs::Wide(), 0, 13, 16}};
  for (const auto& g : kGlyphs) {
    const auto expected = GridGlyphs::Expected(g.rows);
    for (UINT quality = 0; quality <= 7; ++quality) {
      SCOPED_TRACE(::testing::Message() << "code " << g.code << " quality " << quality);
      SGlyphMetrics m{};
      // A null buffer asks for the metrics alone; they size the plane for the second call.
      ASSERT_TRUE(GetGlyphBitmap(nullptr, 0, nullptr, f.dc(), g.code, quality, false, &m));
      ASSERT_EQ(m.blackBoxY, expected.size());
      ASSERT_EQ(m.blackBoxX, expected[0].size());
      EXPECT_EQ(m.originX, g.originX);
      EXPECT_EQ(m.originY, g.originY);
      EXPECT_EQ(m.cellIncX, g.advance);
      const INT pitch = static_cast<INT>(RoundUp4(m.blackBoxX));
      // The 0x5A fill exposes pixels of the box that the call leaves unwritten.
      std::vector<BYTE> plane(static_cast<size_t>(pitch) * m.blackBoxY, 0x5A);
      ASSERT_TRUE(
          GetGlyphBitmap(plane.data(), pitch, nullptr, f.dc(), g.code, quality, false, nullptr));
      for (size_t y = 0; y < expected.size(); ++y)
        EXPECT_EQ(
            std::vector<BYTE>(plane.begin() + y * pitch, plane.begin() + y * pitch + m.blackBoxX),
            expected[y])
            << "row " << y;
    }
  }
}

TEST_F(GridGlyphBitmap, WritesOnlyInsideTheClipOfTheBlackBox) {
  kptest::FontContext f(Grid());
  const auto expected = GridGlyphs::Expected(GridGlyphs::Wide());
  constexpr INT kPitch = 32;
  for (UINT quality : {0u, 3u, 6u}) {
    std::vector<BYTE> plane(kPitch * 20, 0xCD);
    const RECT clip{2, 3, 40, 9};  // past the box on the right: cut to it
    ASSERT_TRUE(
        GetGlyphBitmap(plane.data(), kPitch, &clip, f.dc(), 0x889F, quality, false, nullptr));
    for (LONG y = 0; y < 20; ++y)
      for (LONG x = 0; x < kPitch; ++x) {
        // The clip cuts the glyph without moving it: plane pixel (2, 3) holds expected[3][2], not
        // expected[0][0]. Everything outside keeps the 0xCD fill.
        const bool inside = x >= 2 && x < 16 && y >= 3 && y < 9;
        EXPECT_EQ(plane[y * kPitch + x], inside ? expected[y][x] : 0xCD)
            << quality << ": " << x << "," << y;
      }
    // This clip starts at column 20, beyond the 16-pixel box, so the call succeeds and writes
    // nothing.
    const RECT outside{20, 0, 30, 5};
    std::vector<BYTE> untouched(kPitch * 20, 0xCD);
    ASSERT_TRUE(GetGlyphBitmap(untouched.data(), kPitch, &outside, f.dc(), 0x889F, quality, false,
                               nullptr));
    EXPECT_EQ(untouched, std::vector<BYTE>(kPitch * 20, 0xCD));
  }
  // With neither a buffer nor metrics to fill, the call reports failure.
  EXPECT_FALSE(GetGlyphBitmap(nullptr, 0, nullptr, f.dc(), 0x41, 3, false, nullptr));
}

}  // namespace
