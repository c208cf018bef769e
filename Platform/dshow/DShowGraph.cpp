// The filter graph manager, the file source and its "Output" pin, the
// renderer's "In" pin, the sound path and the streaming thread.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "dshow/DShow.h"
#include "dshow/DShowMedia.h"
#include "dsound/DSound.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"

namespace kp::dshow {
// Plays a movie file: a source is joined to a video renderer, or to a video window when the graph
// has none, and one streaming thread pushes decoded frames along that path. CoCreateInstance makes
// the graph, AddSourceFilter or RenderFile opens the file, and Connect or Render moves the opened
// movie into the graph; Run, Pause and seeking need that step first. Control calls reach the
// thread through running_ and seekTarget_ under mutex_. It tops up the sound ring, decodes a frame
// and hands it over once the stream time, taken from a set clock, the sound played or the steady
// clock, reaches it.
class Graph;
}

// --- identifiers ----------------------------------------------------------------------

#define KP_MOVIE_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  const GUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

KP_MOVIE_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
              0x71);
KP_MOVIE_GUID(MEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
              0x71);
// MakeVideoType offers this subtype and no other, so a renderer has to accept it to be connected.
KP_MOVIE_GUID(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(MEDIASUBTYPE_RGB565, 0xE436EB7B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(MEDIASUBTYPE_YUY2, 0x32595559, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
              0x9B, 0x71);
KP_MOVIE_GUID(MEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
              0x9B, 0x71);
KP_MOVIE_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55,
              0x59, 0x5A);
KP_MOVIE_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55,
              0x59, 0x5A);
// SetTimeFormat accepts this and TIME_FORMAT_MEDIA_TIME. The graph keeps its positions in frames
// either way and converts them at the interface.
KP_MOVIE_GUID(TIME_FORMAT_FRAME, 0x7B785570, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC,
              0x74, 0xF6);
KP_MOVIE_GUID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00,
              0xAC, 0x74, 0xF6);
KP_MOVIE_GUID(IID_IMovieUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x46);
KP_MOVIE_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(IID_IDirectVideoSample, 0x3F0B9C52, 0x6A1D, 0x4E87, 0x9B, 0x2E, 0x51, 0xC4, 0x7D,
              0x08, 0xA3, 0x6F);
KP_MOVIE_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
KP_MOVIE_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
              0x70);
KP_MOVIE_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(IID_IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(IID_IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
              0x70);
// Graph::QueryInterface answers this with the same IMediaEvent pointer as IID_IMediaEvent.
KP_MOVIE_GUID(IID_IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);
KP_MOVIE_GUID(IID_IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C,
              0xEF, 0x60);
KP_MOVIE_GUID(IID_IBasicAudio, 0x56A868B3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
              0x70);
KP_MOVIE_GUID(IID_IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B,
              0xA7, 0x70);

// Leaves null pointers and a zero length behind, so a second call on the same struct does nothing.
// That matters for a renderer pin's agreed type, which ~Graph frees and ~CBaseVideoRenderer frees
// again later.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  delete[] type.pbFormat;
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) type.pUnk->Release();
  type.pUnk = nullptr;
}

namespace kp::dshow {

// QueryInterface of an object that answers for the given interfaces (and
// IUnknown) with itself as Interface; objects that live on a stack take no
// reference.
template <class Interface>
HRESULT AnswerQuery(Interface* self, REFIID iid, std::initializer_list<const IID*> ids,
                    void** object, bool addRef = true) {
  if (object == nullptr) return E_POINTER;
  bool known = IsEqualGUID(iid, IID_IMovieUnknown);
  for (const IID* id : ids) known = known || IsEqualGUID(iid, *id);
  // A refused query clears the caller's pointer, so a caller that ignores the result holds null
  // and not a stale address.
  if (!known) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = self;
  // This reference belongs to the caller, who has to Release it.
  if (addRef) self->AddRef();
  return S_OK;
}

namespace {

std::atomic<DWORD> g_graphs{0};
std::atomic<DWORD> g_threads{0};

// Guards the two defaults below, which belong together. The Graph constructor copies both under
// this lock, so a later change affects new graphs and leaves existing ones as they are.
std::mutex g_defaultsMutex;
// Holds its own reference while set; each graph that copies it adds another.
IReferenceClock* g_defaultClock = nullptr;
bool g_defaultFreeRunning = false;

// Compares UTF-16 text with a plain byte string, case included; a null name matches nothing.
bool SameName(LPCWSTR a, const char* b) {
  if (a == nullptr) return false;
  size_t i = 0;
  for (; a[i] != 0 && b[i] != 0; ++i)
    if (a[i] != static_cast<unsigned char>(b[i])) return false;
  // Both strings must end at the same place, otherwise "Out" would match "Output".
  return a[i] == 0 && b[i] == 0;
}

// A host path from the UTF-16 form of an engine path.
bool HostPathOf(LPCWSTR file, std::string* host) {
  if (file == nullptr) return false;
  // The engine's path lookup takes CP932 text, so the name goes from UTF-16 through UTF-8 to CP932
  // first.
  const std::string engine = kp::text::Utf8ToCp932(kp::text::Utf16ToUtf8(file));
  char buffer[4096];
  if (!kp::platform::HostPathFromEnginePath(engine.c_str(), buffer, sizeof buffer)) return false;
  *host = buffer;
  return true;
}

// The agreed type's format block.
AM_MEDIA_TYPE MakeVideoType(LONG width, LONG height, bool topDown, double fps) {
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  type.bFixedSizeSamples = TRUE;
  type.formattype = FORMAT_VideoInfo;
  VIDEOINFOHEADER info{};
  info.rcSource = {0, 0, width, height};
  info.rcTarget = info.rcSource;
  // Units of 100 ns with the fraction dropped: 25 frames a second give 400000, 30 give 333333.
  info.AvgTimePerFrame = static_cast<REFERENCE_TIME>(kUnits / fps);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // In a bitmap header a negative height marks rows stored from the top down, a positive one rows
  // from the bottom up.
  info.bmiHeader.biHeight = topDown ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Each RGB24 row is padded to a multiple of four bytes: a width of 10 takes 30 bytes, rounded up
  // to 32, so 4 rows take 128. Sample::GetActualDataLength uses the same sum and has to stay in
  // step.
  info.bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
  type.lSampleSize = info.bmiHeader.biSizeImage;
  // Format blocks are byte arrays, as FreeMediaType frees them.
  type.cbFormat = sizeof(VIDEOINFOHEADER);
  type.pbFormat = new BYTE[sizeof(VIDEOINFOHEADER)];
  std::memcpy(type.pbFormat, &info, sizeof info);
  return type;
}

// Makes a deep copy that can be freed on its own with FreeMediaType. Sharing pbFormat would free
// the block twice.
AM_MEDIA_TYPE CopyType(const AM_MEDIA_TYPE& type) {
  AM_MEDIA_TYPE copy = type;
  // The copy takes no reference on pUnk, so it must not carry the pointer, or freeing the copy
  // would release the original's reference.
  copy.pUnk = nullptr;
  if (type.cbFormat != 0 && type.pbFormat != nullptr) {
    copy.pbFormat = new BYTE[type.cbFormat];
    std::memcpy(copy.pbFormat, type.pbFormat, type.cbFormat);
  } else {
    // A length without a block, or a block without a length, becomes an empty format, so the
    // copy's two fields agree.
    copy.pbFormat = nullptr;
    copy.cbFormat = 0;
  }
  return copy;
}

// One frame handed to a renderer: the decoded picture, converted to the
// agreed RGB24 rows only when the renderer asks for them, or straight into
// its 32-bit surface.
class Sample final : public IDirectVideoSample {
 public:
  // Copies none of its inputs: media and rows stay owned by the graph and must outlive the sample,
  // which Deliver makes for a single DoRenderSample call.
  Sample(MediaFile* media, bool topDown, std::vector<BYTE>* rows, REFERENCE_TIME start,
         REFERENCE_TIME end)
      : media_(media), topDown_(topDown), rows_(rows), start_(start), end_(end) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Handled apart because AnswerQuery hands out a single interface type, here IMediaSample. No
    // reference is added on either route, since AddRef and Release do nothing on this object.
    if (object != nullptr && IsEqualGUID(iid, IID_IDirectVideoSample)) {
      *object = static_cast<IDirectVideoSample*>(this);
      return S_OK;
    }
    return AnswerQuery<IMediaSample>(this, iid, {&IID_IMediaSample}, object, false);
  }
  ULONG AddRef() override { return 1; }  // lives on the streaming thread's stack
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    // The conversion runs on the first request and later calls return the same rows. The buffer is
    // the graph's and is refilled for the next frame, so a renderer must not keep the pointer
    // after DoRenderSample returns.
    if (!converted_) {
      if (!media_->PictureToRows(topDown_, rows_)) return E_UNEXPECTED;
      converted_ = true;
    }
    *buffer = rows_->data();
    return S_OK;
  }
  LONG GetSize() override { return GetActualDataLength(); }
  LONG GetActualDataLength() override {
    return ((media_->Width() * 3 + 3) & ~3) * media_->Height();
  }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (start == nullptr || end == nullptr) return E_POINTER;
    *start = start_;
    *end = end_;
    return S_OK;
  }
  // Goes past the RGB24 rows altogether, so a renderer that uses this and never calls GetPointer
  // saves that conversion.
  HRESULT CopyToBgra32(BYTE* bits, INT pitch, LONG width, LONG height) override {
    if (bits == nullptr) return E_POINTER;
    return media_->PictureToBgra(bits, pitch, width, height) ? S_OK : E_INVALIDARG;
  }

 private:
  MediaFile* media_;
  bool topDown_;
  std::vector<BYTE>* rows_;
  bool converted_ = false;
  REFERENCE_TIME start_, end_;
};

}  // namespace

