// Frame reuse that draws a changed frame again within the area its changed ops
// cover (an animated icon on a still page): every frame shows what the same
// frames drawn in full show, whatever changes between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"

namespace {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 32;

struct ColorVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD color;
};
struct TexVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
  float x, y, z, rhw, u, v;
};

// What one frame draws into a 64 x 32 screen target, shown on the back buffer.
struct Scene {
  DWORD backdropTexel = 0xFF204060;
  DWORD clearColor = 0xFF000000;
  int iconX = 40;
  DWORD iconColor = 0xC0FFFFFF;
  DWORD iconFactor = 0xFFFFFFFF;  // also the state of the band drawn after the icon
  bool band = true;               // a wide band with the icon's state ("same state")
  bool marker = false;            // one more small draw at the end
  bool scissor = false;           // the icon drawn with a scissor rectangle
};

class FrameReuseArea : public gl_test::GLDeviceFixture {
 protected:
  FrameReuseArea() : GLDeviceFixture(kWidth, kHeight) {}

  void SetUp() override {
    GLDeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &screen, nullptr),
              D3D_OK);
    ASSERT_EQ(screen->GetSurfaceLevel(0, &screenSurface), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &backdrop,
                                    nullptr),
              D3D_OK);
  }
  void TearDown() override {
    if (screenSurface) screenSurface->Release();
    if (screen) screen->Release();
    if (backdrop) backdrop->Release();
    GLDeviceFixture::TearDown();
  }

  void SetBackdrop(DWORD color) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(backdrop->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            (x + y) % 2 ? color : (color ^ 0x00303030);
    backdrop->UnlockRect(0);
  }

  void DrawTexture(IDirect3DBaseTexture9* texture, float left, float top, float right,
                   float bottom) {
    TexVertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, 0, 0},
                      {right - 0.5f, top - 0.5f, 0, 1, 1, 0},
                      {left - 0.5f, bottom - 0.5f, 0, 1, 0, 1},
                      {right - 0.5f, bottom - 0.5f, 0, 1, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
  }

  // A blended quad, its colour times the texture factor.
  void DrawQuad(float left, float top, float right, float bottom, DWORD color, DWORD factor) {
    ColorVertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, color},
                        {right - 0.5f, top - 0.5f, 0, 1, color},
                        {left - 0.5f, bottom - 0.5f, 0, 1, color},
                        {right - 0.5f, bottom - 0.5f, 0, 1, color}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
  }

  void DrawFrame(const Scene& scene) {
    ASSERT_EQ(device->SetRenderTarget(0, screenSurface), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, scene.clearColor, 1.0f, 0);
    device->BeginScene();
    DrawTexture(backdrop, 0, 0, float(kWidth), float(kHeight));
    DrawQuad(4, 18, 60, 30, 0x80102080, 0xFFFFFFFF);  // the message window
    if (scene.scissor) {
      const RECT clip{scene.iconX + 1, 0, LONG(kWidth), LONG(kHeight)};
      device->SetScissorRect(&clip);
      device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    DrawQuad(float(scene.iconX), 22, float(scene.iconX + 4), 26, scene.iconColor,
             scene.iconFactor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // The band's state is the icon's: only its vertices are new.
    if (scene.band) {
      ColorVertex v[4] = {{-0.5f, 1.5f, 0, 1, 0x60FF8000},
                          {63.5f, 1.5f, 0, 1, 0x60FF8000},
                          {-0.5f, 13.5f, 0, 1, 0x60FF8000},
                          {63.5f, 13.5f, 0, 1, 0x60FF8000}};
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    }
    if (scene.marker) DrawQuad(2, 2, 5, 5, 0xFF00FF00, 0xFFFFFFFF);
    device->EndScene();
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->BeginScene();
    DrawTexture(screen, 0, 0, float(kWidth), float(kHeight));
    device->SetTexture(0, nullptr);
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  D3D9DeviceStats Stats() {
    D3D9DeviceStats stats;
    EXPECT_EQ(KpD3D9GetStats(device, &stats), D3D_OK);
    return stats;
  }

  // The frames of the scenes, each drawn and read back.
  std::vector<std::vector<DWORD>> Play(const std::vector<Scene>& scenes) {
    std::vector<std::vector<DWORD>> frames;
    DWORD texel = 0;
    for (const Scene& scene : scenes) {
      if (frames.empty() || scene.backdropTexel != texel) SetBackdrop(scene.backdropTexel);
      texel = scene.backdropTexel;
      DrawFrame(scene);
      frames.push_back(Frame());
    }
    return frames;
  }

  IDirect3DTexture9* screen = nullptr;
  IDirect3DSurface9* screenSurface = nullptr;
  IDirect3DTexture9* backdrop = nullptr;
};

TEST_F(FrameReuseArea, EveryFrameEqualsTheFrameDrawnInFull) {
  // Each change held for a few frames, so that the next frame repeats it.
  struct Change {
    const char* name;
    void (*apply)(Scene&);
  };
  const Change changes[] = {
      {"the icon's next cell", [](Scene& s) { s.iconColor ^= 0x00FF0000; }},
      {"the icon moved", [](Scene& s) { s.iconX = s.iconX == 40 ? 12 : 40; }},
      {"the icon's state, which the band shares",
       [](Scene& s) { s.iconFactor = s.iconFactor == 0xFFFFFFFF ? 0xFF80FF80 : 0xFFFFFFFF; }},
      {"one more draw at the end", [](Scene& s) { s.marker = !s.marker; }},
      {"the band left out", [](Scene& s) { s.band = !s.band; }},
      {"the icon scissored", [](Scene& s) { s.scissor = !s.scissor; }},
      {"the backdrop's texels", [](Scene& s) { s.backdropTexel ^= 0x00101010; }},
      {"the clear colour", [](Scene& s) { s.clearColor ^= 0x00400000; }},
  };
  std::vector<Scene> scenes;
  std::vector<std::string> names;
  Scene scene;
  uint32_t random = 12345;
  for (int step = 0; step < 48; ++step) {
    random = random * 1103515245u + 12345u;
    const Change& change = changes[(random >> 16) % (sizeof changes / sizeof changes[0])];
    change.apply(scene);
    for (int repeat = 0; repeat < 2; ++repeat) {
      scenes.push_back(scene);
      names.push_back(change.name);
    }
  }
  const std::vector<std::vector<DWORD>> reused = Play(scenes);
  const D3D9DeviceStats stats = Stats();
  EXPECT_GT(stats.opsClipped, 0u);
  EXPECT_GT(stats.opsReused, 0u);
  EXPECT_GT(stats.presentsReused, 0u);
  ASSERT_EQ(KpD3D9SetFrameReuse(device, FALSE), D3D_OK);
  const std::vector<std::vector<DWORD>> full = Play(scenes);
  EXPECT_EQ(Stats().opsClipped, stats.opsClipped);
  EXPECT_EQ(Stats().opsReused, stats.opsReused);
  ASSERT_EQ(reused.size(), full.size());
  for (size_t i = 0; i < full.size(); ++i) {
    ASSERT_EQ(reused[i].size(), full[i].size());
    size_t differing = 0;
    for (size_t p = 0; p < full[i].size(); ++p) differing += reused[i][p] != full[i][p];
    EXPECT_EQ(differing, 0u) << "frame " << i << " after " << names[i];
  }
}

TEST_F(FrameReuseArea, OnlyTheIconsAreaIsDrawnAgain) {
  Scene scene;
  SetBackdrop(scene.backdropTexel);
  DrawFrame(scene);
  DrawFrame(scene);
  const D3D9DeviceStats before = Stats();
  scene.iconColor = 0xC000FF00;
  DrawFrame(scene);
  const D3D9DeviceStats after = Stats();
  // The screen target's five ops are drawn within the icon's area; the back
  // buffer, whose one draw reads the changed target, in full.
  EXPECT_EQ(after.opsClipped - before.opsClipped, 4u) << "the clear, backdrop, window, icon";
  const std::vector<DWORD> frame = Frame();
  // The icon's state changes, and with it the band's, which repeats the icon's
  // state: the band is drawn again too.
  scene.iconFactor = 0xFF80FF80;
  DrawFrame(scene);
  const std::vector<DWORD> shared = Frame();
  ASSERT_EQ(KpD3D9SetFrameReuse(device, FALSE), D3D_OK);
  scene.iconFactor = 0xFFFFFFFF;
  DrawFrame(scene);
  EXPECT_EQ(Frame(), frame);
  scene.iconFactor = 0xFF80FF80;
  DrawFrame(scene);
  EXPECT_EQ(Frame(), shared);
}

}  // namespace
