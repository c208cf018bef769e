// Save thumbnails: box downscaling, the mosaic mask from the frame's mosaic
// discs, block pixelation, the masked blend, and the alpha disc under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <tuple>
#include <vector>

#include "Common/EffectControl/Geometric/AlphaDisc.h"
#include "Common/SaveControl/SaveThumbnail.h"
#include "Common/main/MainLoopTestSupport.h"

namespace {

// --- the alpha disc --------------------------------------------------------------------

class AlphaDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    // A width of 16 and a height of 12 are small enough to draw as text rows. The plane is cleared
    // at once because the tests count nonzero pixels, and a leftover one would add to the count.
    ASSERT_TRUE(plane.Create(16, 12, 0, false));
    plane.Clear();
  }
  // The plane's rows as text: '#' for the value, '.' for 0.
  std::vector<std::string> Rows(const CAlphaSurface& p) {
    std::vector<std::string> rows;
    for (UINT y = 0; y < p.GetHeight(); ++y) {
      std::string row;
      // Rows are found by the pitch, not the width, since a plane may pad its rows. A nonzero
      // value of whatever size prints as '#', so a disc of value 7 looks like one of 255.
      for (UINT x = 0; x < p.GetWidth(); ++x) row += p.GetBits()[y * p.GetPitch() + x] ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  size_t Set(const CAlphaSurface& p) {
    size_t n = 0;
    for (const std::string& row : Rows(p)) n += std::count(row.begin(), row.end(), '#');
    return n;
  }
  CAlphaSurface plane;
};

TEST_F(AlphaDisc, RadiusOneWritesNothingAndRadiusTwoGivesItsSpans) {
  // Radius 1 is a success that draws nothing, not an error, so the caller gets true and an
  // untouched plane.
  EXPECT_TRUE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, 5, 5, 1, 255, nullptr));
  EXPECT_EQ(Set(plane), 0u);
  INT scratch[3];
  // The sign of the radius is dropped: -2 draws the disc of radius 2. This call also hands in its
  // own scratch array, where the other calls pass nullptr and get the same shape.
  EXPECT_TRUE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, 5, 5, -2, 255, scratch));
  const std::vector<std::string> rows = Rows(plane);
  // The disc is not centred on a pixel row. It covers cy - 2 to cy + 1, rows 3 to 6 here, with
  // spans of 3, 5, 5 and 3 pixels, which gives the total of 16 checked below.
  EXPECT_EQ(rows[3], "....###.........");  // cy - 2
  EXPECT_EQ(rows[4], "...#####........");  // cy - 1
  EXPECT_EQ(rows[5], "...#####........");  // cy
  EXPECT_EQ(rows[6], "....###.........");  // cy + 1
  EXPECT_EQ(Set(plane), 16u);
}