// --- pins and the source -------------------------------------------------------------------

class SourceFilter;

// Has no count of its own: AddRef and Release go to the owning filter, so holding the pin keeps
// the filter alive. It reports itself as unconnected even after the graph has built its path.
class OutputPin final : public IPin {
 public:
  explicit OutputPin(SourceFilter* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  SourceFilter* Owner() const { return owner_; }

 private:
  SourceFilter* owner_;
};

// The file source: holds the opened movie until a graph's path takes it.
class SourceFilter final : public IBaseFilter {
 public:
  // Starts with one reference, which belongs to the creator. The graph pointer is stored without a
  // reference, because the graph already holds one on the filter and the two would otherwise keep
  // each other alive.
  SourceFilter(Graph* graph, std::unique_ptr<MediaFile> media)
      : graph_(graph), media_(std::move(media)), pin_(this) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IBaseFilter>(this, iid, {&IID_IBaseFilter, &IID_IMediaFilter}, object);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // The state calls do nothing here, since the graph's streaming thread reads the movie itself and
  // needs no push from the source.
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT GetState(DWORD, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = State_Stopped;
    return S_OK;
  }
  HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (clock == nullptr) return E_POINTER;
    *clock = nullptr;
    return S_OK;
  }
  HRESULT FindPin(LPCWSTR id, IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    if (!SameName(id, "Output")) return VFW_E_NOT_FOUND;
    // Counts on the filter, since the pin is a member of it; the caller's Release on the pin gives
    // this back.
    pin_.AddRef();
    *pin = &pin_;
    return S_OK;
  }

  Graph* graph() const { return graph_; }
  // Returned by reference so that BuildPath can move the movie out. Afterwards it is null, and a
  // second BuildPath on this source stops with VFW_E_NOT_CONNECTED.
  std::unique_ptr<MediaFile>& media() { return media_; }
  // Set once BuildPath has succeeded; Connect and Render refuse the source from then on.
  bool connected = false;

 private:
  ~SourceFilter() override = default;
  Graph* graph_;
  std::unique_ptr<MediaFile> media_;
  OutputPin pin_;
  std::atomic<ULONG> refs_{1};
};

HRESULT OutputPin::QueryInterface(REFIID iid, void** object) {
  return AnswerQuery<IPin>(this, iid, {&IID_IPin}, object);
}
ULONG OutputPin::AddRef() { return owner_->AddRef(); }
ULONG OutputPin::Release() { return owner_->Release(); }
HRESULT OutputPin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  return VFW_E_NOT_CONNECTED;
}
HRESULT OutputPin::ConnectionMediaType(AM_MEDIA_TYPE*) { return VFW_E_NOT_CONNECTED; }

