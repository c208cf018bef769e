/*
 * Helpers for drawing quiz pictures: looking up a texture, copying a placement onto a square,
 * measuring a square and opening a scene.
 */
#include "Game/Quiz/QuizSelectCommon.h"

#include "Game/Quiz/QuizCharaTable.h"
#include "Lib/app/Log.h"

namespace quizui {

// Returns null for a null list, an unknown name or an entry without a texture.
CTexture* FindPicture(const CVpakMulTextureLoader* list, const char* name) {
  if (list == nullptr) return nullptr;
  STextureLoadEntry* entry = list->FindTexture(kQuizArchive, name);
  return entry ? entry->pair.video : nullptr;
}

void Place(CHobTLSquareRender* square, const SRenderPlacement& header, INT pivotX, INT pivotY) {
  square->SetLeftTop(header.x, header.y);
  square->SetCentre(pivotX, pivotY);
  square->SetAnchor(header.placementMode);
  square->SetRotationDegrees(header.rotationDegrees);
  square->SetScaleX(header.scaleX);
  square->SetScaleY(header.scaleY);
  square->SetColour(header.colour);
}

// Measures the source rectangle, ignoring scale: edges 10 and 74 give 64.
INT Width(const CHobTLSquareRender& square) {
  float s[4];
  square.GetSourceRect(s);
  return static_cast<INT>(s[2] - s[0]);
}

INT Height(const CHobTLSquareRender& square) {
  float s[4];
  square.GetSourceRect(s);
  return static_cast<INT>(s[3] - s[1]);
}

// After true the caller must call EndScene; after false it must not draw.
bool BeginDraw() {
  if (FAILED(g_Graphics.BeginScene())) return false;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetupTransforms();
  return true;
}

}  // namespace quizui
