#include "Common/DirectGraphics/MovieRender.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "Common/DirectGraphics/ObjectLock.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"
#include "win32/Win32Time.h"
#include "win32/Win32WideText.h"

namespace {

// {71771540-2017-11CF-AE26-0020AFD79767}
const CLSID kVideoTextureRendererClsid = {
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

constexpr DWORD kStopWaitMs = 2000;
constexpr LONG kStateTimeoutMs = 25;

template <class T>
void ReleaseAndClear(T** p) {
  if (*p != nullptr) (*p)->Release();
  *p = nullptr;
}

// The path as UTF-16 (ANSI code page), at most 260 units with the terminator.
bool WidePath(const char* path, WCHAR (&wide)[260]) {
  return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 260) > 0;
}

const VIDEOINFOHEADER* VideoInfoOf(const CMediaType* type) {
  if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo) || type->pbFormat == nullptr ||
      type->cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

}  // namespace

// --- CVideoTextureRenderer ----------------------------------------------------------

CVideoTextureRenderer::CVideoTextureRenderer(IUnknown* outer, HRESULT* hr)
    : CBaseVideoRenderer(kVideoTextureRendererClsid, "VideoTextureRenderer", outer, hr),
      m_frameWidth(0),
      m_frameHeight(0),
      m_sourceStride(0),
      m_topDown(false),
      m_target(nullptr) {}

HRESULT CVideoTextureRenderer::CheckMediaType(const CMediaType* type) {
  KP_FAIL_IF(type == nullptr, E_POINTER);
  const VIDEOINFOHEADER* info = VideoInfoOf(type);
  if (info == nullptr) return E_FAIL;
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) ||
      !IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24))
    return E_FAIL;
  const LONG width = info->bmiHeader.biWidth;
  const LONG height = info->bmiHeader.biHeight;
  // Frames that no movie texture holds are refused here, not at the lock.
  if (width <= 0 || width > kMaxMovieFrameEdge || height == 0 || height < -kMaxMovieFrameEdge ||
      height > kMaxMovieFrameEdge)
    return E_FAIL;
  return S_OK;
}

HRESULT CVideoTextureRenderer::SetMediaType(const CMediaType* type) {
  KP_FAIL_IF(type == nullptr, E_POINTER);
  const VIDEOINFOHEADER* info = VideoInfoOf(type);
  KP_FAIL_IF(info == nullptr, E_FAIL);
  m_frameWidth = info->bmiHeader.biWidth;
  m_frameHeight =
      info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  m_topDown = info->bmiHeader.biHeight < 0;
  m_sourceStride = (m_frameWidth * 3 + 3) & ~3;
  return S_OK;
}

HRESULT CVideoTextureRenderer::DoRenderSample(IMediaSample* sample) {
  KP_FAIL_IF(sample == nullptr || m_target == nullptr, E_POINTER);
  BYTE* source = nullptr;
  SFormatPixelInfo info{};
  KP_FAIL_IF(!GetFormatPixelInfo(static_cast<D3DFORMAT>(m_target->GsGetFifthField()), &info),
             E_FAIL);
  // The texture's object lock is held from the lock to the unlock, so the
  // main thread's upload never sees half a frame.
  kp::graphics::CScopedObjectLock hold(m_target->GetObjectLock(), KP_HERE);
  RECT area{0, 0, m_frameWidth, m_frameHeight};
  void* bits = nullptr;
  INT pitch = 0;
  KP_RETURN_IF_FAILED(m_target->Lock(0, &area, 0, &bits, &pitch));
  HRESULT hr = E_NOINTERFACE;
  // A8R8G8B8 takes the decoded picture converted straight into its rows
  // when the sample offers that: no 24-bit rows, no second copy.
  IDirectVideoSample* direct = nullptr;
  if (info.bytesPerPixel == 4 && info.redMask == 0xFF0000u && info.greenMask == 0xFF00u &&
      info.blueMask == 0xFFu && info.alphaMask == 0xFF000000u &&
      SUCCEEDED(
          sample->QueryInterface(IID_IDirectVideoSample, reinterpret_cast<void**>(&direct))) &&
      direct != nullptr) {
    hr = direct->CopyToBgra32(static_cast<BYTE*>(bits), pitch, m_frameWidth, m_frameHeight);
    direct->Release();
  }
  if (FAILED(hr)) {
    hr = sample->GetPointer(&source);
    if (SUCCEEDED(hr))
      hr = CopyFrame(static_cast<BYTE*>(bits), pitch, info, source, sample->GetActualDataLength());
  }
  m_target->Unlock(0);
  KP_RETURN_IF_FAILED(hr);
  return S_OK;
}

