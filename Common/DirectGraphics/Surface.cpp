/*
 * Wraps Direct3D 9 surfaces so that they can be created, locked, filled and, for the video-memory
 * kind, made again after a device reset. CreateD3DSurface is the common end of every creation
 * path: it makes the surface and records its size, format, pool and flags, and CreateFromRecord
 * later replays that record. Access to the surface goes through OnObject, with one lock section
 * shared by all surfaces. The system-memory and video-memory classes only choose pool, format and
 * release path, while CAlphaSurface is independent of the device and manages a plain byte array.
 */
#include "Common/DirectGraphics/Surface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/DeviceInfo.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsResults.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

using kp::graphics::CScopedObjectLock;
using kp::graphics::CSharedLockSection;
using kp::graphics::LockFailureResult;

namespace {
// Guards the lock fields of every surface.
CSharedLockSection g_surfaceLockSection;
}  // namespace

// --- CSurface ----------------------------------------------------------------

CSurface::CSurface()
    : CDeviceObject(&g_surfaceLockSection),
      m_width(0),
      m_height(0),
      m_renderTarget(false),
      m_lockable(false) {}

// Zero width and height are what make IsCreated answer false, so no surface is made from the
// record afterwards.
void CSurface::ForgetRecord() {
  m_width = 0;
  m_height = 0;
  m_lockable = false;
}

HRESULT CSurface::CreateFromRecord(IDirect3DDevice9* device) {
  return CreateD3DSurface(device, m_width, m_height, m_format, m_pool, m_renderTarget, m_lockable);
}

HRESULT CSurface::Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                         D3DPOOL pool, bool renderTarget, bool lockable) {
  return CreateLocked(device, [&] {
    return CreateD3DSurface(device, width, height, format, pool, renderTarget, lockable);
  });
}

// Render targets are accepted in the default pool only, the one place Direct3D 9 can create them.
// The lockable flag reaches the device only for a render target; for a plain surface it is merely
// recorded.
HRESULT CSurface::CreateD3DSurface(IDirect3DDevice9* device, UINT width, UINT height,
                                   D3DFORMAT format, D3DPOOL pool, bool renderTarget,
                                   bool lockable) {
  IDirect3DSurface9* surface = nullptr;
  HRESULT hr;
  if (renderTarget) {
    KP_FAIL_IF(pool != D3DPOOL_DEFAULT, E_INVALIDARG);
    hr = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                    lockable ? TRUE : FALSE, &surface, nullptr);
    if (FAILED(hr)) {
      LOG_HR(hr);
      LOG_ERROR("w=%u, h=%u, f=%u(%s), lock=%s", width, height, static_cast<unsigned>(format),
                GetFormatName(format), YesNoText(lockable));
      return hr;
    }
  } else {
    hr = device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr);
    if (FAILED(hr)) {
      LOG_HR(hr);
      LOG_ERROR("w=%u, h=%u, f=%u(%s), p=%u(%s)", width, height, static_cast<unsigned>(format),
                GetFormatName(format), static_cast<unsigned>(pool), GetPoolName(pool));
      return hr;
    }
  }
  return Adopt(surface, [&] {
    // Size and format are recorded from the surface's own description, and only when that
    // succeeds, so the record never holds values of a surface that could not be described.
    D3DSURFACE_DESC desc;
    HRESULT described = m_object->GetDesc(&desc);
    if (SUCCEEDED(described)) {
      m_width = desc.Width;
      m_height = desc.Height;
      m_format = desc.Format;
      m_pool = pool;
      m_renderTarget = renderTarget;
      m_lockable = lockable;
    }
    return described;
  });
}

// The outputs are written only when the lock succeeds; each successful call needs a matching
// UnlockRect.
HRESULT CSurface::LockRect(const RECT* rect, DWORD flags, void** bits, INT* pitch) {
  return OnObject(bits && pitch, E_FAIL, [&] {
    D3DLOCKED_RECT locked;
    KP_RETURN_IF_FAILED(m_object->LockRect(&locked, rect, flags));
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    return S_OK;
  });
}

