/*
 * Plays key-frame sequences by sliding a ring of four key copies along them: the previous key, the
 * current one at m_ring, the next one and the one after. Start fills the ring, Advance adds time
 * and calls StepKey each time the next key is reached, and GetValue hands the ring in order to the
 * interpolator with the fraction of the way covered. The repeat mode of the sequence decides which
 * key StepKey loads when the keys run out. Create and SetSequence must come before Start.
 */
#include "Common/AnimationControl/KeyFrameSequencer.h"

#include <cstring>
#include <new>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// No blending: the current key's value holds for the first half of the way, then the next key's.
// With a length of 100, 49 ms gives t = 32112 and the current key, 50 ms gives 0x8000 and the
// next.
bool StepKeyFrameInterpolator(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength) {
  const SKeyFrame& from = t < 0x8000 ? window[1] : window[2];
  if (valueLength != 0) {
    if (from.value != nullptr)
      std::memcpy(out, from.value, valueLength);
    else
      std::memset(out, 0, valueLength);
  }
  return true;
}

CKeyFrameSequencer::CKeyFrameSequencer()
    : m_state(0),
      m_elapsed(0),
      m_position(0),
      m_timeInKey(0),
      m_loopCount(0),
      m_window{},
      m_ring(0),
      m_valueLength(0),
      m_interpolator(&StepKeyFrameInterpolator) {}

CKeyFrameSequencer::~CKeyFrameSequencer() { Release(); }

bool CKeyFrameSequencer::Create(DWORD slotCount, DWORD valueLength) {
  if (slotCount == 0 || slotCount > 0x0FFFFFFFu) return false;
  Release();
  try {
    m_slots.assign(slotCount, nullptr);
    for (std::vector<BYTE>& buffer : m_values) buffer.assign(valueLength, 0);
  } catch (const std::bad_alloc&) {
    Release();
    LOG_ERROR("必要なメモリを確保できませんでした。");
    return false;
  }
  m_valueLength = valueLength;
  m_ring = 0;
  m_elapsed = 0;
  m_position = 0;
  m_timeInKey = 0;
  m_state = 0;
  return true;
}

void CKeyFrameSequencer::Release() {
  m_slots.clear();
  m_slots.shrink_to_fit();
  for (std::vector<BYTE>& buffer : m_values) {
    buffer.clear();
    buffer.shrink_to_fit();
  }
  // With no sequence left in the window, Start on the current sequence answers false.
  for (SKeyFrame& key : m_window) key = SKeyFrame{};
  m_valueLength = 0;
  m_state = 0;
}

bool CKeyFrameSequencer::SetSequence(DWORD slot, CKeyFrameSequence* sequence) {
  if (slot >= m_slots.size()) return false;
  if (sequence != nullptr) {
    if (sequence->GetCount() == 0) return false;
    if (sequence->GetOptions() &
        (KEYFRAME_KEY1_MAY_BE_EMPTY | KEYFRAME_KEY0_MAY_BE_EMPTY | KEYFRAME_LENGTHS_LEAD))
      return false;
    // Key 0 becomes the next key in loop mode (the way back from the last
    // key) and in a sequence of one key: it must then last at least 1 ms,
    // or playback would never leave it and t would divide by 0.
    const bool key0IsNext =
        sequence->GetRepeatMode() == KEYFRAME_REPEAT_LOOP || sequence->GetCount() == 1;
    if (key0IsNext && sequence->GetKey(0)->length < 1) return false;
  }
  CKeyFrameSequence*& held = m_slots[slot];
  // Playback stops when the replaced sequence is the one the window reads ahead from, even if the
  // same pointer is set again. Changing another slot does not disturb it.
  if (held != nullptr && m_window[(m_ring + 2) & 3].sequence == held) m_state &= ~STATE_STARTED;
  // Only the pointer is held and Release does not delete it, so the sequence must stay alive while
  // it is set or playing.
  held = sequence;
  return true;
}

// The index must be below the sequence's count. A key's value must have at least m_valueLength
// readable bytes, as they are copied into the buffer that belongs to this window entry.
void CKeyFrameSequencer::LoadKey(DWORD entry, const CKeyFrameSequence* sequence, DWORD index) {
  const SKeyFrame& key = *sequence->GetKey(index);
  SKeyFrame& slot = m_window[entry];
  slot = key;
  slot.attribute = key.attribute & 0xFFFFu;
  if (m_valueLength != 0) {
    BYTE* buffer = m_values[entry].data();
    if (key.value != nullptr)
      std::memcpy(buffer, key.value, m_valueLength);
    else
      std::memset(buffer, 0, m_valueLength);
  }
  slot.value = m_valueLength != 0 ? m_values[entry].data() : nullptr;
}

void CKeyFrameSequencer::LoadStartWindow(const CKeyFrameSequence* sequence) {
  const DWORD count = sequence->GetCount();
  const bool loop = sequence->GetRepeatMode() == KEYFRAME_REPEAT_LOOP;
  auto pick = [count, loop](DWORD index) {
    if (loop) return index % count;
    return index < count ? index : count - 1;
  };
  // Key 0 stands in as its own previous key. Three keys load as 0, 0, 1, 2; two keys as 0, 0, 1, 0
  // in loop mode and 0, 0, 1, 1 otherwise.
  LoadKey(0, sequence, 0);
  LoadKey(1, sequence, 0);
  LoadKey(2, sequence, pick(1));
  LoadKey(3, sequence, pick(2));
  m_ring = 1;
}

