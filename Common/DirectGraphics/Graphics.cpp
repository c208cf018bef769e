/*
 * Owns the Direct3D 9 device together with its window mode, a state block and the list of textures
 * and surfaces made on it. CreateDevice brings these up and ReleaseDevice takes them down. After a
 * device loss, TestCooperativeLevel sets a flag and RestoreDevice calls Reset, which drops the
 * device objects, resets the device and rebuilds them in list order. The lost and reset callbacks
 * run inside that sequence and can make it fail. The per-frame calls take m_lock, which nested
 * calls on one thread take again, and check that they run on the thread that created the device.
 */
#include "Common/DirectGraphics/Graphics.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "Common/DirectGraphics/GraphicsResults.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9Pacing.h"
#include "d3dx9/D3DX9.h"
#include "win32/Win32.h"
#include "window/Window.h"

using kp::graphics::CScopedObjectLock;
using kp::graphics::CSharedLockSection;
using kp::graphics::kLockOwnerFree;
using kp::graphics::LockFailureResult;

namespace {

// Guards the lock fields of every graphics object (constant-initialised, so
// ready before any graphics object is constructed).
CSharedLockSection g_graphicsLockSection;

// Stands for no recorded device thread. IsDeviceThread lets any thread through while this value is
// set, so calls made before creation or after ReleaseDevice are not refused because of their
// thread.
constexpr DWORD kNoThread = 0xFFFFFFFFu;

// Holds the device lock of a graphics object for a scope.
#define GRAPHICS_LOCK(onFailure)                   \
  CScopedObjectLock deviceLock_(&m_lock, KP_HERE); \
  if (!deviceLock_.IsHeld()) onFailure

// A COLORREF keeps red in its low byte where D3DCOLOR keeps blue, so the two outer colour bytes
// trade places and alpha becomes 0xFF. For example 0x00112233 gives 0x330000 | 0x2200 | 0x11,
// which makes 0xFF332211. A top byte in the input is dropped.
D3DCOLOR OpaqueFromColorRef(DWORD rgb) {
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

}  // namespace

CGraphics g_Graphics;

// These stand in when no callback is set, so that ReleaseDeviceObjects and RestoreDeviceObjects
// can call through the pointers without a null test. They must return true, since false makes
// Reset fail.
bool DefaultDeviceLostCallback(CGraphics*, DWORD_PTR) { return true; }
bool DefaultDeviceResetCallback(CGraphics*, DWORD_PTR) { return true; }

// --- Lifetime ----------------------------------------------------------------

CGraphics::CGraphics()
    : m_lock(&g_graphicsLockSection),
      m_window(nullptr),
      m_deviceThread(kNoThread),
      m_fullScreenWidth(0),
      m_fullScreenHeight(0),
      m_windowedWidth(0),
      m_windowedHeight(0),
      m_device(nullptr),
      m_fullScreenFormat(D3DFMT_UNKNOWN),
      m_adapter(0xFFFFFFFFu),
      m_hardwareVertexProcessing(false),
      m_mipmaps(false),
      m_windowLeft(0),
      m_windowTop(0),
      m_windowMode(0),
      m_flags(0),
      m_textureFormat(D3DFMT_UNKNOWN),
      m_magFilter(D3DTEXF_LINEAR),
      m_minFilter(D3DTEXF_LINEAR),
      m_maxAnisotropy(1),
      m_lostCallback(&DefaultDeviceLostCallback),
      m_resetCallback(&DefaultDeviceResetCallback),
      m_callbackData(0),
      m_stateBlock(nullptr),
      m_clearColor(OpaqueFromColorRef(0)),
      m_resetFailure(S_OK),
      m_windowHost(nullptr),
      m_virtualScreen(nullptr) {
  g_graphicsLockSection.AddInstance();
  std::memset(&m_presentParams, 0, sizeof m_presentParams);
  std::memset(&m_creationParams, 0, sizeof m_creationParams);
  std::memset(&m_windowStyles, 0, sizeof m_windowStyles);
  std::memset(&m_identifier, 0, sizeof m_identifier);
  // With the caps at zero, MaxSimultaneousTextures is 0 and the capability bits read as absent, so
  // code that consults them before a device exists takes the plain path.
  std::memset(&m_caps, 0, sizeof m_caps);
}

// Close is called here as well because ReleaseDevice returns without closing when it cannot take
// the lock. The section is let go last, since m_lock was built on it.
CGraphics::~CGraphics() {
  ReleaseDevice();
  m_lock.Close();
  g_graphicsLockSection.RemoveInstance();
}

UINT CGraphics::CountResources(bool textures) {
  GRAPHICS_LOCK(return 0);
  return static_cast<UINT>(
      std::count_if(m_resources.begin(), m_resources.end(),
                    [&](const SResource& r) { return r.texture == textures; }));
}

// The caller holds the device lock. The entry leaves the list before the object is destroyed, so
// the list holds no dead pointer while the destructor runs. A pointer that is not listed is not
// deleted, and the answer is false.
bool CGraphics::DeleteResource(CVideoResource* resource) {
  auto it = std::find_if(m_resources.begin(), m_resources.end(),
                         [&](const SResource& r) { return r.resource == resource; });
  KP_FAIL_IF(it == m_resources.end(), false);
  m_resources.erase(it);
  delete resource;
  return true;
}

void CGraphics::DeleteAllResources() {
  // The list is taken away before the first delete, so a destructor that reaches back into
  // m_resources finds it empty instead of changing a vector that is being walked.
  const std::vector<SResource> resources = std::move(m_resources);
  m_resources.clear();
  for (const SResource& r : resources) delete r.resource;
}

// Can be called without a device, as CreateDevice does at its start. The state block and the
// resources go while the device still exists, then the device, then the lock's event. Clearing
// m_resetFailure ends the state left by FailReset. The window mode, styles, host and callbacks are
// kept for the next device.
void CGraphics::ReleaseDevice() {
  {
    GRAPHICS_LOCK(return );
    if (m_stateBlock) {
      m_stateBlock->Release();
      m_stateBlock = nullptr;
    }
    DeleteAllResources();
    if (m_device) {
      m_device->Release();
      m_device = nullptr;
    }
    m_deviceThread = kNoThread;
    m_window = nullptr;
    m_flags &= ~(kFlagResetting | kFlagDeviceLost);
    m_resetFailure = S_OK;
    m_lock.Close();
  }
}

// The lost callback runs at the end of ReleaseDeviceObjects, the reset callback at the end of
// RestoreDeviceObjects when the resources are back, both with the device lock held. If either
// returns false, Reset ends in FailReset. Null brings back the default.
bool CGraphics::SetDeviceCallbacks(GraphicsDeviceCallback lost, GraphicsDeviceCallback reset,
                                   DWORD_PTR data) {
  GRAPHICS_LOCK(return false);
  m_lostCallback = lost ? lost : &DefaultDeviceLostCallback;
  m_resetCallback = reset ? reset : &DefaultDeviceResetCallback;
  m_callbackData = data;
  return true;
}

bool CGraphics::IsDeviceThread() {
  // Loaded once, so that both comparisons see the same value.
  const DWORD thread = m_deviceThread.load();
  if (thread == kNoThread || thread == GetCurrentThreadId()) return true;
  LOG_ERROR_HERE();
  return false;
}

void CGraphics::SetWindowHost(IGraphicsWindowHost* host) {
  GRAPHICS_LOCK(return );
  m_windowHost = host;
}

void CGraphics::SetVirtualScreen(IGraphicsVirtualScreen* screen) {
  GRAPHICS_LOCK(return );
  m_virtualScreen = screen;
}

bool CGraphics::IsVirtualScreenInUse() { return m_virtualScreen && m_virtualScreen->IsInUse(); }

// --- Device creation ---------------------------------------------------------

HRESULT CGraphics::CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, HWND window,
                                DWORD behaviourFlags, D3DPRESENT_PARAMETERS* params,
                                D3DFORMAT fullScreenFormat, D3DFORMAT textureFormat,
                                D3DTEXTUREFILTERTYPE filter, UINT fullScreenWidth,
                                UINT fullScreenHeight, UINT windowedWidth, UINT windowedHeight,
                                bool mipmaps) {
  KP_FAIL_IF(!d3d || !window || !params, E_INVALIDARG);
  // The old device goes before the lock is taken here, because ReleaseDevice closes the lock's
  // event. CreateEvent below makes a new one for the new device.
  ReleaseDevice();
  GRAPHICS_LOCK(return LockFailureResult());

  m_fullScreenWidth = fullScreenWidth;
  m_fullScreenHeight = fullScreenHeight;
  m_windowedWidth = windowedWidth;
  m_windowedHeight = windowedHeight;
  HRESULT hr = m_lock.CreateEvent();  // count 1, owned by this thread
  if (FAILED(hr)) return LOG_HR(hr);
  // Recorded before the device exists, so that thread checks in the calls below already compare
  // with this thread. The failure paths further down erase it through ReleaseDevice.
  m_deviceThread = GetCurrentThreadId();
  m_fullScreenFormat = fullScreenFormat;
  if (!params->Windowed) params->BackBufferFormat = fullScreenFormat;
  m_magFilter = filter;
  m_minFilter = filter;
  m_maxAnisotropy = 1;

  // m_windowMode decides size, format and Windowed here, whatever the caller put in those fields,
  // so a mode chosen by a Reset without a device counts now. Fields that FillPresentParams does
  // not write, such as the presentation interval, stay the caller's.
  D3DPRESENT_PARAMETERS filled = *params;
  FillPresentParams(m_windowMode, &filled);

  if (!filled.Windowed) {
    // The adapter must offer exactly this size in this format.
    const UINT count = d3d->GetAdapterModeCount(adapter, filled.BackBufferFormat);
    HRESULT modeResult = S_OK;
    if (count == 0) {
      LOG_ERROR_HERE();
      modeResult = kp::graphics::kErrNoMoreItems;
    } else {
      // Starts as not found and turns to S_OK at the first mode of equal width and height. Refresh
      // rates are not compared, and a mode that cannot be enumerated is passed over.
      modeResult = KP_E_NOT_FOUND;
      for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        if (SUCCEEDED(d3d->EnumAdapterModes(adapter, filled.BackBufferFormat, i, &mode)) &&
            mode.Width == filled.BackBufferWidth && mode.Height == filled.BackBufferHeight) {
          modeResult = S_OK;
          break;
        }
      }
      KP_LOG_IF_FAILED(modeResult);
    }
    if (FAILED(modeResult)) {
      LOG_HR(modeResult);
      ReleaseDevice();  // no device: no thread recorded, no lock
      return modeResult;
    }
  }

  IDirect3DDevice9* device = nullptr;
  // The result is kept instead of returned at once, so that the cleanup at the end runs first and
  // the caller still gets Direct3D's own error code.
  const HRESULT created =
      d3d->CreateDevice(adapter, deviceType, window, behaviourFlags, &filled, &device);
  if (FAILED(created)) {
    LOG_HR(created);
  } else {
    m_device = device;
    m_window = window;
    // Reset refills m_presentParams for the mode it is given, while m_creationParams keeps the
    // values the device was made with.
    m_presentParams = filled;
    m_creationParams = filled;
    m_adapter = adapter;
    m_hardwareVertexProcessing = (behaviourFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                    D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
    m_textureFormat = textureFormat;
    m_mipmaps = mipmaps;
    KP_LOG_IF_FAILED(d3d->GetAdapterIdentifier(adapter, 0, &m_identifier));
    KP_LOG_IF_FAILED(m_device->GetDeviceCaps(&m_caps));
    // The frame sleeps after its present anyway: a present left out as a
    // repeat leaves its refresh wait to that sleep (TakeFramePresentWait).
    KP_LOG_IF_FAILED(KpD3D9DeferPresentWait(m_device, TRUE));
  }

  if (m_device) {
    PlaceFullScreenWindow();
    // The viewport is set before the capture below, so that applying the state block brings back
    // this viewport and not the one Direct3D chose by itself.
    if (IsVirtualScreenInUse()) {
      hr = SetDefaultViewport();
      if (FAILED(hr)) {
        ReleaseDevice();
        return hr;
      }
    }
    IDirect3DStateBlock9* block = nullptr;
    hr = m_device->CreateStateBlock(D3DSBT_ALL, &block);
    if (SUCCEEDED(hr)) {
      hr = block->Capture();
      if (FAILED(hr)) block->Release();
    }
    if (FAILED(hr)) {
      LOG_HR(hr);
      ReleaseDevice();
      return hr;
    }
    m_stateBlock = block;
  }

  ClearWindowBackground();
  if (!m_device) {
    // A failed creation leaves no device: no thread recorded and no lock.
    ReleaseDevice();
    return created;
  }
  SetupTransforms();
  return created;
}

