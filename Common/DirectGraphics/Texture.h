// Square textures: CTexture wraps one Direct3D texture with an object lock of
// its own; CSTexture is the system-memory kind that loaders fill (often on the
// worker thread); CVTexture is the video-memory kind that the graphics object
// creates, uploads from its linked system-memory source and rebuilds after a
// device reset.
#pragma once

#include "Common/DirectGraphics/DeviceObject.h"
#include "Common/DirectGraphics/VideoResource.h"
#include "d3d9/D3D9.h"

class CGraphics;
class CVTexture;

class CTexture : public CDeviceObject<IDirect3DTexture9> {
 public:
  CTexture();

  HRESULT Create(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool);
  HRESULT CreateD3DTexture(IDirect3DDevice9* device, UINT edge, UINT levels, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool);

  HRESULT LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch);
  HRESULT UnlockRect(UINT level);
  bool IsLocked();

  // The description of level 0.
  HRESULT GetLevelDesc(D3DSURFACE_DESC* desc);
  HRESULT QueryLevelDesc(D3DSURFACE_DESC* desc) { return GetLevelDesc(desc); }
  HRESULT AddDirtyRect(const RECT* rect);
  // Every texel of every level gets the colour (0.0 .. 1.0 per channel).
  HRESULT FillColor(float red, float green, float blue, float alpha);
  HRESULT FillColorARGB(DWORD argb);

  IDirect3DTexture9* GetD3DTexture() const { return m_object; }
  UINT GsGetWidth() const { return m_edge; }
  DWORD GsGetFifthField() const { return static_cast<DWORD>(m_format); }
  UINT GetSixthField() const { return m_levels; }
  DWORD GetUsage() const { return m_usage; }
  DWORD GetLockNesting() const { return m_lockNesting; }

 protected:
  bool IsCreated() const override { return m_edge != 0; }
  HRESULT CreateFromRecord(IDirect3DDevice9* device) override;
  void ForgetRecord() override;

  UINT m_edge;
  UINT m_levels;
  DWORD m_usage;
  DWORD m_lockNesting;
};

// A system-memory texture (one level), owned by its creator.
class CSTexture : public CTexture {
 public:
  CSTexture();
  ~CSTexture() override;

  // Unlinks the texture from the video texture that uses it as source, then
  // releases it.
  void Release() override;

  // Format 0 means the device's texture format.
  HRESULT Create(CGraphics* graphics, UINT edge, D3DFORMAT format);
  // Refused with D3DERR_INVALIDCALL off the device thread while a video
  // texture uses this texture as its source.
  HRESULT Lock(UINT level, const RECT* rect, DWORD flags, void** bits, INT* pitch);
  HRESULT Unlock(UINT level) { return UnlockRect(level); }

  CVTexture* GetPartner() const { return m_partner; }

 private:
  friend class CVTexture;
  CVTexture* m_partner;
};

// A video-memory texture; created, owned and deleted by the graphics object,
// which drops and rebuilds it around a device reset (CVideoResource).
class CVTexture : public CTexture, public CVideoResource {
 public:
  CVTexture();
  ~CVTexture() override;

  void Release() override;

  // formatSetting: 0 the device's texture format, -1 the back-buffer format,
  // any other value that format. The name is not kept.
  HRESULT Create(CGraphics* graphics, UINT edge, UINT levels, INT formatSetting, bool renderTarget,
                 const char* name);

  HRESULT SetSource(CSTexture* source);
  void DetachSource();
  CSTexture* GetSource() const { return m_source; }
  // Uploads the linked source (whole when all).
  HRESULT Update(bool all);
  // Uploads a system texture that is not linked as source: the whole of it,
  // or, when this texture already holds that source's pixels from the last
  // call, the area its locks changed since.
  HRESULT UpdateFrom(CSTexture* source);
  HRESULT UpdateFromSource(CSTexture* source);
  // Re-creates the texture and refills it from its source, or with transparent
  // black without one.
  HRESULT Restore() override;

  HRESULT RequestRelease();
  HRESULT RestoreReleased();

  bool IsOnDeviceThread();

 protected:
  void Drop() override;
  void ResolveFormat(INT setting) override;

 private:
  friend class CSTexture;
  void UnlinkSource();
  void ReleaseVideo();

  CSTexture* m_source;
  UINT m_requestedLevels;
  // The unlinked source whose pixels this texture holds (UpdateFrom); null
  // after anything else wrote or rebuilt it.
  CSTexture* m_uploadedFrom;
};

// The Direct3D texture a wrapper holds (no reference added), or null.
inline IDirect3DTexture9* GsGetD3DObject(const CTexture* texture) {
  return texture ? texture->GetD3DTexture() : nullptr;
}
inline UINT GsGetWidth(const CTexture* texture) { return texture->GsGetWidth(); }
inline DWORD GsGetFifthField(const CTexture* texture) { return texture->GsGetFifthField(); }
inline UINT GetSixthField(const CTexture* texture) { return texture->GetSixthField(); }
