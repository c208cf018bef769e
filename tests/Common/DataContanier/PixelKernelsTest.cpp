// The per-pixel blend operators: channel functions of every mode in both pixel
// forms against hand-computed values, the weighting (including the carry of
// the 16-bit form), the variants' departures and Normal compositing.
#include "Common/DataContanier/BlendRect.h"
#include "Common/DataContanier/PixelKernels.h"
#include "Common/DirectGraphics/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr WORD kR565 = 0xF800, kG565 = 0x07E0, kB565 = 0x001F;

struct Masks {
  WORD r, g, b;
};
constexpr Masks k565{kR565, kG565, kB565};
constexpr Masks k1555{0x7C00, 0x03E0, 0x001F};
constexpr Masks k4444{0x0F00, 0x00F0, 0x000F};

DWORD Pack565(DWORD r, DWORD g, DWORD b) { return (r << 11) | (g << 5) | b; }

struct Result {
  DWORD pixel;
  int alpha;  // the output alpha byte, or -1 when no output alpha plane is given
};

// Blends one pixel through the mode's loop (a 1 x 1 area calls one operator).
// The variant follows from the planes given, as in the loops: srcAlpha < 0 means
// no source alpha plane, backAlpha < 0 no back alpha plane.
Result Blend1(DWORD mode, PixelForm form, DWORD src, DWORD back, DWORD opacity, int srcAlpha = -1,
              int backAlpha = -1, bool withOutAlpha = false, DWORD outInit = 0xA5A5A5A5u,
              Masks masks = k565) {
  BYTE s[4], b[4], o[4];
  std::memcpy(s, &src, 4);
  std::memcpy(b, &back, 4);
  std::memcpy(o, &outInit, 4);
  BYTE sa = static_cast<BYTE>(srcAlpha), ba = static_cast<BYTE>(backAlpha), oa = 0x5A;
  BlendRectArgs args{};
  args.width = args.height = 1;
  args.bytesPerPixel = form == PixelForm::kMasked16 ? 2 : 4;
  args.source = s;
  args.sourceAlpha = srcAlpha >= 0 ? &sa : nullptr;
  args.back = b;
  args.backAlpha = backAlpha >= 0 ? &ba : nullptr;
  args.output = o;
  args.outputAlpha = withOutAlpha ? &oa : nullptr;
  args.opacity = opacity;
  args.redMask = masks.r;
  args.greenMask = masks.g;
  args.blueMask = masks.b;
  GetBlendRectLoop(mode, form)(args);
  DWORD out;
  std::memcpy(&out, o, 4);
  if (form == PixelForm::kMasked16) {
    // The 16-bit form writes two bytes only.
    EXPECT_EQ(outInit >> 16, out >> 16);
    out &= 0xFFFF;
  }
  return {out, withOutAlpha ? oa : -1};
}

DWORD Gray(BYTE v, BYTE fourth = 0) {
  return v | (v << 8) | (v << 16) | (static_cast<DWORD>(fourth) << 24);
}

TEST(PixelKernels, ModeNumbersMatchTheirNames) {
  const struct {
    DWORD mode;
    const char* name;
  } kNames[] = {{kPixelBlendNormal, "Normal"},           {kPixelBlendAdd, "Add"},
                {kPixelBlendMultiply, "Multiply"},       {kPixelBlendScreen, "Screen"},
                {kPixelBlendSignedAdd, "SignedAdd"},     {kPixelBlendCopy, "Copy"},
                {kPixelBlendDissolve, "dissolve"},       {kPixelBlendSubtract, "Subtract"},
                {kPixelBlendOverlay, "Overlay"},         {kPixelBlendHardLight, "HardLight"},
                {kPixelBlendSoftLight, "SoftLight"},     {kPixelBlendVividLight, "VividLight"},
                {kPixelBlendLinearLight, "LinearLight"}, {kPixelBlendPinLight, "PinLight"},
                {kPixelBlendColorDodge, "ColorDodge"},   {kPixelBlendColorBurn, "ColorBurn"},
                {kPixelBlendDarken, "Darken"},           {kPixelBlendLighten, "Lighten"},
                {kPixelBlendDifference, "Difference"},   {kPixelBlendExclusion, "Exclusion"},
                {kPixelBlendReserved20, "unknown"}};
  for (const auto& n : kNames) EXPECT_STREQ(n.name, GetPixelBlendName(n.mode)) << n.mode;
  EXPECT_EQ(21u, static_cast<DWORD>(kPixelBlendModeCount));
}

