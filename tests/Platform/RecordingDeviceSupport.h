// The small windowed device most of the platform's device tests draw on: a
// recording device of 64 x 32 X8R8G8B8 pixels.
#pragma once

#include "d3d9/D3D9.h"

namespace kptest {

// The presentation of that device.
inline D3DPRESENT_PARAMETERS SmallWindowedParams() {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = 64;
  params.BackBufferHeight = 32;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  return params;
}

// Makes the recording Direct3D object of config and the device on it; null
// in *d3d or *device where one could not be made.
inline HRESULT CreateSmallRecordingDevice(const D3D9RecordingConfig& config, IDirect3D9** d3d,
                                          IDirect3DDevice9** device,
                                          DWORD behaviour = D3DCREATE_MULTITHREADED,
                                          D3DPRESENT_PARAMETERS* used = nullptr) {
  *device = nullptr;
  *d3d = KpDirect3DCreate9Recording(&config);
  if (*d3d == nullptr) return E_FAIL;
  D3DPRESENT_PARAMETERS params = SmallWindowedParams();
  const HRESULT hr = (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, behaviour, &params, device);
  if (used) *used = params;
  return hr;
}

}  // namespace kptest
