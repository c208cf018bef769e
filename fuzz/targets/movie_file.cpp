// Bytes opened as a movie: the graph finds the format by content, builds the
// video path to a renderer that checks every frame it is handed, and plays
// as fast as it decodes until the end (or 300 frames); then the sound is
// drained as the sound path drains it (a minute at most), never more than
// asked for at a time.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dshow/DShow.h"
#include "dshow/DShowMedia.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"
#include "win32/Win32File.h"

namespace {

// Acts as both format gate and frame check: CheckMediaType limits the picture size, SetMediaType
// works out the byte count of one frame from the agreed format, and DoRenderSample holds every
// sample to that count.
class CheckingRenderer : public CBaseVideoRenderer {
 public:
  CheckingRenderer() : CBaseVideoRenderer(CLSID_FilterGraph, "check", nullptr, &created) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    const LONG h = info->bmiHeader.biHeight;
    // A negative height marks a top-down picture, so both signs are accepted up to 1024 and only
    // zero is refused.
    return info->bmiHeader.biWidth > 0 && info->bmiHeader.biWidth <= 1024 && h != 0 && h <= 1024 &&
                   h >= -1024
               ? S_OK
               : E_FAIL;
  }
  HRESULT SetMediaType(const CMediaType* type) override {
    auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    // Rows hold three bytes per pixel, padded to a multiple of four. Width 5 gives 15, rounded up
    // to 16, so a height of 10 or -10 makes 160 bytes.
    expected =
        ((info->bmiHeader.biWidth * 3 + 3) & ~3) *
        (info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight);
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    if (sample->GetActualDataLength() != expected) kpfuzz::Fail("a frame of another size");
    volatile BYTE sum = 0;
    // Touches every 97th byte to show the buffer is readable; volatile keeps the compiler from
    // dropping the reads.
    for (LONG i = 0; i < expected; i += 97) sum = sum + p[i];
    ++frames;
    return S_OK;
  }
  HRESULT created = E_FAIL;
  LONG expected = 0;
  std::atomic<LONG> frames{0};  // counted on the streaming thread
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kp::platform::SetDefaultMovieFreeRunning(true);
  const std::string path = kpfuzz::WriteFile("movie.bin", data, size);
  std::u16string wide(path.begin(), path.end());
  IGraphBuilder* graph = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    kpfuzz::Fail("no graph");
  auto* renderer = new CheckingRenderer();
  graph->AddFilter(renderer, u"r");
  IBaseFilter* source = nullptr;
  if (SUCCEEDED(graph->AddSourceFilter(wide.c_str(), u"SOURCE", &source))) {
    IPin* out = nullptr;
    IPin* in = nullptr;
    source->FindPin(u"Output", &out);
    renderer->FindPin(u"In", &in);
    // A failed connection is an ordinary result for bytes that are no usable movie, so it only
    // skips playback and the releases below still run.
    if (SUCCEEDED(graph->Connect(out, in))) {
      IMediaControl* control = nullptr;
      IMediaEvent* events = nullptr;
      graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
      graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
      control->Run();
      LONG code = 0;
      LONG_PTR a = 0, b = 0;
      // At most 200 waits of 10 ms, about two seconds, bound the playback even if no completion
      // event arrives.
      for (int i = 0; i < 200 && renderer->frames < 300; ++i) {
        if (events->GetEvent(&code, &a, &b, 10) == S_OK && code == EC_COMPLETE) break;
      }
      control->Stop();
      events->Release();
      control->Release();
    }
    if (in) in->Release();
    if (out) out->Release();
    source->Release();
  }
  graph->Release();
  renderer->Release();
  // Checked only after the pins, source, control, events and graph are released, since a reference
  // still held here would count as a leak.
  if (kp::platform::MovieGraphCount() != 0) kpfuzz::Fail("a graph outlives its last reference");

  char host[1024];
  std::unique_ptr<kp::dshow::MediaFile> media;
  // The sound is opened separately from the graph, so it is tried even when the video could not be
  // connected.
  if (kp::platform::HostPathFromEnginePath(path.c_str(), host, sizeof host) &&
      SUCCEEDED(kp::dshow::MediaFile::Open(host, &media)) && media->HasAudio()) {
    media->Seek(0);
    // One pull is a twentieth of a second, so the 1200 pulls below make 60 seconds.
    constexpr size_t kPull = kp::dshow::kAudioRate / 20;
    std::vector<int16_t> pcm;
    for (int i = 0; i < 1200 && media->NextAudio(&pcm, kPull); ++i) {
      // The limit allows two values for each sample frame asked for, one per stereo channel.
      if (pcm.size() > kPull * 2) kpfuzz::Fail("more sound than asked for");
      pcm.clear();
    }
  }
  return 0;
}
