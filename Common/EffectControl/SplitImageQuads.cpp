/*
 * Places four quads so that a picture stored in pieces shows whole, and gives each quad its own
 * texture rectangle.
 */
#include "Common/EffectControl/SplitImageQuads.h"

void InitQuadRhw(CTransformVertex* quad) {
  for (int i = 0; i < 4; ++i) quad[i].rhw = 1.0f;
}

void LayoutSplitImageQuads(CTransformVertex (*quads)[4], float x, float y) {
  struct Piece {
    INT width, height;
    float dx, dy;
  };
  // The pieces meet without gap or overlap: right of x 400, heights 420 + 180 make 600 and the
  // lower widths 200 + 200 make 400.
  static constexpr Piece kPieces[4] = {
      {400, 600, 0.0f, 0.0f},
      {400, 420, 400.0f, 0.0f},
      {200, 180, 400.0f, 420.0f},
      {200, 180, 600.0f, 420.0f},
  };
  for (int i = 0; i < 4; ++i) {
    const Piece& p = kPieces[i];
    SetQuadPosition(quads[i], p.width, p.height, x + p.dx, y + p.dy, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                    0.0f);
  }
  for (int i = 0; i < 4; ++i) InitQuadRhw(quads[i]);
}

void SetSplitImageQuadUV(CTransformVertex (*quads)[4], INT textureWidth, INT textureHeight,
                         const SQuadRectF* rects) {
  for (int i = 0; i < 4; ++i) SetQuadUV(quads[i], textureWidth, textureHeight, &rects[i]);
}
