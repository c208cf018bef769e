// The screen-copy texture: a 1024 x 1024 render-target texture of one level in
// the back-buffer format, into which effects copy the screen as drawn so far
// (CGraphics::CaptureScreenToTexture) and draw it back changed. Made at
// start-up, released at shut-down; null outside that time.
#pragma once

#include "win32/Win32Types.h"

class CGraphics;
class CVTexture;

extern CVTexture* ScreenCopyTexture;

constexpr UINT kScreenCopyTextureEdge = 1024;

// Creates the texture on the graphics object (nothing when it exists).
HRESULT CreateScreenCopyTexture(CGraphics* graphics);
// Deletes it and clears the pointer.
void ReleaseScreenCopyTexture(CGraphics* graphics);
