// A batch of up to 1000 sprites of one texture drawn with one call. Each quad
// is placed, scaled, rotated and coloured like a DrawSprite quad (always
// snapped) when it is added, and all are drawn in one blend mode through its
// functor. By default the batch empties itself and forgets its texture after
// each draw, so a user refills it every frame.
#pragma once

#include "Common/DirectGraphics/Vertex2D.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTexture;
namespace GsBlendFunc {
class IBlendFuncBase;
}

class CGsSprite {
 public:
  static constexpr UINT kMaxQuads = 1000;

  CGsSprite();
  virtual ~CGsSprite();
  CGsSprite(const CGsSprite&) = delete;
  CGsSprite& operator=(const CGsSprite&) = delete;

  // Room for 1 to 1000 quads (E_INVALIDARG otherwise); drops the old contents,
  // the texture, and selects mode 0 with auto-clear on.
  HRESULT Create(UINT quads);
  // Stores the texture and its edge (null clears both). S_OK.
  HRESULT SetTexture(CTexture* texture);
  // Modes with a functor (0, 1, 2, 3, 6); E_NOTIMPL for 4, 5, 7, 8, 9 and
  // E_INVALIDARG above 9, keeping the previous mode.
  HRESULT SetBlendMode(DWORD mode);
  // Appends one quad: 0x80040203 without vertices, texture or functor, E_FAIL
  // when full, S_FALSE for a zero scale (nothing added).
  HRESULT AddSpriteEx(INT x, INT y, const RECT* source, float originX, float originY, float scaleX,
                      float scaleY, float angle, DWORD colour, WORD alpha);
  // Origin 0, scale 1, angle 0, white; failures are logged.
  HRESULT AddSprite(INT x, INT y, const RECT* source, WORD alpha);
  // Draws on the graphics object's device; an empty batch gives S_OK.
  HRESULT Draw(CGraphics* graphics, const RECT* clip);
  // S_FALSE for an empty batch; 0x80040202 while the texture is temporarily
  // released (the batch is kept for later).
  HRESULT DrawOnDevice(IDirect3DDevice9* device, const RECT* clip);
  // Count 0; the vertices and texture stay.
  void Clear();
  // Forgets the texture and frees the vertices; mode and functor stay.
  void Release();

  UINT GetCapacity() const { return m_capacity; }
  UINT GetCount() const { return m_count; }
  DWORD GetBlendMode() const { return m_blendMode; }
  CTexture* GetTexture() const { return m_texture; }
  const CTransformVertex* GetVertices() const { return m_vertices; }
  bool IsAutoClear() const { return m_autoClear; }

 private:
  CTransformVertex* m_vertices;
  UINT m_capacity;
  UINT m_count;
  DWORD m_blendMode;
  GsBlendFunc::IBlendFuncBase* m_functor;
  CTexture* m_texture;
  UINT m_textureEdge;
  bool m_autoClear;
};