// Mode 0 is windowed and mode 1 full screen; another mode leaves params unchanged. D3DFMT_UNKNOWN
// asks for the desktop's format, which Direct3D allows only for a windowed device. A refresh rate
// of 0 is required for a window and means the default rate in full screen.
void CGraphics::FillPresentParams(DWORD mode, D3DPRESENT_PARAMETERS* params) {
  GRAPHICS_LOCK(return );
  KP_FAIL_IF(mode > 1 || !params);
  if (mode == 0) {
    params->BackBufferWidth = m_windowedWidth;
    params->BackBufferHeight = m_windowedHeight;
    params->Windowed = TRUE;
    params->BackBufferFormat = D3DFMT_UNKNOWN;
  } else {
    params->BackBufferWidth = m_fullScreenWidth;
    params->BackBufferHeight = m_fullScreenHeight;
    params->Windowed = FALSE;
    params->BackBufferFormat = m_fullScreenFormat;
  }
  params->BackBufferCount = 1;
  params->FullScreen_RefreshRateInHz = 0;
}

D3DFORMAT CGraphics::GetBackBufferFormat() {
  GRAPHICS_LOCK(return D3DFMT_UNKNOWN);
  if (m_presentParams.BackBufferFormat != D3DFMT_UNKNOWN || !m_device)
    return m_presentParams.BackBufferFormat;
  // A windowed device takes the desktop's format; ask the back buffer.
  IDirect3DSurface9* backBuffer = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  // GetBackBuffer adds a reference that must be given back, or a later reset of the device would
  // fail. If either call fails, the answer stays D3DFMT_UNKNOWN.
  if (SUCCEEDED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(backBuffer->GetDesc(&desc))) format = desc.Format;
    backBuffer->Release();
  }
  return format;
}

