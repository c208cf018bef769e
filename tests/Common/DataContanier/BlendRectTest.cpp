// Blit loops and the surface-data blit entry points: areas, variant choice,
// signed pitches, affine sampling, fills and the rows of the entry tables.
#include "Common/DataContanier/BlendRect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Common/DataContanier/PixelTestSupport.h"

namespace {

using pixeltest::Picture;

// Gathers one blend call over the same area offset in three pictures. The value-initialised struct
// leaves the alpha plane pointers null, so a test chooses a variant by setting them afterwards.
// The struct holds raw pointers, so the pictures must stay alive until the loop has run. Opacity
// 256 is full weight, and the masks describe a 5-6-5 pixel unless the caller replaces them.
BlendRectArgs RectArgs(const Picture& src, const Picture& back, Picture& out, int w, int h,
                       DWORD opacity = 256, int x = 0, int y = 0) {
  BlendRectArgs a{};
  a.width = w;
  a.height = h;
  a.bytesPerPixel = out.bpp;
  a.source = src.At(x, y);
  a.sourcePitch = src.pitch;
  a.back = back.At(x, y);
  a.backPitch = back.pitch;
  a.output = out.At(x, y);
  a.outputPitch = out.pitch;
  a.opacity = opacity;
  a.redMask = 0xF800;
  a.greenMask = 0x07E0;
  a.blueMask = 0x001F;
  return a;
}

DWORD Pixel(const Picture& p, int x, int y) {
  // Starting from zero keeps the bytes above the pixel size at zero, so a two-byte pixel stored as
  // 34 12 compares equal to 0x1234.
  DWORD v = 0;
  std::memcpy(&v, p.At(x, y), p.bpp);
  return v;
}

// The area starts at column 1, row 2 of a larger picture, so a loop that runs one pixel or one row
// too far shows up as a changed byte.
TEST(BlendRect, OneByOneAreaChangesOnePixel) {
  std::mt19937 rng(7);
  Picture src(4, 4, 4), back(4, 4, 4), out(4, 4, 4);
  src.Randomize(rng);
  back.Randomize(rng);
  out.Randomize(rng);
  const std::vector<BYTE> before = out.bytes;
  GetBlendRectLoop(kPixelBlendAdd, PixelForm::kByte)(RectArgs(src, back, out, 1, 1, 256, 1, 2));
  for (size_t i = 0; i < before.size(); ++i) {
    const BYTE* p = out.bytes.data() + i;
    // Only the three colour bytes count as the pixel. The fourth byte of the same pixel therefore
    // falls under the unchanged check too.
    const bool inPixel = p >= out.At(1, 2) && p < out.At(1, 2) + 3;
    if (!inPixel) {
      EXPECT_EQ(before[i], out.bytes[i]) << i;
    }
  }
  // Add saturates per channel: 200 over 100 would be 300 and must store 255 rather than wrap to
  // 44.
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(std::min(255, src.At(1, 2)[c] + back.At(1, 2)[c]), out.At(1, 2)[c]);
}

TEST(BlendRect, VariantIsChosenByTheAlphaPlanesGiven) {
  std::mt19937 rng(11);
  Picture src(5, 3, 3), back(5, 3, 3), srcA(5, 3, 1), backA(5, 3, 1), outA(5, 3, 1);
  src.Randomize(rng);
  back.Randomize(rng);
  srcA.Randomize(rng);
  backA.Fill(0);  // a composite would leave transparent-over pixels as the source's
  outA.Fill(0x5A);
  // The same loop pointer serves the three runs below, so a difference between them can come only
  // from the planes passed in.
  const auto loop = GetBlendRectLoop(kPixelBlendNormal, PixelForm::kByte);

  Picture plain = back;
  BlendRectArgs a = RectArgs(src, back, plain, 5, 3, 200);
  a.sourceAlpha = srcA.At(0, 0);
  a.sourceAlphaPitch = srcA.pitch;
  loop(a);

  // Source and back alpha but no output alpha: BlendSourceAlpha, no alpha written.
  Picture withBack = back;
  // Building the arguments again clears the alpha pointers from the previous run before they are
  // set for this one.
  a = RectArgs(src, back, withBack, 5, 3, 200);
  a.sourceAlpha = srcA.At(0, 0);
  a.sourceAlphaPitch = srcA.pitch;
  a.backAlpha = backA.At(0, 0);
  a.backAlphaPitch = backA.pitch;
  loop(a);
  // The back alpha is zero throughout, so a loop that used it would give other colours than the
  // run without it.
  EXPECT_EQ(plain.bytes, withBack.bytes);

  // All three planes: compositing, which writes the output alpha.
  Picture composite = back;
  // The source and back alpha set for the previous run stay in place. Adding the output alpha is
  // what completes the set of three planes.
  a.output = composite.At(0, 0);
  a.outputAlpha = outA.At(0, 0);
  a.outputAlphaPitch = outA.pitch;
  loop(a);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Opacity scales the source alpha and the fraction is dropped: 128 gives 200 * 128 / 256 =
      // 100, while a source alpha of 1 gives 0. With a back alpha of 0 this product is the whole
      // output alpha.
      const int alpha = 200 * srcA.At(x, y)[0] / 256;
      EXPECT_EQ(alpha, outA.At(x, y)[0]);
      // At alpha 0 neither layer contributes, so the output pixel keeps what it held and cannot be
      // compared with the source.
      if (alpha != 0) {
        // Over a transparent back the colour is the source's.
        EXPECT_EQ(0, std::memcmp(src.At(x, y), composite.At(x, y), 3));
      }
    }
  }
}