// The renderer's input pin. It shares the renderer's reference count and carries the media type
// agreed in BuildPath.
class RendererPin final : public IPin {
 public:
  explicit RendererPin(CBaseVideoRenderer* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerQuery<IPin>(this, iid, {&IID_IPin}, object);
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT ConnectedTo(IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    // The graph may write or free the agreed type from another call, so the flag and the copy are
    // taken under one lock.
    std::lock_guard<std::mutex> lock(mutex);
    if (!connected) return VFW_E_NOT_CONNECTED;
    *type = CopyType(agreed);
    return S_OK;
  }
  CBaseVideoRenderer* owner() const { return owner_; }

  // Guards connected and agreed, which change together in BuildPath and ~Graph.
  std::mutex mutex;
  bool connected = false;
  // Owns its format block while connected. ConnectionMediaType hands out deep copies, which the
  // caller frees.
  AM_MEDIA_TYPE agreed = {};

 private:
  CBaseVideoRenderer* owner_;
};

// --- the video window ----------------------------------------------------------------------

namespace {

// Lists the graphs that show their picture in a video window. Its mutex also guards the frame
// handed from the streaming thread to the main thread, the window's position and changes of its
// owner.
struct WindowRegistry {
  std::mutex mutex;
  std::vector<Graph*> graphs;
};
WindowRegistry& Windows() {
  // Allocated once and not destroyed, so a graph released during static destruction still finds a
  // usable mutex and list.
  static WindowRegistry* registry = new WindowRegistry;
  return *registry;
}

}  // namespace

// --- the graph -----------------------------------------------------------------------------------

class Graph final : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEvent,
                    public IMediaSeeking,
                    public IBasicAudio,
                    public IVideoWindow,
                    public IMediaFilter {
 public:
  Graph() {
    ++g_graphs;
    // A manual-reset event, initially unsignalled: it stays signalled while events are queued, and
    // GetEvent resets it after taking the last one.
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    freeRunning_ = g_defaultFreeRunning;
    clock_ = g_defaultClock;
    if (clock_ != nullptr) clock_->AddRef();
  }

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IGraphBuilder) || IsEqualGUID(iid, IID_IMovieUnknown))
      *object = static_cast<IGraphBuilder*>(this);
    else if (IsEqualGUID(iid, IID_IMediaControl))
      *object = static_cast<IMediaControl*>(this);
    else if (IsEqualGUID(iid, IID_IMediaEvent) || IsEqualGUID(iid, IID_IMediaEventEx))
      *object = static_cast<IMediaEvent*>(this);
    else if (IsEqualGUID(iid, IID_IMediaSeeking))
      *object = static_cast<IMediaSeeking*>(this);
    else if (IsEqualGUID(iid, IID_IBasicAudio))
      *object = static_cast<IBasicAudio*>(this);
    else if (IsEqualGUID(iid, IID_IVideoWindow))
      *object = static_cast<IVideoWindow*>(this);
    else if (IsEqualGUID(iid, IID_IMediaFilter))
      *object = static_cast<IMediaFilter*>(this);
    // The static casts above matter: each interface is a separate base with its own address inside
    // the object, so a plain copy of this would give callers the wrong vtable.
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // The last reference runs ~Graph, which joins the streaming thread. It must therefore not be
  // dropped from that thread, for instance inside a renderer's DoRenderSample.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(filters_.begin(), filters_.end(), filter) != filters_.end())
      return VFW_E_DUPLICATE_NAME;
    filter->AddRef();
    filters_.push_back(filter);
    // A renderer may belong to one graph at a time. If another graph has it, the entry and the
    // reference just added are taken back before the call fails.
    if (auto* renderer = dynamic_cast<CBaseVideoRenderer*>(filter)) {
      if (renderer->m_graph != nullptr && renderer->m_graph != this) {
        filters_.pop_back();
        filter->Release();
        return VFW_E_WRONG_STATE;
      }
      renderer->m_graph = this;
    }
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (filter == nullptr) return E_POINTER;
    // Comes before the lock, because the streaming thread needs mutex_ to see running_ and joining
    // it with the mutex held would never finish. It also ensures that no frame is inside the
    // renderer while it is detached.
    StopStreaming();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    if (auto* renderer = dynamic_cast<CBaseVideoRenderer*>(filter)) {
      // renderer_ is a plain pointer kept valid by the reference in filters_, so it has to go
      // before that reference does.
      if (renderer == renderer_) renderer_ = nullptr;
      renderer->m_graph = nullptr;
    }
    filters_.erase(it);
    filter->Release();
    return S_OK;
  }
  HRESULT Connect(IPin* out, IPin* in) override {
    if (out == nullptr || in == nullptr) return E_POINTER;
    // Pins of other kinds give null here and are refused, as is a source made by another graph.
    auto* output = dynamic_cast<OutputPin*>(out);
    auto* input = dynamic_cast<RendererPin*>(in);
    if (output == nullptr || input == nullptr || output->Owner()->graph() != this)
      return VFW_E_CANNOT_CONNECT;
    // A graph plays one movie: once media_ is set, neither Connect nor Render takes another
    // source.
    if (media_ != nullptr || output->Owner()->connected) return VFW_E_ALREADY_CONNECTED;
    // Passes false, so a path made pin to pin has no sound; Render is the way to get it.
    return BuildPath(output->Owner(), input->owner(), false);
  }
  HRESULT Render(IPin* out) override {
    if (out == nullptr) return E_POINTER;
    auto* output = dynamic_cast<OutputPin*>(out);
    if (output == nullptr || output->Owner()->graph() != this) return VFW_E_CANNOT_RENDER;
    if (media_ != nullptr || output->Owner()->connected) return VFW_E_ALREADY_CONNECTED;
    // Stays null when no renderer has been added, which makes BuildPath use the video window. With
    // several renderers the last one added wins.
    CBaseVideoRenderer* renderer = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (IBaseFilter* f : filters_)
        if (auto* r = dynamic_cast<CBaseVideoRenderer*>(f)) renderer = r;
    }
    return BuildPath(output->Owner(), renderer, true);
  }
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(file, nullptr, &source);
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    hr = source->FindPin(u"Output", &pin);
    if (SUCCEEDED(hr)) {
      hr = Render(pin);
      pin->Release();
    }
    // Drops this function's own reference. The one in filters_ keeps the source until it is
    // removed or the graph goes.
    source->Release();
    return hr;
  }
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR, IBaseFilter** filter) override {
    if (file == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    std::string host;
    if (!HostPathOf(file, &host)) return HRESULT_FROM_WIN32(2u);
    std::unique_ptr<MediaFile> media;
    // Opening the file happens before mutex_ is taken, so slow file access does not hold up the
    // streaming thread.
    const HRESULT hr = MediaFile::Open(host, &media);
    if (FAILED(hr)) return hr;
    auto* source = new SourceFilter(this, std::move(media));
    std::lock_guard<std::mutex> lock(mutex_);
    // The new source starts with one reference, which goes to the caller; this one is for
    // filters_.
    source->AddRef();
    filters_.push_back(source);
    *filter = source;
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override { return Run(0); }
  HRESULT Pause() override {
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    // Pausing ends the thread too. A frame decoded but not yet shown stays in pending_, and the
    // stream time is kept, so Run goes on from the same place.
    StopStreaming();
    state_ = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    // Unlike Run and Pause, Stop succeeds on a graph with no path, as there is nothing to halt.
    if (media_ == nullptr) {
      state_ = State_Stopped;
      return S_OK;
    }
    StopStreaming();
    state_ = State_Stopped;
    return S_OK;
  }
  HRESULT StopWhenReady() override { return Stop(); }
  HRESULT GetState(LONG, OAFilterState* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_.load();
    return S_OK;
  }

  // IMediaEvent
  HRESULT GetEventHandle(OAEVENT* event) override {
    if (event == nullptr) return E_POINTER;
    *event = reinterpret_cast<OAEVENT>(event_);
    return S_OK;
  }
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> lock(eventsMutex_);
    // A timeout of 0 only looks, a positive one waits that many milliseconds, and a negative one
    // waits up to a year, which stands for no limit.
    if (events_.empty() && timeoutMs != 0) {
      const auto until =
          timeoutMs < 0 ? std::chrono::hours(24 * 365) : std::chrono::milliseconds(timeoutMs);
      // The condition is tested again after each wake, so a spurious wake does not end the wait
      // early.
      eventsCv_.wait_for(lock, until, [this] { return !events_.empty(); });
    }
    if (events_.empty()) {
      *code = 0;
      *param1 = *param2 = 0;
      return E_ABORT;
    }
    *code = events_.front();
    *param1 = *param2 = 0;
    events_.erase(events_.begin());
    // Done under eventsMutex_, which PostEvent also holds while it sets the event. Without that, a
    // reset could wipe out the signal of an event queued at the same moment.
    if (events_.empty()) ResetEvent(event_);
    return S_OK;
  }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // IMediaSeeking
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    // Changes how positions are read and reported, not the positions themselves, so the format may
    // be switched at any time.
    if (IsEqualGUID(*format, TIME_FORMAT_FRAME)) {
      inFrames_ = true;
    } else if (IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME)) {
      inFrames_ = false;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = inFrames_ ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    *duration = ToFormat(media_->DurationFrames());
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* position) override {
    if (position == nullptr) return E_POINTER;
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    *position = ToFormat(std::max<LONGLONG>(current_.load(), 0));
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    *stop = ToFormat(StopFrame());
    return S_OK;
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    if (current != nullptr) *current = ToFormat(std::max<LONGLONG>(current_.load(), 0));
    if (stop != nullptr) *stop = ToFormat(StopFrame());
    return S_OK;
  }
  // Changes the stop and the current position in one call; a mode of NoPositioning leaves that one
  // alone and its pointer may be null. The jump itself is made later by the streaming thread in
  // ApplySeek.
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                       DWORD stopFlags) override {
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    const DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentMode != AM_SEEKING_NoPositioning && current == nullptr) ||
        (stopMode != AM_SEEKING_NoPositioning && stop == nullptr))
      return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    const LONGLONG here = std::max<LONGLONG>(current_.load(), 0);
    if (stopMode == AM_SEEKING_AbsolutePositioning)
      stopFrame_ = FromFormat(*stop);
    else if (stopMode == AM_SEEKING_RelativePositioning)
      stopFrame_ = StopFrame() + FromFormat(*stop);
    if (currentMode != AM_SEEKING_NoPositioning) {
      LONGLONG target = FromFormat(*current);
      if (currentMode == AM_SEEKING_RelativePositioning) target += here;
      // The last valid frame is one below the count: in a movie of 100 frames a target of 250
      // becomes 99 and -5 becomes 0.
      target = std::clamp<LONGLONG>(target, 0, media_->DurationFrames() - 1);
      // The thread takes this on its next pass. If the graph is not running it stays here and the
      // next run starts from it.
      seekTarget_ = target;
      // Set at once, so a caller that asks for the position right after seeking gets the new one
      // before any frame from there has been decoded.
      current_ = target;
      cv_.notify_all();
    }
    return S_OK;
  }

  // IBasicAudio
  HRESULT put_Volume(LONG volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept even when there is no sound buffer yet, because CreateSound applies it when it makes
    // one.
    volume_ = volume;
    if (buffer_ == nullptr) return E_NOTIMPL;
    return buffer_->SetVolume(volume);
  }
  HRESULT get_Volume(LONG* volume) override {
    if (volume == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_ == nullptr) return E_NOTIMPL;
    *volume = volume_;
    return S_OK;
  }

  // IVideoWindow
  HRESULT put_Owner(OAHWND owner) override {
    // window_ is set by BuildPath when it had no renderer. The calls of this interface fail until
    // then, so an owner or style has to be set after Render.
    if (!window_) return E_NOINTERFACE;
    std::lock_guard<std::mutex> lock(Windows().mutex);
    owner_ = reinterpret_cast<HWND>(owner);
    return S_OK;
  }
  HRESULT get_Owner(OAHWND* owner) override {
    if (owner == nullptr) return E_POINTER;
    if (!window_) return E_NOINTERFACE;
    *owner = reinterpret_cast<OAHWND>(owner_);
    return S_OK;
  }
  HRESULT put_WindowStyle(LONG style) override {
    if (!window_) return E_NOINTERFACE;
    style_ = style;
    return S_OK;
  }
  HRESULT get_WindowStyle(LONG* style) override {
    if (style == nullptr) return E_POINTER;
    if (!window_) return E_NOINTERFACE;
    *style = style_;
    return S_OK;
  }
  HRESULT put_Visible(LONG visible) override {
    if (!window_) return E_NOINTERFACE;
    visible_ = visible != 0;
    return S_OK;
  }
  HRESULT get_Visible(LONG* visible) override {
    if (visible == nullptr) return E_POINTER;
    if (!window_) return E_NOINTERFACE;
    *visible = visible_ ? -1 : 0;
    return S_OK;
  }
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
    if (!window_) return E_NOINTERFACE;
    std::lock_guard<std::mutex> lock(Windows().mutex);
    // Stored as edges, not sizes: left 10 and width 640 give right 650. GetWindowPosition
    // subtracts again.
    position_ = {left, top, left + width, top + height};
    return S_OK;
  }
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr)
      return E_POINTER;
    if (!window_) return E_NOINTERFACE;
    std::lock_guard<std::mutex> lock(Windows().mutex);
    *left = position_.left;
    *top = position_.top;
    *width = position_.right - position_.left;
    *height = position_.bottom - position_.top;
    return S_OK;
  }

  // IMediaFilter
  HRESULT Run(REFERENCE_TIME) override {
    if (media_ == nullptr) return VFW_E_NOT_CONNECTED;
    // A second Run must not restart the thread, as that would interrupt playback for nothing.
    if (state_ == State_Running) return S_OK;
    StartStreaming();
    state_ = State_Running;
    return S_OK;
  }
  HRESULT GetState(DWORD, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = static_cast<FILTER_STATE>(state_.load());
    return S_OK;
  }
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    // The streaming thread reads clock_ without a lock, so the clock may change only while the
    // graph is not running.
    if (state_ == State_Running) return VFW_E_WRONG_STATE;
    // The new clock is referenced before the old one is released; in the other order, setting the
    // same clock again could destroy it.
    if (clock != nullptr) clock->AddRef();
    if (clock_ != nullptr) clock_->Release();
    clock_ = clock;
    // A null clock means no pacing at all: each frame counts as due as soon as it is decoded.
    freeRunning_ = clock == nullptr;
    return S_OK;
  }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (clock == nullptr) return E_POINTER;
    *clock = clock_;
    if (clock_ != nullptr) clock_->AddRef();
    return S_OK;
  }

  // The video window's due frame (main thread).
  bool TakeFrame(HWND owner, kp::platform::VideoWindowFrame* frame) {
    std::lock_guard<std::mutex> lock(Windows().mutex);
    if (!window_ || owner_ != owner || !visible_ || !frameDue_) return false;
    frame->rows = windowRows_;
    frame->width = media_ != nullptr ? media_->Width() : 0;
    frame->height = media_ != nullptr ? media_->Height() : 0;
    frame->position = position_;
    frame->frameNumber = windowFrame_;
    frameDue_ = false;
    return true;
  }
  bool HasWindowOf(HWND owner) const { return window_ && owner_ == owner; }
  bool IsRunning() const { return state_ == State_Running; }

 private:
  ~Graph() override {
    // Must come first: the thread uses the renderer, the buffer, the clock and the movie that are
    // given up below.
    StopStreaming();
    {
      std::lock_guard<std::mutex> lock(Windows().mutex);
      auto& graphs = Windows().graphs;
      // Taken off the list before any member goes, so a lookup by window owner cannot find a graph
      // half torn down.
      graphs.erase(std::remove(graphs.begin(), graphs.end(), this), graphs.end());
    }
    // Done before the filters are released, since the reference in filters_ may be the last one
    // keeping the renderer alive.
    if (renderer_ != nullptr) {
      std::lock_guard<std::mutex> lock(renderer_->m_pin->mutex);
      renderer_->m_pin->connected = false;
      FreeMediaType(renderer_->m_pin->agreed);
    }
    for (IBaseFilter* f : filters_) {
      // A caller may keep the renderer after the graph has gone, so its back pointer is cleared;
      // that also lets another graph add it.
      if (auto* renderer = dynamic_cast<CBaseVideoRenderer*>(f)) renderer->m_graph = nullptr;
      f->Release();
    }
    if (buffer_ != nullptr) buffer_->Release();
    if (sound_ != nullptr) sound_->Release();
    if (clock_ != nullptr) clock_->Release();
    CloseHandle(event_);
    --g_graphs;
  }

  LONGLONG ToFormat(LONGLONG frames) const {
    return inFrames_ ? frames : media_->FrameTime(frames);
  }
  LONGLONG FromFormat(LONGLONG value) const {
    if (inFrames_) return value;
    // Turns 100 ns units into a frame number, rounded toward zero: 20000000 units at 25 frames a
    // second give frame 50.
    return static_cast<LONGLONG>(static_cast<double>(value) * media_->FramesPerSecond() / kUnits);
  }
  // The stop frame is itself still shown. With none set it is the last frame, so 100 frames give
  // 99.
  LONGLONG StopFrame() const { return stopFrame_ < 0 ? media_->DurationFrames() - 1 : stopFrame_; }

  // Builds the video path to the renderer (or the video window) and, when
  // withAudio, the sound path.
  HRESULT BuildPath(SourceFilter* source, CBaseVideoRenderer* renderer, bool withAudio) {
    MediaFile* media = source->media().get();
    if (media == nullptr) return VFW_E_NOT_CONNECTED;
    bool topDown = false;
    if (renderer != nullptr) {
      // Bottom-up rows first, then top-down ones.
      HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
      for (int attempt = 0; attempt < 2 && hr != S_OK; ++attempt) {
        AM_MEDIA_TYPE type =
            MakeVideoType(media->Width(), media->Height(), attempt == 1, media->FramesPerSecond());
        hr = renderer->CheckMediaType(&type);
        if (hr == S_OK) {
          // Called for an accepted type before the pin is marked connected, so a renderer can set
          // itself up for the size and still refuse by returning a failure.
          const HRESULT set = renderer->SetMediaType(&type);
          if (FAILED(set)) hr = set;
        }
        if (hr == S_OK) {
          topDown = attempt == 1;
          std::lock_guard<std::mutex> lock(renderer->m_pin->mutex);
          // Drops whatever an earlier connection left. The pin then takes over the new format
          // block, which is why this branch does not free type.
          FreeMediaType(renderer->m_pin->agreed);
          renderer->m_pin->agreed = type;
          renderer->m_pin->connected = true;
        } else {
          FreeMediaType(type);
        }
      }
      // CheckMediaType may refuse with a success code such as S_FALSE; that is turned into a real
      // failure so callers testing FAILED notice it.
      if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    } else {
      window_ = true;
      std::lock_guard<std::mutex> lock(Windows().mutex);
      Windows().graphs.push_back(this);
    }
    HRESULT result = S_OK;
    if (withAudio && media->HasAudio()) {
      // Missing sound is no failure: the result is a success code, and the movie plays without a
      // buffer on the set clock or the steady one.
      result = CreateSound() ? S_OK : VFW_S_AUDIO_NOT_RENDERED;
    }
    source->connected = true;
    renderer_ = renderer;
    topDown_ = topDown;
    // From here on media_ is set, which is what the control and seeking calls test for, and the
    // source holds nothing any more.
    media_ = std::move(source->media());
    return result;
  }

  // Returns with both sound_ and buffer_ set, or with both null. Other code tests buffer_ alone to
  // learn whether there is sound.
  bool CreateSound() {
    if (FAILED(DirectSoundCreate8(nullptr, &sound_, nullptr)) || sound_ == nullptr) {
      sound_ = nullptr;
      return false;
    }
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kAudioRate;
    format.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes a frame. The same 4 turns frames into bytes and back in
    // PollPlayed and WriteRing.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kAudioRate * 4;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = kRingFrames * 4;
    desc.lpwfxFormat = &format;
    if (FAILED(sound_->CreateSoundBuffer(&desc, &buffer_, nullptr))) {
      buffer_ = nullptr;
      sound_->Release();
      sound_ = nullptr;
      return false;
    }
    buffer_->SetVolume(volume_);
    return true;
  }

  // --- streaming --------------------------------------------------------------------------

  static constexpr DWORD kRingFrames = kAudioRate * 2;
  static constexpr DWORD kLeadFrames = kAudioRate / 2;

  void StartStreaming() {
    // Joins a thread left from an earlier run; assigning to a std::thread that is still joinable
    // would end the program.
    StopStreaming();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = true;
    }
    // Stream time counts from the run.
    clockStart_ = ClockNow();
    // Set before the thread starts, because StreamTime ignores the clock and returns baseTime_
    // while this is false.
    clockRunning_ = true;
    // Counted here and not inside the thread, so the count already includes it when Run returns.
    ++g_threads;
    thread_ = std::thread([this] {
      Stream();
      --g_threads;
    });
  }

  // Can be called when nothing is running. It must not be called with mutex_ held or from the
  // streaming thread, since it waits for that thread to end.
  void StopStreaming() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    if (buffer_ != nullptr) buffer_->Stop();
    if (clockRunning_) {
      // The stream time reached is kept for the next run (the sound clock
      // keeps its own count).
      if (!UsesSoundClock()) baseTime_ = StreamTime();
      clockRunning_ = false;
    }
  }

  REFERENCE_TIME ClockNow() {
    if (clock_ != nullptr) {
      REFERENCE_TIME t = 0;
      clock_->GetTime(&t);
      return t;
    }
    // With no clock set, the steady clock in units of 100 ns. Its origin doesn't matter, as only
    // differences from clockStart_ are used.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           100;
  }

  // The stream time now (100 ns units from the movie's start). On the sound
  // clock it is the movie's sound played so far: what the device played
  // past the written sound while this thread was late was no part of it.
  bool UsesSoundClock() const { return buffer_ != nullptr && clock_ == nullptr && !freeRunning_; }

  REFERENCE_TIME StreamTime() {
    if (UsesSoundClock()) {
      PollPlayed();
      // Skipped frames are taken off because they were no part of the movie. For example, one
      // second's worth played, a tenth of it in underruns, puts the stream time 0.9 s past
      // baseTime_.
      return baseTime_ + static_cast<REFERENCE_TIME>(played_ - skipped_) * kUnits / kAudioRate;
    }
    if (!clockRunning_) return baseTime_;
    return baseTime_ + (ClockNow() - clockStart_);
  }

  // Adds up how far the play cursor has moved since the last call, turning a position in the ring
  // into a running count. Afterwards written_ is never behind played_, and FeedAudio's unsigned
  // subtraction depends on that.
  void PollPlayed() {
    DWORD play = 0, write = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return;
    const DWORD cursor = play / 4;
    // Adding the ring size first keeps the difference positive across the wrap: from 50 frames
    // before the end to frame 100 counts as 150.
    played_ += (cursor + kRingFrames - lastCursor_) % kRingFrames;
    lastCursor_ = cursor;
    // An underrun: the device played on past the written sound (the ring's
    // old contents). The sound goes on from the play position.
    if (written_ < played_) {
      // With 900 frames written and 1000 played, 100 are added to skipped_ and writing goes on at
      // 1000, so new sound isn't put behind the cursor.
      skipped_ += played_ - written_;
      written_ = played_;
    }
  }

  // Writes the frames of pcm (stereo) at the write position.
  void WriteRing(const int16_t* pcm, DWORD frames) {
    while (frames > 0) {
      const DWORD offset = static_cast<DWORD>(written_ % kRingFrames);
      // Each piece stops at the end of the ring, so a lock doesn't wrap and the first region is
      // the one to fill; the loop writes the rest from offset 0.
      const DWORD n = std::min(frames, kRingFrames - offset);
      void* p1 = nullptr;
      void* p2 = nullptr;
      DWORD b1 = 0, b2 = 0;
      if (FAILED(buffer_->Lock(offset * 4, n * 4, &p1, &b1, &p2, &b2, 0))) return;
      if (pcm != nullptr)
        std::memcpy(p1, pcm, b1);
      else
        std::memset(p1, 0, b1);
      buffer_->Unlock(p1, b1, p2, b2);
      if (pcm != nullptr) pcm += n * 2;
      written_ += n;
      frames -= n;
    }
  }

  // Keeps the sound ring filled half a second ahead of the play position.
  void FeedAudio() {
    PollPlayed();
    while (written_ - played_ < kLeadFrames) {
      // At most 50 ms at a time, and no more than is needed to reach the lead.
      const DWORD want = static_cast<DWORD>(
          std::min<uint64_t>(kAudioRate / 20, kLeadFrames - (written_ - played_)));
      pcm_.clear();
      if (!audioEnded_ && media_->NextAudio(&pcm_, want)) {
        WriteRing(pcm_.data(), static_cast<DWORD>(pcm_.size() / 2));
        // Marks where the real sound ends. The silence written below does not move it, and that is
        // how Stream knows when the last sound has been heard.
        audioEnd_ = written_;
      } else {
        // Silence keeps going in after the end, as the looping buffer would otherwise play its old
        // contents again.
        audioEnded_ = true;
        WriteRing(nullptr, want);
      }
    }
  }

  // restartClock: a seek while running starts the stream time afresh; one
  // asked for before the run starts with it.
  void ApplySeek(LONGLONG target, bool restartClock) {
    media_->Seek(target);
    pending_ = false;
    videoEnded_ = false;
    audioEnded_ = false;
    completed_ = false;
    // The stream time starts at the target frame's own time, which makes that frame due at once.
    baseTime_ = media_->FrameTime(target);
    if (restartClock) clockStart_ = ClockNow();
    if (buffer_ != nullptr) {
      // The order matters: the buffer is stopped and rewound and the counters are zeroed before
      // anything is written, so the counters and the cursor agree on position 0.
      buffer_->Stop();
      played_ = written_ = audioEnd_ = skipped_ = 0;
      buffer_->SetCurrentPosition(0);
      lastCursor_ = 0;
      // Silences the whole ring, so sound from before the seek can't be heard if the thread falls
      // behind.
      WriteRing(nullptr, kRingFrames);
      // The silence was only a wipe and does not count as written; FeedAudio then puts the first
      // half second over it from the start of the ring.
      written_ = 0;
      FeedAudio();
      buffer_->Play(0, 0, DSBPLAY_LOOPING);
    }
  }

  void PostEvent(LONG code) {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(code);
    SetEvent(event_);
    eventsCv_.notify_all();
  }

  // Hands the pending frame over, either by calling the renderer on this thread or by leaving the
  // rows for TakeFrame to fetch on the main thread.
  void Deliver() {
    const REFERENCE_TIME start = media_->FrameTime(pendingIndex_);
    const REFERENCE_TIME end = media_->FrameTime(pendingIndex_ + 1);
    if (renderer_ != nullptr) {
      Sample sample(media_.get(), topDown_, &rows_, start, end);
      // Called with no graph lock held, so the renderer may ask for the position or seek from
      // here. It must not stop or pause the graph, which would make this thread wait for itself.
      renderer_->DoRenderSample(&sample);
      // The position first: whoever sees the new count reads this frame's
      // position, not the one before it.
      current_ = pendingIndex_;
      // The release order pairs with the acquire load in GetFramesRendered and makes the position
      // stored above visible along with the new count.
      __atomic_add_fetch(&renderer_->m_frames, 1, __ATOMIC_RELEASE);
    } else {
      // Converted before the lock is taken, so the main thread waits for a swap at most and not
      // for a whole conversion.
      media_->PictureToRows(topDown_, &rows_);
      std::lock_guard<std::mutex> lock(Windows().mutex);
      // Swapping avoids copying a picture; the old buffer comes back as rows_ and is filled again
      // for the next frame.
      windowRows_.swap(rows_);
      windowFrame_ = pendingIndex_;
      frameDue_ = true;
      // The position moves on once the frame has been handed over.
      current_ = pendingIndex_;
    }
    pending_ = false;
  }

  // The body of the streaming thread. Each pass takes a stop or seek request, feeds the sound,
  // makes sure a frame is decoded, and then either delivers it or waits a short while.
  void Stream() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A first run without a position set by the caller becomes a seek to frame 0, so ApplySeek
      // prepares the decoder and the sound ring in that case too.
      if (seekTarget_ < 0 && !started_) seekTarget_ = 0;
    }
    // A run after a pause restarts the sound where it stopped. On the very first run the ring is
    // still empty, and ApplySeek starts it once it is filled.
    if (buffer_ != nullptr && started_) buffer_->Play(0, 0, DSBPLAY_LOOPING);
    bool first = true;
    for (;;) {
      LONGLONG seek = -1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) break;
        seek = seekTarget_;
        // Taken and cleared under one lock, so a seek asked for while this one is being applied is
        // kept for the next pass.
        seekTarget_ = -1;
      }
      if (seek >= 0) {
        // On the first pass StartStreaming has only just set clockStart_, so the clock is
        // restarted only for seeks made later in the run.
        ApplySeek(seek, !first);
        started_ = true;
      }
      first = false;
      if (buffer_ != nullptr) FeedAudio();
      if (!pending_ && !videoEnded_) {
        if (media_->NextVideoFrame(&pendingIndex_))
          pending_ = true;
        else
          videoEnded_ = true;
      }
      // A frame past the stop position is dropped and ends the video just as the end of the file
      // does: with a stop at 99, frame 99 is shown and 100 is not.
      if (pending_ && pendingIndex_ > StopFrame()) {
        pending_ = false;
        videoEnded_ = true;
      }
      REFERENCE_TIME waitUnits = 0;
      if (pending_) {
        const REFERENCE_TIME due = media_->FrameTime(pendingIndex_);
        const REFERENCE_TIME now = freeRunning_ ? due : StreamTime();
        if (now >= due) {
          Deliver();
          // Goes straight to the next frame without waiting, so frames that are late are delivered
          // one after another and none is skipped.
          continue;
        }
        waitUnits = due - now;
      } else if (!completed_) {
        // The movie is over when the sound has been heard to its end as well. The cursor is polled
        // first so that the comparison uses a fresh count.
        const bool soundDone =
            buffer_ == nullptr || (audioEnded_ && (PollPlayed(), played_ >= audioEnd_));
        if (soundDone) {
          // Posts the event once; ApplySeek alone clears the flag. The thread keeps running after
          // that, so a later seek can start playback again.
          completed_ = true;
          PostEvent(EC_COMPLETE);
        }
        waitUnits = 20000;
      } else {
        waitUnits = 200000;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      const auto wait =
          std::chrono::microseconds(std::clamp<REFERENCE_TIME>(waitUnits / 10, 200, 2000));
      cv_.wait_for(lock, wait, [this] { return !running_ || seekTarget_ >= 0; });
    }
  }

  std::atomic<ULONG> refs_{1};
  // Guards filters_, running_ and seekTarget_, and goes with cv_. It must be free whenever the
  // streaming thread is joined.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<IBaseFilter*> filters_;
  CBaseVideoRenderer* renderer_ = nullptr;
  std::unique_ptr<MediaFile> media_;
  bool topDown_ = false;
  std::atomic<LONG> state_{State_Stopped};
  bool inFrames_ = false;

  // Events.
  HANDLE event_ = nullptr;
  std::mutex eventsMutex_;
  std::condition_variable eventsCv_;
  std::vector<LONG> events_;

  // Positions.
  std::atomic<LONGLONG> current_{0};
  // Negative means no stop has been set and the movie runs to its last frame.
  LONGLONG stopFrame_ = -1;
  // Negative means no seek is waiting, so 0 is a real request for the first frame.
  LONGLONG seekTarget_ = -1;
  // Turns true with the first seek applied and stays so; it tells a resumed run from a first one.
  bool started_ = false;

  // Clock.
  IReferenceClock* clock_ = nullptr;
  bool freeRunning_ = false;
  bool clockRunning_ = false;
  REFERENCE_TIME clockStart_ = 0;
  REFERENCE_TIME baseTime_ = 0;

  // Sound.
  IDirectSound8* sound_ = nullptr;
  IDirectSoundBuffer* buffer_ = nullptr;
  LONG volume_ = 0;
  // Counted in frames, not bytes, since the last seek, and includes what was played in underruns.
  uint64_t played_ = 0;
  uint64_t written_ = 0;
  uint64_t audioEnd_ = 0;
  uint64_t skipped_ = 0;  // played in underruns
  DWORD lastCursor_ = 0;
  bool audioEnded_ = false;
  std::vector<int16_t> pcm_;

  // Streaming.
  std::thread thread_;
  bool running_ = false;
  // A decoded frame is waiting for its time. It outlives a pause, so the resumed run shows it and
  // does not lose it.
  bool pending_ = false;
  bool videoEnded_ = false;
  bool completed_ = false;
  LONGLONG pendingIndex_ = 0;
  std::vector<BYTE> rows_;

  // Video window.
  bool window_ = false;
  HWND owner_ = nullptr;
  LONG style_ = 0;
  bool visible_ = true;
  RECT position_ = {};
  std::vector<BYTE> windowRows_;
  LONGLONG windowFrame_ = -1;
  bool frameDue_ = false;
};

}  // namespace kp::dshow

