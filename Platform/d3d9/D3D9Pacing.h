// Pacing of presents left out: a present of a back buffer unchanged since the
// last one is left out, and paced as the display's refresh would pace it: by
// default it sleeps until then. A program whose frame sleeps anyway defers
// that wait to its own sleep (one wake-up a frame instead of two): Present
// then only notes it, and KpD3D9TakePresentWait returns the milliseconds still
// owed at that present (0 after a present that was shown) and clears them.
#pragma once

#include "d3d9/D3D9.h"

HRESULT KpD3D9DeferPresentWait(IDirect3DDevice9* device, BOOL defer);
DWORD KpD3D9TakePresentWait(IDirect3DDevice9* device);