// Moves a full-screen window onto the monitor of its adapter. Adapter 0 is the primary display and
// needs no move. Without a window host, or when a query fails, the window stays where it is.
void CGraphics::PlaceFullScreenWindow() {
  if (!m_device || m_windowMode != 1) return;
  D3DDEVICE_CREATION_PARAMETERS creation;
  if (FAILED(m_device->GetCreationParameters(&creation)) || creation.AdapterOrdinal == 0) return;
  if (!m_windowHost) return;
  IDirect3D9* d3d = nullptr;
  if (FAILED(m_device->GetDirect3D(&d3d))) return;
  HMONITOR monitor = d3d->GetAdapterMonitor(creation.AdapterOrdinal);
  d3d->Release();
  RECT area;
  if (!m_windowHost->GetMonitorRect(monitor, &area)) return;
  LONG x = area.left;
  LONG y = area.top;
  // A monitor left of the primary one has a negative left edge, and the window is then aligned to
  // the monitor's right edge. With an area from -1920 to 0 and a back buffer 1280 wide, x becomes
  // 0 - 1280 = -1280. The next line does the same for the height.
  if (x < 0) x = area.right - static_cast<LONG>(m_presentParams.BackBufferWidth);
  if (y < 0) y = area.bottom - static_cast<LONG>(m_presentParams.BackBufferHeight);
  m_windowHost->SetWindowPos(creation.hFocusWindow, kp::graphics::ZOrder::Topmost, x, y, 0, 0,
                             kp::graphics::kPlaceNoSize | kp::graphics::kPlaceShowWindow |
                                 kp::graphics::kPlaceNoSendChanging);
}

