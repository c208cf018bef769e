// Fixtures for the 2D drawing tests: the global graphics object on the
// recording device (every call listed) or on the OpenGL device (pixels read
// back), and helpers to make textures and render targets.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/DataFile.h"
#include "support/TempDir.h"

namespace sprite_test {

using graphics_test::CountLines;
using graphics_test::Lines;

// The global graphics object on a device of either backend.
class GlobalGraphicsTest : public ::testing::Test {
 protected:
  // recording: the recording backend; otherwise OpenGL (skipped when there is
  // no OpenGL here).
  void StartDevice(bool recording) {
    Lines().clear();
    SetLogLineHook(&graphics_test::CaptureLine);
    d3d = recording ? KpDirect3DCreate9Recording(&config) : Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    params = graphics_test::StartupParams(true);
    const HRESULT hr = g_Graphics.CreateDevice(
        d3d, 0, D3DDEVTYPE_HAL, graphics_test::FakeWindow(),
        D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
        D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true);
    if (!recording && FAILED(hr)) GTEST_SKIP() << "no OpenGL device here: " << std::hex << hr;
    ASSERT_EQ(hr, S_OK);
    device = g_Graphics.GetDevice();
    recorder = KpD3D9GetRecorder(device);
    if (recording) {
      ASSERT_NE(recorder, nullptr);
    } else {
      ASSERT_EQ(recorder, nullptr) << "not the OpenGL backend";
    }
  }
  void TearDown() override {
    ReleasePixelShaders();
    if (shaderFolder) {
      if (!savedDataFolder.empty()) SetDataFolder(savedDataFolder.c_str());
      shaderFolder.reset();
    }
    for (CSTexture* source : sources) delete source;
    sources.clear();
    g_Graphics.ReleaseDevice();
    if (d3d) d3d->Release();
    d3d = nullptr;
    SetLogLineHook(nullptr);
  }

  // Loads the shader table from loose "sh.bin" members in a temporary data
  // folder, each naming the device's built-in program of its effect.
  void LoadTestPixelShaders() {
    static const char* const kPrograms[kPixelShaderCount] = {"texture", "grayscale", "sepia",
                                                             "chroma", "negpos"};
    shaderFolder = std::make_unique<kptest::TempDir>();
    for (UINT i = 0; i < kPixelShaderCount; ++i) {
      std::vector<BYTE> blob;
      ASSERT_TRUE(KpMakePixelShaderBlob(kPrograms[i], &blob));
      shaderFolder->write(std::string("sh/") + GetPixelShaderMemberName(i),
                          std::string(blob.begin(), blob.end()));
    }
    savedDataFolder = GetDataFolder();
    ASSERT_TRUE(SetDataFolder(shaderFolder->enginePath().c_str()));
    ASSERT_EQ(LoadPixelShaders(device), S_OK);
    ASSERT_NE(GetPixelShader(2), nullptr);
  }

  // A video texture of the edge uploaded from a system texture whose texel
  // (x, y) is pixel(x, y) (A8R8G8B8).
  template <class F>
  CVTexture* MakeTexture(UINT edge, F pixel) {
    CSTexture* source = new CSTexture;
    sources.push_back(source);
    EXPECT_EQ(source->Create(&g_Graphics, edge, D3DFMT_A8R8G8B8), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    EXPECT_EQ(source->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < edge; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + size_t(y) * pitch);
      for (UINT x = 0; x < edge; ++x) row[x] = pixel(x, y);
    }
    EXPECT_EQ(source->Unlock(0), S_OK);
    CVTexture* video = nullptr;
    EXPECT_EQ(g_Graphics.CreateTexture(&video, edge, 1, D3DFMT_A8R8G8B8, false, "t"), S_OK);
    EXPECT_EQ(video->SetSource(source), S_OK);
    EXPECT_EQ(video->Update(true), S_OK);
    return video;
  }
  CVTexture* MakeSolidTexture(UINT edge, DWORD argb) {
    return MakeTexture(edge, [argb](UINT, UINT) { return argb; });
  }

