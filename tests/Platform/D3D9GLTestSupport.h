// The fixture of the OpenGL backend tests: a device rendering off screen (EGL
// surfaceless) into a back buffer of the given size, frames read back, never
// timed. Skips where no OpenGL 3.3 is to be had.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9/D3D9.h"

namespace gl_test {

struct ColorVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD color;
};

// A windowed device's parameters: an X8R8G8B8 back buffer of the size,
// discarded on present, presented at once.
inline D3DPRESENT_PARAMETERS WindowedParams(UINT width, UINT height, HWND window = nullptr) {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  params.hDeviceWindow = window;
  return params;
}

class GLDeviceFixture : public ::testing::Test {
 protected:
  GLDeviceFixture(UINT width, UINT height) : width_(width), height_(height) {}

  void SetUp() override {
    unsetenv("KP_D3D9_BACKEND");
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params = WindowedParams(width_, height_);
    HRESULT hr =
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &params, &device);
    if (hr == D3DERR_NOTAVAILABLE) GTEST_SKIP() << "no OpenGL 3.3 (EGL surfaceless) here";
    ASSERT_EQ(hr, D3D_OK);
    ASSERT_EQ(KpD3D9GetRecorder(device), nullptr);
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  void TearDown() override {
    if (backBuffer) backBuffer->Release();
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }

  // The back buffer read through GetRenderTargetData, as 0x00RRGGBB.
  std::vector<DWORD> Frame() {
    IDirect3DSurface9* system = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width_, height_, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_SYSTEMMEM, &system, nullptr),
              D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(backBuffer, system), D3D_OK);
    std::vector<DWORD> pixels;
    EXPECT_EQ(KpD3D9ReadSurfacePixels(system, &pixels), D3D_OK);
    system->Release();
    for (DWORD& p : pixels) p &= 0x00FFFFFFu;
    return pixels;
  }

  // A default-pool A8R8G8B8 texture of edge x edge pixels, filled through a
  // system-memory texture and UpdateTexture.
  IDirect3DTexture9* UploadTexture(UINT edge, const std::vector<DWORD>& pixels) {
    IDirect3DTexture9* system = nullptr;
    IDirect3DTexture9* video = nullptr;
    EXPECT_EQ(device->CreateTexture(edge, edge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system,
                                    nullptr),
              D3D_OK);
    EXPECT_EQ(
        device->CreateTexture(edge, edge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &video, nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(system->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < edge; ++y)
      std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * edge], edge * 4);
    system->UnlockRect(0);
    EXPECT_EQ(device->UpdateTexture(system, video), D3D_OK);
    system->Release();
    return video;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;

 private:
  const UINT width_;
  const UINT height_;
};

}  // namespace gl_test