namespace {

// One row of 24-bit blue, green, red pixels into 32-bit pixels with the
// alpha (already in place, 0 for none); nothing past the row is read.
void CopyBgrRowToBgrxPortable(const BYTE* s, BYTE* d, LONG x, LONG width, DWORD alpha) {
  // Each pixel is read as four bytes (the fourth, the next pixel's, gives
  // way to the alpha); the last one byte by byte.
  for (; x + 1 < width; ++x) {
    DWORD v;
    std::memcpy(&v, s + 3 * x, 4);
    v = (v & 0x00FFFFFFu) | alpha;
    std::memcpy(d + 4 * x, &v, 4);
  }
  if (x < width) {
    const BYTE* last = s + 3 * x;
    const DWORD v = static_cast<DWORD>(last[0]) | static_cast<DWORD>(last[1]) << 8 |
                    static_cast<DWORD>(last[2]) << 16 | alpha;
    std::memcpy(d + 4 * x, &v, 4);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step with one byte shuffle, while 16 bytes of the row remain.
__attribute__((target("ssse3"))) void CopyBgrRowToBgrxSsse3(const BYTE* s, BYTE* d, LONG width,
                                                            DWORD alpha) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i a = _mm_set1_epi32(static_cast<int>(alpha));
  LONG x = 0;
  for (; 3 * x + 16 <= 3 * width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), a));
  }
  CopyBgrRowToBgrxPortable(s, d, x, width, alpha);
}
#endif

void CopyBgrRowToBgrx(const BYTE* s, BYTE* d, LONG width, DWORD alpha) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) {
    CopyBgrRowToBgrxSsse3(s, d, width, alpha);
    return;
  }
#endif
  CopyBgrRowToBgrxPortable(s, d, 0, width, alpha);
}

}  // namespace

HRESULT CVideoTextureRenderer::CopyFrame(BYTE* bits, INT pitch, const SFormatPixelInfo& info,
                                         const BYTE* source, LONG length) const {
  const DWORD b = info.bytesPerPixel;
  KP_FAIL_IF(b < 1 || b > 4 || bits == nullptr || source == nullptr, E_FAIL);
  if (m_frameWidth <= 0 || m_frameHeight <= 0 || length <= 0) return S_OK;
  const DWORD masks[4] = {info.redMask, info.greenMask, info.blueMask, info.alphaMask};
  BYTE lost[4] = {};
  BYTE shift[4] = {};
  for (int c = 0; c < 4; ++c) AnalyzeColorMask(masks[c], b, &lost[c], &shift[c], nullptr);
  // A format without alpha (X8R8G8B8, R5G6B5) gets none: an empty mask adds nothing.
  const DWORD alpha = masks[3] != 0 ? (255u >> lost[3]) << shift[3] : 0u;
  const LONG rowBytes = m_frameWidth * 3;
  const bool byteOrder = b == 4 && masks[0] == 0xFF0000u && masks[1] == 0xFF00u &&
                         masks[2] == 0xFFu && (masks[3] == 0 || masks[3] == 0xFF000000u);
  for (LONG y = 0; y < m_frameHeight; ++y) {
    // Bottom-up rows start at the sample's last row; only rows that lie
    // wholly inside the sample are read.
    const LONG sourceRow = m_topDown ? y : m_frameHeight - 1 - y;
    if (static_cast<LONGLONG>(sourceRow) * m_sourceStride + rowBytes > length) continue;
    const BYTE* s = source + static_cast<size_t>(sourceRow) * m_sourceStride;
    BYTE* d = bits + static_cast<ptrdiff_t>(y) * pitch;
    if (byteOrder) {
      // A8R8G8B8 and X8R8G8B8: the DIB's blue, green, red bytes as they are.
      CopyBgrRowToBgrx(s, d, m_frameWidth, alpha);
      continue;
    }
    for (LONG x = 0; x < m_frameWidth; ++x, s += 3, d += b) {
      const DWORD v = (static_cast<DWORD>(s[2] >> lost[0]) << shift[0]) |
                      (static_cast<DWORD>(s[1] >> lost[1]) << shift[1]) |
                      (static_cast<DWORD>(s[0] >> lost[2]) << shift[2]) | alpha;
      switch (b) {
        case 2: {
          const WORD w = static_cast<WORD>(v);
          std::memcpy(d, &w, 2);
          break;
        }
        case 4: std::memcpy(d, &v, 4); break;
        default:
          std::memcpy(d, &v, b);  // the low bytes (little-endian)
          break;
      }
    }
  }
  return S_OK;
}

