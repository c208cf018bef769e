// Movie playback in the shape of the DirectShow interfaces the engine drives:
// a filter graph manager (CLSID_FilterGraph through CoCreateInstance) with its
// control, event, seeking, audio and video-window interfaces, a file source
// whose one pin is named "Output", and the base video renderer that the
// engine derives its texture renderer from (its input pin is named "In").
//
// Underneath, FFmpeg (in a module loaded when the first movie is opened,
// dshow/DShowMedia.h; without it every movie is of an unknown format,
// VFW_E_INVALID_FILE_FORMAT): the container is found by content (never by
// the file's extension), the first video stream is decoded and converted to
// 24-bit RGB DIB rows (bottom-up, rows padded to 4 bytes), the first audio
// stream to 44100 Hz 16-bit stereo for a streaming sound buffer (dsound/). One
// streaming thread per running graph demultiplexes, decodes and hands each
// frame to the video renderer at its presentation time.
//
// The clock: the sync source when one is set (IMediaFilter::SetSyncSource on
// the graph; null delivers frames as fast as they decode), else the audio
// position when the graph plays sound, else the system clock. Positions are
// in frames (TIME_FORMAT_FRAME) or 100 ns units (TIME_FORMAT_MEDIA_TIME).
//
// IVideoWindow is an overlay: the frames of a graph rendered without a video
// renderer of the engine's own are kept as the window's due frame, which the
// main thread draws over the owner's client area (kp::platform::
// TakeVideoWindowFrame) from its message pump.
#pragma once

#include <vector>

#include "d3d9/D3D9Com.h"
#include "win32/Win32Types.h"
#include "win32/Win32WideText.h"
#include "window/WindowTypes.h"

// --- types and constants --------------------------------------------------------

typedef LONGLONG REFERENCE_TIME;
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;
typedef GUID CLSID;
typedef const CLSID& REFCLSID;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)

#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

#define AM_SEEKING_NoPositioning 0x0u
#define AM_SEEKING_AbsolutePositioning 0x1u
#define AM_SEEKING_RelativePositioning 0x2u
#define AM_SEEKING_PositioningBitsMask 0x3u

#define REGDB_E_CLASSNOTREG MAKE_HRESULT_VALUE(0x80040154)
#define CLASS_E_NOAGGREGATION MAKE_HRESULT_VALUE(0x80040110)
#define VFW_S_AUDIO_NOT_RENDERED MAKE_HRESULT_VALUE(0x00040258)
#define VFW_S_STATE_INTERMEDIATE MAKE_HRESULT_VALUE(0x00040237)
#define VFW_E_NOT_CONNECTED MAKE_HRESULT_VALUE(0x80040209)
#define VFW_E_NOT_FOUND MAKE_HRESULT_VALUE(0x80040216)
#define VFW_E_CANNOT_CONNECT MAKE_HRESULT_VALUE(0x80040217)
#define VFW_E_CANNOT_RENDER MAKE_HRESULT_VALUE(0x80040218)
#define VFW_E_NO_AUDIO_HARDWARE MAKE_HRESULT_VALUE(0x80040256)
#define VFW_E_ALREADY_CONNECTED MAKE_HRESULT_VALUE(0x80040204)
#define VFW_E_TYPE_NOT_ACCEPTED MAKE_HRESULT_VALUE(0x8004022A)
#define VFW_E_UNSUPPORTED_STREAM MAKE_HRESULT_VALUE(0x80040265)
#define VFW_E_INVALID_FILE_FORMAT MAKE_HRESULT_VALUE(0x8004022F)
#define VFW_E_DUPLICATE_NAME MAKE_HRESULT_VALUE(0x8004023D)
#define VFW_E_NO_TIME_FORMAT MAKE_HRESULT_VALUE(0x80040251)
#define VFW_E_WRONG_STATE MAKE_HRESULT_VALUE(0x80040227)
#define VFW_E_NO_CLOCK MAKE_HRESULT_VALUE(0x80040213)

#define BI_RGB 0u

// --- records ------------------------------------------------------------------------

#ifndef KP_DEFINED_BITMAPINFOHEADER
#define KP_DEFINED_BITMAPINFOHEADER
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
#endif

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};
typedef AM_MEDIA_TYPE CMediaType;

extern const CLSID CLSID_FilterGraph;
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_RGB565;
extern const GUID MEDIASUBTYPE_YUY2;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID TIME_FORMAT_FRAME;
extern const GUID TIME_FORMAT_MEDIA_TIME;

// --- interfaces -----------------------------------------------------------------------

class IReferenceClock : public IUnknown {
 public:
  // The clock's time in 100 ns units; it never runs backwards.
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  virtual LONG GetActualDataLength() = 0;
  // Stream times of the sample's start and end (100 ns units).
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
};

// A frame handed to DoRenderSample that also converts straight into a
// 32-bit surface, without the 24-bit rows of GetPointer: blue, green, red
// and alpha 255 bytes, top row first. A renderer asks its sample for it with
// QueryInterface(IID_IDirectVideoSample); it lives as long as the sample.
class IDirectVideoSample : public IMediaSample {
 public:
  // width x height must be the frame's (E_INVALIDARG); pitch at least
  // width x 4 bytes.
  virtual HRESULT CopyToBgra32(BYTE* bits, INT pitch, LONG width, LONG height) = 0;
};

