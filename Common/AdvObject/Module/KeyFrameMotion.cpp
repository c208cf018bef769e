/*
 * Moves a scene object along a list of key frames and saves that list with the module. The keys
 * come from SetParameters or LoadState; Start then ties the first key to the owner's present state
 * and builds a sequencer with one sequence over the key array. Step advances it by the elapsed
 * time, KeyFrameMotionInterpolate blends four neighbouring keys into one, and ApplyValues hands
 * the selected groups to the owner. The sequence is built on pointers into m_keys, so sequencer
 * and sequence are released before that array is replaced.
 */
#include "Common/AdvObject/Module/KeyFrameMotion.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Common/AdvObject/Object.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

namespace {

constexpr DWORD kAnimationOption = 2;  // the settings' effect option "animation on"

typedef SKeyFrameMotionKey Key;

// t is the way from current to next in steps of 1/65536; previous and afterNext matter only to the
// Hermite curve.
INT32 Interpolate(BYTE kind, const SKeyFrame* window, INT32 t, INT32 previous, INT32 current,
                  INT32 next, INT32 afterNext) {
  switch (kind) {
    case KEYFRAME_KIND_HOLD: return current;
    case KEYFRAME_KIND_NEAREST: return t > 0x7FFF ? next : current;
    case KEYFRAME_KIND_LINEAR:
      // The product is formed in 64 bits because wide moves would overflow 32. From 100 to 200
      // with t = 0x4000 this gives 100 + (100 * 16384 >> 16) = 125.
      return static_cast<INT32>(current + ((static_cast<INT64>(next) - current) * t >> 16));
    case KEYFRAME_KIND_HERMITE: {
      float value = 0.0f;
      HermiteInterpolate(&value, static_cast<float>(window[1].length),
                         static_cast<float>(window[2].length), static_cast<float>(window[3].length),
                         static_cast<float>(previous), static_cast<float>(current),
                         static_cast<float>(next), static_cast<float>(afterNext),
                         static_cast<float>(t) / 65536.0f);
      // The cast cuts the fraction off towards zero. A float holds whole numbers exactly only up
      // to 16777216, so larger inputs lose their low digits.
      return static_cast<INT32>(value);
    }
    default: return 0;
  }
}

// The fields of a saved key, in their saved order, with the group that
// selects them (0: always).
struct SKeyField {
  DWORD group;
  size_t offset;
  DWORD size;
};
// KeySize, LoadState and SaveState all walk this table, so changing an order, size or group here
// changes the saved format and existing saves no longer fit.
constexpr SKeyField kKeyFields[] = {
    {0, offsetof(Key, time), 4},
    {KFMOTION_CELL, offsetof(Key, cell), 1},
    {KFMOTION_OFFSET, offsetof(Key, offsetX), 4},
    {KFMOTION_OFFSET, offsetof(Key, offsetY), 4},
    {KFMOTION_OFFSET, offsetof(Key, offsetKind), 1},
    {KFMOTION_POSITION, offsetof(Key, positionX), 4},
    {KFMOTION_POSITION, offsetof(Key, positionY), 4},
    {KFMOTION_POSITION, offsetof(Key, positionKind), 1},
    {KFMOTION_SCALE, offsetof(Key, scaleX), 4},
    {KFMOTION_SCALE, offsetof(Key, scaleY), 4},
    {KFMOTION_SCALE, offsetof(Key, scaleKind), 1},
    {KFMOTION_ROTATION, offsetof(Key, rotation), 4},
    {KFMOTION_ROTATION, offsetof(Key, rotationKind), 1},
    {KFMOTION_OPACITY, offsetof(Key, opacity), 2},
    {KFMOTION_OPACITY, offsetof(Key, opacityKind), 1},
};

bool Selected(const SKeyField& field, DWORD option) {
  return field.group == 0 || (option & field.group) != 0;
}

// The memcpy keeps the bit pattern, so negative fields survive the cursor's unsigned types. A size
// other than 4 or 2 is taken as one byte.
bool ReadField(CSaveReadCursor& in, void* field, DWORD size) {
  DWORD value = 0;
  bool ok = false;
  if (size == 4) {
    ok = in.GetU32(&value);
    if (ok) std::memcpy(field, &value, 4);
  } else if (size == 2) {
    WORD word = 0;
    ok = in.GetU16(&word);
    if (ok) std::memcpy(field, &word, 2);
  } else {
    ok = in.GetU8(static_cast<BYTE*>(field));
  }
  return ok;
}

void WriteField(CSaveWriteBuffer& out, const void* field, DWORD size) {
  if (size == 4) {
    DWORD value = 0;
    std::memcpy(&value, field, 4);
    out.PutU32(value);
  } else if (size == 2) {
    WORD word = 0;
    std::memcpy(&word, field, 2);
    out.PutU16(word);
  } else {
    out.PutU8(*static_cast<const BYTE*>(field));
  }
}

// Relies on seven INT32 values lying side by side in the order offset, position, scale, rotation.
// i must be 0 to 6, and a member put between them would shift the saved state.
INT32* BaseFields(SKeyFrameMotionBase& base, DWORD i) { return &(&base.offsetX)[i]; }

}  // namespace