TEST_F(AlphaDisc, ClippingToThePlaneTheRectangleAndTheSecondPlane) {
  // Past the left and top edges only the inside part is written.
  EXPECT_TRUE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, 0, 0, 3, 7, nullptr));
  std::vector<std::string> rows = Rows(plane);
  // Radius 3 round (0, 0) reaches down to cy + 2 and no further, so row 3 stays empty. The spans
  // 4, 3 and 2 are the right halves of the full ones, with the centre column included.
  EXPECT_EQ(rows[0], "####............");
  EXPECT_EQ(rows[1], "###.............");
  EXPECT_EQ(rows[2], "##..............");
  EXPECT_EQ(rows[3], "................");
  EXPECT_EQ(plane.GetBits()[0], 7);
  plane.Clear();

  // A clip rectangle: the centre counts from its top-left pixel.
  RECT clip = {4, 2, 10, 8};
  RECT out{};
  // Centre (0, 0) means plane pixel (4, 2) here. The row of the centre would span columns 2 to 6
  // and the next one 3 to 5; cut at the rectangle's left edge they leave 4 to 6 and 4 to 5.
  EXPECT_TRUE(FillAlphaDisc(nullptr, &out, &plane, &clip, 0, 0, 2, 255, nullptr));
  // The out rectangle receives the area worked on, in plane coordinates and with an exclusive
  // bottom edge, so it repeats the clip rectangle that lies wholly inside the plane.
  EXPECT_EQ(out.left, 4);
  EXPECT_EQ(out.bottom, 8);
  rows = Rows(plane);
  EXPECT_EQ(rows[2], "....###.........");
  EXPECT_EQ(rows[3], "....##..........");
  plane.Clear();

  // A clip rectangle that misses the plane: true, nothing written.
  RECT away = {100, 100, 120, 120};
  EXPECT_TRUE(FillAlphaDisc(nullptr, nullptr, &plane, &away, 5, 5, 4, 255, nullptr));
  EXPECT_EQ(Set(plane), 0u);

  // A second plane takes the disc from its own first pixel.
  CAlphaSurface second;
  ASSERT_TRUE(second.Create(8, 8, 0, false));
  second.Clear();
  EXPECT_TRUE(FillAlphaDisc(&second, &out, &plane, nullptr, 3, 3, 2, 255, nullptr));
  // With no clip rectangle the second plane bounds the work: the right edge is its width of 8, not
  // the 16 of the first plane. The disc covers rows 1 to 4 and columns 1 to 5 there, so none of
  // its 16 pixels is cut.
  EXPECT_EQ(out.right, 8);
  EXPECT_EQ(Set(second), 16u);
  EXPECT_EQ(Set(plane), 0u);
  // The second plane as large as the working rectangle is required.
  CAlphaSurface tiny;
  ASSERT_TRUE(tiny.Create(2, 2, 0, false));
  RECT wide = {0, 0, 16, 12};
  EXPECT_TRUE(FillAlphaDisc(&tiny, &out, &plane, &wide, 1, 1, 2, 255, nullptr));
  // The same plane twice counts as one.
  EXPECT_TRUE(FillAlphaDisc(&plane, nullptr, &plane, nullptr, 5, 5, 2, 255, nullptr));
  EXPECT_EQ(Set(plane), 16u);
}

TEST_F(AlphaDisc, RadiiBeyondThePlanesRangeAreRefused) {
  EXPECT_FALSE(FillAlphaDisc(nullptr, nullptr, nullptr, nullptr, 0, 0, 2, 255, nullptr));
  // 65536 is the first radius refused; 65535 is accepted further down.
  EXPECT_FALSE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, 5, 5, 65536, 255, nullptr));
  // INT_MIN has no positive counterpart in an int, so it cannot be turned into a radius by
  // dropping its sign as -2 can.
  EXPECT_FALSE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, 5, 5, INT_MIN, 255, nullptr));
  EXPECT_EQ(Set(plane), 0u);
  // The largest radius covers the plane; far-off centres stay clipped.
  EXPECT_TRUE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, 5, 5, 65535, 255, nullptr));
  EXPECT_EQ(Set(plane), 16u * 12u);
  plane.Clear();
  // Adding the radius to INT_MAX, or taking it from INT_MIN, does not fit an int. A sum that
  // wrapped could bring the disc back onto the plane, so the test wants success with no pixel set.
  EXPECT_TRUE(FillAlphaDisc(nullptr, nullptr, &plane, nullptr, INT_MAX, INT_MIN, 30, 255, nullptr));
  EXPECT_EQ(Set(plane), 0u);
}

// --- thumbnails ----------------------------------------------------------------------------

// 8-bit channels of a test picture that varies everywhere.
BYTE Chan(UINT x, UINT y, int c) {
  // The cast keeps the low 8 bits, so the ramps wrap: red at (40, 0) is 280, stored as 24.
  // Neighbouring pixels differ, which lets a test notice a block read from the wrong place.
  return static_cast<BYTE>(c == 0 ? x * 7 + y : c == 1 ? y * 5 + (x >> 2) : (x ^ y) * 3);
}