// --- the base video renderer -----------------------------------------------------------------

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer,
                                       HRESULT* hr)
    : m_clsid(clsid),
      m_name{},
      m_refs(1),
      m_pin(nullptr),
      m_graph(nullptr),
      m_state(State_Stopped),
      m_frames(0) {
  // Copies at most as many characters as m_name holds and ends the text with a zero, so a long
  // name is cut short.
  if (name != nullptr) lstrcpynA(m_name, name, sizeof m_name);
  m_pin = new kp::dshow::RendererPin(this);
  // Aggregation is reported through hr alone, as a constructor has no result. The object is still
  // complete, with its pin, and can be released normally.
  if (hr != nullptr) *hr = outer != nullptr ? CLASS_E_NOAGGREGATION : S_OK;
}

CBaseVideoRenderer::~CBaseVideoRenderer() {
  FreeMediaType(m_pin->agreed);
  // The pin counts its references on the renderer, so by the time this runs nobody may still hold
  // the pin.
  delete m_pin;
}

HRESULT CBaseVideoRenderer::QueryInterface(REFIID iid, void** object) {
  return kp::dshow::AnswerQuery<IBaseFilter>(this, iid, {&IID_IBaseFilter, &IID_IMediaFilter},
                                             object);
}

ULONG CBaseVideoRenderer::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

