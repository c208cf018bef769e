/*
 * Turns a caller's list of key times into stored keys with a length and a start each, whichever of
 * three ways the times were given in. Create checks the whole list before it replaces the old
 * keys, so a bad key costs nothing. The sequencer then reads the keys through GetKey and needs no
 * knowledge of the input form.
 */
#include "Common/AnimationControl/KeyFrameSequence.h"

#include <new>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The length check of a key: at least 1 unless mayBeEmpty (keys 0 and 1 with
// their flags), at most 0x7FFF.
bool CheckLength(DWORD index, INT32 time, bool mayBeEmpty) {
  KP_FAIL_IF_MSG(time <= 0 && !mayBeEmpty, false, "フレーム %u の長さが 0 以下です。", index);
  KP_FAIL_IF_MSG(time > kKeyFrameMaxLength, false, "フレーム %u の長さが上限を超えています。",
                 index);
  return true;
}

// The checks of Create, in key order; false after logging the first failure.
bool CheckKeys(DWORD count, const SKeyFrameInput* keys, DWORD flags) {
  if (!CheckLength(0, keys[0].time, (flags & KEYFRAME_KEY0_MAY_BE_EMPTY) != 0)) return false;
  // Key 1 is checked as a length even when times are positions, because Create counts its position
  // from 0.
  if (count >= 2 && !CheckLength(1, keys[1].time, (flags & KEYFRAME_KEY1_MAY_BE_EMPTY) != 0))
    return false;
  const bool positions = (flags & KEYFRAME_TIMES_ARE_POSITIONS) != 0;
  for (DWORD i = 2; i < count; ++i) {
    const INT32 time = keys[i].time;
    if (positions) {
      // Taken in 64 bits, since the difference of two INT32 positions may not fit in 32.
      const INT64 gap = static_cast<INT64>(time) - keys[i - 1].time;
      KP_FAIL_IF_MSG(gap <= 0, false, "フレーム %u の長さが前のフレーム以下です。", i);
      KP_FAIL_IF_MSG(gap > kKeyFrameMaxLength, false, "フレーム %u の長さが上限を超えています。",
                     i);
    } else if (!CheckLength(i, time, false)) {
      return false;
    }
  }
  return true;
}

}  // namespace

CKeyFrameSequence::CKeyFrameSequence() : m_options(0), m_keys(nullptr), m_count(0), m_total(0) {}

CKeyFrameSequence::~CKeyFrameSequence() { Release(); }

bool CKeyFrameSequence::Create(DWORD count, const SKeyFrameInput* keys, DWORD flags) {
  if (count == 0 || keys == nullptr || count >= 0x10000000u) return false;
  if (!CheckKeys(count, keys, flags)) return false;

  // From here the old keys are gone; if the allocation fails, the sequence is left empty.
  Release();
  m_keys = new (std::nothrow) SKeyFrame[count];
  KP_FAIL_IF_MSG(m_keys == nullptr, false, "必要なメモリを確保できませんでした。");
  // Lengths and starts in 64 bits: position keys may lie anywhere, and a
  // key-0 length may be negative.
  INT64 start = 0;
  // Times 10, 20, 30 give lengths 10, 20, 30 and starts 0, 20, 50 by default; as positions,
  // lengths 10, 20, 10 and starts 0, 20, 30; with KEYFRAME_LENGTHS_LEAD, lengths 10, 10, 20 and
  // starts 0, 10, 30.
  for (DWORD i = 0; i < count; ++i) {
    INT64 length = keys[i].time;
    if (i > 0) {
      if (flags & KEYFRAME_TIMES_ARE_POSITIONS) {
        length = static_cast<INT64>(keys[i].time) - start;
        start = keys[i].time;
      } else if (flags & KEYFRAME_LENGTHS_LEAD) {
        length = keys[i - 1].time;
        start += keys[i - 1].time;
      } else {
        start += keys[i].time;
      }
    }
    SKeyFrame& key = m_keys[i];
    key.index = i;
    key.sequence = this;
    key.length = static_cast<INT32>(length);
    key.start = static_cast<INT32>(start);
    key.attribute = keys[i].attribute;
    key.value = keys[i].value;
  }
  m_count = count;
  // The start of the last key, so the length of key 0 is not part of the total.
  m_total = m_keys[count - 1].start;
  m_options = flags & KEYFRAME_KEPT_OPTIONS;
  return true;
}

void CKeyFrameSequence::Release() {
  delete[] m_keys;
  m_keys = nullptr;
  m_options = 0;
  m_count = 0;
  m_total = 0;
}