TEST(BlendRect, NormalFullCopiesThePixelBytesOfItsForm) {
  std::mt19937 rng(3);
  Picture src(3, 2, 4), back(3, 2, 4), out(3, 2, 4);
  src.Randomize(rng);
  back.Randomize(rng);
  out.Randomize(rng);
  const Picture before = out;
  // The byte-form loop copies bytes 0..2 and keeps the fourth.
  GetBlendRectLoop(kPixelBlendNormal, PixelForm::kByte)(RectArgs(src, back, out, 3, 2));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // A source of 0x11223344 over an old output of 0xAABBCCDD must give 0xAA223344.
      EXPECT_EQ((Pixel(src, x, y) & 0xFFFFFF) | (Pixel(before, x, y) & 0xFF000000),
                Pixel(out, x, y));
    }
  }
  // The entry point copies whole rows, all four bytes.
  for (PixelKernelSet set : {PixelKernelSet::kPlain, PixelKernelSet::kSimd}) {
    Picture copy = before;
    // The second index of the entry table is the number of bytes per pixel, here 4.
    SurfaceBlendRect(set).entry[kPixelBlendNormal][4](RectArgs(src, back, copy, 3, 2));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(src, x, y), Pixel(copy, x, y));
  }
  // 16-bit form: all 16 bits.
  Picture s16(3, 2, 2), b16(3, 2, 2), o16(3, 2, 2);
  s16.Randomize(rng);
  b16.Randomize(rng);
  BlendRectArgs a = RectArgs(s16, b16, o16, 3, 2);
  // With 5-5-5 masks, bit 15 belongs to no channel. The comparison of whole 16-bit values below
  // would fail if the loop copied only the masked bits.
  a.redMask = 0x7C00;
  a.greenMask = 0x03E0;
  GetBlendRectLoop(kPixelBlendNormal, PixelForm::kMasked16)(a);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(s16, x, y), Pixel(o16, x, y));
}

TEST(BlendRect, NegativePitchesWalkBottomUpPictures) {
  std::mt19937 rng(5);
  Picture src(4, 3, 3), back(4, 3, 3), out(4, 3, 3);
  src.Randomize(rng);
  back.Randomize(rng);
  out.Fill(0);
  // The source is addressed bottom-up: area row y is picture row 2 - y.
  BlendRectArgs a = RectArgs(src, back, out, 4, 3);
  // The pointer starts at the last picture row and the negative pitch steps back from there, so
  // area rows 0, 1 and 2 read picture rows 2, 1 and 0.
  a.source = src.At(0, 2);
  a.sourcePitch = -src.pitch;
  GetBlendRectLoop(kPixelBlendNormal, PixelForm::kByte)(a);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(src.At(0, 2 - y), out.At(0, y), 12));

  // Every plane bottom-up gives the same pictures as every plane top-down.
  Picture down = back, up = back;
  // Subtract at partial opacity depends on both source and back, so a row paired with the wrong
  // partner changes the result.
  GetBlendRectLoop(kPixelBlendSubtract, PixelForm::kByte)(RectArgs(src, back, down, 4, 3, 100));
  a = RectArgs(src, back, up, 4, 3, 100);
  // Each pointer moves to its last row together with its negated pitch. Flipping one without the
  // other would address memory outside the picture or pair the wrong rows.
  a.source = src.At(0, 2);
  a.sourcePitch = -src.pitch;
  a.back = back.At(0, 2);
  a.backPitch = -back.pitch;
  a.output = up.At(0, 2);
  a.outputPitch = -up.pitch;
  GetBlendRectLoop(kPixelBlendSubtract, PixelForm::kByte)(a);
  EXPECT_EQ(down.bytes, up.bytes);
}

