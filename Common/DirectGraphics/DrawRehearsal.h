// Draws made once ahead of their first frame, into a small off-screen target
// of the frame's own format: the graphics driver builds the programs those
// draws need then (while the start-up hold shows), not in the first frame
// that shows them. Nothing of the frame's picture changes.
#pragma once

#include "win32/Win32Types.h"

// Calls draws (which begin and end scenes of their own, as draw procedures
// do) with the device's render target 0 pointed at a small texture of the
// current target's format; the target and the viewport are given back
// afterwards. Main (device) thread, outside a scene. A failure to make the
// texture is logged and returned, and draws is not called.
HRESULT RehearseDraws(void (*draws)(void* context), void* context);
