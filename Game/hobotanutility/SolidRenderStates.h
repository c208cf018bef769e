// The render states the small 3D objects (the skinned-mesh task, the quiz
// cube) draw their solids with: no culling, depth test and writes on, white
// ambient, normalised normals, dithering, specular, alpha test and alpha
// blending (source alpha, inverse source alpha), stage 0 colour and alpha
// modulating the texture by the diffuse colour, u wrapping, lighting and
// light 0 off.
#pragma once

#include "d3d9/D3D9.h"

void SetSolidRenderStates(IDirect3DDevice9* device);
