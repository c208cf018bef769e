/*
 * Fills in the corners, colours and texture coordinates of 2D quads and hands each quad to
 * Direct3D from caller memory as a strip of two triangles. The textured quad class passes its own
 * vertex array to the free helpers, so both ways of placing a quad share one rule. A quad object
 * needs SetupStates before Draw, because Draw sets neither the vertex format nor the blending.
 * DrawTextureQuad does the whole sequence in one call on a local array.
 */
#include "Common/DirectGraphics/Vertex2D.h"

#include <cmath>
#include <type_traits>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"

void CTransformVertex::Set(CTransformVertex* vertex, float x, float y, float z, float rhw,
                           D3DCOLOR color, float u, float v) {
  vertex->x = x;
  vertex->y = y;
  vertex->z = z;
  vertex->rhw = rhw;
  vertex->color = color;
  vertex->u = u;
  vertex->v = v;
}

DWORD GetTransformVertexFVF() { return CTransformVertex::kFVF; }
DWORD GetTransformVertexNTFVF() { return CTransformVertexNT::kFVF; }

IDirect3DDevice9* GetGraphicsDevice() { return g_Graphics.GetDevice(); }

void InitTransformVertices12(CTransformVertex* vertices) {
  for (int i = 0; i < 12; ++i) vertices[i].rhw = 1.0f;
}

// --- Quads ----------------------------------------------------------------------

template <class V>
HRESULT IVertexX2D<V>::SetupStatesBlend(CTexture* texture, INT kind) {
  IDirect3DDevice9* device = GetGraphicsDevice();
  device->SetFVF(V::kFVF);
  IDirect3DTexture9* d3dTexture = nullptr;
  // Only the textured vertex type looks at the texture; for the untextured one d3dTexture stays
  // null, which is why CVertexNT2D can pass nullptr.
  if constexpr (std::is_same_v<V, CTransformVertex>) d3dTexture = GsGetD3DObject(texture);
  return SetBlendRenderStates(device, d3dTexture, &kind);
}

// The body of SetupStatesBlend is not in the header, so both vertex types are instantiated here; a
// third type would need its own line to link.
template class IVertexX2D<CTransformVertex>;
template class IVertexX2D<CTransformVertexNT>;

HRESULT CVertex2D::Draw(CTexture* texture) {
  IDirect3DDevice9* device = GetGraphicsDevice();
  device->SetTexture(0, GsGetD3DObject(texture));
  const HRESULT hr =
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_vertices, sizeof(CTransformVertex));
  // The device holds a reference to a bound texture, so stage 0 is cleared after the draw; the
  // caller still gets the draw's own result.
  device->SetTexture(0, nullptr);
  return hr;
}

HRESULT CVertex2D::SetTexture(CTexture* texture) {
  return GetGraphicsDevice()->SetTexture(0, GsGetD3DObject(texture));
}

// Leaves stage 0 as it is, so several strips can follow one SetTexture call, unlike Draw, which
// unbinds each time.
HRESULT CVertex2D::DrawStrip() {
  return GetGraphicsDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_vertices,
                                              sizeof(CTransformVertex));
}

void CVertex2D::SetPosition(INT width, INT height, float x, float y, float z, float originX,
                            float originY, float scaleX, float scaleY, float angle) {
  SetQuadPosition(m_vertices, width, height, x, y, z, originX, originY, scaleX, scaleY, angle);
}

void CVertex2D::SetUV(INT textureWidth, INT textureHeight, const SQuadRect* rect) {
  const SQuadRectF r{static_cast<float>(rect->x), static_cast<float>(rect->y),
                     static_cast<float>(rect->width), static_cast<float>(rect->height)};
  SetQuadUV(m_vertices, textureWidth, textureHeight, &r);
}

void CVertex2D::SetRect(INT textureWidth, INT textureHeight, const SQuadRect* rect, float x,
                        float y, float z, float originX, float originY, float scaleX, float scaleY,
                        float angle) {
  SetQuadVertices(textureWidth, textureHeight, m_vertices, x, y, z, originX, originY, scaleX,
                  scaleY, angle, rect);
}

CVertexNT2D::CVertexNT2D(D3DCOLOR argb, INT x, INT y, INT width, INT height) {
  SetRect(x, y, width, height);
  // Each cast keeps the low byte of the shifted value: 0x80FF4020 gives alpha 0x80, red 0xFF,
  // green 0x40 and blue 0x20.
  SetAlpha(static_cast<BYTE>(argb >> 24));
  SetRed(static_cast<BYTE>(argb >> 16));
  SetGreen(static_cast<BYTE>(argb >> 8));
  SetBlue(static_cast<BYTE>(argb));
}

HRESULT CVertexNT2D::SetupStates(CTexture* /*texture*/) { return SetupStatesBlend(nullptr, 1); }

HRESULT CVertexNT2D::Draw(CTexture* /*texture*/) {
  return GetGraphicsDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_vertices,
                                              sizeof(CTransformVertexNT));
}

// Right and bottom are exclusive edges: x 10 with width 4 gives 10 and 14, which fills pixels 10
// to 13. Colour and rhw are left alone, so a quad can be moved without setting them again.
void CVertexNT2D::SetRect(INT x, INT y, INT width, INT height) {
  const float left = static_cast<float>(x);
  const float top = static_cast<float>(y);
  const float right = static_cast<float>(x + width);
  const float bottom = static_cast<float>(y + height);
  const float xs[4] = {left, left, right, right};
  const float ys[4] = {bottom, top, bottom, top};
  for (int i = 0; i < 4; ++i) {
    m_vertices[i].x = xs[i];
    m_vertices[i].y = ys[i];
    m_vertices[i].z = 0.0f;
  }
}