// --- CMovieRender --------------------------------------------------------------------------------

CMovieRender::CMovieRender()
    : m_graph(nullptr),
      m_control(nullptr),
      m_events(nullptr),
      m_renderer(nullptr),
      m_eventHandle(INVALID_HANDLE_VALUE) {}

CMovieRender::~CMovieRender() { Release(); }

HRESULT CMovieRender::Open(CSTexture* target, const char* path, bool withSound) {
  KP_FAIL_IF(target == nullptr || path == nullptr, E_INVALIDARG);
  KP_FAIL_IF(!FileExists(path), HRESULT_FROM_WIN32(2u));
  WCHAR wide[260];
  KP_FAIL_IF(!WidePath(path, wide), E_INVALIDARG);
  Release();

  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph));
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  HRESULT created = S_OK;
  auto* renderer = new (std::nothrow) CVideoTextureRenderer(nullptr, &created);
  if (renderer == nullptr) {
    LogHResultError(KP_HERE, E_OUTOFMEMORY);
    Release();
    return E_FAIL;
  }
  m_renderer = renderer;
  renderer->SetTarget(target);

  IBaseFilter* source = nullptr;
  IPin* output = nullptr;
  IPin* input = nullptr;
  auto fail = [&](HRESULT failure) {
    LogHResultError(KP_HERE, failure);
    ReleaseAndClear(&input);
    ReleaseAndClear(&output);
    ReleaseAndClear(&source);
    Release();
    return failure;
  };
  hr = m_graph->AddFilter(m_renderer, u"TextureRenderer-");
  if (FAILED(hr)) return fail(hr);
  hr = m_graph->AddSourceFilter(wide, u"SOURCE", &source);
  if (FAILED(hr)) return fail(hr);

  if (SUCCEEDED(source->FindPin(u"Output", &output))) {
    if (withSound) {
      hr = m_graph->Render(output);
    } else {
      // The video path only: no sound renderer is made.
      hr = m_renderer->FindPin(u"In", &input);
      if (SUCCEEDED(hr)) hr = m_graph->Connect(output, input);
    }
    if (FAILED(hr)) return fail(hr);
  } else {
    IBasicAudio* audio = nullptr;
    hr = m_graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
    if (FAILED(hr)) return fail(hr);
    hr = m_graph->RenderFile(wide, nullptr);
    if (SUCCEEDED(hr)) audio->put_Volume(withSound ? 0 : -10000);
    audio->Release();
    if (FAILED(hr)) return fail(hr);
  }

  hr = m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
  if (SUCCEEDED(hr))
    hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
  if (FAILED(hr)) return fail(hr);
  IMediaSeeking* seeking = nullptr;
  hr = m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  if (FAILED(hr)) return fail(hr);
  seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
  seeking->Release();
  ReleaseAndClear(&input);
  ReleaseAndClear(&output);
  ReleaseAndClear(&source);
  return S_OK;
}

