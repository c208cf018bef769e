/*
 * Supplies animations as constant data and runs the flight of each star shot. Picture tables hold
 * source rectangles with origin, scale and rotation, while frame tables pick pictures by index and
 * add a duration and an alpha, so several frames can share one picture. The table functions pair
 * the two for CSpritePuxT, which keeps the bare pointers; the data therefore has static storage. A
 * shot goes through Prepare, Launch and then repeated Step calls until it is finished, and shot 0
 * sounds the take-off through PlayBattleSound.
 */
#include "Game/Battle/BattleSprite.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Common/SoundControl/SoundRequest.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

void PlaceSheetPicture(CTransformVertex* quad, const SSpriteFramePicture& picture, float x, float y,
                       INT sheetSize) {
  // The one sheetSize goes in as both width and height below, so the sheet must be square.
  const SQuadRect source{picture.left, picture.top, picture.width, picture.height};
  SetQuadVertices(sheetSize, sheetSize, quad, x, y, 0.0f, picture.originX, picture.originY,
                  picture.scaleX, picture.scaleY, static_cast<float>(picture.rotation), &source);
}

namespace {

// The casts are needed because braces refuse to narrow an int parameter to SHORT. One scale serves
// both axes; a picture that needs them unequal changes scaleY afterwards, as the circle does.
constexpr SSpriteFramePicture Picture(int left, int top, int width, int height, int originX,
                                      int originY, float scale = 1.0f, INT32 rotation = 0) {
  return SSpriteFramePicture{static_cast<SHORT>(left),
                             static_cast<SHORT>(top),
                             static_cast<SHORT>(width),
                             static_cast<SHORT>(height),
                             static_cast<SHORT>(originX),
                             static_cast<SHORT>(originY),
                             0,
                             rotation,
                             scale,
                             scale};
}

// cursor: 7 growing pictures of one cell.
const std::array<SSpriteFramePicture, 7> kCursorPictures = [] {
  std::array<SSpriteFramePicture, 7> p{};
  for (int k = 0; k < 7; ++k) p[k] = Picture(1, 453, 40, 40, 20, 20, 1.0f + 0.1f * k);
  return p;
}();
// Grows to picture 6 and back in 17 steps. The list ends on picture 1, not 0, so a loop back to
// frame 0 doesn't hold the smallest picture twice.
constexpr SPRANM_T kCursorFrames[] = {{0, 2, 160}, {1, 2, 155}, {2, 2, 150}, {3, 1, 145},
                                      {4, 1, 140}, {5, 1, 135}, {6, 1, 130}, {5, 1, 135},
                                      {4, 1, 140}, {3, 1, 145}, {2, 2, 150}, {1, 2, 155}};

const std::array<SSpriteFramePicture, 8> kAimPictures = [] {
  std::array<SSpriteFramePicture, 8> p{};
  // Four cells to a row, 62 pixels apart for 60-pixel cells: k = 5 gives left 815, top 595.
  for (int k = 0; k < 8; ++k)
    p[k] = Picture(753 + 62 * (k % 4), 533 + 62 * (k / 4), 60, 60, 30, 30);
  return p;
}();
constexpr SPRANM_T kAimFrames[] = {{0, 4, 36}, {1, 4, 48}, {2, 4, 60},  {3, 4, 72},
                                   {4, 4, 84}, {5, 4, 96}, {6, 4, 116}, {7, 4, 128}};

const std::array<SSpriteFramePicture, 17> kCirclePictures = [] {
  std::array<SSpriteFramePicture, 17> p{};
  for (int k = 0; k < 17; ++k) {
    p[k] = Picture(1, 1, 450, 450, 225, 225, 1.0f, -16384 + 1024 * k);
    // Height grows from 1/16 at k = 0 to full at k = 15; k = 16 would give 17/16, so it is capped
    // at 1. That last picture also has rotation 0, so an opening played once rests on the upright,
    // full circle.
    p[k].scaleY = std::min(static_cast<float>(k + 1) / 16.0f, 1.0f);
  }
  return p;
}();
const std::array<SPRANM_T, 17> kCircleOpening = [] {
  std::array<SPRANM_T, 17> f{};
  for (int k = 0; k < 17; ++k) f[k] = SPRANM_T{k, 1, 64};
  return f;
}();
const std::array<SPRANM_T, 17> kCircleClosing = [] {
  std::array<SPRANM_T, 17> f{};
  // Runs the opening's pictures backwards. SetAnimation restarts at frame 0, so closing begins
  // from the full circle even if the opening was cut short.
  for (int k = 0; k < 17; ++k) f[k] = SPRANM_T{16 - k, 1, 64};
  return f;
}();

constexpr SSpriteFramePicture kStarPointPictures[] = {Picture(43, 453, 40, 40, 20, 20, 0.5f),
                                                      Picture(43, 453, 40, 40, 20, 20, 0.6f),
                                                      Picture(43, 453, 40, 40, 20, 20, 0.7f)};
constexpr SPRANM_T kStarPointFrames[] = {
    {0, 1, 128}, {1, 1, 128}, {2, 1, 128}, {1, 1, 128}, {0, 1, 128}};

const std::array<SSpriteFramePicture, 15> kSparklePictures = [] {
  std::array<SSpriteFramePicture, 15> p{};
  for (int k = 0; k < 15; ++k) p[k] = Picture(85, 453, 40, 40, 20, 20, 0.8f + 0.1f * k);
  return p;
}();
const std::array<SPRANM_T, 15> kSparkleFrames = [] {
  constexpr INT32 alphas[15] = {255, 224, 208, 192, 176, 160, 144, 128,
                                104, 96,  80,  64,  48,  32,  16};
  std::array<SPRANM_T, 15> f{};
  for (int k = 0; k < 15; ++k) f[k] = SPRANM_T{k, 2, alphas[k]};
  return f;
}();

constexpr SSpriteFramePicture kShotPicture = Picture(453, 1, 520, 530, 260, 265);

BattleSoundHook g_soundHook = nullptr;

}  // namespace