// Describes how a pixel is packed, so that one test body can serve 16-bit and 32-bit formats. The
// alpha mask is 0 where the format has no alpha, which makes PackPixel drop whatever alpha it is
// given.
struct SFormatCase {
  D3DFORMAT format;
  int bytes;
  int bits[3];  // red, green, blue widths
  int shift[3];
  DWORD alpha;
};
const SFormatCase kFormats[] = {
    {D3DFMT_X8R8G8B8, 4, {8, 8, 8}, {16, 8, 0}, 0},
    {D3DFMT_A8R8G8B8, 4, {8, 8, 8}, {16, 8, 0}, 0xFF000000u},
    {D3DFMT_R5G6B5, 2, {5, 6, 5}, {11, 5, 0}, 0},
};

// Narrow channels keep their top bits and lose the rest. In R5G6B5 a red of 200 becomes 200 >> 3 =
// 25, placed at bit 11 as 0xC800.
DWORD PackPixel(const SFormatCase& f, const int rgb[3], DWORD alpha) {
  DWORD v = alpha & f.alpha;
  for (int c = 0; c < 3; ++c) v |= static_cast<DWORD>(rgb[c] >> (8 - f.bits[c])) << f.shift[c];
  return v;
}
// A channel moved to the top of a byte.
int Top8(const SFormatCase& f, DWORD v, int c) {
  // The inverse of PackPixel except for the bits it dropped, which come back as 0: red 25 in
  // R5G6B5 gives 200 again, but 255 gives 248. Averages are therefore taken over these values and
  // not over the ones Chan made.
  return static_cast<int>(((v >> f.shift[c]) & ((1u << f.bits[c]) - 1)) << (8 - f.bits[c]));
}

