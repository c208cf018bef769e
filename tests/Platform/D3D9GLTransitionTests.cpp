// What the screen transitions ask of the OpenGL backend, on a 1024 x 576 back
// buffer: indexed triangle lists from user memory, the perspective camera of
// the roll-flip mapping a flat quad texel-exactly onto the screen, and a
// lockable render target filled by a surface load and read by LockRect.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"

namespace {

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 576;

class GLTransitionDevice : public gl_test::GLDeviceFixture {
 protected:
  GLTransitionDevice() : GLDeviceFixture(kWidth, kHeight) {}
  void SetUp() override {
    GLDeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  }
};

TEST_F(GLTransitionDevice, IndexedUserTriangleListsCoverTheirQuads) {
  struct V {
    float x, y, z, rhw;
    DWORD colour;
  };
  // Two quads from six shared vertices: every pixel covered once the
  // indices are followed, red fading to green across the screen.
  const V vertices[6] = {{0, 0, 0, 1, 0xFFFF0000},     {512, 0, 0, 1, 0xFFFF0000},
                         {1024, 0, 0, 1, 0xFF00FF00},  {0, 576, 0, 1, 0xFFFF0000},
                         {512, 576, 0, 1, 0xFFFF0000}, {1024, 576, 0, 1, 0xFF00FF00}};
  const WORD indices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, indices, D3DFMT_INDEX16,
                                           vertices, sizeof(V)),
            D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const std::vector<DWORD> frame = Frame();
  size_t uncovered = 0;
  for (DWORD p : frame) uncovered += (p & 0xFF) != 0;
  EXPECT_EQ(uncovered, 0u);
  EXPECT_EQ(frame[100 * kWidth + 300], 0xFF0000u);        // the left quad is all red
  EXPECT_EQ(frame[575 * kWidth + 1023] & 0xFF0000u, 0u);  // green at the right edge
}

TEST_F(GLTransitionDevice, TheRollFlipCameraMapsTheFlatQuadTexelExactly) {
  // Every texel a different colour: x in the low bits, y above.
  std::vector<DWORD> texels(1024 * 1024);
  for (UINT y = 0; y < 1024; ++y)
    for (UINT x = 0; x < 1024; ++x) texels[y * 1024 + x] = 0xFF000000u | (y << 10) | x;
  IDirect3DTexture9* video = UploadTexture(1024, texels);
  ASSERT_NE(video, nullptr);

  D3DXMATRIX projection, view, world, rotation, translation;
  D3DXMatrixPerspectiveLH(&projection, -512.0f, -288.0f, 500.0f, 1500.0f);
  const D3DXVECTOR3 eye(0, 0, -1000), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixRotationY(&rotation, 0.0f);
  D3DXMatrixTranslation(&translation, 0.5f, -0.5f, 0.0f);
  D3DXMatrixMultiply(&world, &rotation, &translation);
  struct V {
    float x, y, z;
    DWORD colour;
    float u, v;
  };
  const float u = 1.0f, v = 576.0f / 1024.0f;
  const V quad[6] = {{512, 288, 0, 0xFFFFFFFF, 0, v},   {-512, 288, 0, 0xFFFFFFFF, u, v},
                     {512, -288, 0, 0xFFFFFFFF, 0, 0},  {-512, 288, 0, 0xFFFFFFFF, u, v},
                     {-512, -288, 0, 0xFFFFFFFF, u, 0}, {512, -288, 0, 0xFFFFFFFF, 0, 0}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetTexture(0, video);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetTexture(0, nullptr);
  const std::vector<DWORD> frame = Frame();
  size_t wrong = 0, first = 0;
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x)
      if (frame[y * kWidth + x] != ((y << 10) | x) && wrong++ == 0) first = y * kWidth + x;
  EXPECT_EQ(wrong, 0u) << "first at (" << first % kWidth << ", " << first / kWidth << "): 0x"
                       << std::hex << frame[first] << " " << frame[1] << " " << frame[kWidth] << " "
                       << frame[kWidth + 1] << " " << frame[300 * kWidth + 600] << " "
                       << frame[575 * kWidth + 1023];
  video->Release();
}

