// Frame reuse on the OpenGL backend (off screen) and the recording device: a render
// target whose clears and draws repeat over the same inputs is not drawn again,
// an unchanged back buffer is not presented again, and every change, read-back and
// loss still gives the picture a full draw gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"
#include "support/TempDir.h"

namespace {

constexpr UINT kWidth = 16;
constexpr UINT kHeight = 8;

using gl_test::ColorVertex;
struct TexVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
  float x, y, z, rhw, u, v;
};

// A texture drawn unblended over a rectangle of pre-transformed vertices.
void DrawTextureQuad(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture, float left,
                     float top, float right, float bottom) {
  TexVertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, 0, 0},
                    {right - 0.5f, top - 0.5f, 0, 1, 1, 0},
                    {left - 0.5f, bottom - 0.5f, 0, 1, 0, 1},
                    {right - 0.5f, bottom - 0.5f, 0, 1, 1, 1}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
}

// A device with a render-target texture (the screen) of its own size and a
// managed A8R8G8B8 picture of edge x edge texels.
class ScreenAndPictureFixture : public gl_test::GLDeviceFixture {
 protected:
  ScreenAndPictureFixture(UINT width, UINT height, UINT screenWidth, UINT screenHeight, UINT edge)
      : GLDeviceFixture(width, height),
        screenWidth_(screenWidth),
        screenHeight_(screenHeight),
        edge_(edge) {}

  void SetUp() override {
    GLDeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(device->CreateTexture(screenWidth_, screenHeight_, 1, D3DUSAGE_RENDERTARGET,
                                    D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &screen, nullptr),
              D3D_OK);
    ASSERT_EQ(screen->GetSurfaceLevel(0, &screenSurface), D3D_OK);
    ASSERT_EQ(device->CreateTexture(edge_, edge_, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture,
                                    nullptr),
              D3D_OK);
  }
  void TearDown() override {
    if (screenSurface) screenSurface->Release();
    if (screen) screen->Release();
    if (picture) picture->Release();
    GLDeviceFixture::TearDown();
  }
  // Every texel of the picture from its place.
  void FillPicture(const std::function<DWORD(UINT x, UINT y)>& texel) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(picture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < edge_; ++y)
      for (UINT x = 0; x < edge_; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            texel(x, y);
    picture->UnlockRect(0);
  }

  IDirect3DTexture9* screen = nullptr;
  IDirect3DSurface9* screenSurface = nullptr;
  IDirect3DTexture9* picture = nullptr;

 private:
  UINT screenWidth_, screenHeight_, edge_;
};

// What one frame draws: an 8 x 8 screen target (a texture's texels on its left
// half, a coloured quad on its right half), then the back buffer: blue, with the
// screen target on its left half.
struct Scene {
  DWORD quadColor = 0xFF00FF00;
  DWORD factor = 0xFFFFFFFF;  // multiplies the quad's colour
  bool blend = false;
};

class FrameReuse : public ScreenAndPictureFixture {
 protected:
  FrameReuse() : ScreenAndPictureFixture(kWidth, kHeight, 8, 8, 2) {}

  void SetUp() override {
    ScreenAndPictureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetTexels(0xFFFF0000);
  }

  void SetTexels(DWORD color) {
    FillPicture([color](UINT, UINT) { return color; });
  }

  void DrawTexture(IDirect3DBaseTexture9* texture, float left, float top, float right,
                   float bottom) {
    DrawTextureQuad(device, texture, left, top, right, bottom);
  }

