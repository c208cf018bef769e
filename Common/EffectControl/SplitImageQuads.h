// Split pictures: two 800 x 600 images packed into one square texture, each
// cut into four pieces (400 x 600, 400 x 420 and two of 200 x 180) that four
// quads put back together.
#pragma once

#include "Common/DirectGraphics/Vertex2D.h"

// Sets rhw 1.0 in the four vertices of a quad and changes nothing else.
void InitQuadRhw(CTransformVertex* quad);

// Places the four pieces of one image with its top-left corner at (x, y):
// 400 x 600 at (x, y), 400 x 420 at (x + 400, y), 200 x 180 at (x + 400,
// y + 420) and 200 x 180 at (x + 600, y + 420), each by the placement rule
// (depth 0, origin 0, scale 1, angle 0), then rhw 1.0. Colours and texture
// coordinates are left as they were.
void LayoutSplitImageQuads(CTransformVertex (*quads)[4], float x, float y);

// Texture coordinates of quad i from rectangle i on a texture of the size.
void SetSplitImageQuadUV(CTransformVertex (*quads)[4], INT textureWidth, INT textureHeight,
                         const SQuadRectF* rects);
