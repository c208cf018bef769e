// Key-frame sequences: a list of key frames, each with a time, an attribute
// and a pointer to a value block that the caller owns (the sequence keeps the
// pointer, not a copy, so the caller's values must outlive the sequence).
// A CKeyFrameSequencer plays one or more sequences.
#pragma once

#include "win32/Win32Types.h"

class CKeyFrameSequence;

// A key as the caller describes it.
struct SKeyFrameInput {
  INT32 time;       // the length from the previous key, or with 0x10 a position
  DWORD attribute;  // passed to the interpolation (the sequencer keeps 16 bits)
  const void* value;
};

// A stored key; the sequencer's window holds copies of the same layout.
struct SKeyFrame {
  DWORD index;                  // position in its sequence, 0 for the first
  CKeyFrameSequence* sequence;  // the owning sequence
  INT32 length;                 // the transition from the previous key to this one
  INT32 start;                  // time of this key counted from key 0
  DWORD attribute;
  const void* value;
};

// Creation flags and options.
enum : DWORD {
  KEYFRAME_REPEAT_MASK = 0x3,  // 0 once, 1 restart, 2 loop, 3 as 0
  KEYFRAME_REPEAT_ONCE = 0,
  KEYFRAME_REPEAT_RESTART = 1,
  KEYFRAME_REPEAT_LOOP = 2,
  KEYFRAME_TIMES_ARE_POSITIONS = 0x10,
  KEYFRAME_KEY1_MAY_BE_EMPTY = 0x100,
  KEYFRAME_KEY0_MAY_BE_EMPTY = 0x200,
  KEYFRAME_LENGTHS_LEAD = 0x400,  // each time is the duration to the following key
  KEYFRAME_KEPT_OPTIONS = 0x503,
};

// The longest transition between two keys.
constexpr INT32 kKeyFrameMaxLength = 0x7FFF;

class CKeyFrameSequence {
 public:
  CKeyFrameSequence();
  virtual ~CKeyFrameSequence();
  CKeyFrameSequence(const CKeyFrameSequence&) = delete;
  CKeyFrameSequence& operator=(const CKeyFrameSequence&) = delete;

  // Checks and stores the keys. A failed check logs which key is wrong and
  // keeps the old contents; a count of 0, no keys or a count of 0x10000000
  // or more is refused without a message.
  bool Create(DWORD count, const SKeyFrameInput* keys, DWORD flags);
  void Release();

  DWORD GetOptions() const { return m_options; }
  DWORD GetRepeatMode() const { return m_options & KEYFRAME_REPEAT_MASK; }
  DWORD GetCount() const { return m_count; }
  INT32 GetTotal() const { return m_total; }
  // Null when the index is not below the count.
  const SKeyFrame* GetKey(DWORD index) const { return index < m_count ? &m_keys[index] : nullptr; }

 private:
  DWORD m_options;
  SKeyFrame* m_keys;
  DWORD m_count;
  INT32 m_total;
};
