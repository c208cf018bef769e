// The device state a 3D scene drawn inside a 2D screen starts from.
#pragma once

#include "win32/Win32Types.h"

class CRenderScene;

// Restores the default render state, switches mipmapped filtering on for
// sampler stages 0 and 1 and, with a scene, hands it the device (its
// hardware-vertex flag set only for a hardware or mixed device that the boot
// settings name a type for). A mip-filter failure is recorded as the run's
// error and returned.
HRESULT SLGSetDefaultFilter(CRenderScene* scene);