HRESULT CMovieRender::Run() {
  KP_FAIL_IF(m_control == nullptr || m_events == nullptr, E_FAIL);
  if (m_eventHandle == INVALID_HANDLE_VALUE) {
    OAEVENT event = 0;
    HANDLE copy = nullptr;
    if (SUCCEEDED(m_events->GetEventHandle(&event)) &&
        DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(event), GetCurrentProcess(),
                        &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
      m_eventHandle = copy;
  }
  const HRESULT hr = m_control->Run();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

HRESULT CMovieRender::Stop() {
  KP_FAIL_IF(m_control == nullptr, E_FAIL);
  const HRESULT hr = m_control->Stop();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

HRESULT CMovieRender::PollEvents(bool* ended, DWORD* loopsLeft) {
  KP_FAIL_IF(ended == nullptr || loopsLeft == nullptr || m_events == nullptr, E_INVALIDARG);
  if (m_eventHandle != INVALID_HANDLE_VALUE) {
    const DWORD wait = WaitForSingleObject(m_eventHandle, 0);
    if (wait == WAIT_TIMEOUT) return S_OK;
    if (wait != WAIT_OBJECT_0) return E_FAIL;
  }
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    HRESULT hr = m_events->GetEvent(&code, &p1, &p2, 0);
    if (hr == E_ABORT) return S_OK;
    if (FAILED(hr)) return hr;
    m_events->FreeEventParams(code, p1, p2);
    if (code != EC_COMPLETE) continue;
    OutputDebugStringA("Complete!\n");
    if (*loopsLeft != 0 && --*loopsLeft == 0) *ended = true;
    if (*ended) continue;
    IMediaSeeking* seeking = nullptr;
    hr = m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (FAILED(hr)) return hr;
    LONGLONG start = 0;
    hr = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                               AM_SEEKING_NoPositioning);
    seeking->Release();
    if (FAILED(hr)) return hr;
  }
}

LONGLONG CMovieRender::GetFramesRendered() const {
  const auto* renderer = static_cast<const CBaseVideoRenderer*>(m_renderer);
  return renderer != nullptr ? renderer->GetFramesRendered() : 0;
}

HRESULT CMovieRender::SeekToEnd() {
  KP_FAIL_IF(m_graph == nullptr, E_FAIL);
  IMediaSeeking* seeking = nullptr;
  HRESULT hr = m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  if (FAILED(hr)) return hr;
  LONGLONG duration = 0;
  hr = seeking->GetDuration(&duration);
  if (SUCCEEDED(hr)) {
    LONGLONG current = std::max<LONGLONG>(duration - 2, 0);
    LONGLONG stop = std::max<LONGLONG>(duration - 1, 0);
    hr = seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                               AM_SEEKING_AbsolutePositioning);
  }
  seeking->Release();
  return hr;
}

HRESULT CMovieRender::GetCurrentFrame(LONGLONG* frame) {
  KP_FAIL_IF(frame == nullptr || m_graph == nullptr, E_INVALIDARG);
  IMediaSeeking* seeking = nullptr;
  HRESULT hr = m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  if (FAILED(hr)) return hr;
  hr = seeking->GetCurrentPosition(frame);
  seeking->Release();
  return hr;
}

void CMovieRender::Release() {
  if (m_control != nullptr) m_control->Stop();
  if (m_eventHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_eventHandle);
    m_eventHandle = INVALID_HANDLE_VALUE;
  }
  ReleaseAndClear(&m_control);
  ReleaseAndClear(&m_events);
  ReleaseAndClear(&m_graph);
  ReleaseAndClear(&m_renderer);
}

// --- CDShowRender ---------------------------------------------------------------------------------

CDShowRender::CDShowRender()
    : m_owner(nullptr),
      m_rect{0, 0, 0, 0},
      m_fileName{},
      m_open(0),
      m_graph(nullptr),
      m_control(nullptr),
      m_events(nullptr),
      m_seeking(nullptr),
      m_window(nullptr),
      m_audio(nullptr),
      m_savedPosition(0),
      m_savedStop(0),
      m_hadAudio(0),
      m_savedVolume(0) {}

CDShowRender::~CDShowRender() { Release(); }

HRESULT CDShowRender::SetOwner(HWND owner, const LONG rect[4]) {
  m_owner = owner;
  if (rect != nullptr) std::copy(rect, rect + 4, m_rect);
  return S_OK;
}

