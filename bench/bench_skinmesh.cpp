// One frame of a skinned model on the recording device: the controller's
// advance, the frames' combined matrices, the bone palettes and the vertex
// blending of every combination's draw, for a model of 10,000 vertices, 24
// bones and three weights a vertex (written by xmodel). As a ratio to a plain
// loop blending the same vertices with four matrices (ratio_vs_plain = plain
// time / frame time; aim: at least 0.5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Game/hobotanutility/SkinMeshTask.h"
#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"
#include "tools/common/Tool.h"

namespace {

using kpbench::NowSeconds;

// The model, written once by xmodel beside the benchmark program.
std::string ModelBytes() {
  char self[4096] = {};
  // readlink adds no terminator and returns -1 on failure, so the length is clamped to 0. An empty
  // path then leaves a bare "xmodel" in the command, which the shell looks up on PATH.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::filesystem::path bin =
      std::filesystem::path(std::string(self, n > 0 ? n : 0)).parent_path();
  const std::filesystem::path model = std::filesystem::temp_directory_path() / "kp_bench_skin.x";
  const std::string command = (bin / "xmodel").string() +
                              " --vertices 10000 --segments 24 --weights 3 " + model.string() +
                              " >/dev/null 2>&1";
  std::string bytes;
  // A failed run and an unreadable file both come back as an empty string, the one failure sign
  // the constructor checks.
  if (std::system(command.c_str()) != 0 || !kptool::ReadWholeFile(model.string(), &bytes))
    bytes.clear();
  return bytes;
}

// Holds the device and the loaded model for the whole run. The constructor returns early on
// failure with ok still false, so the destructor has to cope with a null device or d3d.
struct SkinBench {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3D9Recorder* recorder = nullptr;
  CAllocateHierarchy model;
  bool ok = false;

  SkinBench() {
    D3D9RecordingConfig config{};
    d3d = KpDirect3DCreate9Recording(&config);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED,
                                         &params, &device)))
      return;
    recorder = KpD3D9GetRecorder(device);
    model.device = device;
    const std::string bytes = ModelBytes();
    // The order of the tests matters: the bone matrix pointers are looked up in the frame tree, so
    // the load must have filled root first.
    if (bytes.empty() ||
        FAILED(D3DXLoadMeshHierarchyFromXInMemory(bytes.data(), DWORD(bytes.size()), 544, device,
                                                  &model, nullptr, &model.root,
                                                  &model.controller)) ||
        !model.controller || FAILED(model.SetupBoneMatrixPointers(model.root)))
      return;
    // The scene is opened once and stays open, so Frame() measures no scene calls.
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ok = true;
  }
  ~SkinBench() {
    // The model goes while its device still exists; the bindings left by the last draw are then
    // cleared before the device reference is given up.
    model.Release();
    if (device) {
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
      device->Release();
    }
    if (d3d) d3d->Release();
  }

  void Frame() {
    // The fixed step makes each frame advance the animation equally, however fast the machine is.
    // The order is needed: the controller writes the local matrices, the next call combines them
    // down the tree, and the draw reads the result.
    model.controller->AdvanceTime(1.0 / 60.0, nullptr);
    D3DXMATRIX identity;
    CAllocateHierarchy::UpdateFrameMatrices(model.root, *D3DXMatrixIdentity(&identity));
    model.DrawFrame(model.root);
  }
};

SkinBench& Bench() { return kpbench::SoleSetup<SkinBench>(); }

// The blended mesh's vertices blended by hand with four matrices; seconds.
double PlainBlend(int rounds) {
  SkinBench& b = Bench();
  LPD3DXMESH mesh = nullptr;
  // Walks siblings in the loop and children by recursion; the lambda takes itself as an argument
  // because it cannot name itself. Both stop at the first mesh found.
  auto find = [&](auto&& self, LPD3DXFRAME f) -> void {
    for (; f && !mesh; f = f->pFrameSibling) {
      if (f->pMeshContainer) mesh = f->pMeshContainer->MeshData.pMesh;
      self(self, f->pFrameFirstChild);
    }
  };
  find(find, b.model.root);
  if (!mesh) return 0;
  const DWORD count = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
  void* data = nullptr;
  if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) return 0;
  // Copied out so that the timed loop reads ordinary memory and the buffer is not kept locked.
  const std::vector<BYTE> in(static_cast<const BYTE*>(data),
                             static_cast<const BYTE*>(data) + size_t(count) * stride);
  mesh->UnlockVertexBuffer();
  D3DXMATRIX bones[4];
  for (int i = 0; i < 4; ++i) D3DXMatrixRotationZ(&bones[i], 0.1f * float(i));
  std::vector<float> out(size_t(count) * 6);
  const double t0 = NowSeconds();
  for (int r = 0; r < rounds; ++r) {
    for (DWORD v = 0; v < count; ++v) {
      float f[9];  // position, three weights, normal
      std::memcpy(f, in.data() + size_t(v) * stride, sizeof(f));
      // Three weights are stored and the fourth is the remainder, so they sum to one: 0.5, 0.3 and
      // 0.1 leave 0.1.
      const float w[4] = {f[3], f[4], f[5], 1.0f - f[3] - f[4] - f[5]};
      float* o = &out[size_t(v) * 6];
      for (int c = 0; c < 6; ++c) o[c] = 0.0f;
      for (int i = 0; i < 4; ++i) {
        const D3DXMATRIX& m = bones[i];
        for (int c = 0; c < 3; ++c) {
          // Row vector times matrix: a position also takes the translation in row 3, while the
          // normal below uses only the rotation part.
          o[c] += w[i] * (f[0] * m.m[0][c] + f[1] * m.m[1][c] + f[2] * m.m[2][c] + m.m[3][c]);
          o[3 + c] += w[i] * (f[6] * m.m[0][c] + f[7] * m.m[1][c] + f[8] * m.m[2][c]);
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  return (NowSeconds() - t0) / rounds;
}

void BM_SkinMeshFrame(benchmark::State& state) {
  SkinBench& b = Bench();
  if (!b.ok) {
    state.SkipWithError("no model (xmodel beside the program?)");
    return;
  }
  // Measured before the state loop, so it is not part of the benchmark's own time. It is 0 if no
  // mesh could be read, which makes the ratio 0 too.
  const double plain = PlainBlend(20);
  double spent = 0;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    b.Frame();
    spent += NowSeconds() - t0;
    state.PauseTiming();
    b.recorder->ClearCalls();  // the trace is the recording device's, not the frame's
    state.ResumeTiming();
  }
  // The max keeps the division valid if no iteration ran.
  const double perFrame = spent / double(std::max<int64_t>(1, state.iterations()));
  state.counters["ratio_vs_plain"] = perFrame > 0 ? plain / perFrame : 0.0;
}
BENCHMARK(BM_SkinMeshFrame)->Unit(benchmark::kMillisecond);

}  // namespace