// --- Free helpers -----------------------------------------------------------------

namespace {

// Rotates the corner offsets about (x, y) and writes them in strip order.
void PlaceCorners(CTransformVertex* vertices, float x, float y, float z, float left, float top,
                  float right, float bottom, float angle) {
  // y grows downwards, so a positive angle turns clockwise: at a quarter turn the offset (10, 0)
  // becomes (0, 10), below the pivot. The offsets already include the half-pixel shift, so it
  // turns with the quad.
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float dx[4] = {left, left, right, right};
  const float dy[4] = {bottom, top, bottom, top};
  for (int i = 0; i < 4; ++i) {
    vertices[i].x = x + dx[i] * c - dy[i] * s;
    vertices[i].y = y + dx[i] * s + dy[i] * c;
    vertices[i].z = z;
  }
}

}  // namespace

void SetQuadPosition(CTransformVertex* vertices, INT width, INT height, float x, float y, float z,
                     float originX, float originY, float scaleX, float scaleY, float angle) {
  // With width 100, origin 0 and scale 2 the left and right offsets are -1 and 199: the half pixel
  // is scaled too, and the span is exactly 200.
  const float left = (-originX - 0.5f) * scaleX;
  const float right = (static_cast<float>(width) - originX - 0.5f) * scaleX;
  const float top = (-originY - 0.5f) * scaleY;
  const float bottom = (static_cast<float>(height) - originY - 0.5f) * scaleY;
  PlaceCorners(vertices, x, y, z, left, top, right, bottom, angle);
}

void SetQuadPositionFixedOffset(CTransformVertex* vertices, INT width, INT height, float x, float y,
                                float z, float originX, float originY, float scaleX, float scaleY,
                                float angle) {
  // For the same width 100, origin 0 and scale 2 the offsets are -0.5 and 199.5, so the shift
  // stays half a pixel at every scale.
  const float left = -originX * scaleX - 0.5f;
  const float right = (static_cast<float>(width) - originX) * scaleX - 0.5f;
  const float top = -originY * scaleY - 0.5f;
  const float bottom = (static_cast<float>(height) - originY) * scaleY - 0.5f;
  PlaceCorners(vertices, x, y, z, left, top, right, bottom, angle);
}

void SetQuadUV(CTransformVertex* vertices, INT textureWidth, INT textureHeight,
               const SQuadRectF* rect) {
  const float w = static_cast<float>(textureWidth);
  const float h = static_cast<float>(textureHeight);
  // The edges get no texel inset, since the shifted positions do the alignment: x 256 and width
  // 512 on a 1024 texture give u 0.25 and 0.75. Both texture sizes must be non-zero.
  const float uL = rect->x / w;
  const float uR = (rect->x + rect->width) / w;
  const float vT = rect->y / h;
  const float vB = (rect->y + rect->height) / h;
  vertices[0].u = uL;
  vertices[0].v = vB;
  vertices[1].u = uL;
  vertices[1].v = vT;
  vertices[2].u = uR;
  vertices[2].v = vB;
  vertices[3].u = uR;
  vertices[3].v = vT;
}

void SetQuadVertices(INT textureWidth, INT textureHeight, CTransformVertex* vertices, float x,
                     float y, float z, float originX, float originY, float scaleX, float scaleY,
                     float angle, const SQuadRect* rect) {
  SetQuadPosition(vertices, rect->width, rect->height, x, y, z, originX, originY, scaleX, scaleY,
                  angle);
  const SQuadRectF r{static_cast<float>(rect->x), static_cast<float>(rect->y),
                     static_cast<float>(rect->width), static_cast<float>(rect->height)};
  SetQuadUV(vertices, textureWidth, textureHeight, &r);
}

HRESULT DrawTextureQuad(CTexture* texture, const SQuadRect* source, float x, float y, float z,
                        float originX, float originY, float scaleX, float scaleY, float angle) {
  // The default initialisers give rhw 1 and opaque white, which the placement helpers do not
  // write.
  CTransformVertex vertices[4];
  // One edge length serves for both directions, so the texture coordinates hold for square
  // textures.
  const INT edge = static_cast<INT>(GsGetWidth(texture));
  SetQuadVertices(edge, edge, vertices, x, y, z, originX, originY, scaleX, scaleY, angle, source);
  IDirect3DDevice9* device = GetGraphicsDevice();
  IDirect3DTexture9* d3dTexture = GsGetD3DObject(texture);
  device->SetFVF(CTransformVertex::kFVF);
  const INT kind = 1;
  SetBlendRenderStates(device, d3dTexture, &kind);
  device->SetTexture(0, d3dTexture);
  const HRESULT hr =
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(CTransformVertex));
  device->SetTexture(0, nullptr);
  return hr;
}

HRESULT DrawQuadOf(const STextureHolder* holder, const SQuadRect* source, float x, float y, float z,
                   float originX, float originY, float scaleX, float scaleY, float angle) {
  return DrawTextureQuad(holder->texture, source, x, y, z, originX, originY, scaleX, scaleY, angle);
}