TEST(PixelKernels, OnlyTheModesWithOperatorsHaveLoops) {
  for (DWORD m = 0; m < kPixelBlendModeCount; ++m) {
    const bool has = PixelBlendHasOperators(m);
    EXPECT_EQ(has, GetBlendRectLoop(m, PixelForm::kByte) != nullptr) << m;
    EXPECT_EQ(has, GetBlendRectLoop(m, PixelForm::kMasked16) != nullptr) << m;
    EXPECT_EQ(has, GetBlendAffineLoop(m, PixelForm::kByte) != nullptr) << m;
    EXPECT_EQ(has, GetBlendFillLoop(m, PixelForm::kMasked16) != nullptr) << m;
  }
  EXPECT_EQ(14, [] {
    int n = 0;
    for (DWORD m = 0; m < kPixelBlendModeCount; ++m) n += PixelBlendHasOperators(m);
    return n;
  }());
  // The 16-bit form of VividLight is Lighten's.
  EXPECT_EQ(GetBlendRectLoop(kPixelBlendLighten, PixelForm::kMasked16),
            GetBlendRectLoop(kPixelBlendVividLight, PixelForm::kMasked16));
  EXPECT_NE(GetBlendRectLoop(kPixelBlendLighten, PixelForm::kByte),
            GetBlendRectLoop(kPixelBlendVividLight, PixelForm::kByte));
}

