// The program's own start-up settings pieces: the device capability check.
#pragma once

#include "d3d9/D3D9.h"

// Whether a device with these capabilities can run the game. Every missing
// capability is logged; blend operations, 1024 x 1024 textures, one stream and
// one render target are required, two blend stages, a stream stride of 128 and
// stretching from textures only logged.
bool CheckDeviceCaps(const D3DCAPS9& caps);
