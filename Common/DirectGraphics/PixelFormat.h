// Pixel layouts of the Direct3D formats the engine uses, colour packing,
// the names of the software blend modes, channel-mask analysis and two
// rectangle helpers.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

// The pixel layout of a format: bytes per pixel and the four channel masks.
struct SFormatPixelInfo {
  DWORD bytesPerPixel;
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  DWORD alphaMask;
};

// A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A4R4G4B4, X4R4G4B4 and UNKNOWN (all
// zero) are known; any other format logs "error", sets 0 bytes per pixel and
// gives false; a null record logs "error" and gives false.
bool GetFormatPixelInfo(D3DFORMAT format, SFormatPixelInfo* info);

// The pixel value of an ARGB colour (alpha in bits 24..31, blue in 0..7) in
// the format; "error" and 0 for a format without a known layout.
DWORD MakePixelFromARGB(D3DFORMAT format, DWORD argb);
// The same from a Windows colour value (red in bits 0..7, blue in 16..23) and
// an alpha byte.
DWORD MakePixelFromRGB(D3DFORMAT format, DWORD rgb, BYTE alpha);

// "Normal", "Add", ... "Exclusion" for the software blend modes 0..19;
// "unknown" for any other index.
const char* GetPixelBlendName(DWORD index);

// Analyses a channel mask within a pixel of bytesPerPixel bytes: an 8-bit
// channel value v packs as (v >> lostBits) << shift. Each result is written
// only when its pointer is given. Masks wider than 8 bits give lost 0 and
// shift 0 with their real width; an empty mask gives lost 0, shift 0 and the
// width (2 - 8 x bytesPerPixel) modulo 256.
void AnalyzeColorMask(DWORD mask, DWORD bytesPerPixel, BYTE* lostBits, BYTE* shift, BYTE* width);

// Clips rect to bounds in place. cut (when given) receives the amounts added
// to each edge (left and top 0 or positive, right and bottom 0 or negative).
// True when the clipped rectangle still has a positive width and height.
bool ClipRectToBounds(RECT* cut, const RECT* bounds, RECT* rect);

// The smallest rectangle holding both (empty rectangles included as they are).
void UnionRectangles(RECT* out, const RECT* a, const RECT* b);
