// Pixel moves on the CPU between Direct3D surfaces and textures: rectangle
// copies with conversion between the program's 16-bit and 32-bit formats,
// screen captures (the virtual screen, or the back buffer when it is off) and
// colour fills. The surfaces are locked with LockRect, so they must be
// lockable (system memory, or lockable render targets). Device thread only.
//
// Formats: A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A4R4G4B4, X4R4G4B4; every
// operation that converts or fills refuses others. Rectangles are (left, top,
// right, bottom), right and bottom exclusive. Textures use their level 0.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CGraphics;
class CTexture;

// Converts a width x height block between two locked buffers. Equal formats
// copy rows; otherwise every channel is widened to 8 bits (c x 255 / max,
// truncating; 0 for a missing colour channel, 255 for a missing alpha) and
// narrowed to the destination. An unsupported format: "error", false.
bool ConvertPixelRect(void* destination, INT destinationPitch, D3DFORMAT destinationFormat,
                      const void* source, INT sourcePitch, D3DFORMAT sourceFormat, INT width,
                      INT height);

// Fills the rectangle (null: the whole surface; a given one is clamped to the
// surface) with a Windows colour value and an alpha.
HRESULT FillSurfaceRect(IDirect3DSurface9* surface, DWORD colour, BYTE alpha, const RECT* rect);
HRESULT FillTextureRect(CTexture* texture, DWORD colour, BYTE alpha, const RECT* rect);

// Copies the source rectangle (null: the whole source) to (x, y) of the
// destination, converting the format. Both rectangles must lie inside their
// surfaces and be non-empty (E_INVALIDARG, logged, nothing locked).
HRESULT CopySurfaceRect(IDirect3DSurface9* destination, INT x, INT y, IDirect3DSurface9* source,
                        const RECT* sourceRect);
HRESULT CopySurfaceToTexture(IDirect3DTexture9* destination, INT x, INT y,
                             IDirect3DSurface9* source, const RECT* sourceRect);
HRESULT CopyTextureRect(IDirect3DTexture9* destination, INT x, INT y, IDirect3DTexture9* source,
                        const RECT* sourceRect);

// Copies a rectangle of the screen (null: the whole logical screen) to (x, y)
// of the destination, through a 1024 x 576 system-memory surface in the
// back-buffer format.
HRESULT CopyScreenToSurface(IDirect3DSurface9* destination, INT x, INT y, IDirect3DDevice9* device,
                            const RECT* screenRect);
HRESULT CopyScreenToTexture(CTexture* destination, INT x, INT y, CGraphics* graphics,
                            const RECT* screenRect);

// Write the low 8, 16 or all 32 bits of the pixel into width pixels of each of
// height rows, pitch bytes apart. Always 0.
HRESULT FillPixels8(void* bits, INT pitch, DWORD pixel, INT width, INT height);
HRESULT FillPixels16(void* bits, INT pitch, DWORD pixel, INT width, INT height);
HRESULT FillPixels32(void* bits, INT pitch, DWORD pixel, INT width, INT height);
