// A small adventure scene (background, two character pictures with alpha, a
// message-window frame, a fade) drawn into the virtual screen on the OpenGL
// device, compared pixel by pixel with the stored picture
// tests/Common/data/golden_scene.png.
//
// To rebuild the stored picture after an intended change, run this test with
// KP_UPDATE_GOLDEN=1, look at the new picture, and commit it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"

namespace {

class GoldenImageTest : public sprite_test::OpenGLTest {
 protected:
  void TearDown() override {
    g_VFS.ReleaseTarget();
    OpenGLTest::TearDown();
  }

  // The scene, drawn the way the game's draw pass does: into the virtual
  // screen, inside one 2D scene.
  void DrawScene() {
    // Background: a sky gradient over a checkered floor.
    CVTexture* background = MakeTexture(1024, [](UINT x, UINT y) {
      if (y < 360) return 0xFF000000u | (40 + y / 4) << 16 | (90 + y / 3) << 8 | (200 - y / 8);
      const bool check = ((x / 64) + (y / 32)) % 2 == 0;
      return check ? 0xFF6A5A40u : 0xFF52442Eu;
    });
    // A character picture: a soft-edged figure on transparent texels.
    auto figure = [](DWORD colour) {
      return [colour](UINT x, UINT y) -> DWORD {
        const double head = std::hypot((double(x) - 256) / 70, (double(y) - 110) / 80);
        const double body = std::hypot((double(x) - 256) / 150, (double(y) - 420) / 240);
        const double d = std::min(head, body);
        const double a = std::clamp((1.0 - d) * 12.0, 0.0, 1.0);
        const DWORD shade = DWORD(std::clamp(y / 3, 0u, 120u));
        const DWORD rgb = (colour - (shade << 16 | shade << 8 | shade / 2)) & 0xFFFFFFu;
        return DWORD(a * 255.0 + 0.5) << 24 | rgb;
      };
    };
    CVTexture* left = MakeTexture(512, figure(0xF0C8B0u));
    CVTexture* right = MakeTexture(512, figure(0xB0C8F0u));
    // The message-window frame: 16-texel rounded corners and edges, a
    // translucent centre.
    CVTexture* frame = MakeTexture(48, [](UINT x, UINT y) -> DWORD {
      const UINT dx = x < 16 ? 16 - x : (x >= 32 ? x - 31 : 0);
      const UINT dy = y < 16 ? 16 - y : (y >= 32 ? y - 31 : 0);
      const double d = std::hypot(double(dx), double(dy));
      if (d > 15.5) return 0;
      if (d > 12.0) return 0xFFE0E8FFu;  // the rim
      return 0xC0182848u;
    });

    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    {
      SceneScope scene(&g_Graphics);
      ASSERT_EQ(scene.Begin(), S_OK);
      const RECT screen{0, 0, 1024, 576};
      ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, background, &screen, 0, 0, 1, 1, 0, 0xFFFFFF,
                           255, kSpriteBlendNormal),
                S_OK);
      ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 40, 64, left, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF,
                           255, kSpriteBlendNormal),
                S_OK);
      // The second figure mirrored about its centre, tinted and half faded in.
      ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 728, 320, right, nullptr, 256, 256, -1, 1, 0,
                           0xE0F0FF, 200, kSpriteBlendNormal),
                S_OK);

      // Nine parts: corners kept, edges and centre stretched.
      CGsSprite window;
      ASSERT_EQ(window.Create(9), S_OK);
      ASSERT_EQ(window.SetTexture(frame), S_OK);
      const LONG sx[4] = {0, 16, 32, 48};
      const INT px[3] = {48, 64, 960};
      const INT py[3] = {384, 400, 528};
      const float stretchX[3] = {1.0f, (960.0f - 64.0f) / 16.0f, 1.0f};
      const float stretchY[3] = {1.0f, (528.0f - 400.0f) / 16.0f, 1.0f};
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
          const RECT part{sx[column], sx[row], sx[column + 1], sx[row + 1]};
          ASSERT_EQ(window.AddSpriteEx(px[column], py[row], &part, 0, 0, stretchX[column],
                                       stretchY[row], 0, 0xFFFFFF, 230),
                    S_OK);
        }
      ASSERT_EQ(window.Draw(&g_Graphics, nullptr), S_OK);

      // The fade: the whole screen darkened a quarter of the way to black.
      ASSERT_EQ(DrawFillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0x000000, 64, kSpriteBlendNormal),
                S_OK);
    }
    ASSERT_EQ(g_VFS.EndRender(), S_OK);
  }
};

TEST_F(GoldenImageTest, SceneMatchesTheStoredPicture) {
  ASSERT_NO_FATAL_FAILURE(DrawScene());
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&surface), S_OK);
  const std::vector<DWORD> pixels = Pixels(surface);
  surface->Release();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_scene.png");
}

}  // namespace
