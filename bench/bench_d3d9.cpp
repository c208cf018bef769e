// The Direct3D-9-shaped device over OpenGL (off screen):
//  - uploading a 1024 x 1024 A8R8G8B8 system-memory texture into a video texture with
//    UpdateTexture, as a ratio to a bare glTexSubImage2D of the same pixels in the same
//    context (ratio_vs_gl = bare time / UpdateTexture time; 1.0 is bare GL speed);
//  - the cost of a state change that changes nothing (served by the state cache).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"

namespace {

using kpbench::NowSeconds;

// One upload is 1024 * 1024 * 4 = 4194304 bytes.
constexpr UINT kEdge = 1024;

struct BenchDevice {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  BenchDevice() {
    // Comes before Direct3DCreate9, so that a value inherited from the shell cannot influence the
    // device made here.
    unsetenv("KP_D3D9_BACKEND");
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    // The back buffer can be tiny because these benchmarks upload and set states but draw nothing.
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (d3d && FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED,
                                        &params, &device)))
      device = nullptr;
  }
  // Null both when there is no device and when the device has no OpenGL renderer, so one test
  // covers both cases for the upload benchmarks.
  kpd3d::GLRenderer* gl() const {
    kpd3d::Device* d = device ? kpd3d::AsDevice(device) : nullptr;
    return d ? d->gl() : nullptr;
  }
};

BenchDevice& Bench() { return kpbench::SoleSetup<BenchDevice>(); }

std::vector<DWORD> Pixels() {
  std::vector<DWORD> pixels(size_t(kEdge) * kEdge);
  // The cast keeps the low 32 bits; as the multiplier is odd, no two of the 1048576 pixels are
  // equal. For i = 2, 5308871522 becomes 1013904226.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = DWORD(i * 2654435761u);
  return pixels;
}

// Seconds per bare glTexSubImage2D of the whole picture (best of a few batches).
double BareUploadSeconds(const std::vector<DWORD>& pixels) {
  // The caller must have checked that gl() is not null.
  const kpgl::GLFunctions& f = Bench().gl()->functions();
  GLuint texture = 0;
  f.GenTextures(1, &texture);
  f.ActiveTexture(GL_TEXTURE0);
  f.BindTexture(GL_TEXTURE_2D, texture);
  // A null pointer only allocates storage, so the timed loop below measures copying alone. GL_BGRA
  // with the reversed packed type reads each DWORD as A8R8G8B8, the format the Direct3D textures
  // use.
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kEdge, kEdge, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               nullptr);
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    const int repeats = 10;
    // Drains earlier work before the clock starts; the second Finish, inside the timed span, waits
    // until the ten uploads are really done.
    f.Finish();
    double t0 = NowSeconds();
    for (int i = 0; i < repeats; ++i)
      f.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kEdge, kEdge, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                      pixels.data());
    f.Finish();
    // The minimum drops batches slowed by other activity. A batch of 20 ms gives 2 ms per upload.
    best = std::min(best, (NowSeconds() - t0) / repeats);
  }
  f.DeleteTextures(1, &texture);
  f.BindTexture(GL_TEXTURE_2D, 0);
  return best;
}

void BM_BareGLTexSubImage(benchmark::State& state) {
  if (!Bench().gl()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  auto pixels = Pixels();
  const kpgl::GLFunctions& f = Bench().gl()->functions();
  GLuint texture = 0;
  f.GenTextures(1, &texture);
  f.ActiveTexture(GL_TEXTURE0);
  f.BindTexture(GL_TEXTURE_2D, texture);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kEdge, kEdge, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               nullptr);
  for (auto _ : state) {
    f.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kEdge, kEdge, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    pixels.data());
    // Without this wait an iteration could end with its upload still queued.
    f.Finish();
  }
  f.DeleteTextures(1, &texture);
  f.BindTexture(GL_TEXTURE_2D, 0);
  // The cast comes first so the product is 64-bit: 1024 iterations already make 2^32 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * kEdge * kEdge * 4);
}
BENCHMARK(BM_BareGLTexSubImage)->Unit(benchmark::kMillisecond);

void BM_UpdateTexture(benchmark::State& state) {
  IDirect3DDevice9* device = Bench().device;
  if (!Bench().gl()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  auto pixels = Pixels();
  // Measured in the same process and context, just before the textures are made, and kept out of
  // the timed loop.
  const double bare = BareUploadSeconds(pixels);
  IDirect3DTexture9* system = nullptr;
  IDirect3DTexture9* video = nullptr;
  device->CreateTexture(kEdge, kEdge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr);
  device->CreateTexture(kEdge, kEdge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &video, nullptr);
  D3DLOCKED_RECT locked{};
  system->LockRect(0, &locked, nullptr, 0);
  // Copied row by row because the pitch is the driver's choice and may exceed the 4096 bytes of a
  // row.
  for (UINT y = 0; y < kEdge; ++y)
    std::memcpy(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch,
                &pixels[size_t(y) * kEdge], kEdge * 4);
  system->UnlockRect(0);
  device->UpdateTexture(system, video);  // creates the GL texture
  const kpgl::GLFunctions& f = Bench().gl()->functions();
  f.Finish();
  const double t0 = NowSeconds();
  for (auto _ : state) {
    // UpdateTexture copies only dirty regions and then clears them, so without this call the
    // iterations after the first would have nothing to copy.
    system->AddDirtyRect(nullptr);
    if (FAILED(device->UpdateTexture(system, video))) {
      state.SkipWithError("UpdateTexture failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    f.Finish();
  }
  // At least one iteration is assumed, to avoid dividing by zero. With bare at 2 ms and 2.5 ms a
  // call the ratio is 0.8.
  const double perCall = (NowSeconds() - t0) / double(std::max<int64_t>(1, state.iterations()));
  state.counters["ratio_vs_gl"] = perCall > 0 ? bare / perCall : 0.0;
  state.SetBytesProcessed(int64_t(state.iterations()) * kEdge * kEdge * 4);
  video->Release();
  system->Release();
}
BENCHMARK(BM_UpdateTexture)->Unit(benchmark::kMillisecond);

void BM_RedundantRenderState(benchmark::State& state) {
  IDirect3DDevice9* device = Bench().device;
  if (!device) {
    state.SkipWithError("no device");
    return;
  }
  // Sets the value beforehand, so that even the first timed call repeats it.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  for (auto _ : state) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // A compiler barrier: pending memory writes count as observed, so the loop's work is not
    // optimised away.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RedundantRenderState);

void BM_RedundantTextureStageState(benchmark::State& state) {
  IDirect3DDevice9* device = Bench().device;
  if (!device) {
    state.SkipWithError("no device");
    return;
  }
  // As with the render state, the first real change happens outside the loop.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  for (auto _ : state) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RedundantTextureStageState);

}  // namespace