  // A render target of the size made the current one, with the viewport on it.
  CVSurface* MakeTarget(UINT width, UINT height) {
    CVSurface* target = nullptr;
    EXPECT_EQ(
        g_Graphics.CreateSurface(&target, width, height, D3DFMT_A8R8G8B8, true, false, "target"),
        S_OK);
    EXPECT_EQ(device->SetRenderTarget(0, target->GetD3DSurface()), S_OK);
    const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&viewport), S_OK);
    return target;
  }
  static std::vector<DWORD> Pixels(IDirect3DSurface9* surface) {
    std::vector<DWORD> pixels;
    EXPECT_EQ(KpD3D9ReadSurfacePixels(surface, &pixels), S_OK);
    return pixels;
  }

  D3D9RecordingConfig config;
  IDirect3D9* d3d = nullptr;
  D3DPRESENT_PARAMETERS params{};
  IDirect3DDevice9* device = nullptr;
  D3D9Recorder* recorder = nullptr;
  std::vector<CSTexture*> sources;
  std::unique_ptr<kptest::TempDir> shaderFolder;
  std::string savedDataFolder;
};

class RecordingTest : public GlobalGraphicsTest {
 protected:
  void SetUp() override { StartDevice(true); }
};

class OpenGLTest : public GlobalGraphicsTest {
 protected:
  void SetUp() override {
    unsetenv("KP_D3D9_BACKEND");
    StartDevice(false);
  }
};

// The vertices of a recorded UP draw.
template <class V>
std::vector<V> DrawnVertices(const D3D9RecordedCall& call) {
  std::vector<V> vertices(call.data.size() / sizeof(V));
  if (!vertices.empty()) std::memcpy(vertices.data(), call.data.data(), call.data.size());
  return vertices;
}

// A recorded call in a short readable form, for comparing state sequences:
// "RS 27=1", "TSS 0 1=4", "TEX 0 set", "TEX 0 null", "FVF 0x144", "VS null",
// "PS set"/"PS null", "VP x y w h", "DRAW 4 2", "IDRAW 4 16".
inline std::string Describe(const D3D9RecordedCall& c) {
  char text[96];
  switch (c.kind) {
    case D3D9CallKind::SetRenderState:
      std::snprintf(text, sizeof text, "RS %u=%u", c.a0, c.a1);
      break;
    case D3D9CallKind::SetTextureStageState:
      std::snprintf(text, sizeof text, "TSS %u %u=%u", c.a0, c.a1, c.a2);
      break;
    case D3D9CallKind::SetSamplerState:
      std::snprintf(text, sizeof text, "SAMP %u %u=%u", c.a0, c.a1, c.a2);
      break;
    case D3D9CallKind::SetTexture:
      std::snprintf(text, sizeof text, "TEX %u %s", c.a0, c.object0 ? "set" : "null");
      break;
    case D3D9CallKind::SetFVF: std::snprintf(text, sizeof text, "FVF 0x%X", c.a0); break;
    case D3D9CallKind::SetVertexShader:
      std::snprintf(text, sizeof text, "VS %s", c.object0 ? "set" : "null");
      break;
    case D3D9CallKind::SetPixelShader:
      std::snprintf(text, sizeof text, "PS %s", c.object0 ? "set" : "null");
      break;
    case D3D9CallKind::SetViewport:
      std::snprintf(text, sizeof text, "VP %u %u %u %u", c.viewport.X, c.viewport.Y,
                    c.viewport.Width, c.viewport.Height);
      break;
    case D3D9CallKind::DrawPrimitiveUP:
      std::snprintf(text, sizeof text, "DRAW %u %u", c.a0, c.a1);
      break;
    case D3D9CallKind::DrawIndexedPrimitiveUP:
      std::snprintf(text, sizeof text, "IDRAW %u %u", c.a0, c.a1);
      break;
    default: std::snprintf(text, sizeof text, "call %u", static_cast<unsigned>(c.kind)); break;
  }
  return text;
}

inline std::vector<std::string> DescribeAll(const std::vector<D3D9RecordedCall>& calls) {
  std::vector<std::string> out;
  for (const D3D9RecordedCall& c : calls) out.push_back(Describe(c));
  return out;
}

}  // namespace sprite_test