// Paints the window by clearing the back buffer and presenting it. Without a window host the
// colour stays black; when the host cannot give a colour, nothing is cleared or presented.
void CGraphics::ClearWindowBackground() {
  KP_FAIL_IF(!m_window);
  DWORD colorRef = 0;  // the main window's class brush is black
  KP_FAIL_IF(m_windowHost && !m_windowHost->GetBackgroundColor(m_window, &colorRef));
  if (!m_device) return;
  KP_FAIL_IF_FAILED(
      m_device->Clear(0, nullptr, D3DCLEAR_TARGET, OpaqueFromColorRef(colorRef), 0.0f, 0));
  KP_LOG_IF_FAILED(m_device->Present(nullptr, nullptr, nullptr, nullptr));
}

// --- Loss and reset ----------------------------------------------------------

HRESULT CGraphics::TestCooperativeLevel() {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  // A failure recorded by FailReset is repeated without asking the device. While a reset is
  // running the answer is S_OK, so that code called from inside it does not start another.
  if (FAILED(m_resetFailure)) return m_resetFailure;
  if (!m_device || (m_flags & kFlagResetting)) return S_OK;
  HRESULT hr = m_device->TestCooperativeLevel();
  // Any failure sets the flag, D3DERR_DEVICENOTRESET included, which is the state in which
  // RestoreDevice can act.
  if (FAILED(hr))
    m_flags |= kFlagDeviceLost;
  else
    m_flags &= ~kFlagDeviceLost;
  return hr;
}

HRESULT CGraphics::RestoreDevice(bool force) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (FAILED(m_resetFailure)) return m_resetFailure;
  if (!m_device || (m_flags & kFlagResetting)) return S_OK;
  // In windowed mode the device is not even tested unless force is set.
  if (!force && m_windowMode == 0) return S_OK;
  HRESULT hr = TestCooperativeLevel();
  // S_OK here means only that nothing could be done; a caller that must know whether the device is
  // usable has to ask TestCooperativeLevel.
  if (hr == D3DERR_DEVICELOST) return S_OK;  // cannot be reset yet
  if (m_flags & kFlagDeviceLost) {
    // Reached for example with D3DERR_DEVICENOTRESET. The mode stays the same and keepWindow is
    // true, so ApplyWindowStyle is not called.
    hr = Reset(m_windowMode, true);
    if (FAILED(hr)) LOG_HR(hr);
    return hr;
  }
  return hr;
}

// Hands hr back unchanged, so that Reset can record the failure in the same expression that
// returns it.
HRESULT CGraphics::FailReset(HRESULT hr) {
  // The device objects are gone and the device is not usable: every later
  // test, restore or reset reports this failure until the device is released.
  m_flags &= ~kFlagResetting;
  m_flags |= kFlagDeviceLost;
  m_resetFailure = hr;
  return hr;
}

HRESULT CGraphics::Reset(DWORD mode, bool keepWindow) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  KP_FAIL_IF(mode > 1, E_INVALIDARG);
  // A call that comes back here during a reset, for instance from the reset callback, leaves the
  // work to the outer call.
  if (m_flags & kFlagResetting) return S_OK;
  if (FAILED(m_resetFailure)) return m_resetFailure;
  // Recorded even when there is no device, so that the next CreateDevice starts in this mode.
  m_windowMode = mode;
  if (!m_device) return KP_E_NO_WORK;

  m_flags |= kFlagResetting;
  FillPresentParams(mode, &m_presentParams);
  // Towards full screen the window takes its new style before the device is reset. Towards
  // windowed mode this happens after the reset, when the device has left full screen.
  if (mode == 1 && !keepWindow)
    ApplyWindowStyle(m_window, 1, m_presentParams.BackBufferWidth, m_presentParams.BackBufferHeight,
                     true);

  // Direct3D refuses to reset a device while default-pool resources or state blocks are alive, so
  // they go first. A failure is made lasting, because part of the objects may be gone by then.
  KP_FAIL_IF(!ReleaseDeviceObjects(), FailReset(E_FAIL));

  HRESULT hr = D3DERR_DEVICELOST;
  // Only D3DERR_DEVICELOST is tried again, after a short sleep; success or another error ends the
  // loop at once.
  for (int attempt = 0; attempt < 10; ++attempt) {
    Sleep(1);
    if (!m_device) {
      LOG_ERROR_HERE();
      m_flags &= ~kFlagResetting;
      return E_FAIL;
    }
    hr = m_device->Reset(&m_presentParams);
    if (hr != D3DERR_DEVICELOST) break;
  }
  if (hr == D3DERR_DEVICELOST) {
    // Still lost after ten tries: a later frame tries again.
    LOG_HR(hr);
    // Unlike FailReset this leaves m_resetFailure clear, so RestoreDevice can run the whole
    // sequence again. The device objects stay dropped until then.
    m_flags &= ~kFlagResetting;
    return hr;
  }
  KP_FAIL_IF_FAILED(hr, FailReset(hr));

  PlaceFullScreenWindow();
  if (m_fullScreenFormat == D3DFMT_UNKNOWN) m_fullScreenFormat = m_presentParams.BackBufferFormat;
  ClearWindowBackground();
  IDirect3D9* d3d = nullptr;
  hr = m_device->GetDirect3D(&d3d);
  KP_FAIL_IF_FAILED(hr, FailReset(hr));
  KP_LOG_IF_FAILED(d3d->GetAdapterIdentifier(m_adapter, 0, &m_identifier));
  d3d->Release();
  KP_LOG_IF_FAILED(m_device->GetDeviceCaps(&m_caps));

  if (mode == 0 && !keepWindow) ApplyWindowStyle(m_window, 0, kScreenWidth, kScreenHeight, true);

  // kFlagResetting is still set while the resources and the callback rebuild, so a
  // TestCooperativeLevel, RestoreDevice or Reset called from them on this thread returns S_OK at
  // once. The flags are cleared only when everything is back.
  KP_FAIL_IF(!RestoreDeviceObjects(), FailReset(E_FAIL));
  ClearWindowBackground();
  m_flags &= ~(kFlagDeviceLost | kFlagResetting);
  m_flags |= kFlagWasReset;
  return S_OK;
}

