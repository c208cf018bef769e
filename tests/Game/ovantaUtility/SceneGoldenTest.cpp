// The 3D scene renderer on the OpenGL device, compared pixel by pixel with
// the stored picture tests/Game/data/golden_scene3d.png: a textured box with a
// modulating second stage on a checkered floor in linear fog, an alpha-blended
// and an additive pane, and a wire-frame cage; then the 3D object's fade at
// half alpha over it.
//
// To rebuild the stored picture after an intended change, run this test with
// KP_UPDATE_GOLDEN=1, look at the new picture, and commit it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/ovantaUtility/RenderScene.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "SceneTestSupport.h"

namespace {

using Texel = std::function<DWORD(UINT x, UINT y)>;

// An RGBA PNG of 64 x 64 texels.
std::string TexturePng(const Texel& texel) {
  std::string out;
  CPngWriter writer;
  writer.Setup(pictest::AppendTo, pictest::NoFlush, 0, 0, &out);
  const RECT rect{0, 0, 64, 64};
  EXPECT_EQ(writer.Write(
                &rect,
                [](SEncodePixel* p, void* user) {
                  const DWORD argb = (*static_cast<const Texel*>(user))(p->x, p->y);
                  p->pixel[0] = BYTE(argb >> 16);
                  p->pixel[1] = BYTE(argb >> 8);
                  p->pixel[2] = BYTE(argb);
                  p->pixel[3] = BYTE(argb >> 24);
                },
                const_cast<Texel*>(&texel), 6),
            IMAGE_OK);
  return out;
}

// The scene's pictures in image order: a checker, red and orange bands, and a
// tint running from white on the left to blue on the right.
std::vector<BYTE> ScenePictures() {
  const Texel pictures[] = {
      [](UINT x, UINT y) { return ((x / 8 + y / 8) % 2) ? 0xFFE0E0D8u : 0xFF505860u; },
      [](UINT, UINT y) { return (y / 8) % 2 ? 0xFFE07020u : 0xFFC02018u; },
      [](UINT x, UINT) {
        const DWORD fall = 255 - x * 3;
        return 0xFF0000FFu | fall << 16 | fall << 8;
      },
  };
  CGaf004Writer writer;
  EXPECT_TRUE(writer.SetContentId(k4agGenericContentId));
  for (const Texel& texel : pictures) {
    const std::string png = TexturePng(texel);
    writer.AddPicture().chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, png.data(), png.size()));
  }
  writer.SetKeysFor4ag("golden0000.4ag");
  std::vector<BYTE> bytes;
  EXPECT_EQ(writer.Build(&bytes), IMAGE_OK);
  return bytes;
}

constexpr char kScene[] = R"(info
  proj fov 45 near 50 far 6000 fog 1 fogcolour 0xFFB8C0D0 fogrange 900 2800
end
texture checker
texture bands
texture tint
material floor flags 0x1 image1 checker
material box flags 0x4000001 image1 bands image2 tint
material glass flags 0x10001
material glow flags 0x20001
material wire flags 0x3
mesh floor
  subset floor
    quad 1200 0 700 -1200 0 700 -1200 0 -4000 1200 0 -4000 0xFFFFFFFF uv 6 12
  end
end
mesh box
  subset box
    box 0 110 0 220 220 220 0xFFFFFFFF
  end
end
mesh panes
  subset glass
    quad 560 260 320 240 260 320 240 20 320 560 20 320 0x80FF3030
  end
  subset glow
    quad -240 260 320 -560 260 320 -560 20 320 -240 20 320 0xFF3050C0
  end
end
mesh cage
  subset wire
    box -700 120 -900 240 240 240 0xFF102010
  end
end
object floor prio 0 flags 0xAF
end
object box prio 1 flags 0xAF
end
object cage prio 2 flags 0xAF
end
object panes prio 3 flags 0xAF
end
)";

class SceneGoldenTest : public sprite_test::OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    savedFolder = GetDataFolder();
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    const std::vector<BYTE> pictures = ScenePictures();
    dir.write("o3d/golden0000.4ag", std::string(pictures.begin(), pictures.end()));
    kptest::BuildWed(dir, "o3d/golden", kScene);
    scene = std::make_unique<CRenderScene>();
    ASSERT_EQ(scene->SetupDevice(&g_Graphics.GetCaps(), device), S_OK);
    ASSERT_EQ(scene->OpenFile("o3d.arc", "golden.wed"), S_OK);
    ASSERT_EQ(scene->ReadScene(), S_OK);
    ASSERT_EQ(scene->ReadObjects(), S_OK);
    ASSERT_EQ(scene->ReadTextureList(), S_OK);
    ASSERT_EQ(scene->ReadInfo(), S_OK);
    ASSERT_EQ(scene->LoadTexture(true), S_OK);
    ASSERT_EQ(scene->UpdateTexture(), S_OK);
    scene->SetCameraPosition(0, 420, 1100);
    scene->SetCameraLookAt(0, 60, 0);
  }
  void TearDown() override {
    scene.reset();
    SharedSceneStateCache().Release();
    g_VFS.ReleaseTarget();
    if (!savedFolder.empty()) SetDataFolder(savedFolder.c_str());
    OpenGLTest::TearDown();
  }

  // The scene drawn into the virtual screen as the 3D object's task draws
  // it; with a fade alpha, the fade's fill over it. The screen's pixels.
  std::vector<DWORD> Draw(BYTE fadeAlpha) {
    EXPECT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    EXPECT_EQ(g_VFS.BeginRender(), S_OK);
    const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&viewport), S_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0),
              S_OK);
    EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
    EXPECT_EQ(scene->Draw(0, nullptr), S_OK);
    g_Graphics.ResetViewport();
    g_Graphics.SetupTransforms();
    g_Graphics.ApplyStateBlock();
    if (fadeAlpha) {
      const RECT screen{0, 0, 1024, 576};
      EXPECT_EQ(
          DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, kFadeColour, fadeAlpha, 0),
          S_OK);
    }
    EXPECT_EQ(g_Graphics.EndScene(), S_OK);
    EXPECT_EQ(g_VFS.EndRender(), S_OK);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&surface), S_OK);
    std::vector<DWORD> pixels = surface ? Pixels(surface) : std::vector<DWORD>();
    if (surface) surface->Release();
    return pixels;
  }

  static constexpr DWORD kFadeColour = 0xF0E8E0;
  kptest::TempDir dir;
  std::string savedFolder;
  std::unique_ptr<CRenderScene> scene;
};

TEST_F(SceneGoldenTest, TheSceneMatchesTheStoredPictureAndTheFadeHalvesIt) {
  const std::vector<DWORD> scene = Draw(0);
  ASSERT_EQ(scene.size(), 1024u * 576u);
  golden::ExpectStoredPicture(scene, 1024, 576, "tests/Game/data/golden_scene3d.png");
  if (IsSkipped()) return;

  // The fade at half alpha: every pixel halfway to the fade's colour (a
  // Windows colour value: red in its low byte).
  const std::vector<DWORD> faded = Draw(128);
  ASSERT_EQ(faded.size(), scene.size());
  size_t off = 0;
  for (size_t i = 0; i < scene.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const int s = int(scene[i] >> shift & 0xFF), f = int(kFadeColour >> (16 - shift) & 0xFF);
      const int expected = (s * 127 + f * 128) / 255;
      if (std::abs(int(faded[i] >> shift & 0xFF) - expected) > 3) {
        ++off;
        break;
      }
    }
  EXPECT_EQ(off, 0u);
}

}  // namespace