TEST(BlendRect, EmptyAreaIsRefused) {
  // The threadsafe style runs the death statement in a freshly started child process instead of
  // continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Picture src(2, 2, 4), back(2, 2, 4), out(2, 2, 4);
  out.Fill(0x77);
  const std::vector<BYTE> before = out.bytes;
  BlendRectArgs a = RectArgs(src, back, out, 0, 2);
  // Debug builds stop at the caller's fault; release builds touch nothing.
  EXPECT_DEBUG_DEATH(GetBlendRectLoop(kPixelBlendNormal, PixelForm::kByte)(a), "clipped");
  EXPECT_DEBUG_DEATH(SurfaceBlendRect(PixelKernelSet::kSimd).entry[kPixelBlendAdd][4](a),
                     "clipped");
  // The width is made valid again so that the zero height alone has to trigger the refusal.
  a.width = 2;
  a.height = 0;
  EXPECT_DEBUG_DEATH(SurfaceBlendRect(PixelKernelSet::kPlain).entry[kPixelBlendCopy][4](a),
                     "clipped");
  // In debug builds the refused calls run in a child process and cannot touch this copy of the
  // picture. In release builds they run here, and this comparison shows that nothing was written.
  EXPECT_EQ(before, out.bytes);

  // The values follow the member order, so inserting or moving a member of the struct shifts them.
  // The null pointer and the 0 after it are the source alpha plane and its pitch.
  BlendAffineArgs aa{4,          2,
                     2,          src.At(0, 0),
                     src.pitch,  nullptr,
                     0,          back.At(0, 0),
                     back.pitch, out.At(0, 0),
                     out.pitch,  200,
                     0,          0,
                     0};
  // Left equals right, so the width is 0 although the rectangle spans two rows.
  const RECT empty{1, 0, 1, 2};
  EXPECT_DEBUG_DEATH(GetBlendAffineLoop(kPixelBlendNormal, PixelForm::kByte)(aa, empty, 0, 0,
                                                                             {65536, 0, 0, 65536}),
                     "clipped");
  EXPECT_EQ(before, out.bytes);
}

// ---- BlendAffine ----

struct AffineCase {
  // The output is larger than the source in both directions, which leaves room for destination
  // pixels whose samples fall outside the source.
  Picture src{4, 3, 4}, out{6, 5, 4};
  // The pointers in here refer to this object's own pictures. A copied case would still read and
  // write the pixels of the original.
  BlendAffineArgs args{};
  AffineCase() {
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        // Each source pixel names its own position: byte 2 is the row plus 1 and byte 1 the column
        // plus 1. Column 2 of row 0 is 0x010311, so a wrong sample can be read straight from a
        // failure message.
        const DWORD v = 0x00010000u * (y + 1) + 0x0100u * (x + 1) + 0x11u;
        std::memcpy(src.At(x, y), &v, 4);
      }
    out.Fill(0xEE);
    args.bytesPerPixel = 4;
    args.sourceWidth = 4;
    args.sourceHeight = 3;
    args.source = src.At(0, 0);
    args.sourcePitch = src.pitch;
    // Back and output are the same picture, so the loop blends in place and a skipped pixel keeps
    // 0xEE.
    args.back = out.At(0, 0);
    args.backPitch = out.pitch;
    args.output = out.At(0, 0);
    args.outputPitch = out.pitch;
    args.opacity = 256;
  }
  // The colour bytes of an output pixel, or 0xEEEEEE when untouched.
  DWORD At(int x, int y) const { return Pixel(out, x, y) & 0xFFFFFF; }
  // Repeats the constructor's formula so that expected values do not depend on reading the
  // picture. The two must be changed together.
  static DWORD Src(int x, int y) { return 0x00010000u * (y + 1) + 0x0100u * (x + 1) + 0x11u; }
};