// Drops what would block a reset of the device. The first resource that fails ends it, and then
// the later resources, the state block and the callback are not reached.
bool CGraphics::ReleaseDeviceObjects() {
  if (m_device) {
    // The device holds a reference to a texture bound to a stage. Without this a default-pool
    // texture would outlive its own Release, and the reset would fail.
    for (DWORD stage = 0; stage < m_caps.MaxSimultaneousTextures; ++stage)
      m_device->SetTexture(stage, nullptr);
  }
  // This walks the list itself, so OnDeviceLost must not add or delete a resource.
  for (const SResource& r : m_resources) {
    KP_FAIL_IF(!r.resource->OnDeviceLost(), false);
  }
  if (m_stateBlock) {
    m_stateBlock->Release();
    m_stateBlock = nullptr;
  }
  KP_FAIL_IF(!m_lostCallback(this, m_callbackData), false);
  return true;
}

// Keeps the order of creation: viewport, state block, then the resources. The reset callback comes
// last and can therefore use rebuilt textures and surfaces. The first failure ends the work, and
// Reset passes it to FailReset.
bool CGraphics::RestoreDeviceObjects() {
  if (m_stateBlock) LOG_ERROR("ステートブロックが解放されていません。");
  if (IsVirtualScreenInUse() && FAILED(SetDefaultViewport())) return false;

  IDirect3DStateBlock9* block = nullptr;
  KP_FAIL_IF_FAILED(m_device->CreateStateBlock(D3DSBT_ALL, &block), false);
  HRESULT hr = block->Capture();
  if (FAILED(hr)) {
    LOG_HR(hr);
    block->Release();
    return false;
  }
  if (m_stateBlock) m_stateBlock->Release();
  m_stateBlock = block;

  // Rebuilt in the order they were made; a copy, since a callback may add.
  const std::vector<SResource> resources = m_resources;
  // A resource added during the loop is not in the copy and gets no OnDeviceReset call. None may
  // be deleted before the loop ends, since the copy still holds its pointer.
  for (const SResource& r : resources) {
    KP_FAIL_IF(!r.resource->OnDeviceReset(), false);
  }
  KP_FAIL_IF(!m_resetCallback(this, m_callbackData), false);
  return true;
}

// --- Per frame ---------------------------------------------------------------

HRESULT CGraphics::Clear() {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return KP_E_NO_WORK;
  // Depth 1.0 is the far end of the range. The device needs a depth buffer, because Direct3D
  // refuses D3DCLEAR_ZBUFFER without one.
  HRESULT hr =
      m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_clearColor, 1.0f, 0);
  if (FAILED(hr)) LOG_HR(hr);
  return hr;
}

HRESULT CGraphics::BeginScene() {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return E_FAIL;
  HRESULT hr = m_device->BeginScene();
  // A failed scene start is often the first sign of a loss, so the device is tested to set
  // kFlagDeviceLost. The caller still gets the error of BeginScene, not that of the test.
  if (FAILED(hr) && !(m_flags & kFlagDeviceLost)) TestCooperativeLevel();
  return hr;
}

HRESULT CGraphics::EndScene() {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return E_FAIL;
  return m_device->EndScene();
}

HRESULT CGraphics::Present(const RECT* sourceRect, const RECT* destRect, HWND windowOverride,
                           const void* dirtyRegion) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return KP_E_NO_WORK;
  // A failure goes back to the caller and leaves the flags alone; kFlagDeviceLost is set by the
  // next TestCooperativeLevel.
  KP_RETURN_IF_FAILED(m_device->Present(sourceRect, destRect, windowOverride, dirtyRegion));
  return S_OK;
}

void CGraphics::ApplyStateBlock() {
  GRAPHICS_LOCK(return );
  KP_FAIL_IF(!IsDeviceThread());
  // Returns the device to the state captured at creation or after the last complete reset. The
  // block can be null after a reset that did not finish, and then nothing happens.
  if (m_stateBlock) m_stateBlock->Apply();
}

// The caller must hold the lock and have a device, since m_device is used here without a test.
// Direct3D refuses a viewport that reaches beyond the render target: on a 1024x576 target the
// height becomes min(768, 576) = 576. If the target cannot be read, the full 1024x768 is tried.
HRESULT CGraphics::SetDefaultViewport() {
  D3DVIEWPORT9 viewport{0, 0, 1024, 768, 0.0f, 1.0f};
  // Never larger than the render target (the virtual screen is 1024x576).
  IDirect3DSurface9* target = nullptr;
  if (SUCCEEDED(m_device->GetRenderTarget(0, &target)) && target) {
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(target->GetDesc(&desc))) {
      viewport.Width = std::min<DWORD>(viewport.Width, desc.Width);
      viewport.Height = std::min<DWORD>(viewport.Height, desc.Height);
    }
    target->Release();
  }
  KP_RETURN_IF_FAILED(m_device->SetViewport(&viewport));
  return S_OK;
}

