// The skinned message window's costs:
//  - BM_WindowFrameOverSprites: one nine-part frame of an 800 x 160 window
//    (16-pixel parts, tiled edges: 117 quads) drawn by CPolyWindow, with its
//    geometry rebuilt every frame as during a fade, against the same quads
//    drawn one sprite each (the reference), measured alternately on the
//    OpenGL device; the counter frame_over_sprites is the ratio of the CPU
//    issue times (below 1.0: the frame is cheaper than sprites);
//  - BM_WindowRebuildOverDraw: rebuilding the frame's geometry (an alpha
//    change) against issuing its draw; the counter is the ratio;
//  - BM_SkinLoadCompiledOverText: reading the sample skin definition in its
//    compiled form against its text form; the counter is the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Lib/user/DefCompiler.h"
#include "bench/BenchSupport.h"
#include "win32/Win32.h"

namespace {

using kpbench::NowSeconds;

constexpr UINT kEdge = 64;

class WindowBench {
 public:
  WindowBench() {
    unsetenv("KP_D3D9_BACKEND");
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return;
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (FAILED(g_Graphics.CreateDevice(
            d3d_, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
            D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
            D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 576, true)))
      return;
    source_.Create(&g_Graphics, kEdge, D3DFMT_A8R8G8B8);
    if (FAILED(g_Graphics.CreateTexture(&texture_, kEdge, 1, D3DFMT_A8R8G8B8, false, "frame")))
      return;
    texture_->SetSource(&source_);
    texture_->Update(true);
    SPolyWindowLayout layout{};
    layout.left = layout.right = layout.top = layout.bottom = 16;
    layout.centerWidth = layout.centerHeight = 16;
    const LONG xs[9] = {0, 32, 0, 32, 16, 16, 0, 32, 16};
    const LONG ys[9] = {0, 0, 32, 32, 0, 32, 16, 16, 16};
    const DWORD flags[9] = {0, 0, 0, 0, 2, 2, 0x20, 0x20, 0x11};
    for (int i = 0; i < 9; ++i) layout.parts[i] = {xs[i], ys[i], flags[i]};
    layout.minWidth = layout.minHeight = layout.maxWidth = layout.maxHeight = -1;
    layout.texture = texture_;
    frame_.SetLayout(&layout);
    frame_.SetPosition(112, 392);
    frame_.SetSize(800, 160);
    frame_.Update();
    // The reference: every quad of the frame as a sprite of its own.
    const INT columns[3] = {112, 128, 896};
    const INT rows[3] = {392, 408, 536};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const INT width = c == 1 ? 768 : 16;
        const INT height = r == 1 ? 128 : 16;
        const INT stepX = c == 1 && r != 1 ? 16 : width;   // tiled top and bottom
        const INT stepY = r == 1 && c != 1 ? 16 : height;  // tiled left and right
        const RECT source{c * 16, r * 16, c * 16 + 16, r * 16 + 16};
        for (INT y = 0; y < height; y += stepY)
          for (INT x = 0; x < width; x += stepX)
            sprites_.push_back({columns[c] + x, rows[r] + y, source});
      }
    }
    ok_ = true;
  }
  ~WindowBench() {
    if (texture_) g_Graphics.DeleteTexture(texture_);
    g_Graphics.ReleaseDevice();
    if (d3d_) d3d_->Release();
  }
  bool ok() const { return ok_; }

  void Frame(bool rebuild) {
    if (rebuild) Rebuild();
    frame_.Draw(&g_Graphics, nullptr);
  }
  void Rebuild() {
    frame_.SetAlpha(alpha_++ & 0xFF);
    frame_.Update();
  }
  void Sprites() {
    for (const Sprite& s : sprites_)
      DrawSprite(&g_Graphics, nullptr, s.x, s.y, texture_, &s.source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                 0xFFFFFF, static_cast<WORD>(alpha_ & 0xFF), 0);
  }
  // Finishes the GPU work queued so far.
  void Finish() {
    IDirect3DSurface9* target = nullptr;
    if (SUCCEEDED(g_Graphics.GetDevice()->GetRenderTarget(0, &target)) && target) {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(target->LockRect(&locked, nullptr, D3DLOCK_READONLY))) target->UnlockRect();
      target->Release();
    }
  }

 private:
  struct Sprite {
    INT x, y;
    RECT source;
  };
  IDirect3D9* d3d_ = nullptr;
  CSTexture source_;
  CVTexture* texture_ = nullptr;
  CPolyWindow frame_;
  std::vector<Sprite> sprites_;
  int alpha_ = 0;
  bool ok_ = false;
};

WindowBench& Bench() { return kpbench::SoleSetup<WindowBench>(); }

void BM_WindowFrameOverSprites(benchmark::State& state) {
  WindowBench& bench = Bench();
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  double frame = 0, sprites = 0;
  for (auto _ : state) {
    bench.Finish();
    double t0 = NowSeconds();
    bench.Frame(true);
    frame += NowSeconds() - t0;
    bench.Finish();
    t0 = NowSeconds();
    bench.Sprites();
    sprites += NowSeconds() - t0;
  }
  state.counters["frame_over_sprites"] = sprites > 0 ? frame / sprites : 0.0;
}
BENCHMARK(BM_WindowFrameOverSprites)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_WindowRebuildOverDraw(benchmark::State& state) {
  WindowBench& bench = Bench();
  if (!bench.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  double rebuild = 0, draw = 0;
  for (auto _ : state) {
    bench.Finish();
    double t0 = NowSeconds();
    bench.Rebuild();
    rebuild += NowSeconds() - t0;
    t0 = NowSeconds();
    bench.Frame(false);
    draw += NowSeconds() - t0;
  }
  state.counters["rebuild_over_draw"] = draw > 0 ? rebuild / draw : 0.0;
}
BENCHMARK(BM_WindowRebuildOverDraw)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The sample skin, in the source folder the build was configured from.
std::string SampleSkin() {
  std::ifstream in(std::string(KP_BENCH_SOURCE_DIR) + "/tests/Common/data/skin/skin.def",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A temporary file with the bytes, open for reading at its start.
class TempInput {
 public:
  explicit TempInput(const std::string& bytes) {
    char name[] = "/tmp/kp-bench-skin-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << bytes;
    size_ = static_cast<DWORD>(bytes.size());
    file_ = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~TempInput() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (!path_.empty()) std::remove(path_.c_str());
  }
  HANDLE Rewound() {
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    return file_;
  }
  DWORD size() const { return size_; }
  bool ok() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  DWORD size_ = 0;
};

void BM_SkinLoadCompiledOverText(benchmark::State& state) {
  const std::string text = SampleSkin();
  TempInput textInput(text);
  std::vector<BYTE> compiled;
  if (!textInput.ok() ||
      FAILED(CompileDefFile(textInput.Rewound(), textInput.size(), &compiled, nullptr, nullptr))) {
    state.SkipWithError("no sample skin");
    return;
  }
  TempInput compiledInput(std::string(compiled.begin(), compiled.end()));
  AdvWindow::CSkinDatabase db;
  double fromText = 0, fromCompiled = 0;
  for (auto _ : state) {
    double t0 = NowSeconds();
    db.Load(textInput.Rewound(), textInput.size(), false);
    fromText += NowSeconds() - t0;
    t0 = NowSeconds();
    db.Load(compiledInput.Rewound(), compiledInput.size(), true);
    fromCompiled += NowSeconds() - t0;
  }
  state.counters["compiled_over_text"] = fromText > 0 ? fromCompiled / fromText : 0.0;
}
BENCHMARK(BM_SkinLoadCompiledOverText)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
