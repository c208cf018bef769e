// The render, texture-stage and sampler states of the pre-transformed
// textured squares, by blend kind.
#pragma once

#include "d3d9/D3D9.h"

// Sets clipping on, lighting off, Gouraud shading, no z test or writes, z
// function always, no culling; linear magnification and minification on
// sampler 0; stage 0 colour and alpha = texture modulated by diffuse; blend
// operation add; alpha blending on; alpha test GREATER than 0. Then by kind
// (null counts as 1): 1 alpha blending; 2 additive; 3 reverse-subtractive;
// 4 multiplicative (the picture fades to white where it is transparent);
// 5 the picture's shape in the texture-factor colour; any other kind draws
// opaquely (blending and alpha test off). Binds no texture. 0, or
// E_INVALIDARG (logged) without a device.
HRESULT SetBlendRenderStates(IDirect3DDevice9* device, IDirect3DTexture9* texture, const INT* kind);