  void DrawQuad(const Scene& scene) {
    ColorVertex v[4] = {{3.5f, -0.5f, 0, 1, scene.quadColor},
                        {7.5f, -0.5f, 0, 1, scene.quadColor},
                        {3.5f, 7.5f, 0, 1, scene.quadColor},
                        {7.5f, 7.5f, 0, 1, scene.quadColor}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, scene.factor);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, scene.blend);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }

  void DrawFrame(const Scene& scene) {
    ASSERT_EQ(device->SetRenderTarget(0, screenSurface), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    DrawTexture(picture, 0, 0, 4, 8);
    DrawQuad(scene);
    device->EndScene();
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device->BeginScene();
    DrawTexture(screen, 0, 0, 8, 8);
    device->SetTexture(0, nullptr);
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  D3D9DeviceStats Stats() {
    D3D9DeviceStats stats;
    EXPECT_EQ(KpD3D9GetStats(device, &stats), D3D_OK);
    return stats;
  }

  // The pixels a frame of the scene shows: texels, quad, blue.
  static void ExpectPicture(const std::vector<DWORD>& frame, DWORD texel, DWORD quad,
                            const std::string& what) {
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
    for (UINT y = 0; y < kHeight; ++y) {
      EXPECT_EQ(frame[y * kWidth + 1], texel & 0xFFFFFFu) << what << " row " << y;
      EXPECT_EQ(frame[y * kWidth + 5], quad & 0xFFFFFFu) << what << " row " << y;
      EXPECT_EQ(frame[y * kWidth + 12], 0x0000FFu) << what << " row " << y;
    }
  }
};

TEST_F(FrameReuse, AFrameDrawnAgainEqualIsNeitherDrawnNorPresentedAgain) {
  DrawFrame(Scene{});
  // The second frame starts from the states the first one left (its blend
  // factors): its first draw differs, and it is drawn.
  DrawFrame(Scene{});
  const D3D9DeviceStats first = Stats();
  EXPECT_EQ(first.opsReused, 0u);
  EXPECT_EQ(first.presentsReused, 0u);
  DrawFrame(Scene{});
  const D3D9DeviceStats second = Stats();
  // Screen target: a clear and two draws; back buffer: a clear and a draw.
  EXPECT_EQ(second.opsReused, 5u);
  EXPECT_EQ(second.presentsReused, 1u);
  EXPECT_EQ(second.draws - first.draws, first.draws / 2);  // the frame's calls all ran
  DrawFrame(Scene{});
  EXPECT_EQ(Stats().opsReused, 10u);
  EXPECT_EQ(Stats().presentsReused, 2u);
  // Read-backs after reused frames show the picture the frame draws.
  ExpectPicture(Frame(), 0xFF0000, 0x00FF00, "back buffer");
  std::vector<DWORD> target;
  ASSERT_EQ(KpD3D9ReadSurfacePixels(screenSurface, &target), D3D_OK);
  EXPECT_EQ(target[0] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(target[7] & 0xFFFFFFu, 0x00FF00u);
  // The draws left out keep nothing they sampled: the picture, unbound, is
  // held by the test alone.
  picture->AddRef();
  EXPECT_EQ(picture->Release(), 1u);
}

TEST_F(FrameReuse, AnyChangeDrawsTheFrame) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> change;
    DWORD texel, quad;
  };
  const Case cases[] = {
      {"one vertex colour", [](Scene& s) { s.quadColor = 0xFF00FF80; }, 0xFF0000, 0x00FF80},
      {"one texel", [this](Scene&) { SetTexels(0xFFFFFF00); }, 0xFFFF00, 0x00FF00},
      {"one state", [](Scene& s) { s.factor = 0xFF808080; }, 0xFF0000, 0x008000},
      {"blending on", [](Scene& s) { s.blend = true; }, 0xFF0000, 0x00FF00},
      {"the target filled between frames",
       [this](Scene&) { device->ColorFill(screenSurface, nullptr, 0xFFFFFFFF); }, 0xFF0000,
       0x00FF00},
      {"the back buffer filled between frames",
       [this](Scene&) { device->ColorFill(backBuffer, nullptr, 0xFFFF00FF); }, 0xFF0000, 0x00FF00},
  };
  for (const Case& c : cases) {
    SetTexels(0xFFFF0000);
    Scene scene;
    DrawFrame(scene);
    DrawFrame(scene);
    const UINT64 reusedBefore = Stats().opsReused;
    c.change(scene);
    DrawFrame(scene);
    ExpectPicture(Frame(), c.texel, c.quad, c.name);
    EXPECT_LT(Stats().opsReused, reusedBefore + 5) << c.name;
    // The changed frame, repeated, is reused in its turn.
    DrawFrame(scene);
    ExpectPicture(Frame(), c.texel, c.quad, c.name);
  }
}