ULONG CBaseVideoRenderer::Release() {
  // The result is kept in a local, because after delete this the member can no longer be read.
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CBaseVideoRenderer::Stop() {
  // Only records the state for GetState. The graph does not call it; frames reach the renderer
  // through DoRenderSample alone.
  m_state = State_Stopped;
  return S_OK;
}
HRESULT CBaseVideoRenderer::Pause() {
  m_state = State_Paused;
  return S_OK;
}
HRESULT CBaseVideoRenderer::Run(REFERENCE_TIME) {
  m_state = State_Running;
  return S_OK;
}
HRESULT CBaseVideoRenderer::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = static_cast<FILTER_STATE>(m_state);
  return S_OK;
}
HRESULT CBaseVideoRenderer::SetSyncSource(IReferenceClock*) { return S_OK; }
HRESULT CBaseVideoRenderer::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  *clock = nullptr;
  return S_OK;
}
HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (!kp::dshow::SameName(id, "In")) return VFW_E_NOT_FOUND;
  m_pin->AddRef();
  *pin = m_pin;
  return S_OK;
}
// Accepts any type; a renderer that needs the size or the row order overrides this and reads them
// here.
HRESULT CBaseVideoRenderer::SetMediaType(const CMediaType*) { return S_OK; }
LONGLONG CBaseVideoRenderer::GetFramesRendered() const {
  return __atomic_load_n(&m_frames, __ATOMIC_ACQUIRE);
}