TEST_F(GLTransitionDevice, ALockableRenderTargetFilledByASurfaceLoadIsReadByLockRect) {
  // Cleared with alpha 0: the unused byte of what the load gives reads 0xFF.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                       TRUE, &target, nullptr),
            D3D_OK);
  D3D9DeviceStats before{}, after{};
  ASSERT_EQ(KpD3D9GetStats(device, &before), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, backBuffer, nullptr, nullptr,
                                       D3DX_FILTER_NONE, 0),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The load keeps what it wrote for the lock: one read of the screen, no upload.
  ASSERT_EQ(KpD3D9GetStats(device, &after), D3D_OK);
  EXPECT_EQ(after.readBacks - before.readBacks, 1u);
  EXPECT_EQ(after.uploads - before.uploads, 0u);
  size_t wrong = 0;
  for (UINT y = 0; y < kHeight; ++y) {
    const DWORD* row =
        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    for (UINT x = 0; x < kWidth; ++x) wrong += row[x] != 0xFF123456u;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(target->UnlockRect(), D3D_OK);

  // What the CPU holds reaches the GPU when the surface is copied there.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->StretchRect(target, nullptr, backBuffer, nullptr, D3DTEXF_NONE), D3D_OK);
  std::vector<DWORD> frame = Frame();
  EXPECT_EQ(frame[0], 0x123456u);
  EXPECT_EQ(frame[kWidth * kHeight - 1], 0x123456u);

  // A part loaded into a surface the GPU holds goes there; the rest stays.
  ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF0000FF), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  const RECT part{100, 50, 200, 80};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(target, nullptr, &part, backBuffer, nullptr, &part,
                                       D3DX_FILTER_NONE, 0),
            D3D_OK);
  std::vector<DWORD> pixels;
  ASSERT_EQ(KpD3D9ReadSurfacePixels(target, &pixels), D3D_OK);
  EXPECT_EQ(pixels[50 * kWidth + 100], 0xFF00FF00u);
  EXPECT_EQ(pixels[79 * kWidth + 199], 0xFF00FF00u);
  EXPECT_EQ(pixels[80 * kWidth + 199], 0xFF0000FFu);
  EXPECT_EQ(pixels[50 * kWidth + 200], 0xFF0000FFu);
  target->Release();
}

// The unused byte of a screen loaded into a lockable X8R8G8B8 surface is left
// as the read-back gave it (alpha 0 here) until something looks at the CPU
// copy: each way out of it sees 0xFF there, as a lock right after the load.
TEST_F(GLTransitionDevice, TheUnusedByteOfALoadIsSetBeforeAnythingLooksAtIt) {
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                       TRUE, &target, nullptr),
            D3D_OK);
  auto load = [&] {
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, backBuffer, nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3D_OK);
  };
  // Counts the pixels of rows that differ from what is expected (under mask).
  auto wrongIn = [](const D3DLOCKED_RECT& locked, UINT width, UINT height, DWORD expected,
                    DWORD mask) {
    size_t wrong = 0;
    for (UINT y = 0; y < height; ++y) {
      const DWORD* row =
          reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < width; ++x) wrong += (row[x] & mask) != expected;
    }
    return wrong;
  };
  D3D9DeviceStats before{}, after{};
  ASSERT_EQ(KpD3D9GetStats(device, &before), D3D_OK);
  load();
  D3DLOCKED_RECT locked{};

  // A reader that ignores the unused byte gets the colours as they are.
  ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY | KP_D3DLOCK_UNUSED_BYTE_IGNORED),
            D3D_OK);
  EXPECT_EQ(wrongIn(locked, kWidth, kHeight, 0x123456u, 0xFFFFFFu), 0u);
  ASSERT_EQ(target->UnlockRect(), D3D_OK);

  // Into the alpha format (a transition's picture): alpha opaque.
  IDirect3DTexture9* picture = nullptr;
  ASSERT_EQ(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &picture,
                                  nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(picture->GetSurfaceLevel(0, &level), D3D_OK);
  const RECT screen{0, 0, LONG(kWidth), LONG(kHeight)};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, &screen, target, nullptr, nullptr,
                                       D3DX_FILTER_NONE, 0),
            D3D_OK);
  ASSERT_EQ(level->LockRect(&locked, &screen, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(wrongIn(locked, kWidth, kHeight, 0xFF123456u, ~0u), 0u);
  ASSERT_EQ(level->UnlockRect(), D3D_OK);

  // Read back once for all of it: the screen into the surface.
  ASSERT_EQ(KpD3D9GetStats(device, &after), D3D_OK);
  EXPECT_EQ(after.readBacks - before.readBacks, 1u);

  // A copy into system memory.
  IDirect3DSurface9* system = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                &system, nullptr),
            D3D_OK);
  ASSERT_EQ(device->GetRenderTargetData(target, system), D3D_OK);
  ASSERT_EQ(system->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(wrongIn(locked, kWidth, kHeight, 0xFF123456u, ~0u), 0u);
  ASSERT_EQ(system->UnlockRect(), D3D_OK);

  // The upload to the GPU, seen through a copy into an alpha render target.
  load();
  IDirect3DSurface9* withAlpha = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                       TRUE, &withAlpha, nullptr),
            D3D_OK);
  ASSERT_EQ(device->StretchRect(target, nullptr, withAlpha, nullptr, D3DTEXF_NONE), D3D_OK);
  ASSERT_EQ(withAlpha->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(wrongIn(locked, kWidth, kHeight, 0xFF123456u, ~0u), 0u);
  ASSERT_EQ(withAlpha->UnlockRect(), D3D_OK);

  withAlpha->Release();
  system->Release();
  level->Release();
  picture->Release();
  target->Release();
}

}  // namespace
