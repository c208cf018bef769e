/*
 * Wraps square Direct3D 9 textures in lockable objects and moves pixels from system memory to
 * video memory. Pixels are written into a CSTexture between Lock and Unlock, then Update or
 * UpdateFrom sends them to a CVTexture through the device's UpdateTexture. A linked pair points at
 * each other through m_source and m_partner, and UnlinkSource clears both ends together. The edge,
 * levels, usage, format and pool noted at creation let Restore rebuild a dropped video texture.
 * Uploads run on the device thread only and are refused elsewhere.
 */
#include "Common/DirectGraphics/Texture.h"

#include "Common/DirectGraphics/DeviceInfo.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsResults.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "d3dx9/D3DX9.h"

using kp::graphics::CScopedObjectLock;
using kp::graphics::CSharedLockSection;
using kp::graphics::LockFailureResult;

namespace {

// Guards the lock fields of every texture.
CSharedLockSection g_textureLockSection;

// Upper limit for m_lockNesting. It lies far below the DWORD range, so the count cannot wrap round
// to 0 and make a locked texture look unlocked.
constexpr DWORD kMaxLockNesting = 0x10000000u;

}  // namespace

// --- CTexture ----------------------------------------------------------------

CTexture::CTexture()
    : CDeviceObject(&g_textureLockSection), m_edge(0), m_levels(0), m_usage(0), m_lockNesting(0) {}

// Setting m_edge to 0 makes IsCreated false, so the object no longer counts as having a texture to
// rebuild.
void CTexture::ForgetRecord() {
  m_edge = 0;
  m_levels = 0;
  m_usage = 0;
  m_lockNesting = 0;
}

// Repeats the creation with the values that the last successful CreateD3DTexture stored, so those
// fields must still be intact when this runs.
HRESULT CTexture::CreateFromRecord(IDirect3DDevice9* device) {
  return CreateD3DTexture(device, m_edge, m_levels, m_usage, m_format, m_pool);
}

HRESULT CTexture::Create(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool) {
  return CreateLocked(device,
                      [&] { return CreateD3DTexture(device, edge, levels, usage, format, pool); });
}

// The edge and format are recorded as the created texture reports them, while levels, usage and
// pool are recorded as requested. With levels 0, for example, Direct3D builds the full mip chain
// but m_levels stays 0, and a rebuild asks for the full chain again.
HRESULT CTexture::CreateD3DTexture(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool) {
  IDirect3DTexture9* texture = nullptr;
  HRESULT hr = device->CreateTexture(edge, edge, levels, usage, format, pool, &texture, nullptr);
  if (FAILED(hr)) {
    LOG_HR(hr);
    LOG_ERROR("w=%u, h=%u, lv=%u, us=0x%08x, f=%u(%s), p=%u(%s)", edge, edge, levels, usage,
              static_cast<unsigned>(format), GetFormatName(format), static_cast<unsigned>(pool),
              GetPoolName(pool));
    return hr;
  }
  return Adopt(texture, [&] {
    // Reads through m_object, not the local pointer, so it relies on Adopt having stored the
    // texture first. If the description fails, none of the record is written.
    D3DSURFACE_DESC desc;
    HRESULT described = m_object->GetLevelDesc(0, &desc);
    if (SUCCEEDED(described)) {
      m_edge = desc.Width;
      m_format = desc.Format;
      m_levels = levels;
      m_usage = usage;
      m_pool = pool;
      m_lockNesting = 0;
    }
    return described;
  });
}

HRESULT CTexture::LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch) {
  return OnObject(bits && pitch, E_FAIL, [&]() -> HRESULT {
    // Tested before the Direct3D call, so a refused lock leaves nothing that would need unlocking.
    KP_FAIL_IF(m_lockNesting >= kMaxLockNesting, E_FAIL);
    D3DLOCKED_RECT locked;
    KP_RETURN_IF_FAILED(m_object->LockRect(level, &locked, rect, flags));
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    // Counted only after the lock succeeded. The count covers all levels together, so IsLocked
    // cannot tell which level is held.
    ++m_lockNesting;
    return S_OK;
  });
}

