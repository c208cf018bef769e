// Small pieces the quiz selection screens share.
#pragma once

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"

namespace quizui {

inline constexpr char kCharaSelectBg[] = "CharaSelectBG.png";
inline constexpr char kCharaSelectFace[] = "CharaSelectFace.png";
inline constexpr char kQuestionParts[] = "QuestionSelectParts.png";

inline DWORD Step() { return g_GameClock.GetClampedStep(); }

inline BYTE Alpha(float value) { return static_cast<BYTE>(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

// The picture's video texture in a list, or null.
CTexture* FindPicture(const CVpakMulTextureLoader* list, const char* name);

// Copies the header's position, pivot plus the offset, rotation, scales and
// colour into the square.
void Place(CHobTLSquareRender* square, const SRenderPlacement& header, INT pivotX, INT pivotY);

// Source rectangle width and height of a square.
INT Width(const CHobTLSquareRender& square);
INT Height(const CHobTLSquareRender& square);

// Begins the 2D scene with the viewport reset and the state block applied;
// false when it cannot be begun (nothing is drawn then).
bool BeginDraw();

}  // namespace quizui