class IPin : public IUnknown {
 public:
  // The pin this one is connected to (one reference), VFW_E_NOT_CONNECTED.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // A copy of the agreed type (its format block owned by the caller:
  // FreeMediaType), VFW_E_NOT_CONNECTED.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
};

class IMediaFilter : public IUnknown {
 public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

class IBaseFilter : public IMediaFilter {
 public:
  // The pin of that name (one reference); VFW_E_NOT_FOUND.
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
};

class IGraphBuilder : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  // Connects an output pin to an input pin directly (only the video path of
  // a source's "Output" pin).
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Builds the rest of the graph from an output pin: video to the video
  // renderer already in the graph (else the video window), audio to a sound
  // renderer (VFW_S_AUDIO_NOT_RENDERED when no sound device can be made).
  virtual HRESULT Render(IPin* out) = 0;
  // AddSourceFilter, then Render of its "Output" pin.
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT StopWhenReady() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
};

class IMediaEvent : public IUnknown {
 public:
  // A manual-reset event that is set while events are queued.
  virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
  // The next event; E_ABORT when none came within the time-out.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};
typedef IMediaEvent IMediaEventEx;

class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                               DWORD stopFlags) = 0;
};

class IBasicAudio : public IUnknown {
 public:
  // Hundredths of a decibel, -10000..0; E_NOTIMPL when the graph plays no sound.
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
};

class IVideoWindow : public IUnknown {
 public:
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT get_WindowStyle(LONG* style) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
};

extern const IID IID_IReferenceClock;
extern const IID IID_IMediaSample;
extern const IID IID_IDirectVideoSample;
extern const IID IID_IPin;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaSeeking;
extern const IID IID_IBasicAudio;
extern const IID IID_IVideoWindow;
extern const IID IID_IMovieUnknown;  // IUnknown of the movie objects

// Only CLSID_FilterGraph (REGDB_E_CLASSNOTREG for anything else).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Frees the format block of a media type.
void FreeMediaType(AM_MEDIA_TYPE& type);

// --- the base video renderer ----------------------------------------------------------------

namespace kp::dshow {
class Graph;
class RendererPin;
}  // namespace kp::dshow

// A video renderer filter with one input pin "In". The graph proposes RGB24
// frames with a VIDEOINFOHEADER block; CheckMediaType accepts or refuses
// them, SetMediaType is told the agreed type, and DoRenderSample is called on
// the graph's streaming thread for each frame at its presentation time.
class CBaseVideoRenderer : public IBaseFilter {
 public:
  // hr is set to S_OK (no outer object may be given: CLASS_E_NOAGGREGATION).
  CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

  const CLSID& GetClassId() const { return m_clsid; }
  const char* GetName() const { return m_name; }
  // Frames handed to DoRenderSample since construction (any thread).
  LONGLONG GetFramesRendered() const;

 protected:
  ~CBaseVideoRenderer() override;

 private:
  friend class kp::dshow::Graph;
  friend class kp::dshow::RendererPin;
  CLSID m_clsid;
  char m_name[64];
  volatile LONG m_refs;
  kp::dshow::RendererPin* m_pin;
  kp::dshow::Graph* m_graph;  // the graph it was added to (not held)
  volatile LONG m_state;
  volatile LONGLONG m_frames;
};

// --- platform extensions ---------------------------------------------------------------------

namespace kp::platform {

// Graphs made from now on take this sync source (one reference held; null
// restores the default choice: audio position, else system clock). Tests.
void SetDefaultMovieSyncSource(IReferenceClock* clock);
// Like SetDefaultMovieSyncSource(null), but new graphs deliver every frame as
// soon as it is decoded. Tests and benchmarks.
void SetDefaultMovieFreeRunning(bool freeRunning);

// A clock that tests advance by hand (starts at 0, one reference for the caller).
class IManualClock : public IReferenceClock {
 public:
  virtual void Advance(REFERENCE_TIME delta) = 0;
  virtual void Set(REFERENCE_TIME time) = 0;
};
IManualClock* CreateManualClock();

// The video window's due frame of a graph whose owner is that window:
// 24-bit bottom-up DIB rows (4-byte aligned), the frame's size and the
// window's rectangle in the owner's client area. False when no visible video
// window of that owner has a frame not yet taken. The main thread calls it
// from its message pump and draws the frame over the owner.
struct VideoWindowFrame {
  std::vector<BYTE> rows;
  LONG width = 0;
  LONG height = 0;
  RECT position = {};
  LONGLONG frameNumber = -1;
};
bool TakeVideoWindowFrame(HWND owner, VideoWindowFrame* frame);
// Whether a graph with a video window of that owner is running.
bool IsVideoWindowRunning(HWND owner);

// Graphs alive and streaming threads running (tests).
DWORD MovieGraphCount();
DWORD MovieStreamingThreadCount();

}  // namespace kp::platform
