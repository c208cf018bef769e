// Movies into textures, each timed against a direct reference in the same run:
//   BM_MovieDecodeIntoTexture: decode_ratio = bare FFmpeg decode of the same
//     1024x576 movie to BGR24 rows / CMovieRender playing it as fast as it
//     decodes into an A8R8G8B8 system texture (aim: at least 0.6; higher is
//     better).
//   BM_MovieFrameUploadAndDraw: frame_ratio = a movie frame's upload
//     (CVTexture::UpdateFrom under the system texture's lock) and its
//     full-screen quad with the movie program / UpdateTexture of a 1024x576
//     texture plus one plain quad (aim: at most 1.3). Each side first locks
//     its system texture's 1024x576 area, as a decoded frame does, so that
//     both uploads carry a frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "Common/DirectGraphics/MovieRender.h"
#include "Common/DirectGraphics/ObjectLock.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "bench/BenchDevice.h"
#include "dshow/DShow.h"
#include "win32/Win32Sync.h"

namespace {

using kpbench::NowSeconds;

constexpr int kFrames = 60;

// The benchmark movie, written once by movgen beside the benchmark program.
const std::string& MoviePath() {
  static const std::string path = [] {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::filesystem::path bin =
        std::filesystem::path(std::string(self, n > 0 ? n : 0)).parent_path();
    const std::filesystem::path movie =
        std::filesystem::temp_directory_path() / "kp_bench_movie.bin";
    const std::string command = (bin / "movgen").string() + " create " + movie.string() +
                                " --codec mpeg4 --size 1024x576 --frames " +
                                std::to_string(kFrames) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? movie.string() : std::string();
  }();
  return path;
}

// Every frame decoded and converted to BGR24 with FFmpeg alone; seconds.
double BareDecode(const std::string& path) {
  const double t0 = NowSeconds();
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, format->streams[index]->codecpar);
  context->thread_count = 1;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> rows(static_cast<size_t>(context->width) * 3 * context->height);
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      sws = sws_getCachedContext(
          sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
          frame->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
      uint8_t* planes[4] = {rows.data(), nullptr, nullptr, nullptr};
      int strides[4] = {frame->width * 3, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(context, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  drain();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return NowSeconds() - t0;
}

// The movie played as fast as it decodes into the texture; seconds.
double PlayIntoTexture(const std::string& path, CSTexture* texture) {
  const double t0 = NowSeconds();
  CMovieRender player;
  if (FAILED(player.Open(texture, path.c_str(), false)) || FAILED(player.Run())) return 0;
  // The graph's event is waited on, so the waiting takes no time from the
  // streaming thread.
  IMediaEvent* events = nullptr;
  OAEVENT handle = 0;
  if (FAILED(
          player.GetGraph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events))) ||
      FAILED(events->GetEventHandle(&handle)))
    return 0;
  bool ended = false;
  DWORD loops = 1;
  while (!ended) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 100);
    if (FAILED(player.PollEvents(&ended, &loops))) break;
  }
  events->Release();
  player.Release();
  return NowSeconds() - t0;
}

void BM_MovieDecodeIntoTexture(benchmark::State& state) {
  kpbench::GLBenchDevice& bench = kpbench::SoleSetup<kpbench::GLBenchDevice>();
  const std::string& path = MoviePath();
  if (!bench.ok() || path.empty()) {
    state.SkipWithError("no OpenGL device or no movie");
    return;
  }
  kp::platform::SetDefaultMovieFreeRunning(true);
  CSTexture texture;
  texture.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8);
  std::string engine = path;
  double ours = 0, bare = 0;
  for (auto _ : state) {
    ours += PlayIntoTexture(engine, &texture);
    bare += BareDecode(path);
  }
  kp::platform::SetDefaultMovieFreeRunning(false);
  state.counters["decode_ratio"] = ours > 0 ? bare / ours : 0.0;
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["ours_frame_ms"] = ours * 1000.0 / frames;
  state.counters["bare_frame_ms"] = bare * 1000.0 / frames;
}
BENCHMARK(BM_MovieDecodeIntoTexture)->Unit(benchmark::kMillisecond)->Iterations(3);

struct UploadBench : kpbench::GLBenchDevice {
  UploadBench() {
    if (!ok()) return;
    movieSystem.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8);
    g_Graphics.CreateTexture(&movieVideo, 1024, 0, D3DFMT_A8R8G8B8, false, "");
    std::vector<BYTE> blob;
    KpMakePixelShaderBlob("textureConst", &blob);
    device()->CreatePixelShader(reinterpret_cast<const DWORD*>(blob.data()), &shader);
    device()->CreateTexture(1024, 576, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plainSystem,
                            nullptr);
    device()->CreateTexture(1024, 576, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plainVideo,
                            nullptr);
    quad.SetRect(1024, 1024, &screen, 0, 0, 0, 0, 0, 1, 1, 0);
  }
  ~UploadBench() {
    if (shader) shader->Release();
    if (plainSystem) plainSystem->Release();
    if (plainVideo) plainVideo->Release();
    if (movieVideo) g_Graphics.DeleteTexture(movieVideo);
  }
  void Prepare() { kpbench::GLBenchDevice::Prepare(0xFF000000u); }
  // A new frame in the 1024x576 area, as the movie renderer's lock marks it.
  void NewMovieFrame() {
    RECT area{0, 0, 1024, 576};
    void* bits = nullptr;
    INT pitch = 0;
    if (SUCCEEDED(movieSystem.Lock(0, &area, 0, &bits, &pitch))) movieSystem.Unlock(0);
  }
  void NewPlainFrame() {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(plainSystem->LockRect(0, &locked, nullptr, 0))) plainSystem->UnlockRect(0);
  }

  CSTexture movieSystem;
  CVTexture* movieVideo = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  IDirect3DTexture9* plainSystem = nullptr;
  IDirect3DTexture9* plainVideo = nullptr;
  CVertex2D quad;
  SQuadRect screen{0, 0, 1024, 576};
};

// A movie frame's upload and draw, as the movie texture task makes them.
void MovieFrame(UploadBench& b) {
  b.NewMovieFrame();
  {
    kp::graphics::CScopedObjectLock hold(b.movieSystem.GetObjectLock(), KP_HERE);
    b.movieVideo->UpdateFrom(&b.movieSystem);
  }
  IDirect3DDevice9* d = b.device();
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  const float c0[4] = {0.5f, 0.5f, 0.5f, 0.8f};
  d->SetPixelShaderConstantF(0, c0, 1);
  d->SetPixelShader(b.shader);
  b.quad.SetTexture(b.movieVideo);
  b.quad.DrawStrip();
  d->SetTexture(0, nullptr);
  d->SetPixelShader(nullptr);
}

void PlainFrame(UploadBench& b) {
  b.NewPlainFrame();
  IDirect3DDevice9* d = b.device();
  d->UpdateTexture(b.plainSystem, b.plainVideo);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetTexture(0, b.plainVideo);
  b.quad.DrawStrip();
  d->SetTexture(0, nullptr);
}

void BM_MovieFrameUploadAndDraw(benchmark::State& state) {
  UploadBench& bench = kpbench::SoleSetup<UploadBench>();
  kpbench::Alternate(state, bench, &MovieFrame, &PlainFrame, "frame_ratio");
}
BENCHMARK(BM_MovieFrameUploadAndDraw)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
