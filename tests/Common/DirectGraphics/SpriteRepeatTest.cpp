// Sprites drawn twice: 1024 pixels to the right, or 576 pixels lower.
#include <gtest/gtest.h>

#include <vector>

#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"

namespace {

// Runs both repeat functions through one table and compares the second quad of their single draw
// with the first. It then tries the blend modes and a missing graphics object on both.
class SpriteRepeatTest : public sprite_test::RecordingTest {};

TEST_F(SpriteRepeatTest, TheQuadIsDrawnAgainFurtherOn) {
  CVTexture* texture = MakeSolidTexture(64, 0xFF808080u);
  const RECT source{0, 0, 40, 30};
  struct Case {
    // One pointer type serves both functions, so their signatures must stay the same.
    decltype(&DrawSpriteRepeatX) draw;
    float dx, dy;
  };
  for (const Case& c : {Case{&DrawSpriteRepeatX, 1024, 0}, Case{&DrawSpriteRepeatY, 0, 576}}) {
    recorder->ClearCalls();
    ASSERT_EQ(
        c.draw(&g_Graphics, nullptr, 10, 20, texture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0),
        S_OK);
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].a1, 4u);  // two quads of two triangles
    const auto v = sprite_test::DrawnVertices<CTransformVertex>(draws[0]);
    ASSERT_EQ(v.size(), 12u);
    // Vertices 0 to 5 are the sprite and 6 to 11 its copy, in the same corner order.
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(v[6 + i].x, v[i].x + c.dx);
      EXPECT_FLOAT_EQ(v[6 + i].y, v[i].y + c.dy);
      EXPECT_FLOAT_EQ(v[6 + i].u, v[i].u);
    }
    // Left is 10 - 0.5; the bottom, at vertex 4, is 20 + 30 - 0.5.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[4].y, 49.5f);
    // Modes 0 to 3, 5 and 6 draw; 4, 7, 8 and 9 are not done; above 9 refused.
    for (DWORD mode = 0; mode < 12; ++mode) {
      // The range is tested first, or modes 10 and 11 would match mode >= 7 and be expected as not
      // implemented.
      const HRESULT expected = mode > 9                   ? E_INVALIDARG
                               : (mode == 4 || mode >= 7) ? E_NOTIMPL
                                                          : S_OK;
      EXPECT_EQ(
          c.draw(&g_Graphics, nullptr, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255, mode),
          expected)
          << mode;
    }
    EXPECT_EQ(c.draw(nullptr, nullptr, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0, 255, 0),
              E_INVALIDARG);
  }
}

}  // namespace