TEST_F(FrameReuse, HeldDrawsAreDrawnBeforeWhatTheyReadChanges) {
  // A frame that draws the texture, writes it and draws it again: the first draw
  // repeats the last frame's and is held, the write must not reach it.
  auto frame = [&] {
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    DrawTexture(picture, 0, 0, 4, 8);
  };
  SetTexels(0xFFFF0000);
  frame();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  frame();
  SetTexels(0xFFFFFF00);
  DrawTexture(picture, 4, 0, 8, 8);
  device->SetTexture(0, nullptr);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const std::vector<DWORD> pixels = Frame();
  EXPECT_EQ(pixels[1], 0xFF0000u);
  EXPECT_EQ(pixels[5], 0xFFFF00u);
  EXPECT_EQ(pixels[12], 0x0000FFu);
}

// A device of its own with an automatic depth buffer, shared by two targets.
// The back buffer's frame clears colour and depth and draws a small quad; the
// second time it is the same frame (reused whole), the quad's colour changed
// (drawn again within the quad's area) or the clear's colour changed (drawn
// whole). Each time its depth clear is left out until the depth buffer is
// tested.
enum class SecondFrame { Reused, DrawnInArea, DrawnWhole };
struct DepthCase {
  const char* name;
  DWORD secondClearColor;
  DWORD secondQuadColor;
  SecondFrame second;
};

class FrameReuseDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(FrameReuseDepth, DepthClearsLeftOutAreMadeBeforeTheDepthBufferIsTested) {
  const DepthCase& c = GetParam();
  unsetenv("KP_D3D9_BACKEND");
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS params = gl_test::WindowedParams(kWidth, kHeight);
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice9* device = nullptr;
  HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &device);
  if (hr == D3DERR_NOTAVAILABLE) {
    d3d->Release();
    GTEST_SKIP() << "no OpenGL 3.3 (EGL surfaceless) here";
  }
  ASSERT_EQ(hr, D3D_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  IDirect3DTexture9* other = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, &other, nullptr),
            D3D_OK);
  IDirect3DSurface9* otherSurface = nullptr;
  other->GetSurfaceLevel(0, &otherSurface);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  auto stats = [&] {
    D3D9DeviceStats s;
    EXPECT_EQ(KpD3D9GetStats(device, &s), D3D_OK);
    return s;
  };
  // The small quad covers pixels 12..15 of rows 4..7.
  auto drawBack = [&](DWORD clearColor, DWORD quadColor) {
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColor, 0.5f, 0);
    ColorVertex q[4] = {{11.5f, 3.5f, 0, 1, quadColor},
                        {15.5f, 3.5f, 0, 1, quadColor},
                        {11.5f, 7.5f, 0, 1, quadColor},
                        {15.5f, 7.5f, 0, 1, quadColor}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  drawBack(0xFF0000FF, 0xFF00FF00);
  // Another target clears the shared depth buffer to 1.
  ASSERT_EQ(device->SetRenderTarget(0, otherSurface), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  const D3D9DeviceStats before = stats();
  drawBack(c.secondClearColor, c.secondQuadColor);  // its depth clear to 0.5 is owed
  const D3D9DeviceStats after = stats();
  EXPECT_EQ(after.opsReused, before.opsReused + (c.second == SecondFrame::Reused ? 2 : 0));
  EXPECT_EQ(after.opsClipped > before.opsClipped, c.second == SecondFrame::DrawnInArea);
  // A quad at depth 0.75, behind the 0.5 of the back buffer's clear, is hidden.
  ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  ColorVertex v[4] = {{-0.5f, -0.5f, 0.75f, 1, 0xFFFFFFFF},
                      {15.5f, -0.5f, 0.75f, 1, 0xFFFFFFFF},
                      {-0.5f, 7.5f, 0.75f, 1, 0xFFFFFFFF},
                      {15.5f, 7.5f, 0.75f, 1, 0xFFFFFFFF}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
  // A quad at 0.25 in front of it shows.
  for (ColorVertex& vertex : v) {
    vertex.z = 0.25f;
    vertex.color = 0xFFFF0000;
  }
  v[1].x = v[3].x = 7.5f;
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
  std::vector<DWORD> pixels;
  ASSERT_EQ(KpD3D9ReadSurfacePixels(backBuffer, &pixels), D3D_OK);
  EXPECT_EQ(pixels[3] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(pixels[12] & 0xFFFFFFu, c.secondClearColor & 0xFFFFFFu);
  EXPECT_EQ(pixels[5 * kWidth + 13] & 0xFFFFFFu, c.secondQuadColor & 0xFFFFFFu);
  otherSurface->Release();
  other->Release();
  backBuffer->Release();
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReuseDepth,
    ::testing::Values(DepthCase{"Repeated", 0xFF0000FF, 0xFF00FF00, SecondFrame::Reused},
                      DepthCase{"QuadChanged", 0xFF0000FF, 0xFFFFFF00, SecondFrame::DrawnInArea},
                      DepthCase{"ClearChanged", 0xFF00FFFF, 0xFF00FF00, SecondFrame::DrawnWhole}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// The recording device: clears are kept in CPU memory, so a left-out clear shows.
TEST(FrameReuseRecording, ALostDeviceDrawsTheNextFrame) {
  D3D9RecordingConfig config{};
  IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS params = gl_test::WindowedParams(8, 4);
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &device), D3D_OK);
  D3D9Recorder* recorder = KpD3D9GetRecorder(device);
  auto frame = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
    return device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  auto stats = [&] {
    D3D9DeviceStats s;
    EXPECT_EQ(KpD3D9GetStats(device, &s), D3D_OK);
    return s;
  };
  auto backBufferPixel = [&] {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<DWORD> pixels;
    EXPECT_EQ(KpD3D9ReadSurfacePixels(back, &pixels), D3D_OK);
    back->Release();
    return pixels.at(0) & 0xFFFFFFu;
  };
  ASSERT_EQ(frame(), D3D_OK);
  ASSERT_EQ(frame(), D3D_OK);
  EXPECT_EQ(stats().opsReused, 1u);
  EXPECT_EQ(stats().presentsReused, 1u);
  recorder->SimulateDeviceLost();
  EXPECT_EQ(frame(), D3DERR_DEVICELOST);
  recorder->SimulateDeviceRestorable();
  ASSERT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(backBufferPixel(), 0u);  // a new back buffer
  ASSERT_EQ(frame(), D3D_OK);
  EXPECT_EQ(backBufferPixel(), 0x112233u);
  EXPECT_EQ(stats().opsReused, 1u);
  EXPECT_EQ(stats().presentsReused, 1u);
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

// Frame reuse that draws a changed frame again within the area its changed ops
// cover (an animated icon on a still page): every frame shows what the same
// frames drawn in full show, whatever changes between them.
constexpr UINT kAreaWidth = 64;
constexpr UINT kAreaHeight = 32;

// What one frame draws into a 64 x 32 screen target, shown on the back buffer.
struct IconScene {
  DWORD backdropTexel = 0xFF204060;
  DWORD clearColor = 0xFF000000;
  int iconX = 40;
  DWORD iconColor = 0xC0FFFFFF;
  DWORD iconFactor = 0xFFFFFFFF;  // also the state of the band drawn after the icon
  bool band = true;               // a wide band with the icon's state ("same state")
  bool marker = false;            // one more small draw at the end
  bool scissor = false;           // the icon drawn with a scissor rectangle
  RECT shown{0, 0, LONG(kAreaWidth), LONG(kAreaHeight)};  // where the back buffer shows it
  bool linear = false;                                    // the screen target shown filtered
  bool filled = false;  // the screen target filled by an opaque quad, not cleared
};

class FrameReuseArea : public ScreenAndPictureFixture {
 protected:
  FrameReuseArea() : ScreenAndPictureFixture(kAreaWidth, kAreaHeight, kAreaWidth, kAreaHeight, 4) {}

  // A checkered backdrop of the colour and a shade of it.
  void SetBackdrop(DWORD color) {
    FillPicture([color](UINT x, UINT y) { return (x + y) % 2 ? color : (color ^ 0x00303030); });
  }

  void DrawTexture(IDirect3DBaseTexture9* texture, float left, float top, float right,
                   float bottom) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    DrawTextureQuad(device, texture, left, top, right, bottom);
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

  // The whole target filled with an opaque colour as a blended, alpha-tested
  // quad on the pixels' corners, the way a screen is blacked out before drawing.
  void FillTarget(DWORD color, UINT width, UINT height) {
    ColorVertex v[4] = {{0, float(height), 0, 1, color},
                        {0, 0, 0, 1, color},
                        {float(width), float(height), 0, 1, color},
                        {float(width), 0, 0, 1, color}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  }

  void DrawFrame(const IconScene& scene) {
    ASSERT_EQ(device->SetRenderTarget(0, screenSurface), D3D_OK);
    device->BeginScene();
    if (scene.filled)
      FillTarget(scene.clearColor, kAreaWidth, kAreaHeight);
    else
      device->Clear(0, nullptr, D3DCLEAR_TARGET, scene.clearColor, 1.0f, 0);
    DrawTexture(backdrop, 0, 0, float(kAreaWidth), float(kAreaHeight));
    DrawQuad(4, 18, 60, 30, 0x80102080, 0xFFFFFFFF);  // the message window
    if (scene.scissor) {
      const RECT clip{scene.iconX + 1, 0, LONG(kAreaWidth), LONG(kAreaHeight)};
      device->SetScissorRect(&clip);
      device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
    DrawQuad(float(scene.iconX), 22, float(scene.iconX + 4), 26, scene.iconColor, scene.iconFactor);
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
    const D3DTEXTUREFILTERTYPE filter = scene.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    DrawTexture(screen, float(scene.shown.left), float(scene.shown.top), float(scene.shown.right),
                float(scene.shown.bottom));
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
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
  std::vector<std::vector<DWORD>> Play(const std::vector<IconScene>& scenes) {
    std::vector<std::vector<DWORD>> frames;
    DWORD texel = 0;
    for (const IconScene& scene : scenes) {
      if (frames.empty() || scene.backdropTexel != texel) SetBackdrop(scene.backdropTexel);
      texel = scene.backdropTexel;
      DrawFrame(scene);
      frames.push_back(Frame());
    }
    return frames;
  }

  IDirect3DTexture9*& backdrop = picture;
};

TEST_F(FrameReuseArea, EveryFrameEqualsTheFrameDrawnInFull) {
  // Each change held for a few frames, so that the next frame repeats it.
  struct Change {
    const char* name;
    void (*apply)(IconScene&);
  };
  const Change changes[] = {
      {"the icon's next cell", [](IconScene& s) { s.iconColor ^= 0x00FF0000; }},
      {"the icon moved", [](IconScene& s) { s.iconX = s.iconX == 40 ? 12 : 40; }},
      {"the icon's state, which the band shares",
       [](IconScene& s) { s.iconFactor = s.iconFactor == 0xFFFFFFFF ? 0xFF80FF80 : 0xFFFFFFFF; }},
      {"one more draw at the end", [](IconScene& s) { s.marker = !s.marker; }},
      {"the band left out", [](IconScene& s) { s.band = !s.band; }},
      {"the icon scissored", [](IconScene& s) { s.scissor = !s.scissor; }},
      {"the backdrop's texels", [](IconScene& s) { s.backdropTexel ^= 0x00101010; }},
      {"the clear colour", [](IconScene& s) { s.clearColor ^= 0x00400000; }},
      {"the screen shown smaller, moved",
       [](IconScene& s) {
         s.shown = s.shown.right == LONG(kAreaWidth)
                       ? RECT{3, 2, 44, 27}
                       : RECT{0, 0, LONG(kAreaWidth), LONG(kAreaHeight)};
       }},
      {"the screen shown filtered", [](IconScene& s) { s.linear = !s.linear; }},
      {"the screen filled, not cleared", [](IconScene& s) { s.filled = !s.filled; }},
  };
  std::vector<IconScene> scenes;
  std::vector<std::string> names;
  IconScene scene;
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

// The device's check of its reuse (KP_D3D9_CHECK_REUSE): what it left out or
// drew only in part it draws again in full and compares, writing a line for a
// difference and its counts at its end.
class FrameReuseCheck : public FrameReuseArea {
 protected:
  void SetUp() override {
    setenv("KP_D3D9_CHECK_REUSE", report_.c_str(), 1);
    FrameReuseArea::SetUp();
    unsetenv("KP_D3D9_CHECK_REUSE");
  }
  // The backdrop's texels replaced where the device does not see it: a frame
  // that repeats the last one repeats it over the same inputs, as far as the
  // device can tell.
  void ChangeBackdropUnseen(DWORD color) {
    const std::vector<DWORD> texels(16, color);
    kpd3d::Device* d = kpd3d::AsDevice(device);
    ASSERT_EQ(d->gl()->Enter(), D3D_OK);
    d->gl()->Upload(kpd3d::AsTexture(backdrop)->image(), 0, RECT{0, 0, 4, 4},
                    reinterpret_cast<const BYTE*>(texels.data()), 16);
  }
  // The report, once the device is gone.
  std::string EndDevice() {
    TearDown();
    screenSurface = nullptr;
    screen = nullptr;
    picture = nullptr;
    backBuffer = nullptr;
    device = nullptr;
    d3d = nullptr;
    std::ostringstream text;
    text << std::ifstream(report_).rdbuf();
    return text.str();
  }

  kptest::TempDir dir_;
  std::string report_ = (dir_.path() / "reuse-check.txt").string();
};

TEST_F(FrameReuseCheck, FramesLeftOutOrDrawnInPartAreComparedWithTheFullDraw) {
  IconScene scene;
  SetBackdrop(scene.backdropTexel);
  for (int i = 0; i < 3; ++i) DrawFrame(scene);  // the third left out whole
  scene.iconColor = 0xC000FF00;
  DrawFrame(scene);  // drawn within the icon's area
  // Screen target and back buffer left out once and drawn in part once; the
  // present left out once.
  EXPECT_EQ(EndDevice(),
            "checked: 2 left out, 2 drawn in part, 1 presents left out, 0 presents in part; "
            "0 differ\n");
}

TEST_F(FrameReuseCheck, APictureChangedUnseenShowsAsADifference) {
  struct Case {
    const char* name;
    bool iconChanges;  // the frame after the change is drawn in part
    const char* difference;
  };
  const Case cases[] = {
      {"left out", false, "differs: left out of image "},
      {"drawn in part", true, "differs: drawn in part of image "},
  };
  for (const Case& c : cases) {
    if (&c != cases) {  // a device and a report of its own
      std::filesystem::remove(report_);
      SetUp();
    }
    IconScene scene;
    SetBackdrop(scene.backdropTexel);
    for (int i = 0; i < 2; ++i) DrawFrame(scene);
    ChangeBackdropUnseen(0xFFFFFFFF);
    if (c.iconChanges) scene.iconColor = 0xC000FF00;
    DrawFrame(scene);
    // The full draw's picture stands: white all over the backdrop.
    EXPECT_EQ(Frame()[16 * kAreaWidth + 62], 0xFFFFFFu) << c.name;
    const std::string report = EndDevice();
    EXPECT_NE(report.find(c.difference), std::string::npos) << c.name << "\n" << report;
    EXPECT_EQ(report.find("; 0 differ"), std::string::npos) << c.name << "\n" << report;
  }
}

TEST_F(FrameReuseArea, OnlyTheIconsAreaIsDrawnAgain) {
  IconScene scene;
  SetBackdrop(scene.backdropTexel);
  DrawFrame(scene);
  DrawFrame(scene);
  const D3D9DeviceStats before = Stats();
  scene.iconColor = 0xC000FF00;
  DrawFrame(scene);
  const D3D9DeviceStats after = Stats();
  // The screen target's ops are drawn within the icon's area, and the back
  // buffer's clear and draw within where it shows that area.
  EXPECT_EQ(after.opsClipped - before.opsClipped, 6u)
      << "the clear, backdrop, window, icon; the back buffer's clear and screen";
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

TEST_F(FrameReuseArea, AScreenFilledByAnOpaqueQuadRepeatsLikeAClearedOne) {
  IconScene scene;
  scene.filled = true;
  scene.clearColor = 0xFF000000;
  SetBackdrop(scene.backdropTexel);
  DrawFrame(scene);
  DrawFrame(scene);
  const D3D9DeviceStats before = Stats();
  DrawFrame(scene);
  const D3D9DeviceStats after = Stats();
  EXPECT_EQ(after.presentsReused - before.presentsReused, 1u);
  EXPECT_EQ(after.opsReused - before.opsReused, 7u)
      << "the fill, backdrop, window, icon and band; the back buffer's clear and screen";
  scene.iconColor = 0xC000FF00;
  DrawFrame(scene);
  EXPECT_GT(Stats().opsClipped, after.opsClipped) << "the icon's area alone";
  const std::vector<DWORD> reused = Frame();
  // Drawn in full over a white screen: the fill leaves nothing of it.
  ASSERT_EQ(KpD3D9SetFrameReuse(device, FALSE), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(0, screenSurface), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  DrawFrame(scene);
  EXPECT_EQ(Frame(), reused);
}

}  // namespace