HRESULT CTexture::UnlockRect(UINT level) {
  return OnObject(true, E_FAIL, [&] {
    KP_RETURN_IF_FAILED(m_object->UnlockRect(level));
    // The test keeps an extra unlock from taking the unsigned count below 0, where it would wrap
    // to a huge value and block uploads.
    if (m_lockNesting > 0) --m_lockNesting;
    return S_OK;
  });
}

bool CTexture::IsLocked() {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  // A lock that cannot be taken counts as locked: nobody may upload then.
  if (!lock.IsHeld()) return true;
  return m_lockNesting != 0;
}

HRESULT CTexture::GetLevelDesc(D3DSURFACE_DESC* desc) {
  return OnObject(desc != nullptr, kp::graphics::kErrInvalidData, [&] {
    HRESULT hr = m_object->GetLevelDesc(0, desc);
    if (FAILED(hr)) LOG_HR(hr);
    return hr;
  });
}

// A null rectangle marks the whole of level 0. UpdateTexture sends the area marked on the source
// since the previous upload.
HRESULT CTexture::AddDirtyRect(const RECT* rect) {
  return OnObject(true, E_FAIL, [&] {
    HRESULT hr = m_object->AddDirtyRect(rect);
    if (FAILED(hr)) LOG_HR(hr);
    return hr;
  });
}

namespace {
struct SFillColor {
  float r, g, b, a;
};
// D3DX calls this for each texel. The coordinates are ignored, which gives one flat colour
// whatever the size.
void FillWithColor(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, LPVOID data) {
  const SFillColor* c = static_cast<const SFillColor*>(data);
  out->x = c->r;
  out->y = c->g;
  out->z = c->b;
  out->w = c->a;
}
}  // namespace

HRESULT CTexture::FillColor(float red, float green, float blue, float alpha) {
  return OnObject(true, E_FAIL, [&] {
    SFillColor color{red, green, blue, alpha};
    HRESULT hr = D3DXFillTexture(m_object, &FillWithColor, &color);
    if (FAILED(hr)) LOG_HR(hr);
    return hr;
  });
}

// Alpha is the top byte: 0x80FF0000 becomes red 1.0, green 0, blue 0 and alpha 128 / 255, about
// 0.502.
HRESULT CTexture::FillColorARGB(DWORD argb) {
  return FillColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                   static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                   static_cast<float>(argb & 0xFF) / 255.0f,
                   static_cast<float>((argb >> 24) & 0xFF) / 255.0f);
}

// --- CSTexture ---------------------------------------------------------------

CSTexture::CSTexture() : m_partner(nullptr) {}

CSTexture::~CSTexture() { Release(); }

// The partner is read under this texture's lock, but the lock is given up before DetachSource
// takes the partner's, so the two are not held together here. DetachSource clears m_partner
// through UnlinkSource, which leaves the video texture without a pointer to a released source. If
// the lock cannot be taken, nothing is released.
void CSTexture::Release() {
  CVTexture* partner = nullptr;
  {
    CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return;
    partner = m_partner;
  }
  if (partner) partner->DetachSource();
  CTexture::Release();
}

// One level, no usage flags and the system-memory pool: UpdateTexture requires its source to be in
// that pool.
HRESULT CSTexture::Create(CGraphics* graphics, UINT edge, D3DFORMAT format) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  if (format == D3DFMT_UNKNOWN) format = graphics->GetTextureFormat();
  HRESULT hr = CTexture::Create(graphics->GetDevice(), edge, 1, 0, format, D3DPOOL_SYSTEMMEM);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CSTexture::Lock(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch) {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  // Uploads happen on the device thread, so once linked, the texture may be written only there.
  // Without a partner any thread may lock it, which lets a loader fill it in the background.
  KP_FAIL_IF(m_partner && !m_partner->IsOnDeviceThread(), D3DERR_INVALIDCALL);
  HRESULT hr = LockRect(level, rect, flags, bits, pitch);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// --- CVTexture ---------------------------------------------------------------

CVTexture::CVTexture()
    : CVideoResource(&m_lock), m_source(nullptr), m_requestedLevels(1), m_uploadedFrom(nullptr) {}

CVTexture::~CVTexture() { ReleaseVideo(); }

void CVTexture::Release() { ReleaseVideo(); }

// Shared by the destructor and Release. If the lock fails or Unbind returns false, it stops before
// the link is cut and before the texture is released.
void CVTexture::ReleaseVideo() {
  {
    CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld() || !Unbind()) return;
    UnlinkSource();
  }
  CTexture::Release();
}