// Byte form: f = BlendFull's result and the BlendOpacity result at 128, hand
// computed from each mode's formula (b + floor(128 (f - b) / 256); dissolve
// b + ((128 s) >> 8), clamped).
TEST(PixelKernels, ByteFormChannelValues) {
  const struct {
    DWORD mode;
    int s, b, full, at128;
  } kCases[] = {
      {kPixelBlendNormal, 200, 100, 200, 150},
      {kPixelBlendNormal, 101, 200, 101, 150},  // floor(-49.5) = -50
      {kPixelBlendAdd, 100, 100, 200, 150},
      {kPixelBlendAdd, 200, 100, 255, 177},
      {kPixelBlendMultiply, 255, 255, 254, 254},  // white x white stays 254
      {kPixelBlendMultiply, 128, 128, 64, 96},
      {kPixelBlendMultiply, 0, 200, 0, 100},
      {kPixelBlendScreen, 255, 37, 255, 146},
      {kPixelBlendScreen, 0, 37, 38, 37},  // black source: b + 1
      {kPixelBlendScreen, 0, 255, 255, 255},
      {kPixelBlendSignedAdd, 127, 90, 90, 90},  // neutral at 127
      {kPixelBlendSignedAdd, 255, 200, 255, 227},
      {kPixelBlendSignedAdd, 0, 100, 0, 50},
      {kPixelBlendSignedAdd, 150, 100, 146, 123},
      {kPixelBlendDissolve, 200, 100, 255, 200},
      {kPixelBlendDissolve, 50, 60, 110, 85},
      {kPixelBlendSubtract, 50, 200, 150, 175},
      {kPixelBlendSubtract, 200, 50, 0, 25},  // brighter source gives 0
      {kPixelBlendOverlay, 200, 100, 156, 128},
      {kPixelBlendOverlay, 100, 200, 189, 194},
      {kPixelBlendOverlay, 255, 127, 253, 190},  // product branch up to 127
      {kPixelBlendOverlay, 255, 128, 255, 191},
      {kPixelBlendHardLight, 100, 200, 156, 178},
      {kPixelBlendHardLight, 200, 100, 189, 144},
      {kPixelBlendVividLight, 255, 3, 255, 129},
      {kPixelBlendVividLight, 0, 255, 0, 127},
      {kPixelBlendVividLight, 0, 100, 0, 50},
      {kPixelBlendVividLight, 64, 200, 146, 173},
      {kPixelBlendVividLight, 10, 255, 255, 255},  // 256 clamped
      {kPixelBlendVividLight, 192, 100, 203, 151},
      {kPixelBlendVividLight, 192, 200, 255, 227},
      {kPixelBlendDarken, 30, 200, 30, 115},
      {kPixelBlendLighten, 30, 200, 200, 200},
      {kPixelBlendDifference, 30, 200, 170, 185},
      {kPixelBlendDifference, 200, 30, 170, 100},
      {kPixelBlendDifference, 77, 77, 0, 38},
      {kPixelBlendExclusion, 128, 128, 127, 127},
      {kPixelBlendExclusion, 0, 255, 254, 254},
      {kPixelBlendExclusion, 0, 0, 1, 0},
      {kPixelBlendExclusion, 200, 50, 171, 110},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << GetPixelBlendName(c.mode) << " s=" << c.s << " b=" << c.b);
    const DWORD s = Gray(static_cast<BYTE>(c.s), 0x11);
    const DWORD b = Gray(static_cast<BYTE>(c.b), 0x22);
    // The fourth byte of the output is neither read nor written.
    EXPECT_EQ(Gray(static_cast<BYTE>(c.full), 0x33),
              Blend1(c.mode, PixelForm::kByte, s, b, 256, -1, -1, false, 0x33000000u).pixel);
    EXPECT_EQ(Gray(static_cast<BYTE>(c.at128), 0x33),
              Blend1(c.mode, PixelForm::kByte, s, b, 128, -1, -1, false, 0x33000000u).pixel);
    // The same weight reached through a source alpha plane.
    EXPECT_EQ(Gray(static_cast<BYTE>(c.at128), 0x33),
              Blend1(c.mode, PixelForm::kByte, s, b, 256, 128, -1, false, 0x33000000u).pixel);
  }
}

