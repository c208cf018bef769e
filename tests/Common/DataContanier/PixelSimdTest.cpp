// The SIMD entry tables store exactly the bytes of the plain tables: every
// entry that differs (Normal, Add and SignedAdd at 3 and 4 bytes per pixel),
// every operator variant, many widths (block tails
// included), opacities and random pictures from a fixed seed; pixels and alpha
// outside the area must stay untouched.
#include "Common/DataContanier/BlendRect.h"
#include "Common/DirectGraphics/PixelFormat.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Common/DataContanier/PixelTestSupport.h"

namespace {

using pixeltest::Picture;

// Which alpha planes a case passes. kNone passes no plane and the other four all pass the source
// plane: kSourceBack adds the back plane, kSourceOut the output plane, kAll both. The tests count
// from kNone to kAll as integers, so the values must stay consecutive with kAll last.
enum Planes { kNone, kSource, kSourceBack, kSourceOut, kAll };

// The six buffers of one blend call. They differ in the spare bytes per row, so a kernel that uses
// the wrong pitch goes astray: at width 10 and 4 bytes per pixel the source, back and output
// pitches are 45, 43 and 49. A copy owns its own bytes, which lets two kernels start from the same
// pictures.
struct Scene {
  Picture src, back, out, srcA, backA, outA;
  Scene(int w, int h, int bpp, std::mt19937& rng)
      : src(w, h, bpp, 5),
        back(w, h, bpp, 3),
        out(w, h, bpp, 9),
        srcA(w, h, 1, 2),
        backA(w, h, 1, 4),
        outA(w, h, 1, 1) {
    for (Picture* p : {&src, &back, &out, &srcA, &backA, &outA}) p->Randomize(rng);
    // Push some alpha bytes to the ends where the arithmetic has its edges.
    for (Picture* p : {&srcA, &backA}) {
      for (auto& b : p->bytes) {
        // Two of the eight remainders overwrite the byte, so about a quarter of the source and
        // back alpha ends up at 0 or 255. The output alpha keeps its random values.
        const unsigned r = rng() % 8;
        if (r == 0) b = 0;
        if (r == 1) b = 255;
      }
    }
  }
  // Builds the arguments with pointers into this scene's own buffers, so they are valid only while
  // the scene lives. Call it on the scene whose bytes the kernel should change.
  BlendRectArgs Args(int w, int h, Planes planes, DWORD opacity, bool inPlace) {
    BlendRectArgs a{};
    a.width = w;
    a.height = h;
    a.bytesPerPixel = out.bpp;
    a.source = src.At(0, 0);
    a.sourcePitch = src.pitch;
    a.back = back.At(0, 0);
    a.backPitch = back.pitch;
    // In place, the output is the back picture itself, with its pitch, so the kernel overwrites
    // the bytes it blends with and `out` must stay as it was.
    a.output = inPlace ? back.At(0, 0) : out.At(0, 0);
    a.outputPitch = inPlace ? back.pitch : out.pitch;
    if (planes != kNone) {
      a.sourceAlpha = srcA.At(0, 0);
      a.sourceAlphaPitch = srcA.pitch;
    }
    if (planes == kSourceBack || planes == kAll) {
      a.backAlpha = backA.At(0, 0);
      a.backAlphaPitch = backA.pitch;
    }
    // In place the output plane is the back plane too. With kSourceOut it is then written without
    // being passed as back alpha; with kAll it is both read and written.
    if (planes == kSourceOut || planes == kAll) {
      a.outputAlpha = inPlace ? backA.At(0, 0) : outA.At(0, 0);
      a.outputAlphaPitch = inPlace ? backA.pitch : outA.pitch;
    }
    a.opacity = opacity;
    // Channel masks of 16-bit 5-6-5 pixels: the top five bits, the middle six and the low five.
    a.redMask = 0xF800;
    a.greenMask = 0x07E0;
    a.blueMask = 0x001F;
    return a;
  }
};

constexpr DWORD kOpacities[] = {0, 1, 64, 127, 128, 200, 254, 255, 256};

TEST(PixelSimd, RectTablesGiveThePlainBytes) {
  // Without this, a machine lacking the SIMD kernels would have nothing to compare; here it fails
  // at once.
  ASSERT_TRUE(PixelKernelSimdAvailable());
  // Each case seeds its own generator with the next number drawn here, so adding or removing a
  // case changes the pictures of the cases after it.
  std::mt19937 seeds(20240611);
  const auto& plain = SurfaceBlendRect(PixelKernelSet::kPlain);
  const auto& simd = SurfaceBlendRect(PixelKernelSet::kSimd);
  std::vector<int> widths;
  // The unbroken run from 1 to 26 meets many remainders after whole blocks; the wider ones sit on
  // and beside 32 and 64, with 127 and 1024 as long rows.
  for (int w = 1; w <= 26; ++w) widths.push_back(w);
  for (int w : {31, 32, 33, 63, 64, 65, 127, 1024}) widths.push_back(w);
  int compared = 0;
  for (DWORD mode = 0; mode < kPixelBlendModeCount; ++mode) {
    for (int bpp = 2; bpp <= 4; ++bpp) {
      // Only Normal, Add and SignedAdd at 3 and 4 bytes have SIMD loops; the
      // other entries are the plain ones and need no comparison.
      const bool simdRow =
          (mode == kPixelBlendNormal || mode == kPixelBlendAdd || mode == kPixelBlendSignedAdd) &&
          bpp >= 3;
      // Compares function pointers both ways: a SIMD entry missing from the table fails, and so
      // does one at a place where none is expected.
      EXPECT_EQ(simdRow, plain.entry[mode][bpp] != simd.entry[mode][bpp])
          << GetPixelBlendName(mode) << " bpp " << bpp;
      if (plain.entry[mode][bpp] == simd.entry[mode][bpp]) continue;
      for (int planes = kNone; planes <= kAll; ++planes) {
        for (DWORD opacity : kOpacities) {
          for (int w : widths) {
            // Spreads the in-place cases over widths and planes without doubling the run. Width 1
            // is in place only with kSourceBack (1 + 2 = 3), width 3 with kNone and kSourceOut.
            const bool inPlace = (w + planes) % 3 == 0;
            // Long rows get two rows instead of three to save time; two are still enough for a
            // wrong pitch to show.
            const int h = w > 100 ? 2 : 3;
            std::mt19937 rng(seeds());
            Scene a(w, h, bpp, rng);
            // The copy must be made before either kernel runs, as both have to start from the same
            // bytes.
            Scene b = a;
            plain.entry[mode][bpp](a.Args(w, h, static_cast<Planes>(planes), opacity, inPlace));
            simd.entry[mode][bpp](b.Args(w, h, static_cast<Planes>(planes), opacity, inPlace));
            // Whole buffers are compared, guard rows and margins included, so a SIMD store past
            // the end of a row shows up even when the pixels agree.
            const bool same = a.out.bytes == b.out.bytes && a.back.bytes == b.back.bytes &&
                              a.outA.bytes == b.outA.bytes && a.backA.bytes == b.backA.bytes;
            ASSERT_TRUE(same) << GetPixelBlendName(mode) << " bpp " << bpp << " planes " << planes
                              << " opacity " << opacity << " width " << w
                              << (inPlace ? " in place" : "");
            ++compared;
          }
        }
      }
    }
  }
  // Guards against a loop that skips its work. Six differing entries give 6 * 5 planes * 9
  // opacities * 34 widths = 9180 comparisons; with one entry fewer it is 7650 and the test fails.
  EXPECT_GT(compared, 8000);
}

// The SIMD loops on their own, with bytes per pixel given, at every offset of
// the block: the loop of Normal, Add and SignedAdd against the plain one.
TEST(PixelSimd, LoopsMatchThePlainLoopsAtEveryTail) {
  std::mt19937 seeds(99);
  for (DWORD mode : {kPixelBlendNormal, kPixelBlendAdd, kPixelBlendSignedAdd}) {
    for (int bpp = 3; bpp <= 4; ++bpp) {
      const BlendRectFunc simd = GetBlendRectSimdLoop(mode, bpp);
      // One plain loop serves both pixel sizes; it learns the size from bytesPerPixel in the
      // arguments.
      const BlendRectFunc plain = GetBlendRectLoop(mode, PixelForm::kByte);
      // A combination without a SIMD loop yields null, as the end of this test checks, so the
      // pointer is tested before it is called.
      ASSERT_NE(nullptr, simd);
      for (int planes = kNone; planes <= kAll; ++planes) {
        for (DWORD opacity : {256u, 255u, 100u}) {
          for (int w = 1; w <= 40; ++w) {
            std::mt19937 rng(seeds());
            Scene a(w, 2, bpp, rng);
            Scene b = a;
            plain(a.Args(w, 2, static_cast<Planes>(planes), opacity, false));
            simd(b.Args(w, 2, static_cast<Planes>(planes), opacity, false));
            // These cases never run in place, so the output picture and its alpha are the buffers
            // to compare.
            ASSERT_EQ(a.out.bytes, b.out.bytes)
                << GetPixelBlendName(mode) << " " << bpp << " " << planes << " " << w;
            ASSERT_EQ(a.outA.bytes, b.outA.bytes);
          }
        }
      }
    }
  }
  EXPECT_EQ(nullptr, GetBlendRectSimdLoop(kPixelBlendMultiply, 4));
  EXPECT_EQ(nullptr, GetBlendRectSimdLoop(kPixelBlendNormal, 2));
}

// Compares the affine kernels over random source sizes, target rectangles, start positions and
// steps. Entries that are equal in both tables are skipped, and the count at the end keeps the
// test from passing with too few left.
TEST(PixelSimd, AffineTablesGiveThePlainBytes) {
  std::mt19937 seeds(31337);
  const auto& plain = SurfaceBlendAffine(PixelKernelSet::kPlain);
  const auto& simd = SurfaceBlendAffine(PixelKernelSet::kSimd);
  int compared = 0;
  for (DWORD mode = 0; mode < kPixelBlendModeCount; ++mode) {
    for (int bpp = 2; bpp <= 4; ++bpp) {
      if (plain.entry[mode][bpp] == simd.entry[mode][bpp]) continue;
      for (bool alpha : {false, true}) {
        for (DWORD opacity : kOpacities) {
          for (int trial = 0; trial < 6; ++trial) {
            std::mt19937 rng(seeds());
            const int sw = 1 + rng() % 90, sh = 1 + rng() % 6;
            const int ow = 1 + rng() % 140, oh = 1 + rng() % 6;
            Picture src(sw, sh, bpp), srcA(sw, sh, 1), out(ow, oh, bpp);
            src.Randomize(rng);
            srcA.Randomize(rng);
            out.Randomize(rng);
            // Keeps the rectangle non-empty and inside the output. With ow = 100 and left = 60,
            // the right edge is 61 plus 0 to 39, so at most 100.
            const int left = rng() % ow, top = rng() % oh;
            const RECT dest{left, top, left + 1 + static_cast<LONG>(rng() % (ow - left)),
                            top + 1 + static_cast<LONG>(rng() % (oh - top))};
            // The start may be negative, before the source's first pixel. It is kept in 64 bits
            // because the kernel takes it as two halves: -65536 becomes a low half of 0xFFFF0000
            // and a high half of -1.
            const int64_t u = static_cast<int64_t>(rng() % (6 << 16)) - (2 << 16);
            const int64_t v = static_cast<int64_t>(rng() % (4 << 16)) - (1 << 16);
            // The first three steps can be negative and the last cannot, so the walk through the
            // source also runs backwards.
            const BlendAffineSteps steps{static_cast<int32_t>(rng() % (3 << 16)) - (1 << 16),
                                         static_cast<int32_t>(rng() % (1 << 16)) - (1 << 15),
                                         static_cast<int32_t>(rng() % (1 << 15)) - (1 << 14),
                                         static_cast<int32_t>(rng() % (2 << 16))};
            Picture outPlain = out, outSimd = out;
            for (Picture* o : {&outPlain, &outSimd}) {
              // The same picture is passed for both pointer and pitch pairs after the source's, so
              // the blend works in place on this kernel's own copy.
              const BlendAffineArgs args{bpp,          sw,          sh,
                                         src.At(0, 0), src.pitch,   alpha ? srcA.At(0, 0) : nullptr,
                                         srcA.pitch,   o->At(0, 0), o->pitch,
                                         o->At(0, 0),  o->pitch,    opacity,
                                         0xF800,       0x07E0,      0x001F};
              const auto& table = o == &outPlain ? plain : simd;
              table.entry[mode][bpp](args, dest, static_cast<DWORD>(u), static_cast<LONG>(u >> 32),
                                     static_cast<DWORD>(v), static_cast<LONG>(v >> 32), steps);
            }
            // The whole buffer is compared, so bytes outside the target rectangle count as well.
            ASSERT_EQ(outPlain.bytes, outSimd.bytes)
                << GetPixelBlendName(mode) << " bpp " << bpp << " alpha " << alpha << " opacity "
                << opacity << " trial " << trial;
            ++compared;
          }
        }
      }
    }
  }
  // Each differing entry adds 2 * 9 * 6 = 108 comparisons, so at least five entries must differ to
  // pass 500.
  EXPECT_GT(compared, 500);
}

}  // namespace