// Coordinates are 16.16 fixed point, so 65536 is one source pixel. The start coordinate belongs to
// the top-left corner of the rectangle, not of the picture, so destination (1,1) samples source
// (0,0).
TEST(BlendAffine, UnitStepsTranslate) {
  AffineCase c;
  GetBlendAffineLoop(kPixelBlendNormal, PixelForm::kByte)(c.args, RECT{1, 1, 6, 4}, 0, 0,
                                                          {65536, 0, 0, 65536});
  for (int y = 1; y < 4; ++y) {
    for (int x = 1; x < 6; ++x) {
      // The rectangle's right edge 6 is exclusive. Its last column, 5, samples source column 4,
      // one past the end of a source 4 wide.
      if (x - 1 < 4)
        EXPECT_EQ(AffineCase::Src(x - 1, y - 1), c.At(x, y)) << x << "," << y;
      else
        EXPECT_EQ(0xEEEEEEu, c.At(x, y)) << "outside the source";
    }
  }
  EXPECT_EQ(0xEEEEEEu, c.At(0, 0));
  EXPECT_EQ(0xEEu, c.out.At(1, 1)[3]);  // the fourth byte is not written
}

TEST(BlendAffine, HalfStepsUseEachColumnTwice) {
  AffineCase c;
  GetBlendAffineLoop(kPixelBlendNormal, PixelForm::kByte)(c.args, RECT{0, 0, 6, 1}, 0, 0,
                                                          {32768, 0, 0, 65536});
  // A step of 32768 is half a pixel: x = 3 gives u = 98304, which is 1.5 and selects column 1.
  const int columns[6] = {0, 0, 1, 1, 2, 2};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(AffineCase::Src(columns[x], 0), c.At(x, 0));
}

TEST(BlendAffine, CoordinatesRoundTowardMinusInfinity) {
  AffineCase c;
  // u = -0.5 at the left edge: sx = -1, skipped; the next sample is column 0.
  GetBlendAffineLoop(kPixelBlendNormal, PixelForm::kByte)(c.args, RECT{0, 0, 3, 1}, -32768, 0,
                                                          {65536, 0, 0, 0});
  // Truncating toward zero would turn -0.5 into column 0 and paint this pixel.
  EXPECT_EQ(0xEEEEEEu, c.At(0, 0));
  EXPECT_EQ(AffineCase::Src(0, 0), c.At(1, 0));
  EXPECT_EQ(AffineCase::Src(1, 0), c.At(2, 0));
  // u = 65535 (just under 1) samples column 0; v steps per pixel and per row.
  AffineCase d;
  GetBlendAffineLoop(kPixelBlendNormal, PixelForm::kByte)(d.args, RECT{0, 1, 2, 3}, 65535, 65536,
                                                          {0, 65536, 65536, 0});
  // The steps are ordered u per pixel, v per pixel, u per row, v per row. Here x advances v and y
  // advances u, so the picture comes out transposed. On the second row u is 65535 + 65536 =
  // 131071, still just under 2, and selects column 1.
  EXPECT_EQ(AffineCase::Src(0, 1), d.At(0, 1));
  EXPECT_EQ(AffineCase::Src(0, 2), d.At(1, 1));
  EXPECT_EQ(AffineCase::Src(1, 1), d.At(0, 2));
  EXPECT_EQ(AffineCase::Src(1, 2), d.At(1, 2));
}

TEST(BlendAffine, UsesSourceAlphaOnlyAndNoOtherPlanes) {
  AffineCase c;
  Picture alpha(4, 3, 1);
  alpha.Fill(0);
  // At opacity 256 the weight is 256 * 255 / 256 = 255, one short of full, so even this column is
  // blended rather than simply added.
  alpha.At(2, 0)[0] = 255;
  c.args.sourceAlpha = alpha.At(0, 0);
  c.args.sourceAlphaPitch = alpha.pitch;
  // Add with a source alpha: only column 2 (bytes 11 03 01) contributes.
  GetBlendAffineLoop(kPixelBlendAdd, PixelForm::kByte)(c.args, RECT{0, 0, 4, 1}, 0, 0,
                                                       {65536, 0, 0, 0});
  EXPECT_EQ(0xEEEEEEu, c.At(0, 0));
  EXPECT_EQ(0xEEEEEEu, c.At(1, 0));
  // w = 255 on f = EE + 11, EE + 03, EE + 01: EE + floor(255 d / 256) = FE, F0, EE.
  EXPECT_EQ(0xEEF0FEu, c.At(2, 0));
  EXPECT_EQ(0xEEEEEEu, c.At(3, 0));
}

