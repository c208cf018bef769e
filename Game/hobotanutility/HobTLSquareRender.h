// Textured squares given in screen pixels and drawn as pre-transformed
// vertices: placed by position, centre point, scale and rotation, tinted by
// one colour and blended in one of the blend kinds of SetBlendRenderStates.
// Main thread only, inside the draw pass, on the graphics object's device.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

// Vertex format 0x144: x, y, z, rhw, diffuse colour, one texture coordinate set.
constexpr DWORD kTLVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct STLVertex {
  float x, y, z, rhw;
  DWORD colour;  // ARGB
  float u, v;
};
static_assert(sizeof(STLVertex) == 28, "pre-transformed vertex stride");

// Four vertices in strip order: left-bottom, left-top, right-bottom, right-top.
struct STLQuad {
  STLVertex v[4];
  STLQuad();
};

// The function called before every draw: (device, texture or null, blend kind).
typedef HRESULT (*TLRenderStateFunc)(IDirect3DDevice9* device, IDirect3DTexture9* texture,
                                     const INT* kind);

class CHobTLSquareRender {
 public:
  CHobTLSquareRender();

  // Stores the texture; with one, the texture size becomes its edge. The
  // source rectangle becomes the whole texture.
  void SetTexture(CTexture* texture);
  CTexture* GetTexture() const { return m_texture; }
  void SetSourceRect(INT left, INT top, INT right, INT bottom);
  void SetSourceRectFromRect(const RECT& rect);
  void GetSourceRect(float out[4]) const;

  void SetLeftTop(INT x, INT y) { m_x = x, m_y = y; }
  void SetCentre(INT x, INT y) { m_centreX = x, m_centreY = y; }
  void SetScaleX(float scale) { m_scaleX = scale; }
  void SetScaleY(float scale) { m_scaleY = scale; }
  void SetScale(float scale) { m_scaleX = m_scaleY = scale; }
  void SetRotationDegrees(float degrees);
  void SetAnchor(INT anchor) { m_anchor = anchor; }
  void SetVisible(bool visible) { m_visible = visible ? 1 : 0; }
  void SetBlendMode(INT mode) { m_blendMode = mode; }
  void SetRenderStateFunc(TLRenderStateFunc func) { m_renderState = func; }

  // Each changes one byte of the colour, then writes it into the vertices.
  void SetAlpha(BYTE value) { SetColourByte(24, value); }
  void SetRed(BYTE value) { SetColourByte(16, value); }
  void SetGreen(BYTE value) { SetColourByte(8, value); }
  void SetBlue(BYTE value) { SetColourByte(0, value); }
  void SetColour(DWORD argb) {
    m_colour = argb;
    ApplyColor();
  }
  void ApplyColor();

  INT GetX() const { return m_x; }
  INT GetY() const { return m_y; }
  INT GetCentreX() const { return m_centreX; }
  INT GetCentreY() const { return m_centreY; }
  float GetScaleX() const { return m_scaleX; }
  float GetScaleY() const { return m_scaleY; }
  float GetRotation() const { return m_rotation; }  // radians
  DWORD GetColour() const { return m_colour; }
  BYTE GetAlpha() const { return static_cast<BYTE>(m_colour >> 24); }
  INT GetBlendMode() const { return m_blendMode; }
  bool IsVisible() const { return m_visible != 0; }
  const STLQuad& GetQuad() const { return m_quad; }

  virtual HRESULT SetupRenderState();
  // 0 when invisible; else the draw's result.
  virtual HRESULT Render();
  virtual HRESULT Draw();
  // 0 when the source rectangle is empty after clipping.
  virtual HRESULT DrawTransformed(float x, float y, float z, float centreX, float centreY,
                                  float scaleX, float scaleY, float radians, INT anchor);
  virtual HRESULT DrawPlain();
  virtual HRESULT DrawPlainAt(INT x, INT y);

  // 1 when a 5x5 box at the mouse point touches the bounding box of the
  // square as Draw would place it.
  INT IsMouseOver() const;
  bool IsUnderPointer() const { return IsMouseOver() != 0; }
  // The bounding width and height of the square as Draw would place it.
  INT GetBoundingWidth() const;
  INT GetBoundingHeight() const;

 private:
  void SetColourByte(int shift, BYTE value);
  // Narrows the source rectangle to the texture in place; false when nothing
  // is to be drawn.
  bool ClipSourceRect();
  void BuildTransformed(STLQuad* quad, float x, float y, float z, float centreX, float centreY,
                        float scaleX, float scaleY, float radians, INT anchor) const;
  void Bounds(float* minX, float* minY, float* maxX, float* maxY) const;

  INT m_x = 0;
  INT m_y = 0;
  INT m_centreX = 0;
  INT m_centreY = 0;
  INT m_blendMode = 1;
  float m_rotation = 0.0f;  // radians, clockwise on screen
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
  INT m_anchor = 1;
  INT m_visible = 1;
  DWORD m_colour = 0xFFFFFFFFu;
  STLQuad m_quad;
  TLRenderStateFunc m_renderState;
  float m_textureWidth = 0.0f;
  float m_textureHeight = 0.0f;
  float m_source[4] = {0, 0, 0, 0};  // left, top, right, bottom
  CTexture* m_texture = nullptr;
};

// Draws one texture in one call: six vertices of a triangle list placed like
// DrawTransformed (rotation in degrees) with the given width and height, each
// vertex in its own colour. The source rectangle and texture size: the
// given rectangle with the size pair, else the texture's level-0 size, else
// the rectangle's own size; without a rectangle the size pair, the level-0
// size or 800 x 600, and the whole of it. A viewport rectangle is set first
// (a failure is logged and returned).
HRESULT DrawTLSquare(IDirect3DDevice9* device, const RECT* viewport, float x, float y, float width,
                     float height, IDirect3DTexture9* texture, const RECT* source, const UINT* size,
                     float centreX, float centreY, float scaleX, float scaleY, float degrees,
                     const DWORD colours[6], TLRenderStateFunc renderState,
                     const INT* renderStateArgument);
// The same with one colour for all six vertices.
HRESULT DrawTLSquareColor(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                          float width, float height, IDirect3DTexture9* texture, const RECT* source,
                          const UINT* size, float centreX, float centreY, float scaleX,
                          float scaleY, float degrees, DWORD colour, TLRenderStateFunc renderState,
                          const INT* renderStateArgument);
