// The Direct3D-9-shaped device on its OpenGL backend, rendering off screen (EGL
// surfaceless): frames are drawn and read back, never timed.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"

namespace {

// Sets up small scenes on a freshly created device, draws them off screen and compares the pixels
// read back with values worked out by hand. The base fixture creates the device with lighting and
// culling off and, through its Frame helper, returns the back buffer row by row with alpha masked
// off, so expected colours are 0x00RRGGBB. States set by one draw stay in force for the later
// draws of the same test, and several tests depend on that, but nothing carries over to the next
// test. Objects a test creates are released before it ends, because the fixture expects the
// device's last Release to return 0.
constexpr UINT kWidth = 16;
constexpr UINT kHeight = 8;

// Some tests give this format as the number 0x144, which is 0x004 (XYZRHW) + 0x040 (DIFFUSE) +
// 0x100 (TEX1). The members must stay in the order Direct3D 9 lays such a vertex out, and sizeof,
// 28 bytes, is passed as the stride.
struct TexVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
struct ColorVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD color;
};

class GLDevice : public gl_test::GLDeviceFixture {
 protected:
  GLDevice() : GLDeviceFixture(kWidth, kHeight) {}

  // Draws a rectangle in one colour as a strip of two triangles, in pixel coordinates. Callers put
  // the edges on halves because pixel centres lie on integers: -0.5 to 7.5 covers pixels 0 to 7.
  // Blending, alpha test and viewport are left as the caller set them, while the vertex format and
  // the stage 0 settings stay behind for later draws.
  void ColorQuad(float left, float top, float right, float bottom, DWORD color) {
    ColorVertex v[4] = {{left, top, 0, 1, color},
                        {right, top, 0, 1, color},
                        {left, bottom, 0, 1, color},
                        {right, bottom, 0, 1, color}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Alpha has to come from the vertex colour too, since the blending and alpha test cases work
    // with the alpha passed in `color`.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // A failed ASSERT here returns from this helper only; the calling test records the failure and
    // runs on.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex)), D3D_OK);
  }
};

TEST_F(GLDevice, AdaptersAreNamedAfterTheRendererWithOrWithoutADevice) {
  // Named from the device's own context here; a second object, asked before
  // it has a device, names them from a context of its own, alike.
  D3DADAPTER_IDENTIFIER9 fromDevice{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &fromDevice), D3D_OK);
  // rfind with position 0 looks at the start of the string only, so a result of 0 means the name
  // begins with this prefix.
  EXPECT_EQ(std::string(fromDevice.Driver).rfind("OpenGL ", 0), 0u);
  EXPECT_NE(std::string(fromDevice.Description), "");
  IDirect3D9* other = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(other, nullptr);
  D3DADAPTER_IDENTIFIER9 early{};
  ASSERT_EQ(other->GetAdapterIdentifier(0, 0, &early), D3D_OK);
  EXPECT_STREQ(early.Description, fromDevice.Description);
  EXPECT_STREQ(early.Driver, fromDevice.Driver);
  // The GUID is compared byte by byte, so both ways of asking must yield an identical identifier,
  // not just the same text.
  EXPECT_EQ(std::memcmp(&early.DeviceIdentifier, &fromDevice.DeviceIdentifier, sizeof(GUID)), 0);
  other->Release();
}

