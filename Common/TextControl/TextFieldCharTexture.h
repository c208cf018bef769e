// Glyph atlases shared by text fields, and each field's quad renderer.
//
// CTextFieldCharTextureBuffer owns a few square atlases and the list of the
// fields attached to it; whenever one of them needs new placements it packs
// the glyph strips of every attached field again (shelf packing, no
// eviction). CTextFieldCharTexture is one atlas: a system-memory texture the
// CPU writes and its video-memory partner the device draws from. Packing only
// writes the system copy; the video copy is brought up to date when a texture
// is next asked for to draw with, so texts laid out and replaced before any
// draw (pages passed in skip mode) cost no upload.
// CTextFieldCharRender collects a field's quads in batches per atlas and draws
// them as pre-transformed triangles.
#pragma once

#include <memory>
#include <vector>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TextControl/TextCharStyle.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTextCharaImage;
class CTextField;

// No atlas has room for a strip.
constexpr HRESULT kTextAtlasFull = static_cast<HRESULT>(0x80070103);
// No atlas or no glyph buffer.
constexpr HRESULT kTextNoTexture = static_cast<HRESULT>(0x80040203);

// One pre-transformed vertex: x, y, z, rhw, diffuse ARGB, u, v (FVF 0x144).
struct STextVertex {
  float x, y, z, rhw;
  DWORD diffuse;
  float u, v;
};
static_assert(sizeof(STextVertex) == 28);

class CTextFieldCharTexture : public virtual CDebugHierarchy {
 public:
  CTextFieldCharTexture();
  ~CTextFieldCharTexture() override;
  CTextFieldCharTexture(const CTextFieldCharTexture&) = delete;
  CTextFieldCharTexture& operator=(const CTextFieldCharTexture&) = delete;

  HRESULT Create(CGraphics* graphics, UINT edge);
  void Destroy();
  // Room for a strip of w x h: the candidate position, or false.
  bool Fits(LONG width, LONG height, POINT* at = nullptr) const;
  // Writes the planes of the strip at the next room; 1 ("error") without room.
  HRESULT Put(const STextCharPlacement& placement, POINT* at);
  // Keeps the system copy locked from BeginPut to EndPut, so that the strips
  // of a whole flush are written under one lock (Put locks plane by plane
  // otherwise).
  HRESULT BeginPut();
  void EndPut();
  // Uploads the system copy when it changed since the last upload.
  HRESULT Upload();
  bool IsUploadPending() const { return m_pending; }
  void ResetCursor();
  CVTexture* GetVideoTexture() const { return m_video; }
  UINT GetEdge() const { return m_edge; }

 private:
  HRESULT WritePlane(const CAlphaSurface& plane, LONG x, LONG y);

  CGraphics* m_graphics;
  CVTexture* m_video;
  CSTexture m_system;
  UINT m_edge;
  LONG m_cursorX;
  LONG m_cursorY;
  LONG m_rowBottom;
  bool m_pending;
  BYTE* m_heldBits;
  INT m_heldPitch;
};

class CTextFieldCharTextureBuffer : public virtual CDebugHierarchy {
 public:
  CTextFieldCharTextureBuffer();
  ~CTextFieldCharTextureBuffer() override;
  CTextFieldCharTextureBuffer(const CTextFieldCharTextureBuffer&) = delete;
  CTextFieldCharTextureBuffer& operator=(const CTextFieldCharTextureBuffer&) = delete;

  HRESULT Create(CGraphics* graphics, DWORD count, const UINT* edges);
  void Release();
  HRESULT AttachField(CTextField* field);
  HRESULT DetachField(CTextField* field);
  void Invalidate() { m_invalid = true; }
  bool IsInvalid() const { return m_invalid; }
  // The atlas texture to draw with, its pending glyphs uploaded first.
  CVTexture* GetTexture(DWORD index) const;
  // Uploads every atlas whose glyphs changed since its last upload.
  HRESULT Upload() const;
  DWORD GetTextureCount() const { return static_cast<DWORD>(m_atlases.size()); }
  HRESULT Alloc(STextCharPlacement* placement, DWORD* atlasIndex, POINT* at);
  HRESULT Flush();
  HRESULT RequestReleaseTextures();
  HRESULT RestoreTextures();

 private:
  std::vector<CTextField*> m_fields;
  std::vector<std::unique_ptr<CTextFieldCharTexture>> m_atlases;
  DWORD m_current;
  bool m_invalid;
  bool m_flushing;
};

class CTextFieldCharRender {
 public:
  struct SBatch {
    WORD first;
    WORD end;
    CVTexture* texture;
  };

  CTextFieldCharRender();
  virtual ~CTextFieldCharRender();
  CTextFieldCharRender(const CTextFieldCharRender&) = delete;
  CTextFieldCharRender& operator=(const CTextFieldCharRender&) = delete;

  HRESULT Create(DWORD chars, DWORD batches);
  void Clear();
  void Release();
  HRESULT AddChar(LONG x, LONG y, const CTextCharaImage* image, const STextCharPlacement* placement,
                  CVTexture* texture, LONG atlasX, LONG atlasY, WORD alpha);
  HRESULT Flush(CGraphics* graphics, const RECT* clip);

  DWORD GetCharCount() const { return m_chars; }
  const std::vector<STextVertex>& Vertices() const { return m_vertices; }
  DWORD GetVertexCount() const { return m_used; }
  const std::vector<SBatch>& Batches() const { return m_batches; }
  DWORD GetBatchCount() const { return m_batchesUsed; }

 private:
  void AddQuad(LONG x, LONG y, const STextCharRect& rect, LONG atlasX, LONG atlasY, UINT edge,
               DWORD colour, DWORD planeAlpha, WORD alpha);

  DWORD m_capacity;
  DWORD m_chars;
  std::vector<STextVertex> m_vertices;
  DWORD m_used;
  std::vector<SBatch> m_batches;
  DWORD m_batchesUsed;
};
