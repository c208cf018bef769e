/*
 * Lets a frame be drawn into an off-screen render-target texture and then stretches that texture
 * onto the device's own target as one textured quad. The calls go in the order Create,
 * BeginRender, the scene, EndRender, Draw, with ReleaseTarget before a device reset. BeginRender
 * keeps the device's target in m_savedTarget; EndRender puts it back and takes from it the
 * viewport that Draw uses. The on/off switch and the filters live apart in g_settings, and CVFS
 * does not read them: callers query them and pass the filters to Draw.
 */
#include "Common/DirectGraphics/VFS.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

const SViewRect ScreenRect = {0, 0, 1024, 576};

CVFS g_VFS;

namespace {

constexpr HRESULT kErrNotFound = static_cast<HRESULT>(0x80070490u);

HRESULT LogFailure(HRESULT hr, const SourceLocation* location) {
  return LogHResult(hr, location, LOG_LEVEL_ERROR, "error");
}

// --- Settings -------------------------------------------------------------------

struct SVirtualScreenSettings {
  bool inUse;
  // [window mode][0 minification, 1 magnification]
  D3DTEXTUREFILTERTYPE filters[2][2];
};

constexpr SVirtualScreenSettings kDefaultSettings = {
    true, {{D3DTEXF_LINEAR, D3DTEXF_LINEAR}, {D3DTEXF_LINEAR, D3DTEXF_LINEAR}}};

SVirtualScreenSettings g_settings = kDefaultSettings;

// Maps 0 to the windowed slot and every other value to the full-screen slot, so 2 gives 1 and the
// index stays inside filters.
DWORD ModeSlot(DWORD windowMode) { return windowMode == 0 ? 0 : 1; }

// The graphics object's view of the global virtual screen.
class CVirtualScreenLink : public IGraphicsVirtualScreen {
 public:
  bool IsInUse() override { return IsVirtualScreenInUse(); }
  HRESULT GetSurface(IDirect3DSurface9** surface) override { return g_VFS.GetSurface(surface); }
};

CVirtualScreenLink g_virtualScreenLink;

D3DMATRIX Identity() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof m);
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

}  // namespace

// --- CVFS ---------------------------------------------------------------------------

CVFS::CVFS()
    : m_viewport{0, 0, 0, 0, 0.0f, 1.0f},
      m_texture(nullptr),
      m_surface(nullptr),
      m_savedTarget(nullptr),
      m_extra(nullptr) {
  // Corner order is bottom left, top left, bottom right, top right, with v growing downwards. Draw
  // fills the positions in the same order; changing one without the other would flip or twist the
  // picture.
  static const float kUV[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
  for (int i = 0; i < 4; ++i) {
    m_quad[i].x = 0.0f;
    m_quad[i].y = 0.0f;
    m_quad[i].z = 0.0f;
    // The positions are already in screen pixels, and an rhw of 1 leaves them without perspective.
    m_quad[i].rhw = 1.0f;
    m_quad[i].u = kUV[i][0];
    m_quad[i].v = kUV[i][1];
  }
}

// Drops the references still held but, unlike ReleaseTarget, does not give the device its target
// back. g_VFS is a global, so this runs at program exit; ReleaseTarget belongs earlier, while the
// device is in use.
CVFS::~CVFS() {
  if (m_savedTarget) m_savedTarget->Release();
  if (m_surface) m_surface->Release();
  if (m_texture) m_texture->Release();
  m_savedTarget = nullptr;
  m_surface = nullptr;
  m_texture = nullptr;
}

// SELECTARG1 passes the texture's colour and alpha through unchanged, so no vertex colour or
// earlier stage setting tints the picture.
void CVFS::SetTextureStage(IDirect3DDevice9* device) {
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

HRESULT CVFS::Create(IDirect3DDevice9* device, UINT width, UINT height) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  // A second creation must not leave the first texture behind: a lost
  // default-pool texture would keep the device from being reset.
  ReleaseTarget();

  // The texture takes the format of the target that is set at this moment, so the device's own
  // target should be current when Create is called.
  IDirect3DSurface9* target = nullptr;
  HRESULT hr = device->GetRenderTarget(0, &target);
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);
  D3DSURFACE_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  hr = target->GetDesc(&desc);
  // GetRenderTarget added a reference. It is given back before the result is tested, so the
  // failure path does not keep the surface either.
  target->Release();
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);

  hr = device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT,
                             &m_texture, nullptr);
  if (FAILED(hr)) {
    m_texture = nullptr;
    return LogFailure(hr, KP_HERE);
  }
  hr = m_texture->GetSurfaceLevel(0, &m_surface);
  if (FAILED(hr)) {
    m_surface = nullptr;
    LogFailure(hr, KP_HERE);
  }
  return S_OK;
}