TEST_F(GLDevice, ClearFillsTheTargetAndHonoursRectangles) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
  for (DWORD p : Frame()) ASSERT_EQ(p, 0x123456u);
  // The corners are x1, y1, x2, y2 with the right and bottom edges excluded, so this covers
  // columns 2 to 4 and rows 1 to 2, six pixels in all.
  D3DRECT rect{2, 1, 5, 3};
  ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  auto frame = Frame();
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      ASSERT_EQ(frame[y * kWidth + x], inside ? 0xFF0000u : 0x123456u) << x << "," << y;
    }
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GLDevice, TexturedQuadShowsEveryTexelOnItsPixel) {
  std::vector<DWORD> texels(16);
  // Gives the sixteen texels different colours, so that a shifted, mirrored or swapped one shows.
  // Texel 5, for example, has red 0x50, green 255 - 40 = 0xD7 and blue 0x05, which makes
  // 0xFF50D705.
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 0x10u) << 16 | (255 - i * 8) << 8 | i;
  IDirect3DTexture9* texture = UploadTexture(4, texels);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  device->SetFVF(0x144);
  device->SetTexture(0, texture);
  // The vertices are white, so modulating leaves the texel's colour unchanged and the comparison
  // can be exact.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // A 4 x 4 quad at pixel (3, 2): corners on pixel corners, half a pixel off centres.
  TexVertex quad[4] = {{2.5f, 1.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                       {6.5f, 1.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                       {2.5f, 5.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                       {6.5f, 5.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
  device->SetTexture(0, nullptr);
  device->EndScene();
  auto frame = Frame();
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      bool inside = x >= 3 && x < 7 && y >= 2 && y < 6;
      // Undoes the quad's offset of (3, 2): pixel (4, 3) must show texel 1 * 4 + 1 = 5. Pixels
      // outside the quad must still have the black of the clear.
      DWORD want = inside ? texels[(y - 2) * 4 + (x - 3)] & 0xFFFFFFu : 0;
      ASSERT_EQ(frame[y * kWidth + x], want) << x << "," << y;
    }
  texture->Release();
}

TEST_F(GLDevice, AlphaBlendMixesSourceAndTarget) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  // Source alpha 0x80 is 128/255. Red becomes 255 * 128/255 = 0x80 and the blue already there 255
  // * 127/255 = 0x7F, the value expected at pixel 0.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ColorQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0x80FF0000);
  // Additive blending, reverse subtraction: screen minus source.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The result is now target minus source, with the source still scaled by its alpha. That alpha
  // is 0xFF here, so blue goes from 0xFF to 0xFF - 0x40 = 0xBF at pixel 8, the first column of the
  // second quad.
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
  ColorQuad(7.5f, -0.5f, 15.5f, 7.5f, 0xFF000040);
  auto frame = Frame();
  // Allows a difference of one step per channel, as blending may round either way.
  auto near = [](DWORD got, DWORD want) {
    for (int shift = 0; shift < 24; shift += 8) {
      int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
      if (a - b > 1 || b - a > 1) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(frame[0], 0x80007F)) << std::hex << frame[0];
  EXPECT_TRUE(near(frame[8], 0x0000BF)) << std::hex << frame[8];
}

TEST_F(GLDevice, AlphaTestDropsPixelsBelowTheReference) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // The two quads have alphas 0x7F and 0x80, one step either side of the limit, so the test also
  // shows that a pixel equal to the reference is kept. Blending is off, so a pixel that passes is
  // written as full white.
  device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  ColorQuad(-0.5f, -0.5f, 3.5f, 7.5f, 0x7FFFFFFF);
  ColorQuad(3.5f, -0.5f, 7.5f, 7.5f, 0x80FFFFFF);
  auto frame = Frame();
  EXPECT_EQ(frame[1], 0u);
  EXPECT_EQ(frame[5], 0xFFFFFFu);
}

// Direct3D 9 puts pixel centres on whole coordinates and OpenGL puts them on halves, so the
// backend has to make up half a pixel. Without that, quads this small would cover the wrong pixels
// or none.
TEST_F(GLDevice, PreTransformedVerticesPutPixelCentresOnIntegers) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // (-0.5, -0.5) to (0.5, 0.5) covers pixel 0 exactly.
  ColorQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
  // (0.5, 0.5) to (2.5, 2.5) covers the pixels whose centres 1 and 2 lie inside.
  ColorQuad(4.5f, 0.5f, 6.5f, 2.5f, 0xFF00FF00);
  auto frame = Frame();
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 8; ++x) {
      DWORD want = 0;
      if (x == 0 && y == 0) want = 0xFFFFFF;
      // The second quad runs from 4.5 to 6.5 across and from 0.5 to 2.5 down, which takes in the
      // centres 5 and 6 by 1 and 2.
      if (x >= 5 && x <= 6 && y >= 1 && y <= 2) want = 0x00FF00;
      ASSERT_EQ(frame[y * kWidth + x], want) << x << "," << y;
    }
}