// ---- BlendFill ----

BlendFillArgs FillArgs(Picture& back, Picture& out, DWORD colour, int w, int h) {
  // Coverage and alpha planes start out null with pitch 0, and a test sets just those it needs.
  BlendFillArgs a{};
  a.width = w;
  a.height = h;
  a.bytesPerPixel = out.bpp;
  a.output = out.At(0, 0);
  a.outputPitch = out.pitch;
  a.back = back.At(0, 0);
  a.backPitch = back.pitch;
  a.colour = colour;
  a.opacity = 256;
  a.redMask = 0xF800;
  a.greenMask = 0x07E0;
  a.blueMask = 0x001F;
  return a;
}

TEST(BlendFill, CoverageShapesTheColour) {
  Picture back(3, 1, 4), out(3, 1, 4), coverage(3, 1, 1);
  back.Fill(0x40);
  out.Fill(0x99);
  coverage.At(0, 0)[0] = 0;
  coverage.At(1, 0)[0] = 128;
  coverage.At(2, 0)[0] = 255;
  // The top byte 0xFF of the colour must not reach the output, whose fourth byte stays 0x99.
  BlendFillArgs a = FillArgs(back, out, 0xFFC08040u, 3, 1);
  a.coverageAlpha = coverage.At(0, 0);
  a.coverageAlphaPitch = coverage.pitch;
  GetBlendFillLoop(kPixelBlendNormal, PixelForm::kByte)(a);
  // Weight 0 still writes: the output changes from 0x99 to the back's 0x40 instead of being
  // skipped.
  EXPECT_EQ(0x99404040u, Pixel(out, 0, 0));  // coverage 0: the back colour
  EXPECT_EQ(0x99806040u, Pixel(out, 1, 0));  // 0x40 + (d >> 1), fourth byte kept
  // At weight 255 the result stops short of the fill colour: 0x40 + floor(255 * 0x80 / 256) = 0x40
  // + 0x7F = 0xBF, not 0xC0.
  EXPECT_EQ(0x99BF7F40u, Pixel(out, 2, 0));
}

TEST(BlendFill, CompositeOverTransparentBackWithNoCoverageLeavesThePixel) {
  Picture back(2, 1, 3), out(2, 1, 3), coverage(2, 1, 1), backA(2, 1, 1), outA(2, 1, 1);
  back.Fill(0x40);
  out.Fill(0x99);
  coverage.At(0, 0)[0] = 0;
  coverage.At(1, 0)[0] = 255;
  backA.Fill(0);
  outA.Fill(0x5A);
  BlendFillArgs a = FillArgs(back, out, 0x00C08040u, 2, 1);
  a.coverageAlpha = coverage.At(0, 0);
  a.coverageAlphaPitch = coverage.pitch;
  // The alpha pitches stay 0 here, which is enough because the area has a single row.
  a.backAlpha = backA.At(0, 0);
  a.outputAlpha = outA.At(0, 0);
  GetBlendFillLoop(kPixelBlendNormal, PixelForm::kByte)(a);
  // Unlike the fill without alpha planes, compositing with a resulting alpha of 0 leaves the old
  // output colour and does not write the back's 0x40.
  EXPECT_EQ(0x999999u, Pixel(out, 0, 0));
  EXPECT_EQ(0, outA.At(0, 0)[0]);
  // Over a transparent back the fill colour is stored exactly. Plain weighting by 255 would have
  // fallen just short of it.
  EXPECT_EQ(0xC08040u, Pixel(out, 1, 0));
  EXPECT_EQ(255, outA.At(1, 0)[0]);
}

TEST(BlendFill, MaskedFormUsesTheLowSixteenBitsOfTheColour) {
  Picture back(2, 2, 2), out(2, 2, 2);
  back.Fill(0);
  out.Fill(0xEE);
  BlendFillArgs a = FillArgs(back, out, 0xABCD1234u, 2, 2);
  SurfaceBlendFill().entry[kPixelBlendNormal][2](a);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(0x1234u, Pixel(out, x, y));
  // Lighten of the colour (red 2, green 17, blue 20) over black at half
  // opacity: 1, 8, 10.
  a.opacity = 128;
  SurfaceBlendFill().entry[kPixelBlendLighten][2](a);
  // The channels pack as 1 << 11, 8 << 5 and 10, which add up to 0x090A. Green is 17 / 2 rounded
  // down.
  EXPECT_EQ(0x090Au, Pixel(out, 1, 1));
}