// The window holds the previous, the current, the next and the following key, in that order.
bool KeyFrameMotionInterpolate(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength) {
  KP_FAIL_IF(out == nullptr || window == nullptr || valueLength != sizeof(Key), false);
  const Key* k[4];
  for (int i = 0; i < 4; ++i) k[i] = static_cast<const Key*>(window[i].value);
  Key result;
  auto each = [&](BYTE Key::*kind, INT32 Key::*field) {
    // The kind comes from the key being approached (k[2]), so a key says how its own value is
    // reached, not how it is left.
    result.*field =
        Interpolate(k[2]->*kind, window, t, k[0]->*field, k[1]->*field, k[2]->*field, k[3]->*field);
  };
  each(&Key::offsetKind, &Key::offsetX);
  each(&Key::offsetKind, &Key::offsetY);
  each(&Key::positionKind, &Key::positionX);
  each(&Key::positionKind, &Key::positionY);
  each(&Key::scaleKind, &Key::scaleX);
  each(&Key::scaleKind, &Key::scaleY);
  each(&Key::rotationKind, &Key::rotation);
  // Opacity is a SHORT, so it cannot go through the lambda, which takes INT32 members.
  result.opacity = static_cast<SHORT>(Interpolate(k[2]->opacityKind, window, t, k[0]->opacity,
                                                  k[1]->opacity, k[2]->opacity, k[3]->opacity));
  std::memcpy(out, &result, sizeof result);
  return true;
}

CModule_Animation_KeyFrameMotion::~CModule_Animation_KeyFrameMotion() {
  // A motion that never started has no end to jump to.
  if (m_sequencer.IsStarted()) Finish();
  // Released only after Finish, which still needs the sequencer to put the end values on the
  // owner. The owner pointer must therefore be null or a living object when the module is
  // destroyed.
  m_sequencer.Release();
  m_sequence.Release();
}

// With position and opacity selected, for example, a key takes 4 + 9 + 3 = 16 bytes; the time is
// counted in every case.
DWORD CModule_Animation_KeyFrameMotion::KeySize() const {
  DWORD size = 0;
  for (const SKeyField& field : kKeyFields)
    if (Selected(field, m_params.option)) size += field.size;
  return size;
}

DWORD CModule_Animation_KeyFrameMotion::GetStateSize() {
  // The fixed 36 bytes are option (4), key count (2), seven base values (28) and base opacity (2);
  // two keys of 16 bytes make 68. WriteChunk fails when SaveState writes another amount.
  return 36 + static_cast<DWORD>(m_params.keyCount) * KeySize();
}

HRESULT CModule_Animation_KeyFrameMotion::LoadState(CSaveReadCursor& in) {
  DWORD option = 0;
  WORD count = 0;
  // The option has to come first because it decides which fields each key has in the data.
  KP_FAIL_IF(!in.GetU32(&option) || !in.GetU16(&count), E_FAIL);
  KP_FAIL_IF_MSG(count == 0 || count > kMaxKeyFrameMotionKeys, E_INVALIDARG, "error : keys=%u",
                 count);
  std::unique_ptr<Key[]> keys(new (std::nothrow) Key[count]);
  KP_FAIL_IF(!keys, E_OUTOFMEMORY);
  for (DWORD i = 0; i < count; ++i) {
    for (const SKeyField& field : kKeyFields) {
      if (!Selected(field, option)) continue;
      KP_FAIL_IF(!ReadField(in, reinterpret_cast<BYTE*>(&keys[i]) + field.offset, field.size),
                 E_FAIL);
    }
  }
  // The base values are always part of the state (they are always written);
  // they count only once the start values have been taken.
  SKeyFrameMotionBase base;
  WORD opacity = 0;
  for (DWORD i = 0; i < 7; ++i) {
    KP_FAIL_IF(!in.GetU32(reinterpret_cast<DWORD*>(BaseFields(base, i))), E_FAIL);
  }
  KP_FAIL_IF(!in.GetU16(&opacity), E_FAIL);
  base.opacity = static_cast<SHORT>(opacity);
  // Only locals were filled so far, so a short or refused state leaves the module as it was.
  m_sequencer.Release();
  m_sequence.Release();
  m_params.option = option;
  m_params.keyCount = count;
  m_params.base = (option & KFMOTION_STARTED) ? base : SKeyFrameMotionBase{};
  m_keys = std::move(keys);
  return S_OK;
}