TEST_F(GLDevice, ViewportClipsPreTransformedAndTransformedDraws) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Given as x, y, width, height: columns 2 to 5 and rows 1 to 3. Pre-transformed vertices are
  // already in pixels, so the viewport does not move or scale them but only cuts the oversized
  // quad down.
  D3DVIEWPORT9 vp{2, 1, 4, 3, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  ColorQuad(-100.0f, -100.0f, 100.0f, 100.0f, 0xFFFFFFFF);
  // A transformed quad over the whole clip space fills its own viewport.
  D3DVIEWPORT9 vp2{10, 4, 3, 2, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&vp2), D3D_OK);
  struct XyzVertex {
    float x, y, z;
    DWORD color;
  } quad[4] = {{-1, 1, 0.5f, 0xFF00FF00},
               {1, 1, 0.5f, 0xFF00FF00},
               {-1, -1, 0.5f, 0xFF00FF00},
               {1, -1, 0.5f, 0xFF00FF00}};
  // These vertices do go through the transforms, which are still at their identity defaults, so -1
  // to 1 is stretched over the viewport. The side edges land on x = 10 and x = 13, and the loop
  // below wants column 10 covered and column 13 not.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzVertex)), D3D_OK);
  auto frame = Frame();
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      DWORD want = 0;
      if (x >= 2 && x < 6 && y >= 1 && y < 4) want = 0xFFFFFF;
      if (x >= 10 && x < 13 && y >= 4 && y < 6) want = 0x00FF00;
      ASSERT_EQ(frame[y * kWidth + x], want) << x << "," << y;
    }
}

TEST_F(GLDevice, RenderTextureThenDrawItIntoTheBackBuffer) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                  &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  IDirect3DSurface9* saved = nullptr;
  // GetRenderTarget and GetSurfaceLevel both hand out a new reference, hence the two Release calls
  // once the target has been switched back.
  device->GetRenderTarget(0, &saved);
  // Setting a render target also resets the viewport to the whole of that surface, so the clear
  // and the quad below work in the texture's own 8 x 8 pixels.
  ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  ColorQuad(-0.5f, -0.5f, 3.5f, 7.5f, 0xFFFF0000);  // left half red
  // The back buffer has to be the target again before the texture is sampled, because Direct3D 9
  // does not allow reading a texture that is being rendered into.
  device->SetRenderTarget(0, saved);
  saved->Release();
  surface->Release();

  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  device->SetTexture(0, target);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // This vertex has no colour, so stage 0 is set to take the texture alone.
  struct Vertex {
    float x, y, z, rhw, u, v;
  } quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
               {7.5f, -0.5f, 0, 1, 1, 0},
               {-0.5f, 7.5f, 0, 1, 0, 1},
               {7.5f, 7.5f, 0, 1, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  device->SetTexture(0, nullptr);
  auto frame = Frame();
  EXPECT_EQ(frame[0 * kWidth + 0], 0xFF0000u);  // top row stays on top
  EXPECT_EQ(frame[7 * kWidth + 3], 0xFF0000u);
  EXPECT_EQ(frame[0 * kWidth + 4], 0x00FF00u);
  // Column 8 is the first one right of the quad and must keep the black of the clear.
  EXPECT_EQ(frame[7 * kWidth + 8], 0u);
  target->Release();
}

TEST_F(GLDevice, CopiesBetweenPoolsAndFormats) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                       nullptr),
            D3D_OK);
  // Columns 2 and 3. White and pure blue have each channel at zero or full, so they come through
  // the 5-6-5 and 4-4-4-4 formats without rounding and can be compared exactly.
  RECT right{2, 0, 4, 4};
  ASSERT_EQ(device->ColorFill(target, nullptr, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(device->ColorFill(target, &right, 0xFF0000FF), D3D_OK);
  // Twice the width at the same height, so the two source columns of each colour become four: 0 to
  // 3 white and 4 to 7 blue. Point filtering keeps the border between columns 3 and 4 sharp.
  RECT dest{0, 0, 8, 4};
  ASSERT_EQ(device->StretchRect(target, nullptr, backBuffer, &dest, D3DTEXF_POINT), D3D_OK);
  auto frame = Frame();
  EXPECT_EQ(frame[0], 0xFFFFFFu);
  EXPECT_EQ(frame[3], 0xFFFFFFu);
  EXPECT_EQ(frame[4], 0x0000FFu);
  EXPECT_EQ(frame[7], 0x0000FFu);

  // The screen into a system-memory surface of another format (D3DX), then back up.
  IDirect3DSurface9* system = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM,
                                                &system, nullptr),
            D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(system, nullptr, nullptr, backBuffer, nullptr, nullptr,
                                       D3DX_FILTER_NONE, 0),
            D3D_OK);
  std::vector<DWORD> pixels;
  KpD3D9ReadSurfacePixels(system, &pixels);
  // These pixels are read directly, not through Frame, so alpha is still there. The back buffer's
  // format stores none, and the copy must come out opaque.
  EXPECT_EQ(pixels[4], 0xFF0000FFu);
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  system->Release();
  target->Release();
}

