/*
 * Computes the corners of textured rectangles in screen pixels on the CPU and sends them to the
 * device straight from memory. Draw passes the stored placement to DrawTransformed, which limits
 * the source rectangle, builds the quad and calls Render; DrawPlainAt fills the same quad without
 * centre, scale or rotation. The size and pointer tests run the same build on a copy, so they
 * agree with what Draw places. The free functions at the end share the corner arithmetic but take
 * everything as arguments and keep no state. SetTexture resets the source rectangle, so a partial
 * rectangle must be set after it.
 */
#include "Game/hobotanutility/HobTLSquareRender.h"

#include <algorithm>
#include <cmath>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/VFS.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

// Pi / 180: 90 degrees becomes about 1.5708.
constexpr double kDegreesToRadians = 0.017453292519943295;
// Taken off the bottom texture coordinate in BuildTransformed, which keeps sampling just short of
// the lower edge of the source rectangle.
constexpr float kEdgeInset = 0.001f;
constexpr UINT kTLStride = sizeof(STLVertex);

// The corner offsets from the centre point and their placement, shared by
// the square and the one-call draw.
struct SCorners {
  float px, py;      // where the centre point lands
  float l, r, t, b;  // offsets of the edges from it
  float cosR, sinR;

  SCorners(float x, float y, float centreX, float centreY, float width, float height, float scaleX,
           float scaleY, float radians, INT anchor) {
    // With anchor 1 the position is where the centre point lands; otherwise it is the left-top
    // corner of the unscaled, unrotated square. For x = 100 and centreX = 32 the centre lands at
    // 100 or at 132.
    px = anchor == 1 ? x : x + centreX;
    py = anchor == 1 ? y : y + centreY;
    // Direct3D 9 has pixel centres at whole coordinates, so half a pixel is taken off to line
    // texels up with pixels. It is taken off before scaling and grows with it: width 64 and centre
    // 32 give -32.5 to 31.5 at scale 1, and -65 to 63 at scale 2.
    l = (-centreX - 0.5f) * scaleX;
    r = (width - centreX - 0.5f) * scaleX;
    t = (-centreY - 0.5f) * scaleY;
    b = (height - centreY - 0.5f) * scaleY;
    cosR = std::cos(radians);
    sinR = std::sin(radians);
  }
  void Place(STLVertex* v, float ox, float oy, float z) const {
    // Rotates the offset about the centre point. Since y grows downwards, a positive angle turns
    // clockwise: at 90 degrees the offset (10, 0) becomes (0, 10), straight below. Colour and
    // texture coordinates are left to the caller.
    v->x = px + ox * cosR - oy * sinR;
    v->y = py + ox * sinR + oy * cosR;
    v->z = z;
    v->rhw = 1.0f;
  }
};

}  // namespace

// Opaque white equals the default of m_colour, so the vertices agree with it before a colour is
// set. The draw methods rewrite position and texture coordinates but not the colour.
STLQuad::STLQuad() {
  static const float uv[4][2] = {{0.001f, 1.0f}, {0.001f, 0.001f}, {1.0f, 1.0f}, {1.0f, 0.001f}};
  for (int i = 0; i < 4; ++i) v[i] = STLVertex{0, 0, 0, 1.0f, 0xFFFFFFFFu, uv[i][0], uv[i][1]};
}

CHobTLSquareRender::CHobTLSquareRender() : m_renderState(&SetBlendRenderStates) {}

void CHobTLSquareRender::SetTexture(CTexture* texture) {
  // With null the former texture size stays and the source rectangle goes back to that whole size.
  // The width serves for both axes, so textures are taken as square.
  m_texture = texture;
  if (texture) {
    m_textureWidth = static_cast<float>(texture->GsGetWidth());
    m_textureHeight = m_textureWidth;
  }
  m_source[0] = 0.0f;
  m_source[1] = 0.0f;
  m_source[2] = m_textureWidth;
  m_source[3] = m_textureHeight;
}

void CHobTLSquareRender::SetSourceRect(INT left, INT top, INT right, INT bottom) {
  m_source[0] = static_cast<float>(left);
  m_source[1] = static_cast<float>(top);
  m_source[2] = static_cast<float>(right);
  m_source[3] = static_cast<float>(bottom);
}

void CHobTLSquareRender::SetSourceRectFromRect(const RECT& rect) {
  SetSourceRect(rect.left, rect.top, rect.right, rect.bottom);
}

void CHobTLSquareRender::GetSourceRect(float out[4]) const {
  std::copy(m_source, m_source + 4, out);
}