HRESULT CModule_Animation_KeyFrameMotion::SaveState(CSaveWriteBuffer& out) {
  out.PutU32(m_params.option);
  out.PutU16(m_params.keyCount);
  for (DWORD i = 0; i < m_params.keyCount; ++i)
    for (const SKeyField& field : kKeyFields)
      if (Selected(field, m_params.option))
        WriteField(out, reinterpret_cast<const BYTE*>(&m_keys[i]) + field.offset, field.size);
  for (DWORD i = 0; i < 7; ++i) out.PutU32(static_cast<DWORD>(*BaseFields(m_params.base, i)));
  out.PutU16(static_cast<WORD>(m_params.base.opacity));
  return S_OK;
}

bool CModule_Animation_KeyFrameMotion::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  std::snprintf(text, size, "Option=0x%08x, KeyFrames=%u", m_params.option, m_params.keyCount);
  return true;
}

bool CModule_Animation_KeyFrameMotion::SetParameters(const void* record, DWORD size) {
  SKeyFrameMotionParams params;
  if (!CopyModuleRecord(&params, record, size, sizeof params)) return false;
  KP_FAIL_IF(params.keys == nullptr || params.keyCount == 0, false);
  KP_FAIL_IF_MSG(params.keyCount > kMaxKeyFrameMotionKeys, false, "error : keys=%u",
                 params.keyCount);
  // A record refused above leaves the present motion intact. From here on it is gone, even when
  // the allocation fails.
  m_sequencer.Release();
  m_sequence.Release();
  m_keys.reset();
  std::unique_ptr<Key[]> keys(new (std::nothrow) Key[params.keyCount]);
  if (!keys) {
    LOG_ERROR_HERE();
    // m_keys is null now, so Start answers KP_E_NO_WORK until new parameters arrive.
    m_params = SKeyFrameMotionParams{};
    return false;
  }
  std::copy(params.keys, params.keys + params.keyCount, keys.get());
  m_keys = std::move(keys);
  m_params = params;
  // The keys were copied, so the caller's array is not needed after this call.
  m_params.keys = nullptr;
  return true;
}

bool CModule_Animation_KeyFrameMotion::GetParameters(void* record, DWORD size) {
  SKeyFrameMotionParams* out = static_cast<SKeyFrameMotionParams*>(record);
  // The record copy overwrites the caller's keys pointer, so it is remembered and put back. The
  // caller's array must have room for keyCount keys; a call with null keys delivers the count
  // alone.
  SKeyFrameMotionKey* callerKeys = out ? out->keys : nullptr;
  if (!CopyModuleRecord(out, &m_params, size, sizeof m_params)) return false;
  out->keys = callerKeys;
  if (callerKeys != nullptr && m_keys)
    std::copy(m_keys.get(), m_keys.get() + m_params.keyCount, callerKeys);
  return true;
}

HRESULT CModule_Animation_KeyFrameMotion::Start() {
  KP_FAIL_IF(!m_keys || m_params.keyCount == 0, KP_E_NO_WORK);
  ClearFinished();
  Key& first = m_keys[0];
  CObject* owner = GetOwner();
  // Done once per motion. The flag set below is saved with the option, so a motion that is loaded
  // or started again keeps its first key and base instead of taking them from the owner afresh.
  if ((m_params.option & KFMOTION_STARTED) == 0) {
    first.positionKind = 0;
    first.scaleKind = 0;
    first.rotationKind = 0;
    first.opacityKind = 0;
    first.time = 1000;
    if (owner != nullptr) {
      POINT offset{0, 0};
      POINT position{0, 0};
      POINT scale{0, 0};
      owner->GetOffset(&offset);
      owner->GetPosition(&position);
      owner->GetScale(&scale);
      const INT32 values[7] = {offset.x, offset.y, position.x,          position.y,
                               scale.x,  scale.y,  owner->GetRotation()};
      const SHORT opacity = static_cast<SHORT>(owner->GetOpacity());
      // A relative motion keeps the owner's values as the base and begins at zero: with the owner
      // at x = 300, a key of 50 puts it at 350. Otherwise the owner's values become the first key
      // and the later keys are absolute targets.
      if (m_params.option & KFMOTION_RELATIVE) {
        for (DWORD i = 0; i < 7; ++i) *BaseFields(m_params.base, i) = values[i];
        m_params.base.opacity = opacity;
        first.offsetX = first.offsetY = first.positionX = first.positionY = 0;
        first.scaleX = first.scaleY = first.rotation = 0;
        first.opacity = 0;
      } else {
        first.offsetX = values[0];
        first.offsetY = values[1];
        first.positionX = values[2];
        first.positionY = values[3];
        first.scaleX = values[4];
        first.scaleY = values[5];
        first.rotation = values[6];
        first.opacity = opacity;
      }
    }
    m_params.option |= KFMOTION_STARTED;
  }

  // The sequencer was given the address of the sequence, so it is released first.
  m_sequencer.Release();
  m_sequence.Release();
  std::vector<SKeyFrameInput> inputs(m_params.keyCount);
  for (DWORD i = 0; i < m_params.keyCount; ++i)
    inputs[i] = SKeyFrameInput{m_keys[i].time, 0, &m_keys[i]};
  DWORD flags = KEYFRAME_TIMES_ARE_POSITIONS;
  const DWORD repeat = m_params.option & KFMOTION_REPEAT_MASK;
  // Only these two repeat modes reach the sequence; another value in the masked bits is dropped.
  if (repeat == KEYFRAME_REPEAT_RESTART || repeat == KEYFRAME_REPEAT_LOOP) flags |= repeat;
  KP_FAIL_IF(!m_sequence.Create(m_params.keyCount, inputs.data(), flags), E_FAIL);
  // The value size must be sizeof(Key), since KeyFrameMotionInterpolate refuses any other length.
  KP_FAIL_IF(!m_sequencer.Create(1, sizeof(Key)) || !m_sequencer.SetSequence(0, &m_sequence),
             E_FAIL);
  m_sequencer.SetInterpolator(&KeyFrameMotionInterpolate);
  KP_FAIL_IF(!m_sequencer.Start(0), E_FAIL);
  return S_OK;
}