// ---- Entry tables ----

TEST(SurfaceBlend, RowsWithoutOperatorsUseThePlainNormalRow) {
  const DWORD kModes[] = {kPixelBlendSoftLight,  kPixelBlendLinearLight, kPixelBlendPinLight,
                          kPixelBlendColorDodge, kPixelBlendColorBurn,   kPixelBlendReserved20};
  // The expected rows come from the plain set even when the SIMD set is checked, so both sets must
  // share these very function pointers.
  const auto& plain = SurfaceBlendRect(PixelKernelSet::kPlain);
  const auto& plainAffine = SurfaceBlendAffine(PixelKernelSet::kPlain);
  for (PixelKernelSet set : {PixelKernelSet::kPlain, PixelKernelSet::kSimd}) {
    for (DWORD m : kModes) {
      for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(plain.entry[kPixelBlendNormal][e], SurfaceBlendRect(set).entry[m][e]);
        EXPECT_EQ(plainAffine.entry[kPixelBlendNormal][e], SurfaceBlendAffine(set).entry[m][e]);
        EXPECT_EQ(SurfaceBlendFill().entry[kPixelBlendNormal][e], SurfaceBlendFill().entry[m][e]);
      }
    }
    // In the two-byte form VividLight shares the Lighten function, while the three-byte entries
    // must stay separate.
    EXPECT_EQ(SurfaceBlendRect(set).entry[kPixelBlendLighten][2],
              SurfaceBlendRect(set).entry[kPixelBlendVividLight][2]);
    EXPECT_NE(SurfaceBlendRect(set).entry[kPixelBlendLighten][3],
              SurfaceBlendRect(set).entry[kPixelBlendVividLight][3]);
  }
  // The fill table has no separate copy operation: its Copy row holds the same functions as its
  // Normal row.
  for (int e = 0; e < 5; ++e)
    EXPECT_EQ(SurfaceBlendFill().entry[kPixelBlendNormal][e],
              SurfaceBlendFill().entry[kPixelBlendCopy][e]);
  EXPECT_EQ(SurfaceBlendFill().entry[kPixelBlendLighten][2],
            SurfaceBlendFill().entry[kPixelBlendVividLight][2]);
}

TEST(SurfaceBlend, EntriesZeroAndOneDoNothing) {
  std::mt19937 rng(1);
  Picture src(4, 2, 4), back(4, 2, 4), out(4, 2, 4);
  src.Randomize(rng);
  back.Randomize(rng);
  out.Randomize(rng);
  const std::vector<BYTE> before = out.bytes;
  for (PixelKernelSet set : {PixelKernelSet::kPlain, PixelKernelSet::kSimd}) {
    for (DWORD m = 0; m < kPixelBlendModeCount; ++m) {
      for (int e = 0; e < 2; ++e) {
        // Copy has a working one-byte entry, so it would change the output here. The copy test
        // below covers it.
        if (m == kPixelBlendCopy && e == 1) continue;
        SurfaceBlendRect(set).entry[m][e](RectArgs(src, back, out, 4, 2));
      }
    }
  }
  // One comparison after the loops is enough, since a write by any of the calls would remain
  // visible unless it stored the same bytes.
  EXPECT_EQ(before, out.bytes);
}