void CHobTLSquareRender::SetRotationDegrees(float degrees) {
  m_rotation = static_cast<float>(degrees * kDegreesToRadians);
}

void CHobTLSquareRender::SetColourByte(int shift, BYTE value) {
  // Clears the byte at the shift, then puts the new one in: alpha 0x80 on 0xFFFFFFFF gives
  // 0x80FFFFFF. The vertices hold their own copy of the colour, hence the call below.
  m_colour = (m_colour & ~(0xFFu << shift)) | (static_cast<DWORD>(value) << shift);
  ApplyColor();
}

void CHobTLSquareRender::ApplyColor() {
  for (STLVertex& v : m_quad.v) v.colour = m_colour;
}

HRESULT CHobTLSquareRender::SetupRenderState() {
  // Without a function the device keeps the blend states it has.
  if (!m_renderState) return S_OK;
  return m_renderState(g_Graphics.GetDevice(), GsGetD3DObject(m_texture), &m_blendMode);
}

HRESULT CHobTLSquareRender::Render() {
  if (!m_visible) return S_OK;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  if (!device) return LOG_HR(E_FAIL);
  device->SetFVF(kTLVertexFvf);
  // Runs before the texture is bound, so a square with a texture is drawn with its own, whatever
  // the function left on stage 0.
  SetupRenderState();
  if (m_texture) device->SetTexture(0, GsGetD3DObject(m_texture));
  const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_quad.v, kTLStride);
  // The device holds a reference to a bound texture, and later draws would still sample it, so the
  // stage is emptied. The draw's result was saved before this and is the one returned.
  device->SetTexture(0, nullptr);
  return hr;
}

HRESULT CHobTLSquareRender::Draw() {
  return DrawTransformed(static_cast<float>(m_x), static_cast<float>(m_y), 0.0f,
                         static_cast<float>(m_centreX), static_cast<float>(m_centreY), m_scaleX,
                         m_scaleY, m_rotation, m_anchor);
}

bool CHobTLSquareRender::ClipSourceRect() {
  const float width = m_source[2] - m_source[0];
  const float height = m_source[3] - m_source[1];
  // Also guards the divisions by the texture size that follow in the draw methods. Before a first
  // texture is set the size is 0, so nothing is drawn.
  if (width <= 0.0f || height <= 0.0f || m_textureWidth <= 0.0f || m_textureHeight <= 0.0f)
    return false;
  // The extent is what is limited: on a 256-wide texture 0..300 becomes 0..256. The narrowed
  // rectangle stays stored until a texture or rectangle is set again.
  if (width > m_textureWidth) m_source[2] = m_source[0] + m_textureWidth;
  if (height > m_textureHeight) m_source[3] = m_source[1] + m_textureHeight;
  return true;
}

void CHobTLSquareRender::BuildTransformed(STLQuad* quad, float x, float y, float z, float centreX,
                                          float centreY, float scaleX, float scaleY, float radians,
                                          INT anchor) const {
  // The source rectangle also gives the size on screen, one texel to one pixel at scale 1.
  const float width = m_source[2] - m_source[0];
  const float height = m_source[3] - m_source[1];
  const SCorners c(x, y, centreX, centreY, width, height, scaleX, scaleY, radians, anchor);
  const float u0 = m_source[0] / m_textureWidth;
  const float u1 = m_source[2] / m_textureWidth;
  const float v0 = m_source[1] / m_textureHeight;
  // For a bottom edge of 64 in a 256-high texture this is 0.25 - 0.001 = 0.249.
  const float v1 = m_source[3] / m_textureHeight - kEdgeInset;
  c.Place(&quad->v[0], c.l, c.b, z);
  c.Place(&quad->v[1], c.l, c.t, z);
  c.Place(&quad->v[2], c.r, c.b, z);
  c.Place(&quad->v[3], c.r, c.t, z);
  quad->v[0].u = u0, quad->v[0].v = v1;
  quad->v[1].u = u0, quad->v[1].v = v0;
  quad->v[2].u = u1, quad->v[2].v = v1;
  quad->v[3].u = u1, quad->v[3].v = v0;
}

HRESULT CHobTLSquareRender::DrawTransformed(float x, float y, float z, float centreX, float centreY,
                                            float scaleX, float scaleY, float radians, INT anchor) {
  if (!ClipSourceRect()) return S_OK;
  BuildTransformed(&m_quad, x, y, z, centreX, centreY, scaleX, scaleY, radians, anchor);
  return Render();
}

