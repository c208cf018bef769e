// The picture every pop-up menu is drawn from: "MenuBase.png" of "wnd.arc" in
// a system-memory texture of edge 256, the source of the video texture the
// menus draw with (uploaded when a menu opens).
#pragma once

#include "win32/Win32Types.h"

class CVTexture;
class CSTexture;

constexpr UINT kMenuTextureEdge = 256;

// Start-up job (worker thread): releases the textures, creates both on the
// program's graphics object and loads the picture into the system texture,
// which becomes the video texture's source. Each failure is logged and
// returned.
HRESULT LoadMenuTextures();
// Deletes the video texture and releases the system texture; safe to call
// again.
void ReleaseMenuTextures();

CVTexture* GetMenuTexture();
CSTexture* GetMenuBaseTexture();
