// A skinned message window drawn on the OpenGL device into the virtual
// screen: the sample skin's frame (nine parts, tiled and stretched) with its
// fixed ornament, the name frame with a name, two lines of text and the
// click-wait icon at the end of the text, compared pixel by pixel with the
// stored picture tests/Common/data/golden_message_window.png.
//
// To rebuild the stored picture after an intended change, run this test with
// KP_UPDATE_GOLDEN=1, look at the new picture, and commit it.
#include <gtest/gtest.h>

#include "AdvWindowTestSupport.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/WindowControl/WaitIcon.h"

namespace {

using namespace advwindow_test;

class GoldenMessageWindowTest : public AdvWindowFixture {
 protected:
  void SetUp() override {
    unsetenv("KP_D3D9_BACKEND");
    g_GameSystemInf.ResetToDefaults();
    // The scene as a game starts it (text scale 100 %), whatever ran before.
    g_LocalSceneParam.Reset();
    savedOpacity = g_GameSystemInf.GetWindowOpacity();
    Start(false);
  }
  void TearDown() override {
    g_GameSystemInf.SetWindowOpacity(savedOpacity);
    g_VFS.ReleaseTarget();
    AdvWindowFixture::TearDown();
  }
  WORD savedOpacity = 255;
};

TEST_F(GoldenMessageWindowTest, WindowMatchesTheStoredPicture) {
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  ASSERT_NO_FATAL_FAILURE(ApplySkin());
  ASSERT_NO_FATAL_FAILURE(Place(112, 392, 800, 160));
  g_GameSystemInf.SetTextSpeed(0);
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  g_GameSystemInf.SetWindowOpacity(200);
  ASSERT_EQ(SetText({"BA",
                     "AAB"
                     "\x88\x9F",
                     "ABBA"},
                    true),
            S_OK);
  ASSERT_EQ(AdvWindowShow(task, true), S_OK);

  // The icon of mode Push at the end of the text, on its second frame.
  const SSkinWaitIcon* def = nullptr;
  CSkinVTextureList* textures = nullptr;
  ASSERT_EQ(AdvWindowGetWaitIconDef(task, &def, &textures, true, 0), S_OK);
  RECT end{};
  ASSERT_EQ(AdvWindowGetTextBounds(task, &end), S_OK);
  CTWork_WaitIcon icon;
  ASSERT_EQ(icon.SetDef(def, textures), S_OK);
  ASSERT_EQ(icon.SetPosition(end.right + def->x.offset, end.bottom - def->height), S_OK);
  icon.Advance(def->interval);

  ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  ASSERT_EQ(g_VFS.BeginRender(), S_OK);
  const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&viewport), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF6080A0u, 1.0f, 0), S_OK);
  {
    SceneScope scene(&g_Graphics);
    ASSERT_EQ(scene.Begin(), S_OK);
    ASSERT_EQ(work->Draw(), S_OK);
    ASSERT_EQ(icon.Draw(), S_OK);
  }
  ASSERT_EQ(g_VFS.EndRender(), S_OK);

  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&surface), S_OK);
  const std::vector<DWORD> pixels = Pixels(surface);
  surface->Release();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_message_window.png");
}

}  // namespace
