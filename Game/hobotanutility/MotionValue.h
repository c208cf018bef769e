// Small value types the menu and selection screens share: the eased motion
// value and its ping-pong form, the placement header of composite sprites,
// the pointed-item tracker that plays the focus sound, sound shortcuts and
// 2D rotation helpers.
#pragma once

#include "d3dx9/D3DX9.h"
#include "win32/Win32Types.h"

// A float tween from a start to an end value over a duration in seconds:
// mode 0 linear, mode > 0 accelerating from rest, mode < 0 decelerating to
// rest. All nine values are 0 after construction.
struct SMotionValue {
  float duration = 0.0f;  // seconds
  float elapsed = 0.0f;
  float velocity = 0.0f;
  float acceleration = 0.0f;
  float current = 0.0f;
  float previous = 0.0f;
  float start = 0.0f;
  float end = 0.0f;
  float offset = 0.0f;

  void Start(float seconds, float from, float to, INT mode);
  void StartMs(INT milliseconds, float from, float to, INT mode) {
    Start(static_cast<float>(milliseconds) / 1000.0f, from, to, mode);
  }
  // 1 while running, 0 once finished.
  INT Advance(float seconds);
  // Finishes first while fast-forward is held or the interface animation is off.
  INT AdvanceSkippable(float seconds);
  INT AdvanceSkippableMs(DWORD milliseconds) {
    return AdvanceSkippable(static_cast<float>(milliseconds) / 1000.0f);
  }
  void Finish();
  bool IsRunning() const { return duration > elapsed; }
  float GetValue() const { return current; }
};

// A motion that runs back and forth, counting its finished legs.
struct SPingPongMotion {
  SMotionValue motion;
  float duration = 0.0f;
  INT mode = 0;
  DWORD legs = 0;

  void Start(float seconds, float from, float to, INT mode);
  void StartMs(INT milliseconds, float from, float to, INT mode) {
    Start(static_cast<float>(milliseconds) / 1000.0f, from, to, mode);
  }
  // Non-zero while the leg runs; 0 in the step that ends a leg, which starts
  // the way back.
  INT Advance(float seconds);
  INT AdvanceMs(DWORD milliseconds) { return Advance(static_cast<float>(milliseconds) / 1000.0f); }
  float GetValue() const { return motion.GetValue(); }
};

// The header of a composite sprite: every square takes its position,
// rotation, scales and colour from here and its pivot from here plus its own
// offset.
struct SRenderPlacement {
  INT x = 0;
  INT y = 0;
  INT pivotX = 0;
  INT pivotY = 0;
  INT placementMode = 1;
  float rotationDegrees = 0.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  INT one = 1;
  INT visible = 1;
  DWORD colour = 0xFFFFFFFFu;  // ARGB
  BYTE reserved[24] = {};
};

// Which item is pointed at, within a group; plays a sound when it changes.
struct SFocusSoundTracker {
  DWORD words[2] = {0, 0};
  LONG group = 0;
  LONG spare = -1;
  LONG current = -1;
  LONG previous = -1;

  // Both words 0 and the three indexes -1; the group stays.
  void Reset();
  // A different group resets first; then previous = current, current = index.
  void Set(LONG group, LONG index);
  // Requests the system sound when the item changed since the last call.
  void PlaySoundOnChange(LONG sound);
};

// Stops every voice at once.
HRESULT StopAllVoices();
// Stops every BGM (fade 0, volume 256).
HRESULT StopAllBgm();
// Plays BGM n (fade 0, volume 256).
HRESULT PlayQuizBgm(INT32 number, bool loop);

// The product a x b of two 4 x 4 matrices, by value.
inline D3DXMATRIX MultiplyMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) { return a * b; }

// Rotates (x, y) by an angle in degrees: x' = cos x - sin y, y' = sin x + cos y.
void RotatePointDegrees(float degrees, float x, float y, float* outX, float* outY);
void RotatePointDegrees(float degrees, INT x, INT y, INT* outX, INT* outY);