const SBattleSpriteTable& BattleCursorSprite() {
  // The count is written by hand and must match the frame array, since the sprite indexes frames
  // up to it.
  static const SBattleSpriteTable t{kCursorPictures.data(), kCursorFrames, 12};
  return t;
}
const SBattleSpriteTable& BattleAimSprite() {
  static const SBattleSpriteTable t{kAimPictures.data(), kAimFrames, 8};
  return t;
}
const SBattleSpriteTable& BattleCircleOpening() {
  static const SBattleSpriteTable t{kCirclePictures.data(), kCircleOpening.data(), 17};
  return t;
}
const SBattleSpriteTable& BattleCircleClosing() {
  static const SBattleSpriteTable t{kCirclePictures.data(), kCircleClosing.data(), 17};
  return t;
}
const SBattleSpriteTable& BattleStarPointSprite() {
  static const SBattleSpriteTable t{kStarPointPictures, kStarPointFrames, 5};
  return t;
}
const SBattleSpriteTable& BattleSparkleSprite() {
  static const SBattleSpriteTable t{kSparklePictures.data(), kSparkleFrames.data(), 15};
  return t;
}
const SSpriteFramePicture& BattleShotPicture() { return kShotPicture; }

// --- shots ---------------------------------------------------------------------------------

void CBattleShot::Prepare(INT32 index, INT32 aimX, INT32 aimY) {
  m_move = kIdle;
  m_flags = 0;
  m_index = index;
  m_x = kBattleCentreX;
  m_y = kBattleCentreY;
  m_vx = m_vy = 0.0f;
  m_aimX = aimX;
  m_aimY = aimY;
  m_scale = 1.0f;
  m_rotation = 0.0f;
  // Indexes 0 to 4 give 255, 192, 129, 66 and 3; a larger index would go negative.
  m_alpha = 255 - 63 * index;
}

void CBattleShot::Launch() {
  m_move = kDelay;
  m_flags |= kVisible;
  // The index staggers the shots by one step each: shot 0 waits 30 steps, shot 4 waits 34. Prepare
  // must have set the index and aim before this.
  m_countdown = m_index + 30;
}

void CBattleShot::Step() {
  switch (m_move) {
    case kDelay:
      if (--m_countdown < 1) m_move = kFlyStart;
      break;
    // Takes one step of its own without moving, so shot 0 first moves on its 32nd step and
    // finishes on its 61st.
    case kFlyStart: {
      m_move = kFly;
      m_countdown = 30;
      const float dx = static_cast<float>(m_aimX) - kBattleCentreX;
      const float dy = static_cast<float>(m_aimY) - kBattleCentreY;
      const float a = std::atan2(dy, dx);
      const float d = std::sqrt(dx * dx + dy * dy);
      // Covers the whole distance in 30 equal moves: an aim at (812, 288) gives 10 pixels a step
      // across and none down. An aim on the centre gives zero speed.
      m_vx = std::cos(a) * d / 30.0f;
      m_vy = std::sin(a) * d / 30.0f;
      if (m_index == 0) {
        PlayBattleSound(13);
      } else {
        // The trailing shots drop to 80, 60, 40 and 20 in flight, while shot 0 keeps 255.
        m_alpha = 100 - 20 * m_index;
      }
      break;
    }
    case kFly:
      // The step that ends the flight still falls through to the move below; without that 30th
      // move the shot would stop one step short of the aim.
      if (--m_countdown < 1) {
        m_move = kDone;
        m_flags = (m_flags & ~kVisible) | kFinished;
      }
      m_x += m_vx;
      m_y += m_vy;
      m_scale *= 0.85f;
      m_rotation += 2048.0f;
      break;
    case kIdle:
    case kDone: break;
  }
}

// --- sounds ----------------------------------------------------------------------------------

void PlayBattleSound(INT32 n) {
  // Called before the request, so the hook sees the number even when the sound can't play.
  if (g_soundHook != nullptr) g_soundHook(n);
  KP_LOG_IF_FAILED(AdvSound::SeRequest(AdvSound::SOUND_REQUEST_PLAY, n, false, 0, 256));
}

void SetBattleSoundHook(BattleSoundHook hook) { g_soundHook = hook; }
