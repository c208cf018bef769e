// System-memory textures that gave up their CPU copy after an upload, the
// texture they were uploaded into holding their pixels (tests and benchmarks).
#pragma once

#include "d3d9/D3D9.h"

// How many of the device's system-memory textures have their pixels lent now.
HRESULT KpD3D9GetLentTextureCount(IDirect3DDevice9* device, UINT64* count);
