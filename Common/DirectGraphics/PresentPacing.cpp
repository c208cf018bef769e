/*
 * Passes on the device's pending present wait, or 0 without a device.
 */
#include "Common/DirectGraphics/PresentPacing.h"

#include "Common/DirectGraphics/Graphics.h"
#include "d3d9/D3D9Pacing.h"

DWORD TakeFramePresentWait() {
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  return device ? KpD3D9TakePresentWait(device) : 0;
}
