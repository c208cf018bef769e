// The virtual screen: letterbox and point-mapping tables, the render-target
// texture on the recording device, the graphics object's view of it, and one
// frame drawn on the OpenGL device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/VFS.h"

namespace {

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);

// --- Letterbox ------------------------------------------------------------------------

TEST(LetterboxTest, ViewOfClientArea) {
  struct Case {
    INT width, height;
    SLetterboxView expected;
  };
  const Case cases[] = {
      {1024, 576, {0, 0, 1024, 576, 1.0, 1.0}},
      {1280, 720, {0, 0, 1280, 720, 1.25, 1.25}},
      {1920, 1080, {0, 0, 1920, 1080, 1.875, 1.875}},
      {1024, 768, {0, 96, 1024, 576, 1.0, 1.0}},
      {1600, 900, {0, 0, 1600, 900, 1.5625, 1.5625}},
      {1280, 1024, {0, 152, 1280, 720, 1.25, 1.25}},
      {2560, 1080, {320, 0, 1920, 1080, 1.875, 1.875}},
      // Wider than 16:9 with a width that does not divide evenly.
      {1001, 500, {56, 0, 888, 500, 888 / 1024.0, 500 / 576.0}},
  };
  for (const Case& c : cases) {
    SLetterboxView view;
    std::memset(&view, 0xCD, sizeof view);
    double sx = 0, sy = 0;
    ComputeLetterboxView(&view, &sx, &sy, c.width, c.height);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(view.x, c.expected.x);
    EXPECT_EQ(view.y, c.expected.y);
    EXPECT_EQ(view.width, c.expected.width);
    EXPECT_EQ(view.height, c.expected.height);
    EXPECT_DOUBLE_EQ(view.scaleX, c.expected.scaleX);
    EXPECT_DOUBLE_EQ(view.scaleY, c.expected.scaleY);
    EXPECT_DOUBLE_EQ(sx, c.expected.scaleX);
    EXPECT_DOUBLE_EQ(sy, c.expected.scaleY);
  }
}

TEST(LetterboxTest, RectangleInTheBackBuffer) {
  struct Case {
    INT windowWidth, windowHeight, targetWidth, targetHeight;
    SViewRect expected;
  };
  const Case cases[] = {
      // Windowed: the 1024x768 back buffer is stretched over the 1024x576 window.
      {1024, 576, 1024, 768, {0, 0, 1024, 768}},
      {1280, 720, 1280, 720, {0, 0, 1280, 720}},
      {1280, 1024, 1280, 1024, {0, 152, 1280, 720}},
      {2560, 1080, 2560, 1080, {320, 0, 1920, 1080}},
      {1024, 768, 1024, 768, {0, 96, 1024, 576}},
      // A back buffer smaller than the window keeps the window's proportions.
      {2560, 1080, 1280, 540, {160, 0, 960, 540}},
  };
  for (const Case& c : cases) {
    SViewRect rect{-1, -1, -1, -1};
    FitRectKeepAspect(&rect, 1024, 576, c.windowWidth, c.windowHeight, c.targetWidth,
                      c.targetHeight);
    SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight << " -> "
                                    << c.targetWidth << "x" << c.targetHeight);
    EXPECT_EQ(rect.x, c.expected.x);
    EXPECT_EQ(rect.y, c.expected.y);
    EXPECT_EQ(rect.width, c.expected.width);
    EXPECT_EQ(rect.height, c.expected.height);
  }
  EXPECT_EQ(ScreenRect.x, 0);
  EXPECT_EQ(ScreenRect.y, 0);
  EXPECT_EQ(ScreenRect.width, 1024);
  EXPECT_EQ(ScreenRect.height, 576);
}

SLetterboxView ViewOf(INT width, INT height) {
  SLetterboxView view;
  ComputeLetterboxView(&view, nullptr, nullptr, width, height);
  return view;
}