// Takes no lock itself; ReleaseVideo, SetSource and DetachSource hold m_lock around it. Clearing
// only one end would leave the other texture with a pointer that may outlive its target.
void CVTexture::UnlinkSource() {
  m_uploadedFrom = nullptr;
  if (m_source) {
    m_source->m_partner = nullptr;
    m_source = nullptr;
  }
}

namespace {
// Values other than 0 and -1 are cast unchecked, so 21 means D3DFMT_A8R8G8B8.
D3DFORMAT ResolveFormatSetting(CGraphics* graphics, INT setting) {
  if (setting == 0) return graphics->GetTextureFormat();
  if (setting == -1) return graphics->GetBackBufferFormat();
  return static_cast<D3DFORMAT>(setting);
}
}  // namespace

HRESULT CVTexture::Create(CGraphics* graphics, UINT edge, UINT levels, INT formatSetting,
                          bool renderTarget, const char*) {
  return CreateBound(graphics, formatSetting, &ResolveFormatSetting, [&](D3DFORMAT format) {
    // A source linked earlier was matched against the old edge and format, so it has to be linked
    // again after a new creation.
    UnlinkSource();
    m_requestedLevels = levels;
    DWORD usage = renderTarget ? D3DUSAGE_RENDERTARGET : 0;
    // With mipmaps disabled, one level is made whatever was asked for. Otherwise any count but 1,
    // including 0, asks Direct3D to generate the lower levels, since a CSTexture source has only
    // level 0 to give.
    if (graphics->IsMipmapDisabled())
      levels = 1;
    else if (levels != 1)
      usage |= D3DUSAGE_AUTOGENMIPMAP;
    return CTexture::Create(graphics->GetDevice(), edge, levels, usage, format, D3DPOOL_DEFAULT);
  });
}

HRESULT CVTexture::SetSource(CSTexture* source) {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  KP_FAIL_IF(!source || !source->GetD3DTexture(), E_INVALIDARG);
  KP_FAIL_IF(m_edge == 0, KP_E_NO_WORK);
  // UpdateTexture does not convert formats, so they must be equal. The video texture may be larger
  // than the source but not smaller: 512 accepts 256, while 256 refuses 512.
  if (m_edge >= source->GsGetWidth() && m_format == source->GetFormat()) {
    UnlinkSource();
    source->AddDirtyRect(nullptr);
    // A source is used by one video texture at a time.
    if (source->m_partner && source->m_partner != this) source->m_partner->DetachSource();
    m_source = source;
    source->m_partner = this;
    return S_OK;
  }
  LOG_ERROR_HERE();
  return LOG_HR(kp::graphics::kErrInvalidData);
}

void CVTexture::DetachSource() {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return;
  UnlinkSource();
}