HRESULT CVFS::ReleaseTarget() {
  // A render still open (a frame that ended the run before the virtual screen
  // was drawn) gives the device its own target back first: the device would
  // otherwise go on drawing into the released texture and keep it.
  if (m_savedTarget) {
    EndRender();
    // EndRender clears m_savedTarget when it succeeds. If it failed, the reference is still held
    // and is dropped here, as it would otherwise hinder a device reset.
    if (m_savedTarget) m_savedTarget->Release();
    m_savedTarget = nullptr;
  }
  if (m_texture) {
    if (m_surface) m_surface->Release();
    m_surface = nullptr;
    m_texture->Release();
    m_texture = nullptr;
  }
  return S_OK;
}

// Without a texture this does nothing and reports success, as do EndRender and Draw, so a frame
// loop can call them whether or not the virtual screen was created.
HRESULT CVFS::BeginRender() {
  if (!m_texture) return S_OK;
  IDirect3DDevice9* device = nullptr;
  HRESULT hr = m_texture->GetDevice(&device);
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);
  // A second call before EndRender must not save again: the current target would then be the
  // virtual screen itself, and the device's own target would be lost.
  if (!m_savedTarget) {
    hr = device->GetRenderTarget(0, &m_savedTarget);
    if (FAILED(hr)) {
      m_savedTarget = nullptr;
      device->Release();
      return LogFailure(hr, KP_HERE);
    }
  }
  device->SetRenderTarget(0, m_surface);
  // GetDevice added a reference, which every path must give back.
  device->Release();
  return S_OK;
}

// Does nothing unless a render is open. When the target cannot be put back, m_savedTarget is kept,
// so a later call can try again.
HRESULT CVFS::EndRender() {
  if (!m_texture || !m_savedTarget) return S_OK;
  D3DSURFACE_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  // Draw scales onto this target, so its size becomes the viewport. If the description fails, the
  // previous size stays in use.
  if (SUCCEEDED(m_savedTarget->GetDesc(&desc))) {
    m_viewport.Width = desc.Width;
    m_viewport.Height = desc.Height;
  }
  IDirect3DDevice9* device = nullptr;
  HRESULT hr = m_texture->GetDevice(&device);
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);
  hr = device->SetRenderTarget(0, m_savedTarget);
  device->Release();
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);
  m_savedTarget->Release();
  m_savedTarget = nullptr;
  return S_OK;
}

// Stretches the whole texture over the given rectangle, in pixels of the current target. EndRender
// must have run first: until then the viewport is 0 x 0, and the texture would still be the target
// it is drawn to.
HRESULT CVFS::Draw(INT x, INT y, INT width, INT height, D3DTEXTUREFILTERTYPE minFilter,
                   D3DTEXTUREFILTERTYPE magFilter) {
  if (!m_texture) return S_OK;
  IDirect3DDevice9* device = nullptr;
  HRESULT hr = m_texture->GetDevice(&device);
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);
  // Opens a scene of its own, so it must be called outside any other BeginScene and EndScene pair;
  // Direct3D refuses a nested one.
  hr = device->BeginScene();
  if (FAILED(hr)) {
    device->Release();
    return LogFailure(hr, KP_HERE);
  }

  device->SetViewport(&m_viewport);
  const D3DMATRIX identity = Identity();
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &identity);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  SetTextureStage(device);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
  // Scaled, the filter reads past the screen's edges: clamped, the bottom
  // row does not bleed into the top one (nor the right into the left).
  DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
  // The variables start as WRAP, Direct3D's default, so if a read fails there is still a valid
  // mode to put back.
  device->GetSamplerState(0, D3DSAMP_ADDRESSU, &addressU);
  device->GetSamplerState(0, D3DSAMP_ADDRESSV, &addressV);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

  // Pixel corners: every coordinate half a pixel up and left.
  const float left = static_cast<float>(x) - 0.5f;
  const float top = static_cast<float>(y) - 0.5f;
  // Direct3D 9 has pixel centres at whole coordinates. At x 0 and width 1024 the quad runs from
  // -0.5 to 1023.5, so unscaled, each pixel centre falls on a texel centre and the picture stays
  // sharp.
  const float right = static_cast<float>(x + width) - 0.5f;
  const float bottom = static_cast<float>(y + height) - 0.5f;
  m_quad[0].x = left;
  m_quad[0].y = bottom;
  m_quad[1].x = left;
  m_quad[1].y = top;
  m_quad[2].x = right;
  m_quad[2].y = bottom;
  m_quad[3].x = right;
  m_quad[3].y = top;

  device->SetFVF(kFVF);
  device->SetTexture(0, m_texture);
  // Four corners as a strip make two triangles. The result is kept until the state is restored and
  // the scene closed, so a failed draw cleans up as well.
  hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_quad, sizeof(SVfsVertex));
  // Unbinds the texture, which becomes a render target again in the next frame and must not be
  // held by the device when it is released.
  device->SetTexture(0, nullptr);
  // Only the address modes are restored. The viewport, transforms, filters, render states and
  // texture stage stay as set above, so later drawing must set what it needs.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, addressU);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
  device->EndScene();
  device->Release();
  if (FAILED(hr)) return LogFailure(hr, KP_HERE);
  return S_OK;
}