TEST(PointMappingTest, WindowPointsIntoTheLogicalScreen) {
  const SLetterboxView tall = ViewOf(1280, 1024);  // (0, 152, 1280, 720), scale 1.25
  const SLetterboxView wide = ViewOf(2560, 1080);  // (320, 0, 1920, 1080), scale 1.875
  struct Case {
    const SLetterboxView* view;
    INT x, y;
    bool inside;
    INT clampedX, clampedY;
  };
  const Case cases[] = {
      {&tall, 640, 152 + 360, true, 512, 288},
      {&tall, 0, 152, true, 0, 0},
      {&tall, 1279, 152 + 719, true, 1023, 575},
      {&tall, 1, 153, true, 0, 0},              // 0.8 truncates to 0
      {&tall, 100, 100, false, 80, 0},          // black border above
      {&tall, 100, 152 + 720, false, 80, 575},  // first row below the view
      {&wide, 2300, 500, false, 1023, 266},     // right border
      {&wide, 319, 500, false, 0, 266},         // left border
      {&wide, 320 + 1919, 1079, true, 1023, 575},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    INT x = c.x, y = c.y;
    WindowToVirtualPoint(c.view, &x, &y, 0, 0, 1024, 576);
    EXPECT_EQ(x, c.clampedX);
    EXPECT_EQ(y, c.clampedY);
    x = c.x, y = c.y;
    WindowToVirtualPointClamped(c.view, &x, &y, 0, 0, 1024, 576);
    EXPECT_EQ(x, c.clampedX);
    EXPECT_EQ(y, c.clampedY);
    x = c.x, y = c.y;
    EXPECT_EQ(WindowToVirtualPointIfInside(c.view, &x, &y, 0, 0, 1024, 576), c.inside);
    EXPECT_EQ(x, c.inside ? c.clampedX : c.x);
    EXPECT_EQ(y, c.inside ? c.clampedY : c.y);
  }
}

TEST(PointMappingTest, HitTestAgainstLogicalRectangles) {
  const SLetterboxView tall = ViewOf(1280, 1024);
  struct Case {
    INT x, y;
    INT rx, ry;
    UINT rw, rh;
    bool hit;
  };
  const Case cases[] = {
      // A point in the border above the view hits nothing, not even rectangles at y 0.
      {640, 100, 0, 0, 1024, 576, false},
      {640, 151, 0, 0, 1024, 1000, false},
      {640, 152, 0, 0, 1024, 576, true},
      // Mapped (100, 50) against rectangles around it: right and bottom edges exclusive.
      {125, 152 + 63, 100, 50, 1, 1, true},
      {125, 152 + 63, 90, 40, 11, 11, true},
      {125, 152 + 63, 90, 40, 10, 11, false},
      {125, 152 + 63, 90, 40, 11, 10, false},
      {125, 152 + 63, 101, 50, 10, 10, false},
      {1280, 400, 0, 0, 1024, 576, false},  // right of the view
      {-1, 400, 0, 0, 1024, 576, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.rx << "," << c.ry << " "
                                    << c.rw << "x" << c.rh);
    EXPECT_EQ(IsPointInVirtualRect(&tall, c.x, c.y, c.rx, c.ry, c.rw, c.rh), c.hit);
  }
}

// --- CVFS on the recording device --------------------------------------------------------

class VfsRecordingTest : public graphics_test::RecordingGraphicsTest {
 protected:
  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    ResetVirtualScreenSettings();
    InstallVirtualScreen(&graphics);
    ASSERT_EQ(CreateDevice(), S_OK);
    device = graphics.GetDevice();
  }
  void TearDown() override {
    vfs.ReleaseTarget();
    graphics.SetVirtualScreen(nullptr);
    ResetVirtualScreenSettings();
    RecordingGraphicsTest::TearDown();
  }
  IDirect3DSurface9* BackBuffer() {
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    back->Release();  // the device keeps it
    return back;
  }

  IDirect3DDevice9* device = nullptr;
  CVFS vfs;
};

TEST_F(VfsRecordingTest, WithoutTargetEverythingIsANoOp) {
  recorder->ClearCalls();
  EXPECT_EQ(vfs.BeginRender(), S_OK);
  EXPECT_EQ(vfs.EndRender(), S_OK);
  EXPECT_EQ(vfs.Draw(0, 0, 1024, 768, D3DTEXF_LINEAR, D3DTEXF_LINEAR), S_OK);
  EXPECT_EQ(vfs.ReleaseTarget(), S_OK);
  EXPECT_TRUE(recorder->Calls().empty());
  IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(1);
  EXPECT_EQ(vfs.GetSurface(&surface), kNotFound);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(graphics_test::CountLines("error"), 1u);
}

