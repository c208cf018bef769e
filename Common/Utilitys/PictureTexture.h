// Textures and surfaces sized by a picture's declared width and height: the
// size is checked against what the device can hold before anything is made,
// since a picture header alone can declare any size.
#pragma once

#include "d3d9/D3D9.h"

class CGraphics;
class CSTexture;

// S_OK when neither the width nor the height is above the device's largest
// texture edge (unknown before the device exists: then the device decides);
// otherwise 0x8007000D, logged with the size.
HRESULT CheckPictureFitsDevice(const CGraphics* graphics, UINT width, UINT height);

// Creates the square texture with a power-of-two edge that holds a picture of
// width x height (format 0: the device's texture format), after
// CheckPictureFitsDevice. A failure is logged and returned.
HRESULT CreatePictureTexture(CSTexture* texture, CGraphics* graphics, UINT width, UINT height,
                             D3DFORMAT format);
