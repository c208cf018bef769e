// A filled disc of one byte value in an 8-bit alpha plane, clipped to the
// plane and optionally to a rectangle and to a second plane.
#pragma once

#include "Common/DirectGraphics/Surface.h"
#include "win32/Win32Types.h"

// The largest radius accepted (either sign).
constexpr INT kAlphaDiscMaxRadius = 65535;

// Works on the target's bounds, cut by the clip rectangle and the second
// plane's bounds (when given; a second plane equal to the target counts as
// none); the working rectangle goes to outRect when given. An empty working
// rectangle: true, nothing written. With a second plane the disc is written
// there from its first pixel (it must hold the working rectangle's size, else
// false), otherwise into the target from the working rectangle's top-left
// pixel; the centre is relative to that pixel.
//
// The disc of radius r (the magnitude of radius) covers the 2r rows cy - r ..
// cy + r - 1, row cy + k - 1 and cy - k spanning cx - hw[k] .. cx + hw[k] with
// hw from the midpoint circle; a span of one pixel is left empty, so radius 1
// writes nothing. scratch, when given, holds r + 1 integers.
//
// False: no target; a second plane too small; a radius above 65535 in
// magnitude; no memory for the scratch.
bool FillAlphaDisc(CAlphaSurface* second, RECT* outRect, CAlphaSurface* target, const RECT* clip,
                   INT centreX, INT centreY, INT radius, BYTE value, INT* scratch);