TEST(SurfaceBlend, CopyCopiesRowsAndTheAlphaPlane) {
  std::mt19937 rng(2);
  for (int bpp = 1; bpp <= 4; ++bpp) {
    SCOPED_TRACE(bpp);
    Picture src(5, 3, bpp), back(5, 3, bpp), out(5, 3, bpp), sa(5, 3, 1), oa(5, 3, 1);
    src.Randomize(rng);
    sa.Randomize(rng);
    out.Fill(0);
    oa.Fill(0);
    // The opacity of 17 must have no effect, because Copy moves bytes without weighting them.
    BlendRectArgs a = RectArgs(src, back, out, 5, 3, 17);
    a.bytesPerPixel = bpp;
    a.sourceAlpha = sa.At(0, 0);
    a.sourceAlphaPitch = sa.pitch;
    a.outputAlpha = oa.At(0, 0);
    a.outputAlphaPitch = oa.pitch;
    SurfaceBlendRect(PixelKernelSet::kSimd).entry[kPixelBlendCopy][bpp](a);
    for (int y = 0; y < 3; ++y) {
      // Comparing row by row over 5 * bpp bytes leaves out whatever lies between the end of a row
      // and the pitch.
      EXPECT_EQ(0, std::memcmp(src.At(0, y), out.At(0, y), 5 * bpp));
      EXPECT_EQ(0, std::memcmp(sa.At(0, y), oa.At(0, y), 5));
    }
    // Without an output alpha plane only the pixels are copied.
    Picture out2(5, 3, bpp);
    a.output = out2.At(0, 0);
    // The source alpha stays set, so the output plane alone decides whether alpha is copied. A
    // null pointer here must not be written through.
    a.outputAlpha = nullptr;
    SurfaceBlendRect(PixelKernelSet::kPlain).entry[kPixelBlendCopy][bpp](a);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(src.At(0, y), out2.At(0, y), 5 * bpp));
  }
}

TEST(SurfaceBlend, NormalBlendsWhenNotAPlainCopy) {
  std::mt19937 rng(4);
  Picture src(8, 2, 4), back(8, 2, 4), out(8, 2, 4);
  src.Randomize(rng);
  back.Randomize(rng);
  out.Randomize(rng);
  const Picture before = out;
  // Opacity 255 is one below full, so the entry must take the weighted path instead of copying
  // rows, which would also overwrite the fourth byte.
  SurfaceBlendRect(PixelKernelSet::kPlain)
      .entry[kPixelBlendNormal][4](RectArgs(src, back, out, 8, 2, 255));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(before.At(x, 1)[3], out.At(x, 1)[3]);
    const int s = src.At(x, 1)[1], b = back.At(x, 1)[1];
    // The shift rounds down for negative differences too: 100 over 200 gives 200 + (-25500 >> 8) =
    // 200 - 100 = 100, and 200 over 100 gives 100 + 99 = 199.
    EXPECT_EQ(b + ((255 * (s - b)) >> 8), out.At(x, 1)[1]);
  }
}

TEST(SurfaceBlend, AffineCopyStoresTheFirstBytesOfTheSample) {
  for (int bpp = 1; bpp <= 4; ++bpp) {
    SCOPED_TRACE(bpp);
    Picture src(3, 1, bpp), out(4, 1, bpp);
    src.Fill(0x11);
    out.Fill(0xEE);
    // Opacity 256 without a source alpha makes the Normal entries plain copies. Back and output
    // are the same picture, so untouched pixels keep 0xEE.
    BlendAffineArgs a{
        bpp,          3,         1,   src.At(0, 0), src.pitch, nullptr, 0, out.At(0, 0), out.pitch,
        out.At(0, 0), out.pitch, 256, 0xF800,       0x07E0,    0x001F};
    // u = -1.0 as halves: the first pixel samples column -1 and stays.
    const auto entry =
        bpp == 1 ? SurfaceBlendAffine(PixelKernelSet::kSimd).entry[kPixelBlendCopy][1]
                 : SurfaceBlendAffine(PixelKernelSet::kSimd).entry[kPixelBlendNormal][bpp];
    // The first two numbers are the low and high halves of a 64-bit u: 0xFFFF0000 with -1 above it
    // is -65536, or -1.0. The next two form v = 0. Losing the high half would place the start far
    // to the right of the source.
    entry(a, RECT{0, 0, 4, 1}, 0xFFFF0000u, -1, 0, 0, {65536, 0, 0, 0});
    // The four-byte form stores three colour bytes and keeps the fourth, while smaller pixels are
    // stored whole.
    const int stored = bpp == 4 ? 3 : bpp;
    for (int i = 0; i < bpp; ++i) EXPECT_EQ(0xEE, out.At(0, 0)[i]);
    // Destination columns 1 to 3 sample source columns 0 to 2, the full width of the source.
    for (int x = 1; x < 4; ++x) {
      for (int i = 0; i < bpp; ++i) EXPECT_EQ(i < stored ? 0x11 : 0xEE, out.At(x, 0)[i]) << x;
    }
  }
}

}  // namespace
