// The owner of the program's one Direct3D 9 device: creation for a window in
// one of two window modes (0 windowed, 1 full screen), the per-frame device
// calls, device loss and reset, every video-memory texture and surface (kept
// in creation order so that they are rebuilt after a reset), and screen
// captures. Every operation holds the re-entrant device lock.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/DirectGraphics/ObjectLock.h"
#include "d3d9/D3D9.h"

class CGraphics;
class CTexture;
class CVTexture;
class CVSurface;
class CVideoResource;

// Called after the device objects were released for a reset (lost) and after
// they were restored (reset). False fails the reset.
// The data word is pointer-sized so that it can carry an object.
typedef bool (*GraphicsDeviceCallback)(CGraphics* graphics, DWORD_PTR data);
bool DefaultDeviceLostCallback(CGraphics* graphics, DWORD_PTR data);
bool DefaultDeviceResetCallback(CGraphics* graphics, DWORD_PTR data);

struct SWindowStyle {
  DWORD style;
  DWORD exStyle;
};

namespace kp::graphics {
// Window style and placement values as the window system numbers them.
constexpr DWORD kStyleVisible = 0x10000000u;     // WS_VISIBLE
constexpr DWORD kExStyleTopmost = 0x00000008u;   // WS_EX_TOPMOST
constexpr DWORD kPlaceNoSize = 0x0001u;          // SWP_NOSIZE
constexpr DWORD kPlaceFrameChanged = 0x0020u;    // SWP_FRAMECHANGED
constexpr DWORD kPlaceShowWindow = 0x0040u;      // SWP_SHOWWINDOW
constexpr DWORD kPlaceHideWindow = 0x0080u;      // SWP_HIDEWINDOW
constexpr DWORD kPlaceNoSendChanging = 0x0400u;  // SWP_NOSENDCHANGING
enum class ZOrder { Top, NotTopmost, Topmost };
}  // namespace kp::graphics

// What the graphics object needs of the device window; the main window
// installs its implementation. Without one the window is left as it is and its
// background counts as solid black.
class IGraphicsWindowHost {
 public:
  virtual ~IGraphicsWindowHost() = default;
  // Grows a client rectangle into the window rectangle of the styles (no menu).
  virtual bool AdjustWindowRect(RECT* rect, DWORD style, DWORD exStyle) = 0;
  virtual void SetWindowStyle(HWND window, DWORD style, DWORD exStyle) = 0;
  virtual bool SetWindowPos(HWND window, kp::graphics::ZOrder order, int x, int y, int width,
                            int height, DWORD flags) = 0;
  // The size of the primary screen.
  virtual void GetScreenSize(int* width, int* height) = 0;
  // The colour (Windows colour value) of the window class's solid background
  // brush; false when the window has none.
  virtual bool GetBackgroundColor(HWND window, DWORD* colorRef) = 0;
  // The rectangle of a display in desktop coordinates.
  virtual bool GetMonitorRect(HMONITOR monitor, RECT* rect) = 0;
};

// The virtual screen as the graphics object sees it: whether it is in use and
// its render-target surface (captures read it instead of the back buffer).
// Without one installed the virtual screen counts as not in use.
class IGraphicsVirtualScreen {
 public:
  virtual ~IGraphicsVirtualScreen() = default;
  virtual bool IsInUse() = 0;
  // The surface with a reference added.
  virtual HRESULT GetSurface(IDirect3DSurface9** surface) = 0;
};

class CGraphics {
 public:
  enum : DWORD {
    kFlagResetting = 0x1,
    kFlagDeviceLost = 0x2,
    kFlagWasReset = 0x4,
    kFlagReleaseRequested = 0x8,
  };
  static constexpr DWORD kScreenWidth = 1024;
  static constexpr DWORD kScreenHeight = 576;

  CGraphics();
  virtual ~CGraphics();
  CGraphics(const CGraphics&) = delete;
  CGraphics& operator=(const CGraphics&) = delete;

