// Sprite drawing on the OpenGL device: the pixels of every blend mode against
// the colour arithmetic the mode stands for, and the pixel-exact placement of
// an unscaled sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"

namespace {

// Draws sprites, fills and batches through the OpenGL device into a 64 by 64 target and compares
// the pixels read back with a separate calculation. FromArgb turns the texel, vertex colour and
// background into channels from 0 to 1, Expected applies the arithmetic of one blend mode to them,
// and ExpectColour compares the result within a small tolerance. The tests clear the target, draw
// between BeginScene and EndScene, and read pixels only after the scene has ended. The shader
// modes also need the test pixel shaders loaded first.
struct Rgba {
  double r, g, b, a;  // 0 .. 1
};

Rgba FromArgb(DWORD argb) {
  // The alpha shift needs no mask, because a 32-bit unsigned value has only 8 bits left after it.
  // 0xFF406080 gives red 64 / 255.
  return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
          (argb >> 24) / 255.0};
}

// Stands in for the device's saturation where a sum, difference or tint can leave the range 0 to
// 1.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// What a sprite of texel t with vertex colour v makes of the background d in
// each mode (the background is opaque; only colour is compared).
Rgba Expected(DWORD mode, const Rgba& t, const Rgba& v, const Rgba& d, double keyAlpha) {
  // The texel multiplied by the vertex colour, as the texture stage does for the modes other than
  // negative and the shader ones.
  const Rgba s{t.r * v.r, t.g * v.g, t.b * v.b, t.a * v.a};
  auto blend = [&](const Rgba& src, double sf, double df) {
    return Rgba{src.r * sf + d.r * df, src.g * sf + d.g * df, src.b * sf + d.b * df, 1};
  };
  const double luma = 0.299 * t.r + 0.587 * t.g + 0.114 * t.b;
  switch (mode) {
    // Mirrors the alpha test: a source alpha that rounds to 0 is rejected, so the background stays
    // untouched.
    case kSpriteBlendNormal: return s.a * 255 < 0.5 ? d : blend(s, s.a, 1 - s.a);
    case kSpriteBlendAdd:
      return {Clamp01(d.r + s.r * s.a), Clamp01(d.g + s.g * s.a), Clamp01(d.b + s.b * s.a), 1};
    case kSpriteBlendSub:
      // The source is taken away from the background, not the other way round.
      return {Clamp01(d.r - s.r * s.a), Clamp01(d.g - s.g * s.a), Clamp01(d.b - s.b * s.a), 1};
    // Alpha plays no part here, since the vertex colour has already been faded towards white by
    // it.
    case kSpriteBlendMulti: return {s.r * d.r, s.g * d.g, s.b * d.b, 1};
    case kSpriteBlendNegative: {
      // The texel is subtracted from the vertex colour, so a white vertex gives the inverted
      // texel.
      const Rgba n{v.r - t.r, v.g - t.g, v.b - t.b, v.a * t.a};
      return blend(n, n.a, 1 - n.a);
    }
    // A passing texel replaces the background without blending. The extra 0.5 absorbs rounding:
    // alpha 0xC0 passes a key of 0x80 and 0x40 does not.
    case kSpriteBlendAlphaKey: return s.a * 255 + 0.5 >= keyAlpha ? s : d;
    // The shader modes read the texel alone; the vertex colour has no effect.
    case kSpriteBlendGrayscale: return {luma, luma, luma, 1};
    // Only red needs clamping: white has luma 1, which would give 1.07.
    case kSpriteBlendSepia: return {Clamp01(luma * 1.07), luma * 0.74, luma * 0.43, 1};
    case kSpriteBlendChroma:  // key colour black, threshold 0: black texels vanish
      return (t.r + t.g + t.b) == 0 ? d : t;
  }
  return d;
}

