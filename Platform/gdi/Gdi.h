// Device contexts, in their least form: a context draws into a 32-bit pixel
// buffer with its selected pen (lines only). Fonts and glyphs come later.
#pragma once

#include "win32/Win32Module.h"
#include "win32/Win32Types.h"

struct HDC__;
typedef HDC__* HDC;
struct HPEN__;
typedef HPEN__* HPEN;
typedef DWORD COLORREF;

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

// A pen of the style (PS_NULL draws nothing; other styles draw solid),
// width (at least 1; lines are one pixel wide) and colour (0x00BBGGRR).
HPEN CreatePen(int style, int width, COLORREF color);
// Selects a pen into the context and returns the previous one; null for other
// objects. A new context holds a black solid pen.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a pen that no context holds, or a bitmap (win32/Win32Module.h).
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);

// Lines from the current position to (x, y), leaving out the end point; the
// end point becomes the current position. Pixels outside the buffer are not drawn.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);

namespace kp::platform {
// A context drawing into pixels (width x height, rows pitch bytes apart, each
// pixel 0x00RRGGBB). The buffer stays the caller's.
HDC CreatePixelDC(DWORD* pixels, int width, int height, int pitch);
}  // namespace kp::platform