// 16-bit masked form on R5G6B5, channel values (red 0..31, green 0..63, blue
// 0..31), BlendFull.
TEST(PixelKernels, MaskedFormChannelValues) {
  const struct {
    DWORD mode;
    DWORD s[3], b[3], f[3];
  } kCases[] = {
      {kPixelBlendNormal, {3, 4, 5}, {9, 9, 9}, {3, 4, 5}},
      {kPixelBlendAdd, {20, 40, 10}, {20, 30, 10}, {31, 63, 20}},
      {kPixelBlendMultiply, {31, 63, 31}, {31, 63, 31}, {30, 62, 30}},
      {kPixelBlendMultiply, {16, 32, 0}, {16, 32, 31}, {8, 16, 0}},
      {kPixelBlendScreen, {31, 63, 31}, {10, 20, 0}, {31, 63, 31}},
      {kPixelBlendScreen, {0, 0, 0}, {10, 20, 0}, {11, 21, 1}},
      {kPixelBlendSignedAdd, {15, 31, 15}, {10, 20, 0}, {9, 19, 0}},  // B - 1, clamped
      {kPixelBlendSignedAdd, {31, 63, 0}, {10, 20, 20}, {31, 63, 0}},
      {kPixelBlendDissolve, {20, 40, 10}, {20, 30, 10}, {31, 63, 20}},
      {kPixelBlendSubtract, {5, 40, 0}, {10, 20, 7}, {5, 0, 7}},
      // Branches switch between 15 and 16 on a 5-bit channel (31 and 32 on 6 bits).
      {kPixelBlendOverlay, {20, 40, 20}, {15, 31, 16}, {18, 38, 21}},
      {kPixelBlendHardLight, {15, 31, 20}, {20, 40, 15}, {18, 38, 20}},
      {kPixelBlendDarken, {5, 40, 20}, {10, 20, 20}, {5, 20, 20}},
      {kPixelBlendLighten, {5, 40, 20}, {10, 20, 20}, {10, 40, 20}},
      {kPixelBlendVividLight, {5, 40, 20}, {10, 20, 20}, {10, 40, 20}},  // Lighten's
      {kPixelBlendDifference, {5, 40, 20}, {10, 20, 20}, {5, 20, 0}},
      {kPixelBlendExclusion, {0, 0, 16}, {31, 63, 16}, {30, 62, 15}},
      // Black on black: |floor(h^2 / 2^(t-1)) - h| is below one unit on red and
      // green (bits under the mask are cut), exactly 1 on blue.
      {kPixelBlendExclusion, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(GetPixelBlendName(c.mode));
    EXPECT_EQ(Pack565(c.f[0], c.f[1], c.f[2]),
              Blend1(c.mode, PixelForm::kMasked16, Pack565(c.s[0], c.s[1], c.s[2]),
                     Pack565(c.b[0], c.b[1], c.b[2]), 256)
                  .pixel);
  }
}

TEST(PixelKernels, MaskedFormTreatsOtherLayoutsAlikeAndClearsOtherBits) {
  // A4R4G4B4: white x white gives floor(15 x 15 / 16) = 14; the alpha nibble is cleared.
  EXPECT_EQ(0x0EEEu, Blend1(kPixelBlendMultiply, PixelForm::kMasked16, 0xFFFF, 0xFFFF, 256, -1, -1,
                            false, 0, k4444)
                         .pixel);
  // X1R5G5B5: Add clamps each channel; bit 15 is cleared.
  EXPECT_EQ(0x7FE0u | 0x0010u, Blend1(kPixelBlendAdd, PixelForm::kMasked16, 0xFFE8, 0x8008, 256, -1,
                                      -1, false, 0, k1555)
                                   .pixel);
  // A zero mask yields a zero channel in every mode.
  for (DWORD m = 0; m < kPixelBlendModeCount; ++m) {
    if (!PixelBlendHasOperators(m) || m == kPixelBlendNormal) continue;
    EXPECT_EQ(0u,
              Blend1(m, PixelForm::kMasked16, 0xFFFF, 0x1234, 256, -1, -1, false, 0, Masks{0, 0, 0})
                      .pixel &
                  0xFFFF)
        << m;
  }
}

TEST(PixelKernels, MaskedWeightingCarriesFromLowerChannels) {
  // Normal at 128: red source 1 over a back whose green and blue are full. The
  // delta 0x400 lands on the whole pixel, so the lower bits carry into red.
  EXPECT_EQ(0x0C0Fu, Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0x0800, 0x07FF, 128).pixel);
  EXPECT_EQ(0x0000u, Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0x0800, 0x0000, 128).pixel);
  // Blue is an exact floor whatever the upper channels hold.
  for (DWORD upper : {0x0000u, 0xFFE0u, 0x5AA0u}) {
    EXPECT_EQ(15u,
              Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0, upper | 31, 128).pixel & 0x1F);
  }
}