TEST_F(VfsRecordingTest, RenderTargetTextureAndFrame) {
  recorder->ClearCalls();
  ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
  auto creations = recorder->CallsOf(D3D9CallKind::CreateTexture);
  ASSERT_EQ(creations.size(), 1u);
  EXPECT_EQ(creations[0].a0, 1024u);
  EXPECT_EQ(creations[0].a1, 576u);
  EXPECT_EQ(creations[0].a2, static_cast<DWORD>(graphics.GetBackBufferFormat()));
  EXPECT_EQ(creations[0].a3, static_cast<DWORD>(D3DPOOL_DEFAULT));
  D3DSURFACE_DESC desc;
  ASSERT_EQ(vfs.GetTexture()->GetLevelDesc(0, &desc), S_OK);
  EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
  EXPECT_EQ(vfs.GetTexture()->GetLevelCount(), 1u);

  // A second creation replaces the texture instead of leaking it.
  const UINT before = recorder->DefaultPoolResourceCount();
  ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
  EXPECT_EQ(recorder->DefaultPoolResourceCount(), before);

  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(vfs.GetSurface(&surface), S_OK);
  IDirect3DSurface9* back = BackBuffer();

  // Begin: the virtual screen becomes render target 0; End: the back buffer
  // comes back and its size becomes the viewport of the draw.
  recorder->ClearCalls();
  ASSERT_EQ(vfs.BeginRender(), S_OK);
  EXPECT_TRUE(vfs.IsRendering());
  ASSERT_EQ(vfs.BeginRender(), S_OK);  // a second begin keeps the first saved target
  ASSERT_EQ(vfs.EndRender(), S_OK);
  EXPECT_FALSE(vfs.IsRendering());
  auto targets = recorder->CallsOf(D3D9CallKind::SetRenderTarget);
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].object0, surface);
  EXPECT_EQ(targets[1].object0, surface);
  EXPECT_EQ(targets[2].object0, back);
  EXPECT_EQ(vfs.GetViewport().Width, 1024u);
  EXPECT_EQ(vfs.GetViewport().Height, 768u);
  EXPECT_EQ(vfs.EndRender(), S_OK);  // nothing saved: nothing done
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::SetRenderTarget).size(), 3u);

  // Draw: one scene, the fixed states, the filters, one strip of two triangles.
  recorder->ClearCalls();
  ASSERT_EQ(vfs.Draw(0, 96, 1024, 576, D3DTEXF_NONE, D3DTEXF_LINEAR), S_OK);
  std::vector<D3D9CallKind> kinds;
  for (const D3D9RecordedCall& call : recorder->Calls()) kinds.push_back(call.kind);
  using K = D3D9CallKind;
  const std::vector<D3D9CallKind> expectedKinds = {
      K::BeginScene,           K::SetViewport,          K::SetTransform,
      K::SetTransform,         K::SetTransform,         K::SetRenderState,
      K::SetRenderState,       K::SetRenderState,       K::SetRenderState,
      K::SetTextureStageState, K::SetTextureStageState, K::SetTextureStageState,
      K::SetTextureStageState, K::SetSamplerState,      K::SetSamplerState,
      K::SetSamplerState,      K::SetSamplerState,      K::SetFVF,
      K::SetTexture,           K::DrawPrimitiveUP,      K::SetTexture,
      K::SetSamplerState,      K::SetSamplerState,      K::EndScene};
  EXPECT_EQ(kinds, expectedKinds);
  const auto& calls = recorder->Calls();
  EXPECT_EQ(calls[1].viewport.Width, 1024u);
  EXPECT_EQ(calls[1].viewport.Height, 768u);
  EXPECT_EQ(calls[5].a0, static_cast<DWORD>(D3DRS_LIGHTING));
  EXPECT_EQ(calls[5].a1, 0u);
  EXPECT_EQ(calls[6].a0, static_cast<DWORD>(D3DRS_CULLMODE));
  EXPECT_EQ(calls[6].a1, static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(calls[7].a0, static_cast<DWORD>(D3DRS_ZENABLE));
  EXPECT_EQ(calls[8].a0, static_cast<DWORD>(D3DRS_ZWRITEENABLE));
  EXPECT_EQ(calls[9].a1, static_cast<DWORD>(D3DTSS_COLOROP));
  EXPECT_EQ(calls[9].a2, static_cast<DWORD>(D3DTOP_SELECTARG1));
  EXPECT_EQ(calls[10].a2, D3DTA_TEXTURE);
  EXPECT_EQ(calls[13].a1, static_cast<DWORD>(D3DSAMP_MAGFILTER));
  EXPECT_EQ(calls[13].a2, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(calls[14].a1, static_cast<DWORD>(D3DSAMP_MINFILTER));
  EXPECT_EQ(calls[14].a2, static_cast<DWORD>(D3DTEXF_NONE));
  // Clamped addressing for the draw, the addressing before it put back after.
  EXPECT_EQ(calls[15].a1, static_cast<DWORD>(D3DSAMP_ADDRESSU));
  EXPECT_EQ(calls[15].a2, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(calls[16].a1, static_cast<DWORD>(D3DSAMP_ADDRESSV));
  EXPECT_EQ(calls[16].a2, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(calls[21].a1, static_cast<DWORD>(D3DSAMP_ADDRESSU));
  EXPECT_EQ(calls[21].a2, static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_EQ(calls[22].a1, static_cast<DWORD>(D3DSAMP_ADDRESSV));
  EXPECT_EQ(calls[22].a2, static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_EQ(calls[17].a0, D3DFVF_XYZRHW | D3DFVF_TEX1);
  EXPECT_EQ(calls[18].object0, vfs.GetTexture());
  const D3D9RecordedCall& draw = calls[19];
  EXPECT_EQ(draw.a0, static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
  EXPECT_EQ(draw.a1, 2u);
  EXPECT_EQ(draw.a2, 24u);
  ASSERT_EQ(draw.data.size(), 4u * 24u);
  float v[4][6];
  std::memcpy(v, draw.data.data(), sizeof v);
  const float expected[4][6] = {{-0.5f, 671.5f, 0, 1, 0, 1},
                                {-0.5f, 95.5f, 0, 1, 0, 0},
                                {1023.5f, 671.5f, 0, 1, 1, 1},
                                {1023.5f, 95.5f, 0, 1, 1, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(v[i][j], expected[i][j]) << i << "," << j;
  EXPECT_EQ(calls[20].object0, nullptr);

  surface->Release();
}

TEST_F(VfsRecordingTest, CapturesReadTheVirtualScreenWhileItIsInUse) {
  // The global screen is the one the graphics object sees.
  ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  IDirect3DSurface9* screen = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&screen), S_OK);
  ASSERT_EQ(device->ColorFill(screen, nullptr, 0xFF112233u), S_OK);
  screen->Release();
  ASSERT_EQ(device->SetRenderTarget(0, BackBuffer()), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566u, 1.0f, 0), S_OK);

  CSSurface copy;
  ASSERT_EQ(copy.Create(&graphics, 1024, 576, D3DFMT_UNKNOWN), S_OK);
  auto centre = [&]() {
    std::vector<DWORD> pixels;
    KpD3D9ReadSurfacePixels(copy.GetD3DSurface(), &pixels);
    return pixels.size() == 1024u * 576u ? pixels[300 * 1024 + 512] & 0xFFFFFFu : 0xDEADu;
  };
  ASSERT_EQ(graphics.LoadScreenToSurface(copy.GetD3DSurface()), S_OK);
  EXPECT_EQ(centre(), 0x112233u);

  // "DisableVFS": the task tree draws into the back buffer and captures read it.
  SetVirtualScreenInUse(false);
  ASSERT_EQ(graphics.LoadScreenToSurface(copy.GetD3DSurface()), S_OK);
  EXPECT_EQ(centre(), 0x445566u);
  g_VFS.ReleaseTarget();
}

TEST_F(VfsRecordingTest, ReleasedTargetLetsTheDeviceReset) {
  ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
  recorder->SimulateDeviceLost();
  recorder->SimulateDeviceRestorable();
  ASSERT_EQ(vfs.ReleaseTarget(), S_OK);
  EXPECT_FALSE(vfs.HasTarget());
  EXPECT_EQ(recorder->DefaultPoolResourceCount(), 0u);
  EXPECT_EQ(graphics.RestoreDevice(true), S_OK);
  ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
  EXPECT_TRUE(vfs.HasTarget());
}

// A frame that ended the run leaves the render open: releasing the target then
// puts the back buffer back, and the texture goes with the virtual screen's
// references.
TEST_F(VfsRecordingTest, ReleasingTheTargetWhileRenderingGivesTheBackBufferBack) {
  ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
  const UINT before = recorder->DefaultPoolResourceCount();
  ASSERT_EQ(vfs.BeginRender(), S_OK);
  ASSERT_TRUE(vfs.IsRendering());
  ASSERT_EQ(vfs.ReleaseTarget(), S_OK);
  EXPECT_FALSE(vfs.IsRendering());
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
  EXPECT_EQ(target, BackBuffer());
  target->Release();
  EXPECT_EQ(recorder->DefaultPoolResourceCount(), before - 1);
}

TEST_F(VfsRecordingTest, FailedCreationIsLoggedAndReturned) {
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
  graphics_test::Lines().clear();
  EXPECT_EQ(vfs.Create(device, 1024, 576), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(vfs.HasTarget());
  EXPECT_EQ(graphics_test::CountLines("error"), 1u);
  EXPECT_EQ(vfs.Create(nullptr, 1024, 576), E_INVALIDARG);
}

// --- One frame on the OpenGL device ------------------------------------------------------

// An OpenGL device with a 1024x768 back buffer (as full screen 1024x768
// would have); skipped where no OpenGL device can be made.
class VfsGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS params = graphics_test::StartupParams(true);
    const HRESULT created = graphics_.CreateDevice(
        d3d_, 0, D3DDEVTYPE_HAL, graphics_test::FakeWindow(),
        D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
        D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true);
    if (FAILED(created)) GTEST_SKIP() << "no OpenGL device here";
    device_ = graphics_.GetDevice();
  }
  void TearDown() override {
    if (device_ != nullptr) graphics_.ReleaseDevice();
    if (d3d_ != nullptr) d3d_->Release();
  }

  // The back buffer's pixels, without alpha, by (x, y).
  std::vector<DWORD> BackBuffer() {
    IDirect3DSurface9* back = nullptr;
    std::vector<DWORD> pixels;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    if (back == nullptr) return pixels;
    EXPECT_EQ(KpD3D9ReadSurfacePixels(back, &pixels), S_OK);
    back->Release();
    for (DWORD& p : pixels) p &= 0xFFFFFFu;
    return pixels;
  }

  IDirect3D9* d3d_ = nullptr;
  CGraphics graphics_;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(VfsGLTest, FrameIsLetterboxedIntoTheBackBuffer) {
  IDirect3DDevice9* device = device_;
  {
    CVFS vfs;
    ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
    // The task tree draws a red screen with a green band at the top.
    ASSERT_EQ(vfs.BeginRender(), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    D3DRECT band = {0, 0, 1024, 100};
    ASSERT_EQ(device->Clear(1, &band, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
    ASSERT_EQ(vfs.EndRender(), S_OK);
    // The frame clears the back buffer and draws the screen letterboxed into
    // the 1024x768 back buffer (as full screen 1024x768 would).
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    SViewRect rect;
    FitRectKeepAspect(&rect, 1024, 576, 1024, 768, 1024, 768);
    ASSERT_EQ(vfs.Draw(rect.x, rect.y, rect.width, rect.height, D3DTEXF_NONE, D3DTEXF_NONE), S_OK);

    const std::vector<DWORD> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), 1024u * 768u);
    auto at = [&](int x, int y) { return pixels[y * 1024 + x]; };
    EXPECT_EQ(at(512, 95), 0x000000u);    // border above
    EXPECT_EQ(at(0, 96), 0x00FF00u);      // first row of the screen
    EXPECT_EQ(at(1023, 195), 0x00FF00u);  // last row of the band
    EXPECT_EQ(at(512, 196), 0xFF0000u);
    EXPECT_EQ(at(1023, 671), 0xFF0000u);  // last row of the screen
    EXPECT_EQ(at(512, 672), 0x000000u);   // border below
  }
}

// Stretched with the linear filter (the window's 1024x576 over the 1024x768
// back buffer), the screen's top row keeps its own colour: the bottom row
// does not bleed into it.
TEST_F(VfsGLTest, ScaledFrameKeepsItsEdgesApart) {
  IDirect3DDevice9* device = device_;
  {
    CVFS vfs;
    ASSERT_EQ(vfs.Create(device, 1024, 576), S_OK);
    ASSERT_EQ(vfs.BeginRender(), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), S_OK);
    D3DRECT bottom = {0, 560, 1024, 576};
    ASSERT_EQ(device->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), S_OK);
    D3DRECT right = {1008, 0, 1024, 560};
    ASSERT_EQ(device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), S_OK);
    ASSERT_EQ(vfs.EndRender(), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    SViewRect rect;
    FitRectKeepAspect(&rect, 1024, 576, 1024, 576, 1024, 768);
    ASSERT_EQ(rect.height, 768);
    ASSERT_EQ(vfs.Draw(rect.x, rect.y, rect.width, rect.height, D3DTEXF_LINEAR, D3DTEXF_LINEAR),
              S_OK);
    const std::vector<DWORD> pixels = BackBuffer();
    ASSERT_EQ(pixels.size(), 1024u * 768u);
    auto at = [&](int x, int y) { return pixels[y * 1024 + x]; };
    EXPECT_EQ(at(512, 0), 0x00FF00u);  // the top row: no red from the bottom
    EXPECT_EQ(at(0, 300), 0x00FF00u);  // the left column: no blue from the right
    EXPECT_EQ(at(512, 767), 0xFF0000u);
  }
}

}  // namespace