// --- creation ---------------------------------------------------------------------------------

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Checked after the caller's pointer has been cleared, so the failure returns below leave it
  // null as well.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!IsEqualGUID(clsid, CLSID_FilterGraph)) return REGDB_E_CLASSNOTREG;
  auto* graph = new (std::nothrow) kp::dshow::Graph();
  if (graph == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = static_cast<IGraphBuilder*>(graph)->QueryInterface(iid, object);
  // Gives up the creator's reference. If the query succeeded the caller's own reference remains;
  // if it failed this is the last one and the graph is deleted.
  static_cast<IGraphBuilder*>(graph)->Release();
  return hr;
}

namespace kp::platform {

void SetDefaultMovieSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::mutex> lock(kp::dshow::g_defaultsMutex);
  // Referenced before the old clock is released, so passing the current default again does not
  // destroy it.
  if (clock != nullptr) clock->AddRef();
  if (kp::dshow::g_defaultClock != nullptr) kp::dshow::g_defaultClock->Release();
  kp::dshow::g_defaultClock = clock;
  // Passing null therefore returns new graphs to the sound or the steady clock. That differs from
  // Graph::SetSyncSource, where null turns on free running.
  kp::dshow::g_defaultFreeRunning = false;
}

void SetDefaultMovieFreeRunning(bool freeRunning) {
  std::lock_guard<std::mutex> lock(kp::dshow::g_defaultsMutex);
  // Drops the default clock whichever way the flag goes, so passing false also leaves new graphs
  // with no set clock.
  if (kp::dshow::g_defaultClock != nullptr) kp::dshow::g_defaultClock->Release();
  kp::dshow::g_defaultClock = nullptr;
  kp::dshow::g_defaultFreeRunning = freeRunning;
}