HRESULT CHobTLSquareRender::DrawPlain() { return DrawPlainAt(m_x, m_y); }

// Places the left-top corner exactly at x, y and shows the source rectangle at its own size;
// centre, scale, rotation and anchor play no part. No half pixel is taken off and no inset is
// used, unlike in BuildTransformed.
HRESULT CHobTLSquareRender::DrawPlainAt(INT x, INT y) {
  if (!ClipSourceRect()) return S_OK;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float width = m_source[2] - m_source[0];
  const float height = m_source[3] - m_source[1];
  const float u0 = m_source[0] / m_textureWidth;
  const float u1 = m_source[2] / m_textureWidth;
  const float v0 = m_source[1] / m_textureHeight;
  const float v1 = m_source[3] / m_textureHeight;
  const float corners[4][4] = {{fx, fy + height, u0, v1},
                               {fx, fy, u0, v0},
                               {fx + width, fy + height, u1, v1},
                               {fx + width, fy, u1, v0}};
  for (int i = 0; i < 4; ++i) {
    // z is not written, so it keeps the value of the last transformed draw, or 0 if there was
    // none.
    STLVertex& v = m_quad.v[i];
    v.x = corners[i][0];
    v.y = corners[i][1];
    v.rhw = 1.0f;
    v.u = corners[i][2];
    v.v = corners[i][3];
  }
  return Render();
}

void CHobTLSquareRender::Bounds(float* minX, float* minY, float* maxX, float* maxY) const {
  // The quad as Draw would build it; the stored quad stays as it was.
  STLQuad quad = m_quad;
  BuildTransformed(&quad, static_cast<float>(m_x), static_cast<float>(m_y), 0.0f,
                   static_cast<float>(m_centreX), static_cast<float>(m_centreY), m_scaleX, m_scaleY,
                   m_rotation, m_anchor);
  *minX = *maxX = quad.v[0].x;
  *minY = *maxY = quad.v[0].y;
  // Rotation or a negative scale can make any corner the outermost one, so all four are compared.
  // A 100 x 50 square turned by 90 degrees comes out about 50 wide and 100 high.
  for (const STLVertex& v : quad.v) {
    *minX = std::min(*minX, v.x);
    *maxX = std::max(*maxX, v.x);
    *minY = std::min(*minY, v.y);
    *maxY = std::max(*maxY, v.y);
  }
}

INT CHobTLSquareRender::GetBoundingWidth() const {
  float minX, minY, maxX, maxY;
  Bounds(&minX, &minY, &maxX, &maxY);
  // The cast drops the fraction: 70.7 gives 70.
  return static_cast<INT>(maxX - minX);
}

INT CHobTLSquareRender::GetBoundingHeight() const {
  float minX, minY, maxX, maxY;
  Bounds(&minX, &minY, &maxX, &maxY);
  return static_cast<INT>(maxY - minY);
}

// Tests the upright box around the square, so the empty corners beside a rotated square count as
// hits. Visibility is not looked at: a hidden square can still return 1.
INT CHobTLSquareRender::IsMouseOver() const {
  float minX, minY, maxX, maxY;
  Bounds(&minX, &minY, &maxX, &maxY);
  const INT left = static_cast<INT>(minX);
  const INT top = static_cast<INT>(minY);
  const INT width = static_cast<INT>(maxX - minX);
  const INT height = static_cast<INT>(maxY - minY);
  INT mx = g_InputPlus.GetMouseX();
  INT my = g_InputPlus.GetMouseY();
  // The pointer is converted from window to virtual coordinates, so that it can be compared with
  // the square's position whatever the window size.
  WindowToVirtualPoint(GetInputLetterboxView(), &mx, &my, 0, 0, 1024, 576);
  // Both ends count: with left = 100 and width = 50, mx from 95 to 150 is a hit.
  return (left - 5 <= mx && mx <= left + width && top - 5 <= my && my <= top + height) ? 1 : 0;
}

