// The battle's frame-animated sprites, the star shots and the sprite tables of
// the battle task (cursor, aim marker, magic circle, star point, sparkle,
// shot). Every picture lies in a 1024 x 1024 sheet; positions are in pixels
// of the 1024 x 576 screen. Steps are the battle's fixed 17 ms steps.
#pragma once

#include "Common/DirectGraphics/Vertex2D.h"
#include "win32/Win32Types.h"

// One picture of a sheet: the source rectangle, the point of it placed on the
// sprite's position, a rotation (radians, used as given) and a scale.
struct SSpriteFramePicture {
  SHORT left;
  SHORT top;
  SHORT width;
  SHORT height;
  SHORT originX;
  SHORT originY;
  DWORD spare;
  INT32 rotation;
  float scaleX;
  float scaleY;
};

// A frame naming a picture of the sprite's table; durations are at least 1.
struct SPRANM_T {
  INT32 picture;
  INT32 duration;
  INT32 alpha;
};
// A frame carrying its picture.
struct SPRANM2_T {
  const SSpriteFramePicture* picture;
  INT32 duration;
  INT32 alpha;
};

inline const SSpriteFramePicture* FramePicture(const SPRANM_T& frame,
                                               const SSpriteFramePicture* table) {
  return table != nullptr ? &table[frame.picture] : nullptr;
}
inline const SSpriteFramePicture* FramePicture(const SPRANM2_T& frame, const SSpriteFramePicture*) {
  return frame.picture;
}

// Places a picture on a quad of a sheet of sheetSize pixels (rotation and
// scale about the origin, depth 0).
void PlaceSheetPicture(CTransformVertex* quad, const SSpriteFramePicture& picture, float x, float y,
                       INT sheetSize);

// A sprite over frames of kind T: looping, playing once (then stopped on its
// last frame) or stopped.
template <class T>
class CSpritePuxT {
 public:
  CSpritePuxT() = default;
  virtual ~CSpritePuxT() = default;
  // The frame a looping animation starts again at.
  virtual INT32 GetLoopFrame() const { return 0; }

  // The frames, looping.
  void Construct(const T* frames, INT32 count, const SSpriteFramePicture* pictures) {
    SetAnimation(frames, count, pictures);
    m_step = &CSpritePuxT::StepLoop;
  }
  // No frames, stopped.
  void ConstructEmpty() {
    SetAnimation(nullptr, 0, nullptr);
    m_step = nullptr;
  }
  // Frame 0, counter 0, the tables; the way of stepping is kept.
  void SetAnimation(const T* frames, INT32 count, const SSpriteFramePicture* pictures) {
    m_index = 0;
    m_counter = 0;
    m_frames = frames;
    m_count = count;
    m_pictures = pictures;
  }
  // Plays on from the current frame and stops at the last.
  void PlayOnce() { m_step = &CSpritePuxT::StepOnce; }
  void Stop() { m_step = nullptr; }
  bool IsStopped() const { return m_step == nullptr; }
  void Step() {
    if (m_step != nullptr) (this->*m_step)();
  }
  INT32 FrameIndex() const { return m_index; }
  INT32 FrameCount() const { return m_count; }
  // The current frame's picture; null without frames.
  const SSpriteFramePicture* Picture() const {
    return m_count > 0 ? FramePicture(m_frames[m_index], m_pictures) : nullptr;
  }
  INT32 Alpha() const { return m_count > 0 ? m_frames[m_index].alpha : 0; }
  // Places the current picture on the quad (sheet of 1024 x 1024) and gives
  // the colour (alpha << 24) | 0xFFFFFF; 0 (nothing placed) without frames.
  DWORD Setup(CTransformVertex* quad, float x, float y) const {
    const SSpriteFramePicture* picture = Picture();
    if (picture == nullptr) return 0;
    PlaceSheetPicture(quad, *picture, x, y, 1024);
    return static_cast<DWORD>(Alpha() & 0xFF) << 24 | 0xFFFFFFu;
  }

 private:
  // Counts the frame's steps; at its duration the next frame. false at the
  // end of the table (the index left on the last frame).
  bool Advance() {
    if (m_count <= 0) return true;
    if (++m_counter < m_frames[m_index].duration) return true;
    m_counter = 0;
    if (m_index + 1 < m_count) {
      ++m_index;
      return true;
    }
    return false;
  }
  void StepLoop() {
    if (!Advance()) m_index = GetLoopFrame();
  }
  void StepOnce() {
    if (!Advance()) m_step = nullptr;
  }

  void (CSpritePuxT::*m_step)() = nullptr;
  INT32 m_index = 0;
  INT32 m_counter = 0;
  const T* m_frames = nullptr;
  INT32 m_count = 0;
  const SSpriteFramePicture* m_pictures = nullptr;
};

// --- the battle task's sprite tables ---------------------------------------------------

struct SBattleSpriteTable {
  const SSpriteFramePicture* pictures;
  const SPRANM_T* frames;
  INT32 count;
};

const SBattleSpriteTable& BattleCursorSprite();
const SBattleSpriteTable& BattleAimSprite();
// Opening: pictures 0..16; closing: 16..0.
const SBattleSpriteTable& BattleCircleOpening();
const SBattleSpriteTable& BattleCircleClosing();
const SBattleSpriteTable& BattleStarPointSprite();
const SBattleSpriteTable& BattleSparkleSprite();
const SSpriteFramePicture& BattleShotPicture();

// --- star shots ----------------------------------------------------------------------------

constexpr float kBattleCentreX = 512.0f;
constexpr float kBattleCentreY = 288.0f;

// One of the five shots that fly from the circle's centre to the aim.
class CBattleShot {
 public:
  enum Move : BYTE { kIdle, kDelay, kFlyStart, kFly, kDone };
  static constexpr DWORD kVisible = 0x1;
  static constexpr DWORD kFinished = 0x2;

  // Idle at the centre, scale 1, rotation 0, alpha 255 - 63 i.
  void Prepare(INT32 index, INT32 aimX, INT32 aimY);
  // Visible, waiting i + 30 steps.
  void Launch();
  // One move step; shot 0 asks for sound 13 when it starts to fly.
  void Step();

  Move GetMove() const { return m_move; }
  DWORD GetFlags() const { return m_flags; }
  bool IsVisible() const { return (m_flags & kVisible) != 0; }
  bool IsFinished() const { return (m_flags & kFinished) != 0; }
  float X() const { return m_x; }
  float Y() const { return m_y; }
  float VX() const { return m_vx; }
  float VY() const { return m_vy; }
  float Scale() const { return m_scale; }
  float Rotation() const { return m_rotation; }
  INT32 Alpha() const { return m_alpha; }
  INT32 Countdown() const { return m_countdown; }

 private:
  Move m_move = kIdle;
  DWORD m_flags = 0;
  INT32 m_index = 0;
  INT32 m_aimX = 0;
  INT32 m_aimY = 0;
  float m_x = kBattleCentreX;
  float m_y = kBattleCentreY;
  float m_vx = 0.0f;
  float m_vy = 0.0f;
  float m_scale = 1.0f;
  float m_rotation = 0.0f;
  INT32 m_alpha = 255;
  INT32 m_countdown = 0;
};

// --- sounds ----------------------------------------------------------------------------------

// Plays sound effect n for the battle (play, volume 256); a sound that cannot
// play is logged and the battle goes on.
void PlayBattleSound(INT32 n);
// Tests watch the battle's sounds: the hook sees every number played (null
// removes it).
typedef void (*BattleSoundHook)(INT32 n);
void SetBattleSoundHook(BattleSoundHook hook);