  // --- Lifetime and device ---------------------------------------------------
  HRESULT CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, HWND window,
                       DWORD behaviourFlags, D3DPRESENT_PARAMETERS* params,
                       D3DFORMAT fullScreenFormat, D3DFORMAT textureFormat,
                       D3DTEXTUREFILTERTYPE filter, UINT fullScreenWidth, UINT fullScreenHeight,
                       UINT windowedWidth, UINT windowedHeight, bool mipmaps);
  void ReleaseDevice();
  bool SetDeviceCallbacks(GraphicsDeviceCallback lost, GraphicsDeviceCallback reset,
                          DWORD_PTR data);
  HRESULT TestCooperativeLevel();
  HRESULT RestoreDevice(bool force);
  HRESULT Reset(DWORD mode, bool keepWindow);
  // True when no device thread is recorded or the caller is the device
  // thread; otherwise logs "error" and gives false.
  bool IsDeviceThread();

  // --- Per frame -----------------------------------------------------------
  HRESULT Clear();
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND windowOverride,
                  const void* dirtyRegion);
  void ApplyStateBlock();
  bool ResetViewport();
  void SetupTransforms();
  // A Windows colour value (red in the low byte).
  void SetClearColor(DWORD rgb);
  D3DCOLOR GetClearColor() const { return m_clearColor; }

  // --- Samplers ------------------------------------------------------------
  HRESULT SetSamplerFilter(DWORD stage);
  HRESULT SetPointSampler(DWORD stage);
  // Lets the device give back what it keeps only for speed and has not used
  // for a while (the driver's programs for states not drawn with lately).
  HRESULT EvictManagedResources();
  HRESULT SetMipFilter(DWORD stage, bool enable);

  // --- Window --------------------------------------------------------------
  bool SetWindowStyles(DWORD mode, const SWindowStyle* styles);
  bool SetWindowStyles(DWORD mode, DWORD style, DWORD exStyle) {
    const SWindowStyle styles{style, exStyle};
    return SetWindowStyles(mode, &styles);
  }
  // The styles of mode 0 or 1 (zero for another mode).
  SWindowStyle GetWindowStyles(DWORD mode) const {
    return mode <= 1 ? m_windowStyles[mode] : SWindowStyle{0, 0};
  }
  LONG GetWindowLeft() const { return m_windowLeft; }
  LONG GetWindowTop() const { return m_windowTop; }
  void SetWindowPosition(LONG left, LONG top);
  void SetWindowedStyle(LONG left, LONG top) { SetWindowPosition(left, top); }
  void ApplyWindowStyle(HWND window, DWORD mode, UINT width, UINT height, bool visible);
  void FillPresentParams(DWORD mode, D3DPRESENT_PARAMETERS* params);
  void SetWindowHost(IGraphicsWindowHost* host);
  void SetVirtualScreen(IGraphicsVirtualScreen* screen);

  // --- Resources -----------------------------------------------------------
  HRESULT CreateTexture(CVTexture** out, UINT edge, UINT levels, D3DFORMAT format,
                        bool renderTarget, const char* name);
  bool DeleteTexture(CVTexture* texture);
  HRESULT CreateSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format,
                        bool renderTarget, bool lockable, const char* name);
  bool DeleteSurface(CVSurface* surface);
  void SetReleaseRequest(bool request);
  bool IsReleaseRequested() const { return (m_flags & kFlagReleaseRequested) != 0; }
  HRESULT ProcessReleaseRequests();

  // --- Screen capture ------------------------------------------------------
  HRESULT CaptureScreenToTexture(CTexture* texture);
  HRESULT CaptureScreenToSurface(IDirect3DSurface9* surface);
  HRESULT LoadScreenToSurface(IDirect3DSurface9* surface);

  // --- Queries -------------------------------------------------------------
  bool IsVSyncEnabled();
  bool IsHardwareVertexProcessing();
  bool IsMipmapDisabled() const { return !m_mipmaps; }
  HRESULT DrawDebugText(INT x, INT y, DWORD colour, DWORD secondColour, const char* text);

  IDirect3DDevice9* GetDevice() const { return m_device; }
  HWND GetWindow() const { return m_window; }
  DWORD GetWindowMode() const { return m_windowMode; }
  D3DFORMAT GetBackBufferFormat();
  D3DFORMAT GetTextureFormat() const { return m_textureFormat; }
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_presentParams; }
  const D3DADAPTER_IDENTIFIER9& GetAdapterIdentifier() const { return m_identifier; }
  const D3DCAPS9& GetCaps() const { return m_caps; }
  DWORD GetStateFlags() const { return m_flags; }
  bool IsDeviceLost() const { return (m_flags & kFlagDeviceLost) != 0; }
  bool WasReset() const { return (m_flags & kFlagWasReset) != 0; }
  void ClearResetFlag() { m_flags &= ~kFlagWasReset; }
  // The failure of the last reset, kept until the device is released: a
  // device that could not be restored stays unusable.
  HRESULT GetResetFailure() const { return m_resetFailure; }
  UINT GetAvailableTextureMem();
  DWORD GetScreenWidth() const { return kScreenWidth; }
  DWORD GetScreenHeight() const { return kScreenHeight; }
  UINT GetTextureCount() { return CountResources(true); }
  UINT GetSurfaceCount() { return CountResources(false); }

  kp::graphics::CObjectLock* GetDeviceLock() { return &m_lock; }

 private:
  // A video texture or surface of the resource list.
  struct SResource {
    CVideoResource* resource;
    bool texture;
  };

  bool ReleaseDeviceObjects();
  bool RestoreDeviceObjects();
  HRESULT SetDefaultViewport();
  void PlaceFullScreenWindow();
  void ClearWindowBackground();
  HRESULT FailReset(HRESULT hr);
  HRESULT GetScreenSurface(IDirect3DSurface9** surface);
  bool IsVirtualScreenInUse();
  // Creation of a video texture or surface: listed first, then created; a
  // failure deletes it again (logRequest logs the request when video memory ran
  // out).
  template <class Resource, class Create, class LogRequest>
  HRESULT AddResource(Resource** out, Create&& create, LogRequest&& logRequest);
  // Removes a listed resource and destroys it; false when it is not listed.
  bool DeleteResource(CVideoResource* resource);
  void DeleteAllResources();
  UINT CountResources(bool textures);

  kp::graphics::CObjectLock m_lock;
  HWND m_window;
  std::atomic<DWORD> m_deviceThread;
  UINT m_fullScreenWidth, m_fullScreenHeight;
  UINT m_windowedWidth, m_windowedHeight;
  IDirect3DDevice9* m_device;
  D3DPRESENT_PARAMETERS m_presentParams;
  D3DPRESENT_PARAMETERS m_creationParams;
  D3DFORMAT m_fullScreenFormat;
  UINT m_adapter;
  bool m_hardwareVertexProcessing;
  bool m_mipmaps;
  SWindowStyle m_windowStyles[2];
  LONG m_windowLeft, m_windowTop;
  DWORD m_windowMode;
  D3DADAPTER_IDENTIFIER9 m_identifier;
  D3DCAPS9 m_caps;
  std::atomic<DWORD> m_flags;
  D3DFORMAT m_textureFormat;
  D3DTEXTUREFILTERTYPE m_magFilter;
  D3DTEXTUREFILTERTYPE m_minFilter;
  DWORD m_maxAnisotropy;
  // Every video texture and surface, in creation order.
  std::vector<SResource> m_resources;
  GraphicsDeviceCallback m_lostCallback;
  GraphicsDeviceCallback m_resetCallback;
  DWORD_PTR m_callbackData;
  IDirect3DStateBlock9* m_stateBlock;
  D3DCOLOR m_clearColor;
  HRESULT m_resetFailure;
  IGraphicsWindowHost* m_windowHost;
  IGraphicsVirtualScreen* m_virtualScreen;
};

// The program's graphics object.
extern CGraphics g_Graphics;

// SceneScope, the scene begun for a stretch of 2D drawing.
#include "Common/DirectGraphics/SceneScope.h"