class SpriteGLTest : public sprite_test::OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    // The base SetUp can skip or fail, but that returns from the base method only; without this
    // check the target would be made with no usable device.
    if (IsSkipped() || HasFatalFailure()) return;
    target = MakeTarget(64, 64);
  }
  void ClearTarget(DWORD argb) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1.0f, 0), S_OK);
  }
  // Reads back the whole target for one pixel. The row length 64 must match the size given to
  // MakeTarget.
  DWORD PixelAt(int x, int y) { return Pixels(target->GetD3DSurface()).at(size_t(y) * 64 + x); }
  // The added 0.5 allows for rounding the wanted value, so tolerance 0 demands the nearest whole
  // level and the default accepts 2.5. Alpha is not compared.
  static void ExpectColour(DWORD got, const Rgba& want, int tolerance = 2) {
    const int channels[3] = {int((got >> 16) & 0xFF), int((got >> 8) & 0xFF), int(got & 0xFF)};
    const double wanted[3] = {want.r, want.g, want.b};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(channels[c], wanted[c] * 255.0, tolerance + 0.5)
          << "channel " << c << " of 0x" << std::hex << got;
  }
  CVSurface* target = nullptr;
};

TEST_F(SpriteGLTest, UnscaledSpriteCoversExactlyItsPixels) {
  // Every texel distinct: texel (x, y) = (x * 16, y * 16, 0x80).
  CVTexture* texture =
      MakeTexture(16, [](UINT x, UINT y) { return 0xFF000080u | (x * 16) << 16 | (y * 16) << 8; });
  ClearTarget(0xFF000000u);
  ASSERT_EQ(device->BeginScene(), S_OK);
  ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 8, 8, texture, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255,
                       kSpriteBlendNormal),
            S_OK);
  ASSERT_EQ(device->EndScene(), S_OK);
  // Read back once for all 4096 comparisons, which PixelAt would do once per pixel.
  const std::vector<DWORD> pixels = Pixels(target->GetD3DSurface());
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
      // Pixel (9, 10) shows texel (1, 2), which is 0x102080.
      const DWORD want =
          inside ? 0x000080u | DWORD((x - 8) * 16) << 16 | DWORD((y - 8) * 16) << 8 : 0u;
      // Compared without tolerance, so a sprite shifted by a single pixel fails here.
      ASSERT_EQ(pixels[size_t(y) * 64 + x] & 0xFFFFFFu, want) << x << "," << y;
    }
}

TEST_F(SpriteGLTest, EveryBlendModeMatchesItsArithmetic) {
  LoadTestPixelShaders();
  const DWORD background = 0xFF406080u;
  struct Case {
    DWORD mode;
    DWORD texel;
    DWORD colour;  // Windows colour value
    WORD alpha;
  };
  // The shader modes are given a red colour and alpha 0x10 on purpose, to show that neither
  // affects the result.
  const Case cases[] = {
      {kSpriteBlendNormal, 0xFFC08040u, 0xFFFFFF, 0x80},
      {kSpriteBlendNormal, 0x80FFFFFFu, 0x40C0FF, 0xFF},
      {kSpriteBlendAdd, 0xFF606060u, 0xFFFFFF, 0xC0},
      {kSpriteBlendSub, 0xFF30A010u, 0xFFFFFF, 0xFF},
      {kSpriteBlendMulti, 0xFF8080FFu, 0xFFFFFF, 0xFF},
      {kSpriteBlendMulti, 0xFF000000u, 0xFFFFFF, 0x40},
      {kSpriteBlendNegative, 0xFF20C060u, 0xFFFFFF, 0xA0},
      {kSpriteBlendAlphaKey, 0xC0A0B0C0u, 0x80FFFF, 0x80},  // drawn, opaque
      {kSpriteBlendAlphaKey, 0x40A0B0C0u, 0xFFFFFF, 0x80},  // keyed out
      {kSpriteBlendGrayscale, 0xFFC08040u, 0x0000FF, 0x10},
      {kSpriteBlendSepia, 0xFF80C0FFu, 0x0000FF, 0x10},
      {kSpriteBlendChroma, 0xFF3090E0u, 0x0000FF, 0x10},
      {kSpriteBlendChroma, 0xFF000000u, 0x0000FF, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " texel 0x" << std::hex << c.texel);
    CVTexture* texture = MakeSolidTexture(16, c.texel);
    ClearTarget(background);
    ASSERT_EQ(device->BeginScene(), S_OK);
    if (c.mode >= kSpriteBlendGrayscale) {
      // The shader modes keep the blending in force: normal alpha blending.
      const RECT away{0, 0, 1, 1};
      // Sets up normal blending without leaving a mark: alpha 0 fails the alpha test, and the
      // single pixel at (60, 60) is away from both points checked.
      ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 60, 60, texture, &away, 0, 0, 1, 1, 0, 0, 0,
                           kSpriteBlendNormal),
                S_OK);
    }
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 8, 8, texture, nullptr, 0, 0, 1, 1, 0, c.colour,
                         c.alpha, c.mode),
              S_OK);
    ASSERT_EQ(device->EndScene(), S_OK);

    DWORD vertex = 0;
    // A Windows colour value has red in its low byte: 0x40C0FF is red 0xFF, green 0xC0, blue 0x40.
    const BYTE r = BYTE(c.colour), g = BYTE(c.colour >> 8), b = BYTE(c.colour >> 16);
    switch (c.mode) {
      // The vertex colour is made by GsBlendFunc, so this test judges the blending, not the making
      // of the colour.
      case kSpriteBlendMulti: GsBlendFunc::MakeColorMulti(&vertex, r, g, b, c.alpha); break;
      case kSpriteBlendNegative: GsBlendFunc::MakeColorNegative(&vertex, r, g, b, c.alpha); break;
      case kSpriteBlendAlphaKey: GsBlendFunc::MakeColorAlphaKey(&vertex, r, g, b, c.alpha); break;
      default: GsBlendFunc::MakeColorNormal(&vertex, r, g, b, c.alpha); break;
    }
    // In the first case red is 192 * 128 / 255 + 64 * 127 / 255, about 128.
    const Rgba want =
        Expected(c.mode, FromArgb(c.texel), FromArgb(vertex), FromArgb(background), c.alpha);
    // (15, 15) lies inside the sprite, which covers 8 to 23 both ways; (30, 30) lies outside and
    // must be exactly the background.
    ExpectColour(PixelAt(15, 15), want);
    ExpectColour(PixelAt(30, 30), FromArgb(background), 0);
  }
}

