// Key-frame animation of the wed object's background colour, camera, fog,
// bloom and fade, read from a definition file (text or compiled): blocks
// "KeyFrame t { key values interpolation; ... }", one key track per
// quantity, each played by a key-frame sequencer and interpolated with
// "none", "linear" or "spline".
#pragma once

#include "Common/AnimationControl/KeyFrameSequence.h"
#include "Common/AnimationControl/KeyFrameSequencer.h"
#include "win32/Win32Types.h"

#include <vector>

namespace AdvPart {

enum : DWORD {
  SUBANIM_BG_COLOR = 0,
  SUBANIM_CAM_POSITION,
  SUBANIM_CAM_LOOKAT,
  SUBANIM_CAM_FOV,
  SUBANIM_CAM_RANGE,
  SUBANIM_FOG_COLOR,
  SUBANIM_FOG_RANGE,
  SUBANIM_BLOOM_BLUR,
  SUBANIM_BLOOM_POWER,
  SUBANIM_BLOOM_SHADE,
  SUBANIM_FADE_COLOR,
  SUBANIM_TRACKS,
};

enum : DWORD { SUBANIM_NONE = 0, SUBANIM_LINEAR = 1, SUBANIM_SPLINE = 2 };

// One key: its time, up to four values and its interpolation (24 bytes).
struct SSubAnimKey {
  INT32 time;
  float values[4];
  DWORD interpolation;
};
static_assert(sizeof(SSubAnimKey) == 24, "a key is six words");

// The values at the current time, per track: the interpolated time and the
// track's values. Tracks without keys keep what the caller put there.
struct SSubAnimValues {
  SSubAnimKey tracks[SUBANIM_TRACKS];
};

// Number of values of a track.
DWORD SubAnimValueCount(DWORD track);

class CObject3DSubAnimation {
 public:
  CObject3DSubAnimation();
  virtual ~CObject3DSubAnimation();
  CObject3DSubAnimation(const CObject3DSubAnimation&) = delete;
  CObject3DSubAnimation& operator=(const CObject3DSubAnimation&) = delete;

  // Load, logging a failure and leaving the animation empty.
  HRESULT LoadFile(HANDLE file, DWORD size, bool compiled);
  HRESULT Load(HANDLE file, DWORD size, bool compiled);
  void Clear();
  // The same flag restarts every track at 0; another one rebuilds the
  // sequences with or without repetition.
  HRESULT SetLoop(bool loop);
  HRESULT Restart(INT32 time);
  HRESULT Advance(INT32 time);
  HRESULT GetValues(SSubAnimValues* out, INT32* time) const;
  bool IsFinished() const;
  bool HasTrack(DWORD track) const;
  bool IsLooping() const { return m_loop != 0; }
  INT32 GetTotalLength() const { return m_total; }

  // Used while a file is read.
  struct SParseState;
  HRESULT AppendBlock(SParseState* state);
  HRESULT Finish();

 private:
  HRESULT BuildSequences();

  std::vector<SSubAnimKey> m_keys[SUBANIM_TRACKS];
  CKeyFrameSequence m_sequences[SUBANIM_TRACKS];
  INT32 m_total;
  BYTE m_loop;
  mutable CKeyFrameSequencer m_sequencers[SUBANIM_TRACKS];
};

}  // namespace AdvPart