class Thumbnails : public frametest::FrameFixture {
 protected:
  static DWORD Get(CSSurface* s, UINT x, UINT y, int bytes) {
    void* bits = nullptr;
    INT pitch = 0;
    // A failed lock yields a recognisable value instead of a test failure, because this function
    // has to return a pixel.
    if (FAILED(s->LockRect(nullptr, 0, &bits, &pitch))) return 0xDEADBEEF;
    const BYTE* p = static_cast<BYTE*>(bits) + y * pitch + x * bytes;
    const DWORD v =
        bytes == 4 ? *reinterpret_cast<const DWORD*>(p) : *reinterpret_cast<const WORD*>(p);
    s->UnlockRect();
    return v;
  }
  static void Fill(CSSurface* s, const SFormatCase& f) {
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(s->LockRect(nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < s->GsGetFifthField(); ++y) {
      for (UINT x = 0; x < s->GsGetWidth(); ++x) {
        const int rgb[3] = {Chan(x, y, 0), Chan(x, y, 1), Chan(x, y, 2)};
        // The alpha asked for is 0x80, neither clear nor full. In A8R8G8B8 this tells apart code
        // that clears the alpha, code that sets it and code that copies it; the other two formats
        // drop it.
        const DWORD v = PackPixel(f, rgb, 0x80000000u);
        BYTE* p = static_cast<BYTE*>(bits) + y * pitch + x * f.bytes;
        if (f.bytes == 4) {
          *reinterpret_cast<DWORD*>(p) = v;
        } else {
          *reinterpret_cast<WORD*>(p) = static_cast<WORD>(v);
        }
      }
    }
    s->UnlockRect();
  }
  // The expected box average of the block at (bx, by) of size f x f.
  static DWORD Average(CSSurface* source, const SFormatCase& f, UINT bx, UINT by, UINT factor) {
    // Sums are taken at 8-bit scale and divided with truncation before packing. Reds of 8, 8, 8
    // and 16 sum to 40, average 10 and pack to 1 in five bits, which stands for 8. The result has
    // alpha 0, so the tests also require the downscale to clear the source's alpha.
    int sum[3] = {0, 0, 0};
    for (UINT j = 0; j < factor; ++j)
      for (UINT i = 0; i < factor; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += Top8(f, Get(source, bx + i, by + j, f.bytes), c);
    int avg[3];
    for (int c = 0; c < 3; ++c) avg[c] = sum[c] / static_cast<int>(factor * factor);
    return PackPixel(f, avg, 0);
  }
};

TEST_F(Thumbnails, BoxAveragesForFactorsTwoAndEightInEveryFormat) {
  for (const SFormatCase& f : kFormats) {
    SCOPED_TRACE(f.format);
    CSSurface source, large, small;
    ASSERT_EQ(source.Create(&g_Graphics, 1024, 576, f.format), S_OK);
    Fill(&source, f);
    ASSERT_EQ(large.Create(&g_Graphics, 512, 288, f.format), S_OK);
    ASSERT_EQ(small.Create(&g_Graphics, 128, 72, f.format), S_OK);
    ASSERT_EQ(DownscaleBox(&large, &source, 2), S_OK);
    ASSERT_EQ(DownscaleBox(&small, &source, 8), S_OK);
    // The samples take in the first and last pixels of the target: column 511 averages source
    // columns 1022 and 1023, the last of the 1024.
    for (UINT y : {0u, 37u, 287u})
      for (UINT x : {0u, 200u, 511u})
        EXPECT_EQ(Get(&large, x, y, f.bytes), Average(&source, f, x * 2, y * 2, 2));
    for (UINT y : {0u, 40u, 71u})
      for (UINT x : {0u, 99u, 127u})
        EXPECT_EQ(Get(&small, x, y, f.bytes), Average(&source, f, x * 8, y * 8, 8));
    EXPECT_EQ(DownscaleBox(&small, &source, 2), E_INVALIDARG);  // target too small
    EXPECT_EQ(DownscaleBox(&small, &source, 0), E_INVALIDARG);
  }
}

TEST_F(Thumbnails, WholeBlocksArePixelatedAndNarrowStripsKeepTheirPixels) {
  for (const SFormatCase& f : kFormats) {
    SCOPED_TRACE(f.format);
    for (const auto& [w, h, block, wholeW, wholeH] :
         {std::tuple<UINT, UINT, UINT, UINT, UINT>{512, 288, 10, 510, 280},
          {128, 72, 6, 126, 72}}) {
      CSSurface s, original;
      ASSERT_EQ(s.Create(&g_Graphics, w, h, f.format), S_OK);
      ASSERT_EQ(original.Create(&g_Graphics, w, h, f.format), S_OK);
      Fill(&s, f);
      Fill(&original, f);
      // The blocks are rewritten in place, so the expected averages have to come from the second
      // surface, filled with the same picture. A null rectangle stands for the whole surface.
      ASSERT_EQ(PixelateBlocks(&s, nullptr, block, block), S_OK);
      // The last whole block is one colour: its average, with the alpha bits set.
      const UINT bx = wholeW - block, by = wholeH - block;
      int sum[3] = {0, 0, 0};
      for (UINT j = 0; j < block; ++j)
        for (UINT i = 0; i < block; ++i)
          for (int c = 0; c < 3; ++c) sum[c] += Top8(f, Get(&original, bx + i, by + j, f.bytes), c);
      int avg[3];
      for (int c = 0; c < 3; ++c) avg[c] = sum[c] / static_cast<int>(block * block);
      // Pixelation sets the alpha bits where the downscale clears them, so this expectation passes
      // full alpha while Average passes 0.
      const DWORD blockColour = PackPixel(f, avg, 0xFFFFFFFFu);
      EXPECT_EQ(Get(&s, bx, by, f.bytes), blockColour);
      EXPECT_EQ(Get(&s, wholeW - 1, wholeH - 1, f.bytes), blockColour);
      // The strips beyond the whole blocks are untouched.
      for (UINT x = wholeW; x < w; ++x)
        EXPECT_EQ(Get(&s, x, 3, f.bytes), Get(&original, x, 3, f.bytes));
      // In the 128 x 72 case the blocks fill the height exactly, so this loop has nothing to check
      // there.
      for (UINT y = wholeH; y < h; ++y)
        EXPECT_EQ(Get(&s, 3, y, f.bytes), Get(&original, 3, y, f.bytes));
    }
    CSSurface s;
    ASSERT_EQ(s.Create(&g_Graphics, 16, 16, f.format), S_OK);
    EXPECT_EQ(PixelateBlocks(&s, nullptr, 0, 4), E_INVALIDARG);
    EXPECT_EQ(PixelateBlocks(&s, nullptr, 256, 4), E_INVALIDARG);
    // The rectangle is 0 wide although 5 high. An area without pixels gives E_FAIL, while a block
    // size out of range gives E_INVALIDARG.
    RECT empty = {4, 4, 4, 9};
    EXPECT_EQ(PixelateBlocks(&s, &empty, 2, 2), E_FAIL);
  }
}

TEST_F(Thumbnails, TheMaskTakesCentreDiscsDividedByTheFactor) {
  CEsMosaicArea areas;
  ASSERT_EQ(areas.Create(8, 1024, 576), 0);
  const SMosaicAreaShape disc = {MOSAIC_KIND_CENTRE, {200, 100, 40, 40}, 0.0f};
  const SMosaicAreaShape corner = {MOSAIC_KIND_CORNER, {600, 300, 100, 100}, 0.0f};
  const SMosaicAreaShape tiny = {MOSAIC_KIND_CENTRE, {800, 400, 7, 7}, 0.0f};
  ASSERT_EQ(areas.Add(&disc), 0);
  ASSERT_EQ(areas.Add(&corner), 0);
  ASSERT_EQ(areas.Add(&tiny), 0);
  CAlphaSurface plane;
  ASSERT_TRUE(plane.Create(128, 72, 0, false));
  // The 9 is neither of the two mask values. The zeros expected below show that the mask is wiped
  // before the discs are drawn, and that old contents do not show through.
  plane.Fill(9);
  ASSERT_EQ(FillMosaicMask(&plane, &areas, 8), S_OK);
  auto at = [&](UINT x, UINT y) { return plane.GetBits()[y * plane.GetPitch() + x]; };
  // Centre (25, 12), radius 5.
  EXPECT_EQ(at(25, 12), 255);
  EXPECT_EQ(at(21, 12), 255);
  // Row 17 is already outside, though 12 + 5 = 17: as with the smaller discs, the lower edge stops
  // one row short of the radius.
  EXPECT_EQ(at(25, 17), 0);
  EXPECT_EQ(at(31, 12), 0);
  // Corner-form areas are left out; a radius below the factor vanishes.
  EXPECT_EQ(at(80, 43), 0);
  // The tiny disc would sit here, at 800 / 8 and 400 / 8, but its radius of 7 / 8 comes to 0 in
  // whole numbers.
  EXPECT_EQ(at(100, 50), 0);
  size_t set = 0;
  for (UINT y = 0; y < 72; ++y)
    for (UINT x = 0; x < 128; ++x) set += at(x, y) == 255;
  // A disc of radius 5 covers about 78 pixels. The upper bound also catches the corner-form area,
  // which at about 12 x 12 would bring some 144 pixels more.
  EXPECT_GT(set, 50u);
  EXPECT_LT(set, 120u);
  EXPECT_EQ(FillMosaicMask(&plane, &areas, 0), E_INVALIDARG);
  EXPECT_EQ(FillMosaicMask(&plane, nullptr, 2), E_INVALIDARG);
}

TEST_F(Thumbnails, TheBlendShowsTheMosaicWhereTheMaskIsSet) {
  for (const SFormatCase& f : kFormats) {
    SCOPED_TRACE(f.format);
    CSSurface target, mosaic;
    ASSERT_EQ(target.Create(&g_Graphics, 8, 2, f.format), S_OK);
    ASSERT_EQ(mosaic.Create(&g_Graphics, 8, 2, f.format), S_OK);
    ASSERT_EQ(target.Fill(0xFF204080u), S_OK);
    ASSERT_EQ(mosaic.Fill(0xFFF0E0D0u), S_OK);
    CAlphaSurface plane;
    ASSERT_TRUE(plane.Create(8, 2, 0, false));
    plane.Clear();
    // Only the pixel at (1, 0) takes the mosaic; its neighbour at (0, 0) stays at mask 0 and
    // serves as the counter-check.
    plane.GetBits()[1] = 255;
    ASSERT_EQ(BlendByMask(&target, &mosaic, &plane), S_OK);
    // Full colour with alpha 0 packs to a mask of the format's colour bits: 0xFFFFFF for the
    // 32-bit formats and 0xFFFF for R5G6B5. The expected pixels go through it because the blend
    // leaves the alpha bits clear.
    const DWORD colourBits = PackPixel(f, std::array<int, 3>{255, 255, 255}.data(), 0);
    EXPECT_EQ(Get(&target, 1, 0, f.bytes), Get(&mosaic, 1, 0, f.bytes) & colourBits);
    // Where the mask is 0 the target keeps its colour, its alpha bits cleared.
    CSSurface fresh;
    // A one-pixel surface filled with the same colour gives the expected value as Fill converts it
    // to this format, with no second conversion written here.
    ASSERT_EQ(fresh.Create(&g_Graphics, 1, 1, f.format), S_OK);
    ASSERT_EQ(fresh.Fill(0xFF204080u), S_OK);
    EXPECT_EQ(Get(&target, 0, 0, f.bytes), Get(&fresh, 0, 0, f.bytes) & colourBits);
    EXPECT_EQ(BlendByMask(&target, &target, &plane), E_INVALIDARG);
  }
}

class ThumbnailMaking : public Thumbnails {
 protected:
  void SetUp() override {
    Thumbnails::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would run on a device that was not set up.
    if (HasFatalFailure()) return;
    format = g_Graphics.GetBackBufferFormat();
    for (const SFormatCase& f : kFormats)
      if (f.format == format) layout = &f;
    // The tests read pixels through this entry of kFormats, so a back buffer in a format outside
    // the table has to stop them here and not at a null pointer.
    ASSERT_NE(layout, nullptr) << format;
    ASSERT_EQ(source.Create(&g_Graphics, 1024, 576, format), S_OK);
    Fill(&source, *layout);
    ASSERT_EQ(areas.Create(8, 1024, 576), 0);
  }
  D3DFORMAT format = D3DFMT_UNKNOWN;
  const SFormatCase* layout = nullptr;
  CSSurface source;
  CEsMosaicArea areas;
};

TEST_F(ThumbnailMaking, WithoutAreasTheThumbnailIsTheDownscaledScreen) {
  CSSurface large, small, plain;
  // The targets go in without Create; MakeThumbnail makes them at the size given. An area list
  // with nothing in it and a null list both lead to the plain downscale, by 1024 / 512 = 2 and
  // 1024 / 128 = 8.
  ASSERT_EQ(MakeThumbnail(&large, 512, 288, &source, &areas, 10), S_OK);
  ASSERT_EQ(MakeThumbnail(&small, 128, 72, &source, nullptr, 6), S_OK);
  EXPECT_EQ(Get(&large, 300, 100, layout->bytes), Average(&source, *layout, 600, 200, 2));
  EXPECT_EQ(Get(&small, 50, 60, layout->bytes), Average(&source, *layout, 400, 480, 8));
  CSSurface tooSmall;
  ASSERT_EQ(tooSmall.Create(&g_Graphics, 500, 280, format), S_OK);
  // A source of 500 x 280 is smaller than the 512 x 288 wanted, so there is no whole factor to
  // shrink it by.
  EXPECT_EQ(MakeThumbnail(&plain, 512, 288, &tooSmall, nullptr, 10), E_INVALIDARG);
  EXPECT_EQ(MakeThumbnail(nullptr, 512, 288, &source, nullptr, 10), E_INVALIDARG);
}

TEST_F(ThumbnailMaking, AMosaicDiscIsPixelatedInTheThumbnailOnly) {
  const SMosaicAreaShape disc = {MOSAIC_KIND_CENTRE, {500, 300, 60, 60}, 0.0f};
  // At factor 2 this disc becomes centre (250, 150) with radius 30 in the thumbnail.
  ASSERT_EQ(areas.Add(&disc), 0);
  CSSurface plain, large;
  ASSERT_EQ(MakeThumbnail(&plain, 512, 288, &source, nullptr, 10), S_OK);
  ASSERT_EQ(MakeThumbnail(&large, 512, 288, &source, &areas, 10), S_OK);
  // Inside the disc (centre 250, 150 in the thumbnail) a block is one colour.
  const DWORD colour = Get(&large, 250, 150, layout->bytes);
  EXPECT_EQ(Get(&large, 251, 151, layout->bytes), colour);
  // Blocks count from the top-left in steps of 10, so (250, 150) starts one and (259, 159) ends
  // it. Both lie well inside the radius of 30, where the mask is set.
  EXPECT_EQ(Get(&large, 259, 159, layout->bytes), colour);
  // The same two pixels differ in the plain thumbnail; otherwise their equality above would prove
  // nothing.
  EXPECT_NE(Get(&plain, 251, 151, layout->bytes), Get(&plain, 259, 159, layout->bytes));
  // Outside it the thumbnail is the plain one.
  for (UINT x : {10u, 400u})
    EXPECT_EQ(Get(&large, x, 20, layout->bytes), Get(&plain, x, 20, layout->bytes));
}

TEST_F(ThumbnailMaking, AMosaicThatCannotBeMadeLeavesTheThumbnailBlack) {
  const SMosaicAreaShape disc = {MOSAIC_KIND_CENTRE, {500, 300, 60, 60}, 0.0f};
  ASSERT_EQ(areas.Add(&disc), 0);
  CSSurface large;
  // The call still succeeds, so a save can go on without its picture. Black takes the place of the
  // downscaled screen because that would show the area the mosaic was meant to cover.
  ASSERT_EQ(MakeThumbnail(&large, 512, 288, &source, &areas, 0), S_OK);  // block size 0 refused
  for (UINT x : {0u, 250u, 511u}) EXPECT_EQ(Get(&large, x, 150, layout->bytes) & 0xFFFFFFu, 0u);
  bool logged = false;
  for (const std::string& line : frametest::LogLines())
    logged |= line.find("thumbnail left black") != std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace

namespace {

// The whole thumbnail in each back-buffer format: the device is made again
// for full screen in that format (a display format has no alpha, so
// A8R8G8B8 is covered by the steps above only).
TEST_F(Thumbnails, MadeInEveryBackBufferFormat) {
  for (const SFormatCase& f : kFormats) {
    if (f.format == D3DFMT_A8R8G8B8) continue;
    SCOPED_TRACE(f.format);
    g_Graphics.ReleaseDevice();
    ASSERT_EQ(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, DeviceWindow(),
                                      D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &params, f.format, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720,
                                      1024, 768, true),
              S_OK);
    ASSERT_EQ(g_Graphics.Reset(1, true), S_OK);
    ASSERT_EQ(g_Graphics.GetBackBufferFormat(), f.format);
    // These are declared inside the loop so that they are destroyed before the next pass releases
    // the device they were created on.
    CSSurface source, large, small;
    ASSERT_EQ(source.Create(&g_Graphics, 1024, 576, f.format), S_OK);
    Fill(&source, f);
    CEsMosaicArea areas;
    ASSERT_EQ(areas.Create(8, 1024, 576), 0);
    const SMosaicAreaShape disc = {MOSAIC_KIND_CENTRE, {500, 300, 60, 60}, 0.0f};
    ASSERT_EQ(areas.Add(&disc), 0);
    ASSERT_EQ(MakeThumbnail(&large, 512, 288, &source, &areas, 10), S_OK);
    ASSERT_EQ(MakeThumbnail(&small, 128, 72, &source, &areas, 6), S_OK);
    EXPECT_EQ(large.GetFormat(), f.format);
    // Outside the disc: the box average; inside: one colour per block.
    EXPECT_EQ(Get(&large, 20, 20, f.bytes), Average(&source, f, 40, 40, 2));
    EXPECT_EQ(Get(&small, 5, 5, f.bytes), Average(&source, f, 40, 40, 8));
    EXPECT_EQ(Get(&large, 250, 150, f.bytes), Get(&large, 259, 159, f.bytes));
    // At factor 8 the disc has centre (62, 37) and radius 7. The 6 x 6 block from (60, 36) to (65,
    // 41) lies inside it: its farthest pixel is 3 across and 4 down, a distance of 5.
    EXPECT_EQ(Get(&small, 60, 36, f.bytes), Get(&small, 65, 41, f.bytes));
    ASSERT_EQ(g_Graphics.Reset(0, true), S_OK);
  }
}

}  // namespace
