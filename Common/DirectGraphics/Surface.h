// Surfaces: CSurface wraps one Direct3D surface with an object lock of its
// own; CSSurface is the system-memory kind (save thumbnails, picture loaders,
// screen copies); CVSurface is a video-memory surface or render target that the
// graphics object creates and rebuilds after a device reset. CAlphaSurface is
// an 8-bit alpha plane in ordinary memory.
#pragma once

#include "Common/DirectGraphics/DeviceObject.h"
#include "Common/DirectGraphics/VideoResource.h"
#include "d3d9/D3D9.h"

class CGraphics;

class CSurface : public CDeviceObject<IDirect3DSurface9> {
 public:
  CSurface();

  HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                 bool renderTarget, bool lockable);
  HRESULT CreateD3DSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                           D3DPOOL pool, bool renderTarget, bool lockable);

  HRESULT LockRect(const RECT* rect, DWORD flags, void** bits, INT* pitch);
  HRESULT UnlockRect();
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  // Fills the whole surface with an ARGB colour.
  HRESULT Fill(DWORD argb);
  // Fills with a Windows colour value (red in the low byte) and an alpha.
  HRESULT FillColor(DWORD rgb, BYTE alpha);

  IDirect3DSurface9* GetD3DSurface() const { return m_object; }
  UINT GsGetWidth() const { return m_width; }
  DWORD GsGetFifthField() const { return m_height; }
  DWORD GetSixthField() const { return static_cast<DWORD>(m_format); }
  bool IsRenderTarget() const { return m_renderTarget; }
  bool IsLockable() const { return m_lockable; }

 protected:
  bool IsCreated() const override { return m_width != 0 && m_height != 0; }
  HRESULT CreateFromRecord(IDirect3DDevice9* device) override;
  void ForgetRecord() override;
  HRESULT FillObject(DWORD argb);

  UINT m_width;
  UINT m_height;
  bool m_renderTarget;
  bool m_lockable;
};

// A system-memory surface owned by its creator.
class CSSurface : public CSurface {
 public:
  CSSurface() = default;
  ~CSSurface() override;

  void Release() override;
  // Format 0 or -1 means the current back-buffer format.
  HRESULT Create(CGraphics* graphics, UINT width, UINT height, D3DFORMAT format);
};

// A video-memory surface or render target owned by the graphics object, which
// drops and rebuilds it around a device reset (CVideoResource).
class CVSurface : public CSurface, public CVideoResource {
 public:
  CVSurface();
  ~CVSurface() override;

  void Release() override;

  // formatSetting: 0 and -1 the current back-buffer format, any other value
  // that format. The name is not kept.
  HRESULT Create(CGraphics* graphics, UINT width, UINT height, INT formatSetting, bool renderTarget,
                 bool lockable, const char* name);
  // Re-creates the surface and fills it with 0.
  HRESULT Restore() override;

 protected:
  void Drop() override;
  void ResolveFormat(INT setting) override;

 private:
  void ReleaseVideo();
};

// An 8-bit alpha plane; a negative pitch stores it bottom-up.
class CAlphaSurface {
 public:
  CAlphaSurface() = default;
  virtual ~CAlphaSurface();
  CAlphaSurface(const CAlphaSurface&) = delete;
  CAlphaSurface& operator=(const CAlphaSurface&) = delete;

  // Rows are the width rounded up to the alignment (a power of two, or 0 for
  // none).
  bool Create(UINT width, UINT height, UINT alignment, bool bottomUp);
  void Release();
  // The address of row 0.
  BYTE* GetBits() const;
  // Sets the first width bytes of every row.
  bool Fill(BYTE value);
  // Zeroes the whole plane, padding included.
  bool Clear();

  UINT GetWidth() const { return m_width; }
  UINT GetHeight() const { return m_height; }
  INT GetPitch() const { return m_pitch; }

 private:
  BYTE* m_bits = nullptr;
  UINT m_width = 0;
  UINT m_height = 0;
  INT m_pitch = 0;
};

inline IDirect3DSurface9* GsGetD3DObject(const CSurface* surface) {
  return surface ? surface->GetD3DSurface() : nullptr;
}
inline UINT GsGetWidth(const CSurface* surface) { return surface->GsGetWidth(); }
inline DWORD GsGetFifthField(const CSurface* surface) { return surface->GsGetFifthField(); }
inline DWORD GetSixthField(const CSurface* surface) { return surface->GetSixthField(); }