// Having nothing to upload, being on the wrong thread and finding either texture locked all give
// S_FALSE. That is a success code, so a caller testing FAILED does not notice that no pixels were
// sent.
HRESULT CVTexture::Update(bool all) {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  m_uploadedFrom = nullptr;
  if (!m_object || !m_source) return S_FALSE;
  KP_FAIL_IF(!m_source->GetD3DTexture(), KP_E_NO_WORK);
  KP_FAIL_IF(!m_graphics || !m_graphics->IsDeviceThread(), S_FALSE);
  // IsLocked takes m_lock again while this method holds it, so the object lock must allow nested
  // entry by the same thread.
  KP_FAIL_IF(IsLocked() || m_source->IsLocked(), S_FALSE);
  if (all) m_source->AddDirtyRect(nullptr);
  HRESULT hr = UpdateFromSource(m_source);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CVTexture::UpdateFromSource(CSTexture* source) {
  // UpdateFrom passes its argument on untested, so a null source is caught here.
  KP_FAIL_IF(!source || !m_object || !m_graphics || !m_graphics->GetDevice(), E_INVALIDARG);
  const UINT sourceEdge = source->GsGetWidth();
  KP_FAIL_IF(m_edge < sourceEdge, E_INVALIDARG);
  RECT area{0, 0, static_cast<LONG>(sourceEdge), static_cast<LONG>(sourceEdge)};
  AddDirtyRect(&area);
  // Marks the whole source, so every pixel is sent however little was changed. UpdateFrom depends
  // on this when it remembers the source afterwards.
  source->AddDirtyRect(nullptr);
  HRESULT hr = m_graphics->GetDevice()->UpdateTexture(source->GetD3DTexture(), m_object);
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  AddDirtyRect(nullptr);
  return S_OK;
}

HRESULT CVTexture::UpdateFrom(CSTexture* source) {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  KP_FAIL_IF(!m_graphics || !m_graphics->IsDeviceThread(), S_FALSE);
  // The short path needs the same source as last time and no other write or rebuild in between, as
  // those clear m_uploadedFrom. A first call sends everything, a second with the same source only
  // its marked rows, and a call with another source everything again.
  if (source != nullptr && source == m_uploadedFrom && m_object && source->GetD3DTexture() &&
      m_graphics->GetDevice()) {
    // Every write to the source since the last upload went through a lock,
    // which marked its area (a movie frame's rows): only that is sent.
    KP_FAIL_IF(m_edge < source->GsGetWidth(), E_INVALIDARG);
    HRESULT hr = m_graphics->GetDevice()->UpdateTexture(source->GetD3DTexture(), m_object);
    if (FAILED(hr)) {
      // After a failed upload the contents are uncertain, so the next call must take the full
      // path.
      m_uploadedFrom = nullptr;
      LOG_ERROR_HERE();
      return LOG_HR(hr);
    }
    return S_OK;
  }
  m_uploadedFrom = nullptr;
  HRESULT hr = UpdateFromSource(source);
  if (hr == S_OK) m_uploadedFrom = source;
  return hr;
}

// Video-memory contents do not survive the rebuild, hence the refill. An S_FALSE from Update
// passes as success here, leaving the new texture without its source's pixels.
HRESULT CVTexture::Restore() {
  m_uploadedFrom = nullptr;
  KP_FAIL_IF(!m_graphics || !RecreateDeviceObject(m_graphics->GetDevice()), E_FAIL);
  if (m_source) {
    KP_RETURN_IF_FAILED(Update(true));
  } else if (m_object) {
    KP_RETURN_IF_FAILED(FillColor(0.0f, 0.0f, 0.0f, 0.0f));
  }
  return S_OK;
}

void CVTexture::Drop() {
  m_uploadedFrom = nullptr;
  DropObject();
}

// Needs m_graphics to be set. CreateFromRecord uses m_format, so settings 0 and -1 follow the
// device's present formats at the next rebuild.
void CVTexture::ResolveFormat(INT setting) { m_format = ResolveFormatSetting(m_graphics, setting); }

// Only records the wish, here and on the graphics object; the texture itself is untouched by this
// call.
HRESULT CVTexture::RequestRelease() {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  KP_FAIL_IF(!m_graphics, KP_E_NO_WORK);
  if (m_released) return S_FALSE;
  m_releaseRequested = true;
  m_graphics->SetReleaseRequest(true);
  return S_OK;
}

HRESULT CVTexture::RestoreReleased() {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  if (!m_released) return S_OK;
  // The flags are cleared only after Restore succeeds, so after a failure m_released stays set and
  // a later call tries again.
  KP_RETURN_IF_FAILED(Restore());
  m_released = false;
  m_releaseRequested = false;
  return S_OK;
}

bool CVTexture::IsOnDeviceThread() {
  CScopedObjectLock lock(&m_lock, KP_HERE);
  // Doubt counts as the wrong thread: CSTexture::Lock then refuses instead of writing during a
  // possible upload.
  if (!lock.IsHeld()) return false;
  if (!m_graphics) return false;
  return m_graphics->IsDeviceThread();
}