// A render target locked to be read holds a copy of the driver's pixels; once
// it is drawn into again that copy is stale and its memory goes back to the
// system, and the next lock reads the new pixels.
TEST_F(GLDevice, ARenderTargetsCopyReadBackGoesWhenItIsDrawnAgain) {
  constexpr UINT kEdge = 256;  // a copy of 256 KiB, pages of its own
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(kEdge, kEdge, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                       &target, nullptr),
            D3D_OK);
  DWORD colour = 0xFF336699u;
  ASSERT_EQ(device->ColorFill(target, nullptr, colour), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Kept past UnlockRect as an address only. After the target is filled again it must not be
  // dereferenced, since the memory is expected to be gone.
  BYTE* copy = static_cast<BYTE*>(locked.pBits);
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(copy), colour);
  ASSERT_EQ(target->UnlockRect(), D3D_OK);
  colour = 0xFF112233u;
  ASSERT_EQ(device->ColorFill(target, nullptr, colour), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // mincore accepts only page-aligned addresses and would otherwise fail with EINVAL, so the
  // address is rounded down. With 4096-byte pages, an address ending in 0x7010 becomes one ending
  // in 0x7000.
  BYTE* first = copy - reinterpret_cast<uintptr_t>(copy) % page;
  unsigned char resident = 0;
  // Cleared first so that the ENOMEM checked below cannot be left over from an earlier call.
  errno = 0;
  // Asks the kernel about the page without touching it, where a plain read of unmapped memory
  // would crash the test. The call fails with ENOMEM when the range is not mapped.
  EXPECT_EQ(mincore(first, page, &resident), -1);
  EXPECT_EQ(errno, ENOMEM);  // unmapped
  ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*static_cast<const DWORD*>(locked.pBits), colour);
  // Checks the last pixel as well as the first, so a partial read-back is noticed. The index takes
  // the rows to be packed, with a pitch of 256 * 4 = 1024 bytes.
  EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[kEdge * kEdge - 1], colour);
  ASSERT_EQ(target->UnlockRect(), D3D_OK);
  target->Release();
}