TEST(PixelKernels, MultiplyAndScreenSkipTheWeightingAt255InTheMaskedForm) {
  const DWORD white = 0xFFFF;
  // Opacity 255: the unweighted product; 254: the weighted one (the carry
  // keeps red at 31 there).
  EXPECT_EQ(0xF7DEu, Blend1(kPixelBlendMultiply, PixelForm::kMasked16, white, white, 255).pixel);
  EXPECT_EQ(0xFFDEu, Blend1(kPixelBlendMultiply, PixelForm::kMasked16, white, white, 254).pixel);
  // Source alpha: w = floor(256 x 255 / 256) = 255 skips as well.
  EXPECT_EQ(0xF7DEu,
            Blend1(kPixelBlendMultiply, PixelForm::kMasked16, white, white, 256, 255).pixel);
  // Screen of black over 0x0000 is 0 either way; over 10/20/0 it is 11/21/1.
  EXPECT_EQ(Pack565(11, 21, 1),
            Blend1(kPixelBlendScreen, PixelForm::kMasked16, 0, Pack565(10, 20, 0), 255).pixel);
  // The byte form always weights: white screened over black at 255 gives
  // floor(255 x 255 / 256) = 254, the masked form the full 31/63/31.
  EXPECT_EQ(
      Gray(254),
      Blend1(kPixelBlendScreen, PixelForm::kByte, Gray(255), Gray(0), 255, -1, -1, false, 0).pixel);
  EXPECT_EQ(0xFFFFu, Blend1(kPixelBlendScreen, PixelForm::kMasked16, white, 0, 255).pixel);
}

TEST(PixelKernels, WeightZeroKeepsTheBackInEveryMode) {
  const DWORD src = 0x00C0FF10u, back = 0x00305A77u;
  for (DWORD m = 0; m < kPixelBlendModeCount; ++m) {
    if (!PixelBlendHasOperators(m)) continue;
    SCOPED_TRACE(GetPixelBlendName(m));
    EXPECT_EQ(back, Blend1(m, PixelForm::kByte, src, back, 0, -1, -1, false, 0).pixel);
    EXPECT_EQ(back & 0xFFFF, Blend1(m, PixelForm::kMasked16, src, back, 0, -1, -1, false, 0).pixel);
    // A source alpha of 0 gives weight 0 too.
    EXPECT_EQ(back, Blend1(m, PixelForm::kByte, src, back, 256, 0, -1, false, 0).pixel);
  }
}

TEST(PixelKernels, NormalSourceAlphaAt255) {
  // 16-bit form: w = 255 copies all 16 source bits, even outside the masks.
  EXPECT_EQ(0xFC1Fu, Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0xFC1F, 0x0000, 256, 255, -1,
                            false, 0, k1555)
                         .pixel);
  // w = 254 weights: bit 15 is cleared.
  EXPECT_EQ(0u, Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0xFC1F, 0x0000, 256, 254, -1, false,
                       0, k1555)
                        .pixel &
                    0x8000);
  // Byte form always weights: 0 + floor(255 x 255 / 256) = 254.
  EXPECT_EQ(Gray(254),
            Blend1(kPixelBlendNormal, PixelForm::kByte, Gray(255), Gray(0), 256, 255, -1, false, 0)
                .pixel);
}

TEST(PixelKernels, NormalCompositeFollowsSourceOver) {
  for (PixelForm form : {PixelForm::kByte, PixelForm::kMasked16}) {
    SCOPED_TRACE(form == PixelForm::kByte ? "byte form" : "16-bit form");
    // Both alphas 0: the output pixel is untouched and its alpha becomes 0.
    Result r =
        Blend1(kPixelBlendNormal, form, 0x00123456, 0x00654321, 256, 0, 0, true, 0x00ABCDEFu);
    EXPECT_EQ(form == PixelForm::kByte ? 0x00ABCDEFu : 0xCDEFu, r.pixel);
    EXPECT_EQ(0, r.alpha);
    // Transparent back: the output alpha is a and the colour the source's.
    r = Blend1(kPixelBlendNormal, form, 0x0000FC1F, 0x00001234, 200, 128, 0, true, 0);
    EXPECT_EQ(100, r.alpha);
    EXPECT_EQ(0xFC1Fu, r.pixel);
    // Opaque source over opaque back: a = r = 255.
    r = Blend1(kPixelBlendNormal, form, 0x0000FC1F, 0x00001234, 256, 255, 255, true, 0);
    EXPECT_EQ(255, r.alpha);
    EXPECT_EQ(0xFC1Fu, r.pixel);
  }
  // The masked copy takes bits outside the masks too (X1R5G5B5, bit 15).
  EXPECT_EQ(0xFC1Fu, Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0xFC1F, 0x1234, 200, 128, 0,
                            true, 0, k1555)
                         .pixel);

  // Half-covered source over an opaque back: a = 128, r = 127 + 128 = 255; the
  // colour moves by trunc((s - b) x 128 / 255), rounding toward zero.
  Result r = Blend1(kPixelBlendNormal, PixelForm::kByte, 0x00C864FF, 0x0064C800, 256, 128, 255,
                    true, 0x77000000u);
  EXPECT_EQ(255, r.alpha);
  // bytes: (255 over 0) 0 + 128 = 128; (100 over 200) 200 - 50 = 150; (200 over 100) 150.
  EXPECT_EQ(0x77969680u, r.pixel);
  r = Blend1(kPixelBlendNormal, PixelForm::kMasked16, 0xFFFF, 0x0000, 256, 128, 255, true, 0);
  EXPECT_EQ(255, r.alpha);
  EXPECT_EQ(0x7BEFu, r.pixel);  // 15, 31, 15
  // a = 64 over back alpha 128: r = floor(192 x 128 / 256) + 64 = 160.
  r = Blend1(kPixelBlendNormal, PixelForm::kByte, Gray(255), Gray(0), 128, 128, 128, true, 0);
  EXPECT_EQ(160, r.alpha);
  EXPECT_EQ(Gray(102), r.pixel);  // trunc(255 x 64 / 160)
}

