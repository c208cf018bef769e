// Movie graphs: CMovieRender plays a movie into a system-memory texture
// through the renderer filter CVideoTextureRenderer; CDShowRender plays one
// into a video window over a part of the main window.
#pragma once

#include "Common/DirectGraphics/PixelFormat.h"
#include "dshow/DShow.h"
#include "win32/Win32Types.h"

class CSTexture;

// Frames larger than this in either direction are refused (no texture of
// the movie task holds them).
constexpr LONG kMaxMovieFrameEdge = 1024;

// Copies every frame it is handed into the target texture (A8R8G8B8,
// X8R8G8B8, R5G6B5, ... : whatever GetFormatPixelInfo knows).
class CVideoTextureRenderer : public CBaseVideoRenderer {
 public:
  CVideoTextureRenderer(IUnknown* outer, HRESULT* hr);

  void SetTarget(CSTexture* target) { m_target = target; }

  // 24-bit RGB frames with a VIDEOINFOHEADER block, at most 1024 x 1024.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  // Converts one frame of length bytes into the locked destination. Rows
  // past the sample's length are left as they are.
  HRESULT CopyFrame(BYTE* bits, INT pitch, const SFormatPixelInfo& info, const BYTE* source,
                    LONG length) const;

  LONG GetFrameWidth() const { return m_frameWidth; }
  LONG GetFrameHeight() const { return m_frameHeight; }
  LONG GetSourceStride() const { return m_sourceStride; }
  bool IsTopDown() const { return m_topDown; }

 private:
  ~CVideoTextureRenderer() override = default;

  LONG m_frameWidth;
  LONG m_frameHeight;
  LONG m_sourceStride;  // the DIB row size: width x 3 rounded up to 4 bytes
  bool m_topDown;
  CSTexture* m_target;
};

// A movie played into a texture. Main thread only.
class CMovieRender {
 public:
  CMovieRender();
  virtual ~CMovieRender();

  HRESULT Open(CSTexture* target, const char* path, bool withSound);
  HRESULT Run();
  HRESULT Stop();
  // Drains the graph's events. loopsLeft counts completions down (0: loop
  // for ever); *ended is set when it reaches 0, else the movie is rewound.
  HRESULT PollEvents(bool* ended, DWORD* loopsLeft);
  // Shows the last frames: positions at duration - 2, stop at duration - 1.
  HRESULT SeekToEnd();
  HRESULT GetCurrentFrame(LONGLONG* frame);
  void Release();

  // Frames the renderer has copied since the graph was built.
  LONGLONG GetFramesRendered() const;
  // The graph (no reference added); null when not open. Tests.
  IGraphBuilder* GetGraph() const { return m_graph; }

 private:
  IGraphBuilder* m_graph;
  IMediaControl* m_control;
  IMediaEvent* m_events;
  IBaseFilter* m_renderer;
  HANDLE m_eventHandle;
};

// A movie played into a video window, a child of the owner window.
class CDShowRender {
 public:
  CDShowRender();
  ~CDShowRender();

  HRESULT SetOwner(HWND owner, const LONG rect[4]);
  HRESULT Open(const char* path, bool withSound);
  void Release();
  bool IsOpen() const { return m_open != 0; }
  bool IsRunning();
  HRESULT Run();
  // Stops and waits until the graph reports it stopped, at most 2 s.
  HRESULT Stop();
  HRESULT SetVolume(LONG volume);
  // Takes at most one event: 1 when not open, 2 for the movie's completion
  // (it is rewound, so a window movie repeats until stopped), else 0.
  INT PollEvents();
  HRESULT SaveState();
  HRESULT RestoreState(const LONG* rect);

  HWND GetOwner() const { return m_owner; }
  const LONG* GetWindowRect() const { return m_rect; }
  const char* GetFileName() const { return m_fileName; }
  bool HasAudio() const { return m_audio != nullptr; }
  IGraphBuilder* GetGraph() const { return m_graph; }

 private:
  HWND m_owner;
  LONG m_rect[4];
  char m_fileName[260];
  INT m_open;
  IGraphBuilder* m_graph;
  IMediaControl* m_control;
  IMediaEvent* m_events;
  IMediaSeeking* m_seeking;
  IVideoWindow* m_window;
  IBasicAudio* m_audio;
  LONGLONG m_savedPosition;
  LONGLONG m_savedStop;
  BYTE m_hadAudio;
  LONG m_savedVolume;
};