TEST_F(GLDevice, DefaultTextureMadeOnAWorkerGetsItsGLObjectOnFirstUse) {
  IDirect3DTexture9* texture = nullptr;
  // An ASSERT that fails in the lambda leaves only the lambda, so the test checks the pointer
  // again after the join. The join must come before `texture` is read, because the worker writes
  // it through a captured reference.
  std::thread worker([&] {
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    // Filled from the worker: kept on the CPU until the device thread uploads it.
    ASSERT_EQ(D3DXFillTexture(
                  texture,
                  [](D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, void*) {
                    *out = D3DXVECTOR4(1.0f, 0.0f, 1.0f, 1.0f);
                  },
                  nullptr),
              D3D_OK);
  });
  worker.join();
  ASSERT_NE(texture, nullptr);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetFVF(0x144);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                       {1.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                       {-0.5f, 1.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                       {1.5f, 1.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
  device->SetTexture(0, nullptr);
  // The filled texture is one colour throughout, red and blue at full, so it does not matter which
  // texel this pixel samples.
  EXPECT_EQ(Frame()[1], 0xFF00FFu);
  texture->Release();
}

TEST_F(GLDevice, PixelShaderProgramsReplaceTheStageCombiner) {
  std::vector<BYTE> blob;
  ASSERT_TRUE(KpMakePixelShaderBlob("negpos", &blob));
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(blob.data()), &shader),
            D3D_OK);
  // The default stage settings would modulate this texel with white and give 0x203040. The shader
  // gives each channel's complement instead: 0xFF - 0x20 = 0xDF, 0xFF - 0x30 = 0xCF and 0xFF -
  // 0x40 = 0xBF, so the two paths cannot be confused.
  IDirect3DTexture9* texture = UploadTexture(1, {0xFF203040});
  device->SetFVF(0x144);
  device->SetTexture(0, texture);
  device->SetPixelShader(shader);
  TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                       {0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                       {-0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                       {0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
  device->SetPixelShader(nullptr);
  device->SetTexture(0, nullptr);
  EXPECT_EQ(Frame()[0], 0xDFCFBFu);
  shader->Release();
  texture->Release();
}

TEST_F(GLDevice, LightingUsesMaterialAndDirectionalLights) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // The material and the light both have a black specular colour, so the highlight term is
  // computed but must add nothing.
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFF000040);
  D3DMATERIAL9 material{};
  material.Diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
  material.Ambient = {0.0f, 0.0f, 1.0f, 1.0f};
  material.Power = 8.0f;
  device->SetMaterial(&material);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  // The normals point along -z, straight against this direction, so the diffuse factor is exactly
  // 1. The material's red arrives in full, and the ambient 0x40 passes only through the material's
  // blue, which gives 0xFF0040.
  light.Direction = {0.0f, 0.0f, 1.0f};  // shining into the screen, at the quad
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  struct LitVertex {
    float x, y, z, nx, ny, nz;
  } quad[4] = {{-1, 1, 0.5f, 0, 0, -1},
               {1, 1, 0.5f, 0, 0, -1},
               {-1, -1, 0.5f, 0, 0, -1},
               {1, -1, 0.5f, 0, 0, -1}};
  // With no colour in the vertex, the lighting takes its diffuse colour from the material, and
  // D3DTA_DIFFUSE below stands for the lit result.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
  EXPECT_EQ(Frame()[0], 0xFF0040u);  // diffuse red plus ambient blue
  device->LightEnable(0, FALSE);
  // No clear is needed before this draw: the quad covers the whole target again, and the device
  // was created without a depth buffer that could reject it.
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
  EXPECT_EQ(Frame()[0], 0x000040u);
}

TEST_F(GLDevice, TextureTransformMovesTextureCoordinates) {
  IDirect3DTexture9* texture = UploadTexture(2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device->SetFVF(0x144);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  D3DXMATRIX shift;
  D3DXMatrixIdentity(&shift);
  shift._31 = 0.5f;  // 2D coordinates take the third row as translation
  // Half a texture width is one texel here. Pixel 0 samples u = 0.25 + 0.5 = 0.75, the green
  // texel, and pixel 1 samples 0.75 + 0.5 = 1.25, which the default wrap mode takes back to 0.25,
  // the red one. The row below shifts alike, so its first pixel is white.
  device->SetTransform(D3DTS_TEXTURE0, &shift);
  TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                       {1.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                       {-0.5f, 1.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                       {1.5f, 1.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTexture(0, nullptr);
  auto frame = Frame();
  EXPECT_EQ(frame[0], 0x00FF00u);
  EXPECT_EQ(frame[1], 0xFF0000u);  // wrapped around
  EXPECT_EQ(frame[kWidth], 0xFFFFFFu);
  texture->Release();
}

TEST_F(GLDevice, SecondStageUsesSamplerStatesSetWhileItWasOff) {
  // Both rows are black then white. The quad below is one pixel high and samples at v = 0.5, right
  // between the rows, so they have to be the same.
  IDirect3DTexture9* texture = UploadTexture(2, {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF});
  // Sampler 1 is set up while stage 1 is still disabled, and a draw happens.
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // This draw runs with stage 1 still off, so the sampler settings above must survive it. It also
  // leaves stage 0 passing on the vertex colour with no texture, which the next draw depends on.
  ColorQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFF000000);
  // Stage 0 passes the vertex colour, stage 1 modulates it with the texture.
  device->SetFVF(0x144);
  device->SetTexture(1, texture);
  // The vertex carries a single set of coordinates, while stage 1 would by default look for set 1.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  TexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF8000, 0, 0},
                       {3.5f, -0.5f, 0, 1, 0xFFFF8000, 2, 0},
                       {-0.5f, 0.5f, 0, 1, 0xFFFF8000, 0, 1},
                       {3.5f, 0.5f, 0, 1, 0xFFFF8000, 2, 1}};
  // u runs from 0 to 2 over four pixels, which sample at 0.25, 0.75, 1.25 and 1.75. Clamping holds
  // the last two on the white texel, so they keep the vertex colour; wrapping would turn pixel 2
  // black.
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTexture(1, nullptr);
  auto frame = Frame();
  EXPECT_EQ(frame[0], 0x000000u);
  EXPECT_EQ(frame[1], 0xFF8000u);
  EXPECT_EQ(frame[2], 0xFF8000u);  // clamped, not wrapped back to the black texel
  EXPECT_EQ(frame[3], 0xFF8000u);
  texture->Release();
}

}  // namespace