namespace {

// Settles the source rectangle and the texture size first, then the viewport, then the vertices.
// Width and height are separate from the source rectangle, so the image can be stretched even at
// scale 1.
HRESULT DrawTLSquareImpl(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                         float width, float height, IDirect3DTexture9* texture, const RECT* source,
                         const UINT* size, float centreX, float centreY, float scaleX, float scaleY,
                         float degrees, const DWORD colours[6], TLRenderStateFunc renderState,
                         const INT* argument) {
  if (!device) return LOG_HR(E_INVALIDARG);
  float texW = 800.0f, texH = 600.0f;
  D3DSURFACE_DESC desc{};
  // The null test comes first, so the level is asked for only when there is a texture.
  const bool hasLevel = texture && SUCCEEDED(texture->GetLevelDesc(0, &desc));
  float src[4];
  if (source) {
    src[0] = static_cast<float>(source->left);
    src[1] = static_cast<float>(source->top);
    src[2] = static_cast<float>(source->right);
    src[3] = static_cast<float>(source->bottom);
    if (size) {
      texW = static_cast<float>(size[0]), texH = static_cast<float>(size[1]);
    } else if (hasLevel) {
      texW = static_cast<float>(desc.Width), texH = static_cast<float>(desc.Height);
    } else {
      // The rectangle's own size as divisor makes 0..64 run from 0 to 1 in texture coordinates.
      texW = src[2] - src[0], texH = src[3] - src[1];
    }
  } else {
    if (size) {
      texW = static_cast<float>(size[0]), texH = static_cast<float>(size[1]);
    } else if (hasLevel) {
      texW = static_cast<float>(desc.Width), texH = static_cast<float>(desc.Height);
    }
    src[0] = 0.0f, src[1] = 0.0f, src[2] = texW, src[3] = texH;
  }
  if (viewport) {
    // The rectangle holds edges while the viewport wants a corner and a size, hence the
    // differences. The device keeps this viewport after the call.
    D3DVIEWPORT9 vp{static_cast<DWORD>(viewport->left),
                    static_cast<DWORD>(viewport->top),
                    static_cast<DWORD>(viewport->right - viewport->left),
                    static_cast<DWORD>(viewport->bottom - viewport->top),
                    0.0f,
                    1.0f};
    KP_RETURN_IF_FAILED(device->SetViewport(&vp));
  }
  // The anchor is fixed at 1, so x, y is where the centre point lands.
  const SCorners c(x, y, centreX, centreY, width, height, scaleX, scaleY,
                   static_cast<float>(degrees * kDegreesToRadians), 1);
  const float u0 = src[0] / texW, u1 = src[2] / texW;
  const float v0 = src[1] / texH, v1 = src[3] / texH;
  // Two triangles, both clockwise on screen, so the default culling keeps both. Left-top is
  // entries 1 and 3, right-bottom 2 and 5; the caller's colours follow this order, and a gradient
  // without a seam needs equal colours within each of those pairs.
  const float corners[6][4] = {{c.l, c.b, u0, v1}, {c.l, c.t, u0, v0}, {c.r, c.b, u1, v1},
                               {c.l, c.t, u0, v0}, {c.r, c.t, u1, v0}, {c.r, c.b, u1, v1}};
  STLVertex v[6];
  for (int i = 0; i < 6; ++i) {
    c.Place(&v[i], corners[i][0], corners[i][1], 0.0f);
    v[i].colour = colours[i];
    v[i].u = corners[i][2];
    v[i].v = corners[i][3];
  }
  device->SetFVF(kTLVertexFvf);
  if (renderState) renderState(device, texture, argument);
  device->SetTexture(0, texture);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, kTLStride);
  device->SetTexture(0, nullptr);
  return S_OK;
}

}  // namespace

HRESULT DrawTLSquare(IDirect3DDevice9* device, const RECT* viewport, float x, float y, float width,
                     float height, IDirect3DTexture9* texture, const RECT* source, const UINT* size,
                     float centreX, float centreY, float scaleX, float scaleY, float degrees,
                     const DWORD colours[6], TLRenderStateFunc renderState,
                     const INT* renderStateArgument) {
  return DrawTLSquareImpl(device, viewport, x, y, width, height, texture, source, size, centreX,
                          centreY, scaleX, scaleY, degrees, colours, renderState,
                          renderStateArgument);
}

HRESULT DrawTLSquareColor(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                          float width, float height, IDirect3DTexture9* texture, const RECT* source,
                          const UINT* size, float centreX, float centreY, float scaleX,
                          float scaleY, float degrees, DWORD colour, TLRenderStateFunc renderState,
                          const INT* renderStateArgument) {
  // Equal colours at all corners give an even tint, as there is nothing to interpolate between.
  const DWORD colours[6] = {colour, colour, colour, colour, colour, colour};
  return DrawTLSquareImpl(device, viewport, x, y, width, height, texture, source, size, centreX,
                          centreY, scaleX, scaleY, degrees, colours, renderState,
                          renderStateArgument);
}