bool CGraphics::ResetViewport() {
  GRAPHICS_LOCK(return false);
  KP_FAIL_IF(!IsDeviceThread(), false);
  KP_FAIL_IF(!m_device, false);
  return SUCCEEDED(SetDefaultViewport());
}

void CGraphics::SetupTransforms() {
  GRAPHICS_LOCK(return );
  KP_FAIL_IF(!IsDeviceThread());
  if (!m_device) return;
  D3DXMATRIX view, projection, identity;
  const D3DXVECTOR3 eye(0.0f, 0.0f, -10.0f);
  const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  // The eye stands 10 units in front of the z = 0 plane and looks along positive z. With a 45
  // degree vertical field of view that plane shows 2 * 10 * tan(22.5 degrees), about 8.28 units,
  // from top to bottom.
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4.0f,
                             static_cast<float>(kScreenWidth) / static_cast<float>(kScreenHeight),
                             1.0f, 1000.0f);
  D3DXMatrixIdentity(&identity);
  m_device->SetTransform(D3DTS_VIEW, &view);
  m_device->SetTransform(D3DTS_PROJECTION, &projection);
  m_device->SetTransform(D3DTS_TEXTURE0, &identity);
  m_device->SetTransform(D3DTS_TEXTURE1, &identity);
  m_device->SetTransform(D3DTS_TEXTURE2, &identity);
  m_device->SetTransform(D3DTS_TEXTURE3, &identity);
  m_device->SetTransform(D3DTS_WORLD, &identity);
}

void CGraphics::SetClearColor(DWORD rgb) {
  GRAPHICS_LOCK(return );
  // Takes effect at the next Clear. The value 0x000000FF, red in a COLORREF, is stored as
  // 0xFFFF0000.
  m_clearColor = OpaqueFromColorRef(rgb);
}

// --- Samplers ----------------------------------------------------------------

namespace {
// Stops at the first state that is refused; the states set before it stay changed.
HRESULT SetSamplerTriple(IDirect3DDevice9* device, DWORD stage, DWORD mag, DWORD min,
                         DWORD anisotropy) {
  KP_RETURN_IF_FAILED(device->SetSamplerState(stage, D3DSAMP_MAGFILTER, mag));
  KP_RETURN_IF_FAILED(device->SetSamplerState(stage, D3DSAMP_MINFILTER, min));
  HRESULT hr = device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, anisotropy);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}
}  // namespace

HRESULT CGraphics::SetSamplerFilter(DWORD stage) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return KP_E_NO_WORK;
  // Both filters hold the one given to CreateDevice, so this is also the way back after
  // SetPointSampler.
  return SetSamplerTriple(m_device, stage, m_magFilter, m_minFilter, m_maxAnisotropy);
}

HRESULT CGraphics::EvictManagedResources() {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  // S_FALSE is a success code, so a caller that tests with FAILED sees no error when there is no
  // device.
  if (!m_device) return S_FALSE;  // nothing kept
  // Frees the video-memory copies of managed-pool resources. Direct3D keeps their system-memory
  // copies and uploads them again on use, so nothing has to be recreated.
  const HRESULT hr = m_device->EvictManagedResources();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CGraphics::SetPointSampler(DWORD stage) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return KP_E_NO_WORK;
  return SetSamplerTriple(m_device, stage, D3DTEXF_POINT, D3DTEXF_POINT, 1);
}

HRESULT CGraphics::SetMipFilter(DWORD stage, bool enable) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return KP_E_NO_WORK;
  // The caller's wish is not enough: without the mipmaps setting of CreateDevice the filter is
  // turned off, as if enable were false.
  if (enable && m_mipmaps) {
    m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    if (m_caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) {
      const float bias = -0.5f;
      DWORD bits;
      // The sampler state wants the float's bit pattern in a DWORD, here 0xBF000000 for -0.5; a
      // plain conversion would pass a number instead. The negative bias picks more detailed
      // levels, by half a level.
      std::memcpy(&bits, &bias, sizeof bits);
      m_device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, bits);
    }
  } else {
    m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  return S_OK;
}

// --- Window ------------------------------------------------------------------

bool CGraphics::SetWindowStyles(DWORD mode, const SWindowStyle* styles) {
  GRAPHICS_LOCK(return false);
  // The mode is the index into m_windowStyles, 0 for windowed and 1 for full screen, so it must be
  // checked first. The style is only stored here; ApplyWindowStyle puts it on the window.
  KP_FAIL_IF(mode > 1 || !styles, false);
  m_windowStyles[mode] = *styles;
  return true;
}

void CGraphics::SetWindowPosition(LONG left, LONG top) {
  GRAPHICS_LOCK(return );
  KP_FAIL_IF(!IsDeviceThread());
  // Stored in full screen too, where the window is not moved; ApplyWindowStyle uses the position
  // once the window returns to mode 0.
  m_windowLeft = left;
  m_windowTop = top;
  // The windowed client area is the logical screen size, whatever the size of
  // the back buffer that Present stretches over it.
  if (m_window && m_windowMode != 1)
    ApplyWindowStyle(m_window, 0, kScreenWidth, kScreenHeight, true);
}