bool CKeyFrameSequencer::Start(DWORD slot) {
  CKeyFrameSequence* sequence = nullptr;
  if (slot >= kCurrentSequence) {
    // Restarts whatever is playing; the sequence is taken from the window before LoadStartWindow
    // overwrites it.
    sequence = m_window[m_ring].sequence;
  } else {
    if (slot >= m_slots.size()) return false;
    sequence = m_slots[slot];
  }
  if (sequence == nullptr || sequence->GetCount() == 0) return false;
  LoadStartWindow(sequence);
  m_elapsed = 0;
  m_position = 0;
  m_timeInKey = 0;
  m_loopCount = 0;
  m_state = STATE_STARTED;
  return true;
}

void CKeyFrameSequencer::StepKey() {
  m_state &= ~STATE_FINISHED;
  const DWORD oldIndex = m_window[m_ring].index;
  const CKeyFrameSequence* oldSequence = m_window[m_ring].sequence;
  m_ring = static_cast<BYTE>((m_ring + 1) & 3);
  // The entry that held the previous key before the step is now the farthest ahead. If m_ring goes
  // from 1 to 2, entry 0 is refilled.
  const DWORD refill = (m_ring + 2) & 3;
  const SKeyFrame& current = m_window[m_ring];
  const SKeyFrame& next = m_window[(m_ring + 1) & 3];
  // An index that goes down means playback has wrapped from the last key to an earlier one.
  if (oldIndex > current.index) ++m_loopCount;

  const CKeyFrameSequence* sequence = next.sequence;
  const DWORD count = sequence->GetCount();
  const DWORD mode = sequence->GetRepeatMode();
  if (mode == KEYFRAME_REPEAT_LOOP) {
    LoadKey(refill, sequence, (next.index + 1) % count);
    return;
  }
  const bool nextIsCurrent = next.sequence == current.sequence && next.index == current.index;
  if (mode == KEYFRAME_REPEAT_RESTART && nextIsCurrent && current.index == count - 1) {
    // The last key shows for no time: reaching it starts over at key 0.
    LoadStartWindow(sequence);
    ++m_loopCount;
    return;
  }
  // Past the end the last key is loaded again, so the next key becomes equal to the current one;
  // this is how the restart test above and the finish test below notice the end.
  DWORD k = next.index + 1;
  if (k >= count) {
    k = count - 1;
    const bool isLast = current.sequence == sequence && current.index == count - 1;
    const bool justBecameLast =
        isLast && !(oldSequence == current.sequence && oldIndex == current.index);
    if (justBecameLast) {
      // All four entries hold the last key from here on.
      LoadKey((m_ring + 3) & 3, sequence, count - 1);
      // refill was worked out before this move and still names the one entry with an older key,
      // which the LoadKey at the end replaces.
      m_ring = static_cast<BYTE>((m_ring + 1) & 3);
      m_state |= STATE_FINISHED;
    } else if (isLast && m_slots.size() == 1) {
      m_state |= STATE_FINISHED;  // stays finished while time runs on
    }
  }
  LoadKey(refill, sequence, k);
}

bool CKeyFrameSequencer::Advance(INT32 time) {
  if (!IsStarted()) return false;
  if (time <= 0) return true;
  m_elapsed += static_cast<DWORD>(time);
  // Lengths are at most 0x7FFF, so the time within a key is small again
  // after the steps; the sum is kept in 64 bits until then.
  INT64 within = static_cast<INT64>(m_timeInKey) + time;
  // One call may pass several keys: with lengths of 100, 30 ms already in the key and 250 more
  // make 280, so two steps are taken and 80 remain. The loop ends because SetSequence refuses
  // sequences whose next key could last less than 1 ms.
  for (;;) {
    const INT32 length = m_window[(m_ring + 1) & 3].length;
    if (within < length) break;
    within -= length;
    StepKey();
  }
  m_timeInKey = static_cast<INT32>(within);
  m_position = m_window[m_ring].start + m_timeInKey;
  return true;
}

bool CKeyFrameSequencer::SetAndStart(DWORD slot, INT32 time) {
  // A refused slot leaves the present playback as it was. A time of 0 or less simply stays at key
  // 0.
  if (!Start(slot)) return false;
  return Advance(time);
}

bool CKeyFrameSequencer::GetValue(void* out, SKeyFrame* windowOut, INT32* tOut) {
  KP_FAIL_IF(!IsStarted() || out == nullptr, false);
  SKeyFrame window[4];
  // Puts the ring in fixed order for the interpolator: previous, current, next, the one after.
  for (DWORD i = 0; i < 4; ++i) window[i] = m_window[(m_ring + 3 + i) & 3];
  const INT32 length = window[2].length;
  const INT32 t =
      length > 0 ? static_cast<INT32>(static_cast<INT64>(m_timeInKey) * 0x10000 / length) : 0;
  // windowOut needs room for four keys. Their value pointers lead into this object's buffers,
  // which later steps overwrite.
  if (windowOut != nullptr) std::memcpy(windowOut, window, sizeof window);
  if (tOut != nullptr) *tOut = t;
  return m_interpolator(out, window, t, m_valueLength);
}

bool CKeyFrameSequencer::SetInterpolator(KeyFrameInterpolator function) {
  // Never null, so GetValue calls it unchecked. The choice is kept through Release and Create.
  m_interpolator = function ? function : &StepKeyFrameInterpolator;
  return true;
}

bool CKeyFrameSequencer::HasRepeatingSequence() const {
  for (const CKeyFrameSequence* sequence : m_slots)
    if (sequence != nullptr && sequence->GetRepeatMode() != KEYFRAME_REPEAT_ONCE) return true;
  return false;
}
