// A rectangle of a system-memory surface written as an RGBA PNG at the current
// position of an open file (the thumbnails of the slot files).
#pragma once

#include "Common/DirectGraphics/Surface.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "win32/Win32Types.h"

// Writes the rectangle (right and bottom exclusive; null: the whole surface),
// clipped to the surface, as an 8-bit RGBA PNG; the pixels are converted from
// the surface's format and the alpha is always 255. The handle is left just
// past the PNG. E_INVALIDARG for a missing handle or surface; 0x8007000D for a
// rectangle that is empty after clipping or a format without a known layout;
// the lock's failure; the writer's failure as an HRESULT (a failed or short
// write gives 0x8007001D), with whatever bytes were written left in the file.
HRESULT WriteSurfaceRectAsPng(HANDLE file, CSSurface* surface, const RECT* rect);

// The write function that WriteSurfaceRectAsPng lends the writer: the bytes to
// the file handle at `user` (a HANDLE*); 0, or 11 (logged "error") when fewer
// bytes than `length` were written.
UINT WritePngBytesToHandle(const void* data, UINT length, UINT phase, void* user);
