// Sprite drawing: one rectangle of a texture into the current render target,
// placed by position and origin, scaled, rotated (radians, clockwise on the
// screen), tinted, faded and combined with the screen in one of the sprite
// blend modes (BlendFunc.h), optionally clipped; filled rectangles; the
// split-picture pairs of the scene objects; and the sprite vertex buffer made
// at start-up.
//
// Arguments shared by every entry point:
//  - clip: (left, top, right, bottom) in render-target pixels, or null. A clip
//    sets the viewport and leaves it set (CGraphics::ResetViewport restores it).
//  - source: (left, top, right, bottom) in texels, or null for the whole
//    texture (textures are square, edge E).
//  - origin: in texels from the source's top-left corner; it lands on (x, y),
//    and scale and rotation are about it. A scale factor whose magnitude is below
//    0.0001 draws nothing and gives S_FALSE.
//  - colour: a Windows colour value (red in bits 0..7, blue in 16..23); alpha
//    0..255, larger values count as 255.
//
// Every call sets all the states it depends on and restores only the stage-0
// texture and the pixel shader. Device thread only, inside a 2D scene.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTexture;

// Integer position; the quad's edges snap to whole pixels.
HRESULT DrawSprite(CGraphics* graphics, const RECT* clip, INT x, INT y, CTexture* texture,
                   const RECT* source, float originX, float originY, float scaleX, float scaleY,
                   float angle, DWORD colour, WORD alpha, DWORD mode);
// Floating-point position, no snapping; modes 4 and 5 refused.
HRESULT DrawSpriteF(CGraphics* graphics, const RECT* clip, float x, float y, CTexture* texture,
                    const RECT* source, float originX, float originY, float scaleX, float scaleY,
                    float angle, DWORD colour, WORD alpha, DWORD mode);

HRESULT DrawSpriteOnDevice(IDirect3DDevice9* device, const RECT* clip, INT x, INT y,
                           IDirect3DTexture9* texture, const RECT* source, UINT edge, float originX,
                           float originY, float scaleX, float scaleY, float angle, DWORD colour,
                           WORD alpha, DWORD mode);
HRESULT DrawSpriteFOnDevice(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                            IDirect3DTexture9* texture, const RECT* source, UINT edge,
                            float originX, float originY, float scaleX, float scaleY, float angle,
                            DWORD colour, WORD alpha, DWORD mode);

// The sprite, unscaled, and the same quad again 1024 pixels to the right (X)
// or 576 pixels lower (Y), in one draw. Modes 0 to 3, 5 and 6; the others
// E_NOTIMPL, above 9 E_INVALIDARG.
HRESULT DrawSpriteRepeatX(CGraphics* graphics, const RECT* clip, INT x, INT y, CTexture* texture,
                          const RECT* source, float originX, float originY, float scaleX,
                          float scaleY, float angle, DWORD colour, WORD alpha, DWORD mode);
HRESULT DrawSpriteRepeatY(CGraphics* graphics, const RECT* clip, INT x, INT y, CTexture* texture,
                          const RECT* source, float originX, float originY, float scaleX,
                          float scaleY, float angle, DWORD colour, WORD alpha, DWORD mode);

// A texture holding two 800 x 600 images, each in four pieces with one-texel
// gutters; image B is drawn 1024 pixels right of image A (H) or 576 pixels
// below it (V). Modes 0 to 3, 5 and 6. The source, scale (beyond the zero test)
// and angle have no effect.
HRESULT DrawSplitImagePairHOnDevice(IDirect3DDevice9* device, const RECT* clip, INT x, INT y,
                                    IDirect3DTexture9* texture, const RECT* source, UINT edge,
                                    float originX, float originY, float scaleX, float scaleY,
                                    float angle, DWORD colour, WORD alpha, DWORD mode);
HRESULT DrawSplitImagePairVOnDevice(IDirect3DDevice9* device, const RECT* clip, INT x, INT y,
                                    IDirect3DTexture9* texture, const RECT* source, UINT edge,
                                    float originX, float originY, float scaleX, float scaleY,
                                    float angle, DWORD colour, WORD alpha, DWORD mode);

// Fills a rectangle (null: the whole 1024 x 576 screen) at depth 0.5 with the
// colour in modes 0 to 3 and 6.
HRESULT DrawFillRect(CGraphics* graphics, const RECT* rect, INT originX, INT originY, float scaleX,
                     float scaleY, float angle, DWORD colour, WORD alpha, DWORD mode);
HRESULT DrawFillRectOnDevice(IDirect3DDevice9* device, const RECT* rect, INT originX, INT originY,
                             float scaleX, float scaleY, float angle, DWORD colour, WORD alpha,
                             DWORD mode);

// The sprite vertex buffer (six textured vertices in system memory), made by
// the start-up job and released at shut-down.
bool CreateSpriteVertexBuffer(CGraphics* graphics);
void ReleaseSpriteVertexBuffer();
IDirect3DVertexBuffer9* GetSpriteVertexBuffer();

// The same under the names start-up and shut-down use for the sprite drawer's
// device resources.
inline bool CreateSpriteResources(CGraphics* graphics) {
  return CreateSpriteVertexBuffer(graphics);
}
inline void ReleaseSpriteResources() { ReleaseSpriteVertexBuffer(); }