namespace {

// How much of a windowed window's top-left corner (its title bar) stays on
// the display at least.
constexpr int kReachableSpan = 128;

// A windowed window keeps its title bar on the work area of the display
// nearest to it: a position stored on another desktop, or for a display that
// is gone, would leave it out of reach. A window that already shows its title
// bar stays where it is.
void KeepOnDisplay(int* x, int* y, int width, int height) {
  // The window's centre chooses the display, so a window lying across two of them belongs to the
  // one that holds its middle.
  const POINT centre{*x + width / 2, *y + height / 2};
  const HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  // GetMonitorInfoA fails unless the size is filled in beforehand.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoA(monitor, &info)) return;
  // With a work area from 0 to 1920, an x of 1900 is cut to 1920 - 128 = 1792. The left and top
  // limits are applied last, so they win when the area is narrower or lower than 128.
  const RECT& area = info.rcWork;
  *x = std::max<int>(area.left, std::min<int>(*x, area.right - kReachableSpan));
  *y = std::max<int>(area.top, std::min<int>(*y, area.bottom - kReachableSpan));
}

}  // namespace

// In mode 0 width and height are the client size. In mode 1 they are not used, and the window
// covers the host's screen size from 0, 0. Nothing happens without a window host.
void CGraphics::ApplyWindowStyle(HWND window, DWORD mode, UINT width, UINT height, bool visible) {
  GRAPHICS_LOCK(return );
  KP_FAIL_IF(mode > 1);
  if (!m_windowHost || !window) return;
  const SWindowStyle& styles = m_windowStyles[mode];
  int x = 0, y = 0, w = 0, h = 0;
  if (mode == 0) {
    RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    m_windowHost->AdjustWindowRect(&rect, styles.style, styles.exStyle);
    // AdjustWindowRect moves the left and top edges below 0, so the size is a difference. A client
    // width of 1024 with borders of 8 gives -8 to 1032, which is 1040.
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
    x = m_windowLeft;
    y = m_windowTop;
    KeepOnDisplay(&x, &y, w, h);
  } else {
    m_windowHost->GetScreenSize(&w, &h);
  }
  m_windowHost->SetWindowStyle(window, styles.style | (visible ? kp::graphics::kStyleVisible : 0),
                               styles.exStyle);
  // A topmost style keeps its place with Top. Otherwise NotTopmost takes the window out of the
  // topmost group, where PlaceFullScreenWindow may have put it.
  const kp::graphics::ZOrder order = (styles.exStyle & kp::graphics::kExStyleTopmost)
                                         ? kp::graphics::ZOrder::Top
                                         : kp::graphics::ZOrder::NotTopmost;
  // The changed style shows in the frame only when the frame is worked out again, which
  // kPlaceFrameChanged asks for; so this follows SetWindowStyle.
  m_windowHost->SetWindowPos(
      window, order, x, y, w, h,
      kp::graphics::kPlaceFrameChanged |
          (visible ? kp::graphics::kPlaceShowWindow : kp::graphics::kPlaceHideWindow));
}

// --- Resources ---------------------------------------------------------------

template <class Resource, class Create, class LogRequest>
HRESULT CGraphics::AddResource(Resource** out, Create&& create, LogRequest&& logRequest) {
  // Shared by CreateTexture and CreateSurface. The create step runs with the device lock held, and
  // *out is written only on success, so a failed call leaves the caller's pointer as it was.
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!out, E_INVALIDARG);
  KP_FAIL_IF(!m_device, E_FAIL);
  Resource* resource = new (std::nothrow) Resource;
  KP_FAIL_IF(!resource, E_FAIL);
  try {
    // The resource is listed before it is created, so that a failure to grow the list shows up
    // before any device memory is used. The flag marks textures for CountResources.
    m_resources.push_back(SResource{resource, std::is_same_v<Resource, CVTexture>});
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    delete resource;
    return E_FAIL;
  }
  HRESULT hr = create(resource);
  if (FAILED(hr)) {
    LOG_HR(hr);
    // logRequest runs only when video memory is exhausted, and gets the amount still available.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) logRequest(m_device->GetAvailableTextureMem());
    // Takes the resource off the list and destroys it, so a failed creation leaves no entry behind
    // for a later reset.
    DeleteResource(resource);
    return hr;
  }
  *out = resource;
  return S_OK;
}

HRESULT CGraphics::CreateTexture(CVTexture** out, UINT edge, UINT levels, D3DFORMAT format,
                                 bool renderTarget, const char* name) {
  return AddResource(
      out,
      [&](CVTexture* texture) {
        return texture->Create(this, edge, levels, static_cast<INT>(format), renderTarget, name);
      },
      [&](UINT left) {
        LOG_ERROR("Param : left=%ubyte, size=%u, levels=%u, format=%u, render=%s, name=\"%s\"",
                  left, edge, levels, static_cast<unsigned>(format), YesNoText(renderTarget),
                  name ? name : "");
      });
}

bool CGraphics::DeleteTexture(CVTexture* texture) {
  // Null gives false without an error in the log, unlike in DeleteSurface.
  if (!texture) return false;
  GRAPHICS_LOCK(return false);
  return DeleteResource(texture);
}

HRESULT CGraphics::CreateSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format,
                                 bool renderTarget, bool lockable, const char* name) {
  return AddResource(
      out,
      [&](CVSurface* surface) {
        return surface->Create(this, width, height, static_cast<INT>(format), renderTarget,
                               lockable, name);
      },
      [&](UINT left) {
        LOG_ERROR(
            "Param : left=%ubyte, width=%u, height=%u, format=%u, render=%s, lockable=%s, "
            "name=\"%s\"",
            left, width, height, static_cast<unsigned>(format), YesNoText(renderTarget),
            YesNoText(lockable), name ? name : "");
      });
}

