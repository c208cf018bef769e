// The graphics object on the OpenGL device (rendering off screen).
#include <gtest/gtest.h>

#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"

namespace {

// The render target that stands for the virtual screen.
class TargetScreen : public IGraphicsVirtualScreen {
 public:
  // Not in use until a test assigns the surface, which GetSurface dereferences without a check.
  bool IsInUse() override { return surface != nullptr; }
  HRESULT GetSurface(IDirect3DSurface9** out) override {
    *out = surface->GetD3DSurface();
    (*out)->AddRef();
    // The reference added above belongs to the caller, who must release it; the CVSurface keeps
    // its own.
    return S_OK;
  }
  CVSurface* surface = nullptr;
};

class GraphicsGLTest : public ::testing::Test {
 protected:
  // Creates a windowed device through the graphics object. A machine that cannot create one skips
  // the test, while a missing Direct3D object fails it.
  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    params = graphics_test::StartupParams(true);
    const HRESULT hr = graphics.CreateDevice(
        d3d, 0, D3DDEVTYPE_HAL, graphics_test::FakeWindow(),
        D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
        D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true);
    if (FAILED(hr)) GTEST_SKIP() << "no OpenGL device here: " << std::hex << hr;
    // The recording backend would hand out a recorder here. A null one shows that pixels really
    // come from OpenGL.
    ASSERT_EQ(KpD3D9GetRecorder(graphics.GetDevice()), nullptr) << "not the OpenGL backend";
  }
  // Runs after a skip or a failed SetUp too, hence the null check on d3d. The device is released
  // before the Direct3D object that made it.
  void TearDown() override {
    graphics.SetVirtualScreen(nullptr);
    graphics.ReleaseDevice();
    if (d3d) d3d->Release();
  }

  static std::vector<DWORD> Pixels(IDirect3DSurface9* surface) {
    std::vector<DWORD> pixels;
    KpD3D9ReadSurfacePixels(surface, &pixels);
    return pixels;
  }
  // Reads mipmap level 0. An unreadable level gives an empty vector, so check the size before
  // indexing.
  static std::vector<DWORD> Pixels(CTexture* texture) {
    IDirect3DSurface9* level = nullptr;
    std::vector<DWORD> pixels;
    if (SUCCEEDED(texture->GetD3DTexture()->GetSurfaceLevel(0, &level))) {
      pixels = Pixels(level);
      level->Release();
    }
    return pixels;
  }

  IDirect3D9* d3d = nullptr;
  CGraphics graphics;
  D3DPRESENT_PARAMETERS params{};
};

// One pass through the life of video resources: upload, fill, screen capture, frame calls, and a
// reset that has to bring the contents back.
TEST_F(GraphicsGLTest, UploadsFillsCapturesAndRebuildsAfterReset) {
  // A loader fills a system texture; the video texture uploads it.
  CSTexture source;
  ASSERT_EQ(source.Create(&graphics, 64, D3DFMT_UNKNOWN), S_OK);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(source.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  for (UINT y = 0; y < 64; ++y) {
    // The pitch counts bytes, so the row address is worked out on a BYTE pointer before the cast
    // to pixels.
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
    for (UINT x = 0; x < 64; ++x) row[x] = 0xFF000000u | (x << 16) | (y << 8);
  }
  ASSERT_EQ(source.Unlock(0), S_OK);
  CVTexture* video = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&video, 64, 1, D3DFMT_UNKNOWN, false, "v"), S_OK);
  ASSERT_EQ(video->SetSource(&source), S_OK);
  ASSERT_EQ(video->Update(true), S_OK);
  std::vector<DWORD> pixels = Pixels(video);
  ASSERT_EQ(pixels.size(), 64u * 64u);
  // Column 5 goes into red and row 9 into green, giving 0xFF050900. Swapped axes would give
  // 0xFF090500.
  EXPECT_EQ(pixels[64 * 9 + 5], 0xFF050900u);

  // A render target filled by the device, then captured as the screen.
  CVSurface* screen = nullptr;
  ASSERT_EQ(graphics.CreateSurface(&screen, 1024, 576, D3DFMT_UNKNOWN, true, false, "s"), S_OK);
  ASSERT_EQ(screen->Fill(0xFF204060), S_OK);
  ASSERT_EQ(graphics.GetDevice()->SetRenderTarget(0, screen->GetD3DSurface()), S_OK);
  ASSERT_TRUE(graphics.ResetViewport());
  D3DVIEWPORT9 viewport{};
  ASSERT_EQ(graphics.GetDevice()->GetViewport(&viewport), S_OK);
  EXPECT_EQ(viewport.Height, 576u);  // clamped to the render target

  // Pure green reads the same in red-first and blue-first order, so the checks below do not depend
  // on how the clear colour is laid out.
  graphics.SetClearColor(0x00FF00);
  ASSERT_EQ(graphics.Clear(), S_OK);
  TargetScreen virtualScreen;
  // The device's render target and the virtual screen are the same surface, so the clear above is
  // what the captures must return.
  virtualScreen.surface = screen;
  graphics.SetVirtualScreen(&virtualScreen);
  CSSurface copy;
  ASSERT_EQ(copy.Create(&graphics, 1024, 576, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(graphics.LoadScreenToSurface(copy.GetD3DSurface()), S_OK);
  // The top byte is masked off, since the comparison is about colour and not about alpha.
  EXPECT_EQ(Pixels(copy.GetD3DSurface())[1024 * 300 + 512] & 0xFFFFFFu, 0x00FF00u);
  CVTexture* capture = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&capture, 1024, 1, static_cast<D3DFORMAT>(-1), true, "c"), S_OK);
  ASSERT_EQ(graphics.CaptureScreenToTexture(capture), S_OK);
  // Row 500 lies inside the 576 captured rows; the square texture has further rows below them that
  // are not checked.
  EXPECT_EQ(Pixels(capture)[1024 * 500 + 1000] & 0xFFFFFFu, 0x00FF00u);
  // The screen object is a local of this test, so the graphics object must let go of it before the
  // test returns.
  graphics.SetVirtualScreen(nullptr);

  // Frame calls.
  ASSERT_EQ(graphics.BeginScene(), S_OK);
  graphics.ApplyStateBlock();
  ASSERT_EQ(graphics.EndScene(), S_OK);
  ASSERT_EQ(graphics.Present(nullptr, nullptr, nullptr, nullptr), S_OK);

  // A reset re-creates the video resources and refills the texture (the
  // render target is handed back first, as the frame does).
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), S_OK);
  ASSERT_EQ(graphics.GetDevice()->SetRenderTarget(0, backBuffer), S_OK);
  // GetBackBuffer added a reference for this caller. The device keeps its own on the current
  // render target, so this one can go at once.
  backBuffer->Release();
  ASSERT_EQ(graphics.Reset(0, true), S_OK);
  EXPECT_TRUE(graphics.WasReset());
  ASSERT_NE(video->GetD3DTexture(), nullptr);
  // The same pixel as before the reset, so the contents were uploaded again from the linked system
  // texture.
  EXPECT_EQ(Pixels(video)[64 * 9 + 5], 0xFF050900u);
  ASSERT_NE(screen->GetD3DSurface(), nullptr);
  // The surface held green before the reset and has no source to refill it, so black shows that it
  // was made anew and cleared.
  EXPECT_EQ(Pixels(screen->GetD3DSurface())[7] & 0xFFFFFFu, 0u);
}

}  // namespace