HRESULT CDShowRender::Open(const char* path, bool withSound) {
  if (IsOpen()) {
    if (IsRunning()) Stop();
    Release();
  }
  KP_FAIL_IF(path == nullptr, E_INVALIDARG);
  if (_access_s(path, 0) != 0) {
    LogHResultError(KP_HERE, HRESULT_FROM_WIN32(2u));
    Release();
    return HRESULT_FROM_WIN32(2u);
  }
  auto fail = [this](HRESULT failure) {
    LogHResultError(KP_HERE, failure);
    Release();
    return failure;
  };
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph));
  if (FAILED(hr)) return fail(hr);
  hr = m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
  if (SUCCEEDED(hr))
    hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
  if (SUCCEEDED(hr))
    hr = m_graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_window));
  if (SUCCEEDED(hr))
    hr = m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
  if (FAILED(hr)) return fail(hr);
  if (withSound) {
    const HRESULT audio =
        m_graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_audio));
    if (FAILED(audio)) {
      LogHResultError(KP_HERE, audio);
      m_audio = nullptr;
    }
  }
  LOG_INFO(m_audio != nullptr ? "audio interface exist." : "audio interface not found.");

  lstrcpynA(m_fileName, path, sizeof m_fileName);
  WCHAR wide[260];
  if (!WidePath(m_fileName, wide)) return fail(E_INVALIDARG);
  hr = m_graph->RenderFile(wide, nullptr);
  if (FAILED(hr)) return fail(hr);
  hr = m_window->put_Owner(reinterpret_cast<OAHWND>(m_owner));
  if (SUCCEEDED(hr)) hr = m_window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  if (SUCCEEDED(hr)) hr = m_window->SetWindowPosition(m_rect[0], m_rect[1], m_rect[2], m_rect[3]);
  if (FAILED(hr)) return fail(hr);
  m_open = 1;
  return S_OK;
}

void CDShowRender::Release() {
  ReleaseAndClear(&m_audio);
  ReleaseAndClear(&m_window);
  ReleaseAndClear(&m_events);
  ReleaseAndClear(&m_control);
  ReleaseAndClear(&m_seeking);
  ReleaseAndClear(&m_graph);
  m_open = 0;
}

bool CDShowRender::IsRunning() {
  if (!IsOpen()) return false;
  OAFilterState state = State_Stopped;
  if (FAILED(m_control->GetState(kStateTimeoutMs, &state))) state = State_Stopped;
  return state != State_Stopped;
}

HRESULT CDShowRender::Run() {
  if (!IsOpen()) return S_FALSE;
  const HRESULT hr = m_control->Run();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

HRESULT CDShowRender::Stop() {
  if (!IsOpen()) return S_OK;
  m_control->StopWhenReady();
  // A graph that never reports stopped is given up on after 2 s.
  const DWORD start = GetTickCount();
  while (IsRunning()) {
    if (GetTickCount() - start >= kStopWaitMs) {
      LOG_ERROR("error : the movie did not stop");
      return S_FALSE;
    }
    Sleep(1);
  }
  return S_OK;
}

HRESULT CDShowRender::SetVolume(LONG volume) {
  if (m_audio == nullptr) return S_FALSE;
  const HRESULT hr = m_audio->put_Volume(volume);
  // A movie without sound has no volume to set, like a graph without audio.
  if (hr == E_NOTIMPL) return S_FALSE;
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

INT CDShowRender::PollEvents() {
  if (!IsOpen()) return 1;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  if (FAILED(m_events->GetEvent(&code, &p1, &p2, 0))) return 0;
  m_events->FreeEventParams(code, p1, p2);
  if (code != EC_COMPLETE) return 0;
  LONGLONG start = 0;
  m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                          AM_SEEKING_NoPositioning);
  return 2;
}

HRESULT CDShowRender::SaveState() {
  if (!IsOpen()) return S_OK;
  Stop();
  if (m_audio != nullptr) {
    m_hadAudio = 1;
    LONG volume = 0;
    m_audio->get_Volume(&volume);
    m_savedVolume = volume;
  } else {
    m_hadAudio = 0;
    m_savedVolume = 0;
  }
  m_seeking->GetPositions(&m_savedPosition, &m_savedStop);
  return S_OK;
}

HRESULT CDShowRender::RestoreState(const LONG* rect) {
  if (!IsOpen()) return S_OK;
  char path[260];
  lstrcpynA(path, m_fileName, sizeof path);
  HRESULT hr = Open(path, m_hadAudio != 0);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (rect != nullptr && m_window != nullptr) {
    std::copy(rect, rect + 4, m_rect);
    hr = m_window->SetWindowPosition(m_rect[0], m_rect[1], m_rect[2], m_rect[3]);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  m_seeking->SetPositions(&m_savedPosition, AM_SEEKING_AbsolutePositioning, &m_savedStop,
                          AM_SEEKING_AbsolutePositioning);
  SetVolume(m_savedVolume);
  Run();
  return S_OK;
}