HRESULT CSurface::UnlockRect() {
  return OnObject(true, E_FAIL, [&] {
    HRESULT hr = m_object->UnlockRect();
    if (FAILED(hr)) LOG_HR(hr);
    return hr;
  });
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* desc) {
  return OnObject(desc != nullptr, kp::graphics::kErrInvalidData, [&] {
    HRESULT hr = m_object->GetDesc(desc);
    if (FAILED(hr)) LOG_HR(hr);
    return hr;
  });
}

HRESULT CSurface::Fill(DWORD argb) {
  return OnObject(true, E_FAIL, [&] { return FillObject(argb); });
}

// Fill under the object lock, with the object present.
HRESULT CSurface::FillObject(DWORD argb) {
  // ColorFill works on default-pool surfaces, which in general cannot be locked; the other pools
  // are filled by the CPU below. GetDevice adds a reference, hence the Release on the way out.
  if (m_pool == D3DPOOL_DEFAULT) {
    IDirect3DDevice9* device = nullptr;
    KP_RETURN_IF_FAILED(m_object->GetDevice(&device));
    HRESULT hr = device->ColorFill(m_object, nullptr, argb);
    if (FAILED(hr)) LOG_HR(hr);
    device->Release();
    return hr;
  }

  SFormatPixelInfo info;
  if (!GetFormatPixelInfo(m_format, &info) || info.bytesPerPixel > 8) {
    LOG_ERROR_HERE();
    return KP_E_NOT_READY_THREAD;  // the graphics layer's "unsupported" answer here
  }
  const DWORD pixel = MakePixelFromARGB(m_format, argb);
  D3DLOCKED_RECT locked;
  HRESULT hr = m_object->LockRect(&locked, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  BYTE* row = static_cast<BYTE*>(locked.pBits);
  const DWORD bpp = info.bytesPerPixel;
  // Rows advance by the pitch, which may exceed the pixel bytes; the padding is not written.
  for (UINT y = 0; y < m_height; ++y, row += locked.Pitch) {
    switch (bpp) {
      case 1: std::memset(row, static_cast<int>(pixel & 0xFF), m_width); break;
      case 2: {
        const WORD value = static_cast<WORD>(pixel);
        for (UINT x = 0; x < m_width; ++x) std::memcpy(row + 2 * x, &value, 2);
        break;
      }
      case 4:
        for (UINT x = 0; x < m_width; ++x) std::memcpy(row + 4 * x, &pixel, 4);
        break;
      // A three-byte pixel 0x00112233 is stored as 33 22 11; in an eight-byte pixel the upper four
      // bytes become 0.
      default:
        // Other sizes byte by byte from the low bytes of the value.
        for (UINT x = 0; x < m_width; ++x)
          for (DWORD b = 0; b < bpp; ++b)
            row[x * bpp + b] = b < 4 ? static_cast<BYTE>(pixel >> (8 * b)) : 0;
        break;
    }
  }
  m_object->UnlockRect();
  return hr;
}

// Swaps red and blue to get ARGB order: rgb 0x00332211 with alpha 0x80 becomes 0x80112233.
HRESULT CSurface::FillColor(DWORD rgb, BYTE alpha) {
  const DWORD argb = (static_cast<DWORD>(alpha) << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) |
                     ((rgb >> 16) & 0xFF);
  return Fill(argb);
}

// --- CSSurface ---------------------------------------------------------------

CSSurface::~CSSurface() { Release(); }

void CSSurface::Release() { CSurface::Release(); }

HRESULT CSSurface::Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  if (format == D3DFMT_UNKNOWN || format == static_cast<D3DFORMAT>(-1))
    format = graphics->GetBackBufferFormat();
  // Not asking for a lockable surface costs nothing here, because a plain system-memory surface
  // can be locked anyway.
  HRESULT hr = CSurface::Create(graphics->GetDevice(), width, height, format, D3DPOOL_SYSTEMMEM,
                                false, false);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// --- CVSurface ---------------------------------------------------------------

CVSurface::CVSurface() : CVideoResource(&m_lock) {}

CVSurface::~CVSurface() { ReleaseVideo(); }

void CVSurface::Release() { ReleaseVideo(); }

// Shared by Release and the destructor. When Unbind answers false nothing more is done. The call
// below must stay qualified: a virtual Release would come back here and recurse without end.
void CVSurface::ReleaseVideo() {
  if (!Unbind()) return;
  CSurface::Release();
}

namespace {
D3DFORMAT ResolveSurfaceFormat(CGraphics* graphics, INT setting) {
  if (setting == 0 || setting == -1) return graphics->GetBackBufferFormat();
  return static_cast<D3DFORMAT>(setting);
}
}  // namespace

HRESULT CVSurface::Create(CGraphics* graphics, UINT width, UINT height, INT formatSetting,
                          bool renderTarget, bool lockable, const char*) {
  return CreateBound(graphics, formatSetting, &ResolveSurfaceFormat, [&](D3DFORMAT format) {
    return CSurface::Create(graphics->GetDevice(), width, height, format, D3DPOOL_DEFAULT,
                            renderTarget, lockable);
  });
}

void CVSurface::Drop() { DropObject(); }

// Works from the original setting instead of the last format, so 0 and -1 follow a back buffer
// whose format has changed.
void CVSurface::ResolveFormat(INT setting) { m_format = ResolveSurfaceFormat(m_graphics, setting); }

// A re-created surface has undefined contents, so it is filled with 0. The object is tested again
// because the fill needs one to work on.
HRESULT CVSurface::Restore() {
  KP_FAIL_IF(!m_graphics || !RecreateDeviceObject(m_graphics->GetDevice()), E_FAIL);
  if (m_object) {
    HRESULT hr = Fill(0);
    if (FAILED(hr)) LOG_HR(hr);  // a render target that stays uncleared still works
  }
  return S_OK;
}

// --- CAlphaSurface -----------------------------------------------------------

CAlphaSurface::~CAlphaSurface() { Release(); }

// Sizes are computed in 64 bits and capped at 0x7FFFFFFF, so the row length fits the signed pitch.
// Width 5 with alignment 4 gives rows of 8 bytes; alignment 6 is refused because 6 & 5 is not 0.
// The new bytes are uninitialised until Fill or Clear. Bad arguments leave the old plane in place,
// but a size over the cap is found only after it has been freed.
bool CAlphaSurface::Create(UINT width, UINT height, UINT alignment, bool bottomUp) {
  KP_FAIL_IF(width == 0 || height == 0 || (alignment & (alignment - 1)) != 0, false);
  Release();
  UINT64 rowLength = width;
  if (alignment != 0) rowLength = (rowLength + alignment - 1) / alignment * alignment;
  const UINT64 size = rowLength * height;
  KP_FAIL_IF(rowLength > 0x7FFFFFFFu || size > 0x7FFFFFFFu, false);
  m_bits = new (std::nothrow) BYTE[size];
  KP_FAIL_IF(!m_bits, false);
  m_pitch = bottomUp ? -static_cast<INT>(rowLength) : static_cast<INT>(rowLength);
  m_width = width;
  m_height = height;
  return true;
}

void CAlphaSurface::Release() {
  delete[] m_bits;
  m_bits = nullptr;
  m_width = 0;
  m_height = 0;
  m_pitch = 0;
}

// Bottom-up planes keep row 0 at the end of the block. With pitch -8 and height 3, row 0 is at
// offset 16 and row 2 at offset 0, so adding the pitch always leads to the next row down.
BYTE* CAlphaSurface::GetBits() const {
  if (!m_bits) return nullptr;
  if (m_pitch >= 0) return m_bits;
  return m_bits + static_cast<size_t>(-static_cast<INT64>(m_pitch)) * (m_height - 1);
}

bool CAlphaSurface::Fill(BYTE value) {
  if (!m_bits) return false;
  BYTE* row = GetBits();
  for (UINT y = 0; y < m_height; ++y, row += m_pitch) std::memset(row, value, m_width);
  return true;
}

// Starts from m_bits, the lowest address in either row order, and not from GetBits, which points
// at the last stored row of a bottom-up plane.
bool CAlphaSurface::Clear() {
  if (!m_bits) return false;
  std::memset(m_bits, 0, static_cast<size_t>(std::abs(m_pitch)) * m_height);
  return true;
}
