// Sprites drawn on the OpenGL device into the virtual screen, compared with
// the stored picture tests/Game/data/golden_sprites.png: cells of several
// parts, two sprites overlapping in draw order, opacity 128 and a negative
// opacity (the whole part rectangles, transparent texels black), scales of
// 150 % and 50 %.
//
// To rebuild the stored picture after an intended change, run this test with
// KP_UPDATE_GOLDEN=1, look at the new picture, and commit it.
#include <gtest/gtest.h>

#include <memory>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Lib/app/DataFile.h"
#include "support/TempDir.h"
#include "tests/Game/SpritePuy/SpriteDefinitionSupport.h"

namespace {

class SpriteGoldenTest : public sprite_test::OpenGLTest {
 protected:
  void TearDown() override {
    g_VFS.ReleaseTarget();
    SetDataFolder("");
    OpenGLTest::TearDown();
  }
  // A sprite of the definition with its one image, at cell 2 (two parts).
  void Place(TWork_CSpritePuy* work, CTexture* image, float x, float y, SHORT opacity,
             float scale) {
    work->definition = std::make_unique<CSequencePuy>();
    ASSERT_EQ(work->definition->Load("figure"), S_OK);
    work->images[0] = image;
    work->player.SetDefinition(work->definition.get());
    work->player.Start(0);
    work->player.Run(150);
    ASSERT_EQ(work->player.GetCell(), 2u);
    work->x = x;
    work->y = y;
    work->opacity = opacity;
    work->scaleX = work->scaleY = scale;
  }
  void Draw(TWork_CSpritePuy* work) {
    CTaskInfo task;
    task.SetWork(work);
    EXPECT_EQ(SpriteDraw(&task), TaskResult::Continue);
    task.SetWork(nullptr);
  }
  kptest::TempDir dir;
};

TEST_F(SpriteGoldenTest, CellsOpacitiesAndScalesMatchTheStoredPicture) {
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  spritetest::Definition d;
  d.images = {"figure"};
  // Cell 1 one part; cell 2 a body and a head above it, from two quarters.
  d.cells = {{{1, 32, 32, 0, 0, 0, 0}}, {{1, 64, 32, 0, 32, -32, 0}, {1, 32, 32, 32, 0, -16, -32}}};
  d.timeline = {{100, 1}, {100, 2}};
  dir.write(spritetest::DefinitionPath("figure"), spritetest::Table(d.Text()));
  // Quarters: red, green, blue with a transparent disc, yellow half transparent.
  CVTexture* image = MakeTexture(64, [](UINT x, UINT y) -> DWORD {
    if (y < 32) {
      if (x < 32) return 0xFFE03030u;
      const int dx = static_cast<int>(x) - 48, dy = static_cast<int>(y) - 16;
      return dx * dx + dy * dy < 64 ? 0x00000000u : 0xFF30C040u;
    }
    return x < 32 ? 0xFF3050E0u : 0x80F0E040u;
  });

  ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  ASSERT_EQ(g_VFS.BeginRender(), S_OK);
  const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&viewport), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF707070u, 1.0f, 0), S_OK);
  TWork_CSpritePuy full, half, negative, small;
  ASSERT_NO_FATAL_FAILURE(Place(&full, image, 200, 200, 255, 1.5f));
  ASSERT_NO_FATAL_FAILURE(Place(&half, image, 230, 220, 128, 1.0f));  // over the first
  ASSERT_NO_FATAL_FAILURE(Place(&negative, image, 500, 200, -255, 1.0f));
  ASSERT_NO_FATAL_FAILURE(Place(&small, image, 700, 200, 255, 0.5f));
  for (TWork_CSpritePuy* work : {&full, &half, &negative, &small}) Draw(work);
  ASSERT_EQ(g_VFS.EndRender(), S_OK);

  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&surface), S_OK);
  const std::vector<DWORD> pixels = Pixels(surface);
  surface->Release();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Game/data/golden_sprites.png");
}

}  // namespace
