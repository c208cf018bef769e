// Plays key-frame sequences: advanced by elapsed milliseconds, it keeps a
// window of four consecutive keys (previous, current, next, the one after)
// with copies of their values, and hands that window with the fraction of the
// way from the current key to the next to an exchangeable interpolation
// function. Values are byte blocks of one fixed length per sequencer; their
// meaning belongs to the interpolation function.
#pragma once

#include <vector>

#include "Common/AnimationControl/KeyFrameSequence.h"
#include "win32/Win32Types.h"

// (output value, window of four keys in the order previous, current, next,
// after-next, t in 16.16 fixed point in [0, 0x10000), value length) -> the
// result of GetValue.
typedef bool (*KeyFrameInterpolator)(void* out, const SKeyFrame* window, INT32 t,
                                     DWORD valueLength);

// The default: the current key's value while t < 0x8000, else the next key's.
bool StepKeyFrameInterpolator(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength);

class CKeyFrameSequencer {
 public:
  enum : DWORD { STATE_STARTED = 0x1, STATE_FINISHED = 0x2 };
  // A slot number that means the sequence owning the current key.
  static constexpr DWORD kCurrentSequence = 0x10000000u;

  CKeyFrameSequencer();
  virtual ~CKeyFrameSequencer();
  CKeyFrameSequencer(const CKeyFrameSequencer&) = delete;
  CKeyFrameSequencer& operator=(const CKeyFrameSequencer&) = delete;

  // 1 to 0x0FFFFFFF slots, all empty; not started.
  bool Create(DWORD slotCount, DWORD valueLength);
  void Release();

  // Puts a sequence (not owned) into a slot, or empties it with null.
  // Refused: a slot out of range, a sequence without keys or with option
  // 0x100 or 0x400, and one whose key 0 has no length (flag 0x200) when key 0
  // can become the next key (loop mode, or a single key). Replacing the
  // sequence that owns the key after next stops playback.
  bool SetSequence(DWORD slot, CKeyFrameSequence* sequence);
  bool Start(DWORD slot);
  bool Advance(INT32 time);
  bool SetAndStart(DWORD slot, INT32 time);
  // Not started or a null output: "error", false.
  bool GetValue(void* out, SKeyFrame* windowOut = nullptr, INT32* tOut = nullptr);
  // Null restores the default.
  bool SetInterpolator(KeyFrameInterpolator function);

  bool IsStarted() const { return (m_state & STATE_STARTED) != 0; }
  bool IsFinished() const { return (m_state & STATE_FINISHED) != 0; }
  bool HasRepeatingSequence() const;

  DWORD GetElapsed() const { return m_elapsed; }
  INT32 GetPosition() const { return m_position; }
  INT32 GetTimeInKey() const { return m_timeInKey; }
  DWORD GetLoopCount() const { return m_loopCount; }
  const SKeyFrame& GetCurrentKey() const { return m_window[m_ring]; }
  const SKeyFrame& GetNextKey() const { return m_window[(m_ring + 1) & 3]; }

 private:
  void LoadKey(DWORD entry, const CKeyFrameSequence* sequence, DWORD index);
  void LoadStartWindow(const CKeyFrameSequence* sequence);
  void StepKey();

  DWORD m_state;
  std::vector<CKeyFrameSequence*> m_slots;
  DWORD m_elapsed;
  INT32 m_position;
  INT32 m_timeInKey;
  DWORD m_loopCount;
  SKeyFrame m_window[4];
  std::vector<BYTE> m_values[4];
  BYTE m_ring;
  DWORD m_valueLength;
  KeyFrameInterpolator m_interpolator;
};