// Sets only the groups the option selects; the others stay as the owner has them. Without an owner
// the value is dropped, which still counts as success.
bool CModule_Animation_KeyFrameMotion::ApplyValues() {
  Key key;
  if (!m_sequencer.GetValue(&key)) return false;
  CObject* owner = GetOwner();
  if (owner == nullptr) return true;
  const DWORD option = m_params.option;
  const bool relative = (option & KFMOTION_RELATIVE) != 0;
  const SKeyFrameMotionBase& base = m_params.base;
  auto pair = [&](INT32 x, INT32 y, INT32 bx, INT32 by) {
    return relative ? POINT{x + bx, y + by} : POINT{x, y};
  };
  if (option & KFMOTION_OFFSET) {
    const POINT value = pair(key.offsetX, key.offsetY, base.offsetX, base.offsetY);
    owner->SetOffsetPair(&value);
  }
  if (option & KFMOTION_POSITION) {
    const POINT value = pair(key.positionX, key.positionY, base.positionX, base.positionY);
    owner->SetPosition(&value);
  }
  if (option & KFMOTION_SCALE) {
    const POINT value = pair(key.scaleX, key.scaleY, base.scaleX, base.scaleY);
    owner->SetScalePair(&value);
  }
  if (option & KFMOTION_ROTATION) {
    const INT64 rotation = INT64{key.rotation} + (relative ? base.rotation : 0);
    // The sum is taken in 64 bits, and the remainder keeps its sign and fits a SHORT: 5400 becomes
    // 1800 and -3700 becomes -100.
    owner->SetRotation(static_cast<SHORT>(rotation % 3600));
  }
  if (option & KFMOTION_OPACITY) {
    const INT32 opacity = INT32{key.opacity} + (relative ? base.opacity : 0);
    // Base and key can add up past the limit, and a Hermite curve can overshoot its keys: 200 +
    // 100 is cut to 256.
    owner->SetOpacity(static_cast<SHORT>(std::clamp(opacity, 0, 256)));
  }
  if (option & KFMOTION_CELL) owner->SetCell(key.cell);
  owner->MarkGeometryChanged();
  return true;
}

bool CModule_Animation_KeyFrameMotion::Step(DWORD elapsed) {
  // A finished motion no longer writes to the owner, so values set elsewhere afterwards stand.
  if (IsFinished()) return true;
  if (g_GameSystemInf.IsAnimationFlagSet(kAnimationOption)) {
    m_sequencer.Advance(static_cast<INT32>(elapsed));
    KP_FAIL_IF(!ApplyValues(), false);
    if (m_sequencer.IsFinished()) MarkFinished();
    return true;
  }
  // With animation switched off, a motion that ends jumps to its last key at once. A repeating one
  // has no end to jump to and leaves the owner where it is.
  if (!m_sequencer.HasRepeatingSequence()) {
    Finish();
    // Finish can return without setting the flag, for example when no value could be applied;
    // setting it here keeps the next step from trying again.
    MarkFinished();
  }
  return true;
}

bool CModule_Animation_KeyFrameMotion::Finish() {
  if (m_sequencer.IsFinished()) return true;
  if (GetOwner() == nullptr && IsFinished()) return true;
  // The whole length is enough to reach the end from any point of a motion that does not repeat.
  m_sequencer.Advance(m_sequence.GetTotal());
  KP_FAIL_IF(!ApplyValues(), false);
  if (m_sequencer.IsFinished()) MarkFinished();
  return true;
}

}  // namespace AdvObject
