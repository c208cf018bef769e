// The title's 2D kit.
//
// BM_TextureListVsSync: loading 20 pictures of a ".4ag" container with the
// worker-thread texture list (CHob4agMTTextureLoader, polled as a screen
// polls it) against decoding the same pictures one after another on one
// thread, in the same run. Counter speed_ratio = synchronous time / list time
// (aim: at least 0.9, the list costs little beyond the decoding itself).
//
// BM_CaptionVsTextField: CHobTextRender::SetText of a 16-character caption
// (height 24, weight 600: one glyph texture per character) against one
// text-field render of the same caption into a glyph buffer. Counter
// cost_ratio = SetText time / text-field time.
//
// Both run on the recording device: the work measured is the engine's own
// (decoding, glyph rendering, texture filling), not a GPU's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "Game/hobotanutility/HobTextRender.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"

namespace {

using kpbench::NowSeconds;

constexpr UINT kPictures = 20;
constexpr UINT kEdge = 256;
constexpr char kContainer[] = "BenchTitle.4ag";
// 16 characters.
constexpr char kCaption[] = "タイトル画面の見出し文字列です。";

UINT Append(const void* data, UINT length, UINT, void* user) {
  auto* out = static_cast<std::vector<BYTE>*>(user);
  const BYTE* b = static_cast<const BYTE*>(data);
  out->insert(out->end(), b, b + length);
  return 0;
}
UINT NoFlush(void*) { return 0; }
void Pixel(SEncodePixel* p, void* user) {
  const UINT seed = static_cast<UINT>(reinterpret_cast<uintptr_t>(user));
  const UINT x = p->x, y = p->y;
  const UINT noise = (x * 1103515245u + y * 12345u + seed) >> 28;
  p->pixel[0] = static_cast<BYTE>(x + seed * 7 + noise);
  p->pixel[1] = static_cast<BYTE>(y ^ noise);
  p->pixel[2] = static_cast<BYTE>((x + y) >> 1);
  p->pixel[3] = static_cast<BYTE>(255 - (x & 0x3F));
}

// The graphics object on the recording device, the worker, this thread as
// the main thread, and the container in a temporary HD data folder.
class TitleBench {
 public:
  TitleBench() {
    SetMainThreadId(GetCurrentThreadId());
    m_dir = std::filesystem::temp_directory_path() / ("kp_bench_title_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    std::string folder = m_dir.string() + "/";
    for (char& c : folder)
      if (c == '/') c = '\\';
    if (!SetHdDataFolder(folder.c_str())) return;
    CGaf004Writer writer;
    for (UINT i = 0; i < kPictures; ++i) {
      std::vector<BYTE> png;
      CPngWriter pngWriter;
      pngWriter.Setup(Append, NoFlush, 0, 0, &png);
      RECT rect = {0, 0, static_cast<LONG>(kEdge), static_cast<LONG>(kEdge)};
      if (pngWriter.Write(&rect, Pixel, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), 6) !=
          IMAGE_OK)
        return;
      writer.AddPicture().chunks.push_back(
          MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, png.data(), png.size()));
    }
    const std::string path = (m_dir / kContainer).string();
    writer.SetKeysFor4ag(kContainer);
    if (writer.WriteFile(path.c_str()) != IMAGE_OK) return;
    m_d3d = KpDirect3DCreate9Recording(&m_config);
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (!m_d3d ||
        FAILED(g_Graphics.CreateDevice(
            m_d3d, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
            D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
            D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true)))
      return;
    if (g_ThreadWorker.StartWorkerThread(nullptr, 0) != TWR_OK) return;
    RegisterFontTable("");
    m_ok = true;
  }
  ~TitleBench() {
    ReleaseFontTable();
    g_ThreadWorker.Stop();
    g_Graphics.ReleaseDevice();
    if (m_d3d) m_d3d->Release();
    SetHdDataFolder("");
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }
  bool ok() const { return m_ok; }

 private:
  std::filesystem::path m_dir;
  D3D9RecordingConfig m_config;
  IDirect3D9* m_d3d = nullptr;
  bool m_ok = false;
};

TitleBench& Bench() { return kpbench::SoleSetup<TitleBench>(); }

bool LoadWithList() {
  CHob4agMTTextureLoader loader;
  loader.Init();
  for (UINT i = 0; i < kPictures; ++i)
    if (FAILED(loader.AddTexture(kContainer, static_cast<INT>(i), 0))) return false;
  if (FAILED(loader.StartLoading())) return false;
  // The owner polls once per frame and sleeps between frames; here the
  // sleep is 1 ms so that the polling adds little to the measured time.
  while (!loader.IsLoadingFinished()) Sleep(1);
  for (UINT i = 0; i < kPictures; ++i)
    if (!loader.GetTextureEntry(i)->loaded) return false;
  return true;
}