bool CGraphics::DeleteSurface(CVSurface* surface) {
  KP_FAIL_IF(!surface, false);
  GRAPHICS_LOCK(return false);
  return DeleteResource(surface);
}

void CGraphics::SetReleaseRequest(bool request) {
  GRAPHICS_LOCK(return );
  KP_FAIL_IF(!IsDeviceThread());
  // Only keeps the flag up to date; ProcessReleaseRequests does not read it but asks each
  // resource.
  if (request)
    m_flags |= kFlagReleaseRequested;
  else
    m_flags &= ~kFlagReleaseRequested;
}

HRESULT CGraphics::ProcessReleaseRequests() {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  for (const SResource& r : m_resources) {
    if (!r.resource->IsReleaseRequested()) continue;
    // The first failure ends the pass with the flag still set, while resources handled before it
    // stay released. ReleaseNow must not add or delete a resource, since the list is being walked.
    KP_RETURN_IF_FAILED(r.resource->ReleaseNow());
  }
  m_flags &= ~kFlagReleaseRequested;
  return S_OK;
}

// --- Screen capture ----------------------------------------------------------

HRESULT CGraphics::GetScreenSurface(IDirect3DSurface9** surface) {
  *surface = nullptr;
  // The virtual screen takes the back buffer's place as the picture while it is in use. The caller
  // releases the surface, and must have a device, since m_device is not tested here.
  if (IsVirtualScreenInUse()) return m_virtualScreen->GetSurface(surface);
  return m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface);
}

HRESULT CGraphics::CaptureScreenToTexture(CTexture* texture) {
  KP_FAIL_IF(!texture || !texture->GetD3DTexture(), E_INVALIDARG);
  IDirect3DSurface9* level = nullptr;
  KP_RETURN_IF_FAILED(texture->GetD3DTexture()->GetSurfaceLevel(0, &level));
  // The capture works on level 0 only; smaller mipmap levels, if there are any, are not written
  // here.
  HRESULT hr = CaptureScreenToSurface(level);
  level->Release();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CGraphics::CaptureScreenToSurface(IDirect3DSurface9* surface) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!surface, E_INVALIDARG);
  // The fast copy inside the device needs a HAL device with this capability. Without a device, or
  // without either of these, the screen goes through LoadScreenToSurface instead.
  if (m_device && m_caps.DeviceType == D3DDEVTYPE_HAL &&
      (m_caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES)) {
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) return LOG_HR(hr);
    // The device copies only into a render target of video memory, in the
    // back buffer's format; a system-memory capture target (the back-log's
    // and the dialogs' pictures, in the texture format) takes the screen
    // through a load, which converts to its own format.
    if (desc.Pool != D3DPOOL_DEFAULT || (desc.Usage & D3DUSAGE_RENDERTARGET) == 0) {
      hr = LoadScreenToSurface(surface);
      if (FAILED(hr)) return LOG_HR(hr);
      return S_OK;
    }
    KP_FAIL_IF(desc.Format != GetBackBufferFormat(), kp::graphics::kErrInvalidData);
    IDirect3DSurface9* screen = nullptr;
    KP_RETURN_IF_FAILED(GetScreenSurface(&screen));
    // The same rectangle serves as source and destination, so nothing is scaled. Both surfaces
    // must be at least kScreenWidth by kScreenHeight.
    const RECT area{0, 0, static_cast<LONG>(kScreenWidth), static_cast<LONG>(kScreenHeight)};
    hr = m_device->StretchRect(screen, &area, surface, &area, D3DTEXF_NONE);
    screen->Release();
    if (FAILED(hr)) return LOG_HR(hr);
    return S_OK;
  }
  HRESULT hr = LoadScreenToSurface(surface);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CGraphics::LoadScreenToSurface(IDirect3DSurface9* surface) {
  GRAPHICS_LOCK(return LockFailureResult());
  KP_FAIL_IF(!surface, E_INVALIDARG);
  KP_FAIL_IF(!IsDeviceThread(), KP_E_NOT_READY_THREAD);
  if (!m_device) return KP_E_NO_WORK;
  IDirect3DSurface9* screen = nullptr;
  KP_RETURN_IF_FAILED(GetScreenSurface(&screen));
  // The null rectangles stand for the whole surfaces. D3DX_FILTER_NONE copies pixel by pixel
  // without scaling, and a colour key of 0 turns keying off.
  HRESULT hr = D3DXLoadSurfaceFromSurface(surface, nullptr, nullptr, screen, nullptr, nullptr,
                                          D3DX_FILTER_NONE, 0);
  screen->Release();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// --- Queries -----------------------------------------------------------------

bool CGraphics::IsVSyncEnabled() {
  GRAPHICS_LOCK(return false);
  // Anything but the immediate interval counts as waiting. Before a device is created the zeroed
  // parameters hold D3DPRESENT_INTERVAL_DEFAULT, so the answer is true.
  return m_presentParams.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
}

bool CGraphics::IsHardwareVertexProcessing() {
  GRAPHICS_LOCK(return false);
  return m_hardwareVertexProcessing;
}

HRESULT CGraphics::DrawDebugText(INT, INT, DWORD, DWORD, const char*) { return S_OK; }

UINT CGraphics::GetAvailableTextureMem() {
  // Direct3D gives an estimate rounded to whole megabytes, so small allocations may not show in
  // it.
  return m_device ? m_device->GetAvailableTextureMem() : 0;
}