TEST_F(SpriteGLTest, FillsAndBatchesBlendLikeSprites) {
  const DWORD background = 0xFF204080u;
  ClearTarget(background);
  ASSERT_EQ(device->BeginScene(), S_OK);
  const RECT rect{4, 4, 12, 12};
  ASSERT_EQ(
      DrawFillRect(&g_Graphics, &rect, 0, 0, 1, 1, 0, 0x0000FF /* red */, 0x80, kSpriteBlendNormal),
      S_OK);
  const RECT lower{4, 20, 12, 28};
  ASSERT_EQ(DrawFillRect(&g_Graphics, &lower, 0, 0, 1, 1, 0, 0x00FF00, 0xFF, kSpriteBlendAdd),
            S_OK);

  CVTexture* texture = MakeSolidTexture(16, 0xFFFFFFFFu);
  CGsSprite batch;
  ASSERT_EQ(batch.Create(3), S_OK);
  ASSERT_EQ(batch.SetBlendMode(kSpriteBlendMulti), S_OK);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  const RECT cell{0, 0, 8, 8};
  // The cells start at x = 32, 42 and 52 and are 8 wide, which leaves gaps of two pixels.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(batch.AddSpriteEx(32 + i * 10, 40, &cell, 0, 0, 1, 1, 0, 0x808080, 0xFF), S_OK);
  ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
  ASSERT_EQ(device->EndScene(), S_OK);

  const Rgba d = FromArgb(background);
  // Red at alpha 128 over a background red of 32 gives 128 + 32 * 127 / 255, about 144.
  ExpectColour(PixelAt(8, 8),
               {1.0 * 128 / 255 + d.r * 127 / 255, d.g * 127 / 255, d.b * 127 / 255, 1});
  // The left and top edges belong to the rectangle.
  ExpectColour(PixelAt(4, 4),
               {1.0 * 128 / 255 + d.r * 127 / 255, d.g * 127 / 255, d.b * 127 / 255, 1});
  ExpectColour(PixelAt(12, 12), d, 0);  // right and bottom edges are exclusive
  // Adding full green saturates that channel and leaves red and blue alone.
  ExpectColour(PixelAt(8, 24), {d.r, 1.0, d.b, 1});
  for (int i = 0; i < 3; ++i)
    ExpectColour(PixelAt(34 + i * 10, 44), {d.r * 128 / 255, d.g * 128 / 255, d.b * 128 / 255, 1});
  // x = 41 falls in the gap between the first cell, which ends at 39, and the second, which starts
  // at 42.
  ExpectColour(PixelAt(41, 44), d, 0);
}

}  // namespace
