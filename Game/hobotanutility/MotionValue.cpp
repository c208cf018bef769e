/*
 * Moves values over time and tracks the pointed item for the menu screens, with short calls for
 * sound and 2D rotation. A motion is set up by Start, stepped by Advance once per frame and read
 * from current; the ping-pong form restarts the same motion with its ends swapped. The focus
 * tracker expects Set first and PlaySoundOnChange after it.
 */
#include "Game/hobotanutility/MotionValue.h"

#include <cmath>

#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/InputPlus.h"

namespace {
constexpr float kMotionEpsilon = 0.000001f;
constexpr double kDegreesToRadians = 0.017453292519943295;
}  // namespace

void SMotionValue::Start(float seconds, float from, float to, INT mode) {
  elapsed = 0.0f;
  duration = seconds;
  start = from;
  end = to;
  offset = 0.0f;
  current = from;
  previous = from;
  // Also catches negative durations, and keeps the divisions below away from zero.
  if (seconds <= kMotionEpsilon) {
    velocity = 0.0f;
    acceleration = 0.0f;
    current = to;
    previous = to;
    Finish();  // a zero-length motion has nothing left to run
    return;
  }
  if (mode != 0) {
    acceleration = 2.0f * (to - from) / (seconds * seconds);
    velocity = 0.0f;
    if (mode < 0) {
      // Decelerating: the accelerating curve run backwards, time from -d to 0.
      offset = to - from;
      // From 0 to 10 in 2 seconds the acceleration is -5 and time starts at -2. After 1 second
      // Advance gets (-5 * -1 / 2) * -1 + 0 + 10 = 7.5, where the accelerating mode would give
      // 2.5.
      acceleration = -acceleration;
      elapsed = -seconds;
      duration = 0.0f;
    }
  } else {
    acceleration = 0.0f;
    velocity = (to - from) / seconds;
  }
  // With no distance to cover the motion ends at once, whatever its duration.
  if (std::fabs(to - from) < kMotionEpsilon) Finish();
}

INT SMotionValue::Advance(float seconds) {
  previous = current;
  elapsed += seconds;
  if (duration > elapsed) {
    current = (acceleration * elapsed / 2.0f + velocity) * elapsed + start + offset;
    return 1;
  }
  Finish();
  return 0;
}

INT SMotionValue::AdvanceSkippable(float seconds) {
  if (g_InputPlus.IsHeld(kInputFastForwardAll) || !g_GameSystemInf.IsInterfaceAnimationEnabled())
    Finish();
  return Advance(seconds);
}

void SMotionValue::Finish() {
  if (duration > elapsed) elapsed = duration;
  current = end;
}

void SPingPongMotion::Start(float seconds, float from, float to, INT legMode) {
  // Kept apart from the motion, which overwrites its own duration with 0 when it decelerates.
  duration = seconds;
  mode = legMode;
  motion.Start(seconds, from, to, legMode);
  legs = 0;
}

INT SPingPongMotion::Advance(float seconds) {
  if (motion.Advance(seconds)) return 1;
  motion.Start(duration, motion.end, motion.start, mode);
  ++legs;
  return 0;
}

void SFocusSoundTracker::Reset() {
  words[0] = 0;
  words[1] = 0;
  spare = -1;
  current = -1;
  previous = -1;
}

void SFocusSoundTracker::Set(LONG newGroup, LONG index) {
  // After the reset previous becomes -1, so the first item of a new group counts as a change.
  if (newGroup != group) Reset();
  group = newGroup;
  previous = current;
  current = index;
}

void SFocusSoundTracker::PlaySoundOnChange(LONG sound) {
  if (previous != current) RequestSystemSe(sound);
  previous = current;
}

HRESULT StopAllVoices() { return AdvSound::StopVoices(); }

HRESULT StopAllBgm() {
  return AdvSound::BgmRequest(AdvSound::SOUND_REQUEST_STOP, 0, false, 0, 256);
}

HRESULT PlayQuizBgm(INT32 number, bool loop) {
  return AdvSound::BgmRequest(AdvSound::SOUND_REQUEST_PLAY, number, loop, 0, 256);
}

void RotatePointDegrees(float degrees, float x, float y, float* outX, float* outY) {
  const double r = degrees * kDegreesToRadians;
  const float c = static_cast<float>(std::cos(r));
  const float s = static_cast<float>(std::sin(r));
  if (outX) *outX = c * x - s * y;
  if (outY) *outY = s * x + c * y;
}

void RotatePointDegrees(float degrees, INT x, INT y, INT* outX, INT* outY) {
  float fx = 0.0f;
  float fy = 0.0f;
  RotatePointDegrees(degrees, static_cast<float>(x), static_cast<float>(y), &fx, &fy);
  // The cast cuts toward zero: (10, 0) turned by 45 degrees gives 7.07, stored as 7.
  if (outX) *outX = static_cast<INT>(fx);
  if (outY) *outY = static_cast<INT>(fy);
}