// Adds a reference that the caller must release. On failure the caller's pointer is null, provided
// it passed somewhere to store it.
HRESULT CVFS::GetSurface(IDirect3DSurface9** surface) {
  KP_FAIL_IF(!surface, E_INVALIDARG);
  *surface = nullptr;
  KP_FAIL_IF(!m_surface, kErrNotFound);
  m_surface->AddRef();
  *surface = m_surface;
  return S_OK;
}

// Hands over a pointer to a stateless global that forwards to g_VFS and g_settings, so it can be
// installed before the virtual screen is created.
void InstallVirtualScreen(CGraphics* graphics) {
  if (graphics) graphics->SetVirtualScreen(&g_virtualScreenLink);
}

// --- Settings -----------------------------------------------------------------------

bool IsVirtualScreenInUse() { return g_settings.inUse; }

void SetVirtualScreenInUse(bool inUse) { g_settings.inUse = inUse; }

// Either output may be null when the caller wants only one filter.
void GetVirtualScreenFilters(DWORD windowMode, D3DTEXTUREFILTERTYPE* minFilter,
                             D3DTEXTUREFILTERTYPE* magFilter) {
  const DWORD slot = ModeSlot(windowMode);
  if (minFilter) *minFilter = g_settings.filters[slot][0];
  if (magFilter) *magFilter = g_settings.filters[slot][1];
}

void SetVirtualScreenFilters(DWORD windowMode, D3DTEXTUREFILTERTYPE minFilter,
                             D3DTEXTUREFILTERTYPE magFilter) {
  const DWORD slot = ModeSlot(windowMode);
  g_settings.filters[slot][0] = minFilter;
  g_settings.filters[slot][1] = magFilter;
}

// Also undoes what marker files switched off, so they must be applied again afterwards if they are
// to count.
void ResetVirtualScreenSettings() { g_settings = kDefaultSettings; }

// A result of 0 from MarkerFileExists is taken as present. Markers only switch things off: a
// missing one leaves its setting as it was, so removing a file has no effect until the settings
// are reset.
void ApplyVirtualScreenMarkerFiles(const char* installFolder) {
  KP_FAIL_IF(!installFolder);
  if (MarkerFileExists(nullptr, "DisableVFS", installFolder) == 0) g_settings.inUse = false;
  static const struct {
    const char* name;
    DWORD slot;
    DWORD direction;  // 0 minification (scaling down), 1 magnification (scaling up)
  } kFilterMarkers[] = {
      {"VFS_Wnd_ScaleDown_NONE", 0, 0},
      {"VFS_Wnd_ScaleUp_NONE", 0, 1},
      {"VFS_Full_ScaleDown_NONE", 1, 0},
      {"VFS_Full_ScaleUP_NONE", 1, 1},
  };
  for (const auto& marker : kFilterMarkers) {
    // For example, VFS_Full_ScaleUP_NONE has slot 1 and direction 1, so it changes filters[1][1]
    // and leaves the other three alone.
    if (MarkerFileExists(nullptr, marker.name, installFolder) == 0)
      g_settings.filters[marker.slot][marker.direction] = D3DTEXF_NONE;
  }
}