bool LoadSynchronously() {
  for (UINT i = 0; i < kPictures; ++i) {
    CSTexture texture;
    UINT size[2] = {0, 0};
    if (FAILED(Load4agTextureFromFile(&texture, size, kContainer, i, true, 0, 0,
                                      static_cast<D3DFORMAT>(0), nullptr, 0)))
      return false;
  }
  return true;
}

void BM_TextureListVsSync(benchmark::State& state) {
  if (!Bench().ok()) {
    state.SkipWithError("set-up failed");
    return;
  }
  double list = 0.0, sync = 0.0;
  for (auto _ : state) {
    double t0 = NowSeconds();
    if (!LoadWithList()) {
      state.SkipWithError("list load failed");
      return;
    }
    double t1 = NowSeconds();
    if (!LoadSynchronously()) {
      state.SkipWithError("synchronous load failed");
      return;
    }
    double t2 = NowSeconds();
    list += t1 - t0;
    sync += t2 - t1;
  }
  state.counters["list_ms"] = list * 1000.0 / static_cast<double>(state.iterations());
  state.counters["sync_ms"] = sync * 1000.0 / static_cast<double>(state.iterations());
  state.counters["speed_ratio"] = list > 0 ? sync / list : 0.0;
}
BENCHMARK(BM_TextureListVsSync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One field attached to a glyph buffer, made once; each render lays the
// caption out and renders its glyphs into the buffer.
class CaptionField {
 public:
  CaptionField() {
    const UINT edge = 512;
    m_ok = SUCCEEDED(m_field.Create(&g_Graphics, nullptr, nullptr, 0)) &&
           SUCCEEDED(m_buffer.Create(&g_Graphics, 1, &edge)) &&
           SUCCEEDED(m_field.SetSize(1024, 64)) && SUCCEEDED(m_buffer.AttachField(&m_field));
    const SHobTextDesc d;
    m_desc.text = kCaption;
    m_desc.faceId = d.face;
    m_desc.size = 24;
    m_desc.weight = 600;
    m_desc.style.colour = d.colour;
    m_desc.style.effects = d.flags;
    m_desc.style.quality = d.antialias;
    m_desc.style.shadowX = d.shadowX;
    m_desc.style.shadowY = d.shadowY;
    m_desc.style.shadowAlpha = d.shadowAlpha;
    m_desc.style.edgeX = d.edgeX;
    m_desc.style.edgeY = d.edgeY;
    m_desc.style.edgeAlpha = d.edgeAlpha;
    m_desc.align = d.align;
  }
  ~CaptionField() {
    m_buffer.DetachField(&m_field);
    m_field.Release();
    m_buffer.Release();
  }
  bool Render() {
    return m_ok && SUCCEEDED(m_field.SetText(&m_desc)) && SUCCEEDED(m_field.Update(true)) &&
           SUCCEEDED(m_buffer.Flush()) && m_field.Chars().size() == 16;
  }

 private:
  CTextFieldCharTextureBuffer m_buffer;
  CTextField m_field;
  STextFieldDesc m_desc{};
  bool m_ok = false;
};

void BM_CaptionVsTextField(benchmark::State& state) {
  if (!Bench().ok()) {
    state.SkipWithError("set-up failed");
    return;
  }
  double caption = 0.0, fieldTime = 0.0;
  CaptionField field;
  for (auto _ : state) {
    double t0 = NowSeconds();
    CHobTextRender text;
    text.SetText(kCaption, 24, 600);
    if (text.GetCharCount() != 16 || text.GetSquare(15)->placement.advance <= 0 ||
        !text.GetSquare(15)->GetTexture()) {
      state.SkipWithError("caption is not 16 rendered characters");
      return;
    }
    double t1 = NowSeconds();
    if (!field.Render()) {
      state.SkipWithError("text field failed");
      return;
    }
    double t2 = NowSeconds();
    caption += t1 - t0;
    fieldTime += t2 - t1;
  }
  state.counters["settext_ms"] = caption * 1000.0 / static_cast<double>(state.iterations());
  state.counters["field_ms"] = fieldTime * 1000.0 / static_cast<double>(state.iterations());
  state.counters["cost_ratio"] = fieldTime > 0 ? caption / fieldTime : 0.0;
}
BENCHMARK(BM_CaptionVsTextField)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