TEST(PixelKernels, OtherModesCompositeAsSourceAlpha) {
  for (DWORD m = 0; m < kPixelBlendModeCount; ++m) {
    if (!PixelBlendHasOperators(m) || m == kPixelBlendNormal) continue;
    SCOPED_TRACE(GetPixelBlendName(m));
    for (PixelForm form : {PixelForm::kByte, PixelForm::kMasked16}) {
      const Result composite =
          Blend1(m, form, 0x00C03A91, 0x00508877, 200, 170, 0, true, 0x11223344u);
      const Result sourceAlpha =
          Blend1(m, form, 0x00C03A91, 0x00508877, 200, 170, -1, false, 0x11223344u);
      EXPECT_EQ(sourceAlpha.pixel, composite.pixel);
      EXPECT_EQ(0x5A, composite.alpha);  // the output alpha is not written
    }
  }
}

TEST(PixelKernels, DissolveWeightsTheSourceBeforeAdding) {
  // Byte form: b + ((w s) >> 8), clamped.
  EXPECT_EQ(Gray(200), Blend1(kPixelBlendDissolve, PixelForm::kByte, Gray(200), Gray(100), 256, 128,
                              -1, false, 0)
                           .pixel);
  EXPECT_EQ(Gray(255), Blend1(kPixelBlendDissolve, PixelForm::kByte, Gray(255), Gray(200), 256, 128,
                              -1, false, 0)
                           .pixel);
  // Source alpha 0: the back.
  EXPECT_EQ(Pack565(31, 63, 31), Blend1(kPixelBlendDissolve, PixelForm::kMasked16,
                                        Pack565(31, 63, 31), Pack565(31, 63, 31), 256, 0)
                                     .pixel);
  // 16-bit: m AND ((w Sm) >> 8) + Bm never exceeds M: 15 + 31 -> 31; 15 + 3 = 18.
  EXPECT_EQ(Pack565(31, 31 + 30, 18), Blend1(kPixelBlendDissolve, PixelForm::kMasked16,
                                             Pack565(31, 61, 31), Pack565(31, 31, 3), 128)
                                          .pixel);
}

TEST(PixelKernels, SignedAddClampsBeforeWeighting) {
  // s = 255, b = 200, weight 128: f = 255 (clamped), 200 + floor(55 / 2) = 227.
  EXPECT_EQ(Gray(227), Blend1(kPixelBlendSignedAdd, PixelForm::kByte, Gray(255), Gray(200), 128, -1,
                              -1, false, 0)
                           .pixel);
}

}  // namespace