namespace {
// A clock that stands still until Advance or Set moves it, which lets the caller decide when each
// frame falls due. A graph that has it follows it even when there is sound.
class ManualClock final : public IManualClock {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return kp::dshow::AnswerQuery<IReferenceClock>(this, iid, {&IID_IReferenceClock}, object);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (time == nullptr) return E_POINTER;
    *time = time_.load();
    return S_OK;
  }
  void Advance(REFERENCE_TIME delta) override { time_ += delta; }
  void Set(REFERENCE_TIME time) override { time_ = time; }

 private:
  std::atomic<ULONG> refs_{1};
  // Atomic, because the caller moves it while a streaming thread reads it.
  std::atomic<REFERENCE_TIME> time_{0};
};
}  // namespace

IManualClock* CreateManualClock() { return new ManualClock(); }

bool TakeVideoWindowFrame(HWND owner, VideoWindowFrame* frame) {
  if (frame == nullptr) return false;
  std::vector<kp::dshow::Graph*> graphs;
  {
    // The list is copied and the lock dropped before the loop, because TakeFrame locks the same
    // mutex and it is not recursive.
    std::lock_guard<std::mutex> lock(kp::dshow::Windows().mutex);
    graphs = kp::dshow::Windows().graphs;
  }
  // Graphs are only released on the main thread, as is this call.
  for (kp::dshow::Graph* graph : graphs)
    if (graph->TakeFrame(owner, frame)) return true;
  return false;
}

bool IsVideoWindowRunning(HWND owner) {
  // Held for the whole loop, which is possible because HasWindowOf and IsRunning take no lock.
  std::lock_guard<std::mutex> lock(kp::dshow::Windows().mutex);
  for (kp::dshow::Graph* graph : kp::dshow::Windows().graphs)
    if (graph->HasWindowOf(owner) && graph->IsRunning()) return true;
  return false;
}

DWORD MovieGraphCount() { return kp::dshow::g_graphs.load(); }
DWORD MovieStreamingThreadCount() { return kp::dshow::g_threads.load(); }

}  // namespace kp::platform
