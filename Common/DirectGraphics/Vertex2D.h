// The vertex layer of all 2D drawing: pre-transformed vertices (positions in
// pixels of the render target), the textured and untextured quads built on
// them, and helpers that place four vertices with an origin, a scale and a
// rotation and give them texture coordinates from a source rectangle.
//
// A quad is four vertices in triangle-strip order: 0 bottom-left, 1 top-left,
// 2 bottom-right, 3 top-right (before rotation). Every 2D quad is shifted by
// half a pixel up and left so that texel centres land on pixel centres.
// Everything here draws through the device of the global graphics object, on
// the device thread, inside a 2D scene.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CTexture;

// A rectangle given as position and size, in integers or floats.
struct SQuadRect {
  INT x;
  INT y;
  INT width;
  INT height;
};
struct SQuadRectF {
  float x;
  float y;
  float width;
  float height;
};

// Textured pre-transformed vertex: position, depth, rhw, ARGB colour, u, v.
struct CTransformVertex {
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float rhw = 1.0f;
  D3DCOLOR color = 0xFFFFFFFFu;
  float u = 0.0f;
  float v = 0.0f;

  // Writes all seven fields in order.
  static void Set(CTransformVertex* vertex, float x, float y, float z, float rhw, D3DCOLOR color,
                  float u, float v);
};

// Untextured pre-transformed vertex: position, depth, rhw, ARGB colour.
struct CTransformVertexNT {
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;  // 0x44

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float rhw = 1.0f;
  D3DCOLOR color = 0xFFFFFFFFu;
};

static_assert(sizeof(CTransformVertex) == 28, "textured 2D vertex stride");
static_assert(sizeof(CTransformVertexNT) == 20, "untextured 2D vertex stride");

DWORD GetTransformVertexFVF();
DWORD GetTransformVertexNTFVF();
// The device of the global graphics object.
IDirect3DDevice9* GetGraphicsDevice();
// Sets rhw 1.0 in twelve consecutive vertices and nothing else.
void InitTransformVertices12(CTransformVertex* vertices);

class IVertex2D {
 public:
  // Each colour setter writes one byte of all four vertex colours.
  virtual void SetAlpha(BYTE alpha) = 0;
  virtual void SetRed(BYTE red) = 0;
  virtual void SetGreen(BYTE green) = 0;
  virtual void SetBlue(BYTE blue) = 0;
  virtual HRESULT SetupStates(CTexture* texture) = 0;
  virtual HRESULT Draw(CTexture* texture) = 0;

 protected:
  ~IVertex2D() = default;
};

template <class V>
class IVertexX2D : public IVertex2D {
 public:
  void SetAlpha(BYTE alpha) override { SetColorByte(24, alpha); }
  void SetRed(BYTE red) override { SetColorByte(16, red); }
  void SetGreen(BYTE green) override { SetColorByte(8, green); }
  void SetBlue(BYTE blue) override { SetColorByte(0, blue); }
  // FVF of the vertex type, then the blend states of kind 1 (alpha blending).
  HRESULT SetupStates(CTexture* texture) override { return SetupStatesBlend(texture, 1); }
  // The same with another blend kind of SetBlendRenderStates.
  virtual HRESULT SetupStatesBlend(CTexture* texture, INT kind);

  V* GetVertices() { return m_vertices; }
  const V* GetVertices() const { return m_vertices; }

 protected:
  ~IVertexX2D() = default;
  void SetColorByte(int shift, BYTE value) {
    for (V& vertex : m_vertices)
      vertex.color = (vertex.color & ~(0xFFu << shift)) | (static_cast<DWORD>(value) << shift);
  }

  V m_vertices[4];
};

// The textured quad.
class CVertex2D : public IVertexX2D<CTransformVertex> {
 public:
  // Binds the texture to stage 0, draws the strip, unbinds stage 0.
  HRESULT Draw(CTexture* texture) override;

  // Binds the texture (not null) to stage 0.
  HRESULT SetTexture(CTexture* texture);
  // Draws the strip with whatever texture and states are set.
  HRESULT DrawStrip();
  // Positions by the placement rule (see SetQuadPosition).
  void SetPosition(INT width, INT height, float x, float y, float z, float originX, float originY,
                   float scaleX, float scaleY, float angle);
  // Texture coordinates from an integer source rectangle.
  void SetUV(INT textureWidth, INT textureHeight, const SQuadRect* rect);
  // Positions with the rectangle's size as the quad size, then SetUV.
  void SetRect(INT textureWidth, INT textureHeight, const SQuadRect* rect, float x, float y,
               float z, float originX, float originY, float scaleX, float scaleY, float angle);
};

// The untextured (flat colour) quad.
class CVertexNT2D : public IVertexX2D<CTransformVertexNT> {
 public:
  CVertexNT2D() = default;
  // Placed by SetRect, all four vertices of the ARGB colour.
  CVertexNT2D(D3DCOLOR argb, INT x, INT y, INT width, INT height);

  // FVF 0x44 and the blend states of kind 1; the texture is not used.
  HRESULT SetupStates(CTexture* texture) override;
  // Draws the four vertices; the texture is not used.
  HRESULT Draw(CTexture* texture) override;

  // Corners at whole pixels: no half-pixel shift, no rotation, depth 0.
  void SetRect(INT x, INT y, INT width, INT height);
};

// --- Helpers over a plain array of four textured vertices -----------------------

// The placement rule. The origin is a point of the quad in its own pixels from
// its top-left corner; (x, y) is where it lands; scale and rotation (radians,
// clockwise on screen) are about it. The half-pixel shift is taken before
// scaling.
void SetQuadPosition(CTransformVertex* vertices, INT width, INT height, float x, float y, float z,
                     float originX, float originY, float scaleX, float scaleY, float angle);
// The same with the half-pixel shift taken after scaling.
void SetQuadPositionFixedOffset(CTransformVertex* vertices, INT width, INT height, float x, float y,
                                float z, float originX, float originY, float scaleX, float scaleY,
                                float angle);
// Texture coordinates of a float source rectangle on a texture of the size.
void SetQuadUV(CTransformVertex* vertices, INT textureWidth, INT textureHeight,
               const SQuadRectF* rect);
// Placement (quad size = the rectangle's size) and texture coordinates at once.
void SetQuadVertices(INT textureWidth, INT textureHeight, CTransformVertex* vertices, float x,
                     float y, float z, float originX, float originY, float scaleX, float scaleY,
                     float angle, const SQuadRect* rect);

// Draws a rectangle of a texture (not null) as one rotated, scaled quad with
// the alpha-blending states; the result of the draw.
HRESULT DrawTextureQuad(CTexture* texture, const SQuadRect* source, float x, float y, float z,
                        float originX, float originY, float scaleX, float scaleY, float angle);

// A record whose first member is the texture it draws.
struct STextureHolder {
  CTexture* texture;
};
HRESULT DrawQuadOf(const STextureHolder* holder, const SQuadRect* source, float x, float y, float z,
                   float originX, float originY, float scaleX, float scaleY, float angle);
