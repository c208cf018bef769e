/*
 * Gives each axis a row of nine noise keys and walks a phase from one key to the next, multiplying
 * the interpolated noise by a range that changes with the run's progress. Start checks the
 * parameters and makes the first keys; Step moves phase and range on once per interval, but
 * applies the current offsets in every frame. The offsets build on what is already in the owner's
 * accumulators, so several motions can add up.
 */
#include "Common/AdvObject/Module/TempMotionVibrate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Common/AdvObject/Module/NoiseTable.h"
#include "Common/AdvObject/Object.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

namespace AdvObject {

namespace {

// The noise byte at k as a signed 8-bit value, in 16.16 (-1.0 to 0.99).
INT32 Noise(DWORD k) { return static_cast<INT32>(static_cast<signed char>(NoiseByte(k))) * 512; }

// Maps 0 to 3 to option, time, interval and speed, 4 to 8 to begin and 9 to 13 to end; 11, for
// instance, is end[2]. Loading and saving share this order, and it relies on the four leading
// fields staying adjacent.
DWORD* Fields(SVibrateParams& p, DWORD i) {
  return i < 4 ? &(&p.option)[i]
               : reinterpret_cast<DWORD*>(i < 9 ? &p.begin[i - 4] : &p.end[i - 9]);
}

// Offsets of motions stacked on extreme places stop at the edge of the
// coordinate range instead of wrapping round to the other side.
LONG AddOffset(LONG place, INT32 offset) {
  return static_cast<LONG>(std::clamp<INT64>(INT64{place} + offset, INT32_MIN, INT32_MAX));
}

// A scale percentage changed by an offset in percent.
INT32 ApplyScale(INT32 scale, INT32 offset) {
  // Growing multiplies and shrinking divides, so a negative offset cannot flip the sign: from 100,
  // +50 gives 150 and -50 gives 100 * 100 / 150 = 66.
  const INT64 s = scale;
  if (offset > 0) return static_cast<INT32>(s + s * offset / 100);
  if (offset < 0) return static_cast<INT32>(s * 100 / (100 - static_cast<INT64>(offset)));
  return scale;
}

}  // namespace

HRESULT CModule_TempMotion_Vibrate::LoadState(CSaveReadCursor& in) {
  SVibrateParams p{};
  for (DWORD i = 0; i < 14; ++i) {
    KP_FAIL_IF(!in.GetU32(Fields(p, i)), E_FAIL);
  }
  m_params = p;
  return S_OK;
}

HRESULT CModule_TempMotion_Vibrate::SaveState(CSaveWriteBuffer& out) {
  for (DWORD i = 0; i < 14; ++i) out.PutU32(*Fields(m_params, i));
  return S_OK;
}

bool CModule_TempMotion_Vibrate::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  const SVibrateParams& p = m_params;
  std::snprintf(text, size,
                "Option=0x%08x, Time=%u, Interval=%u, Speed=%u, [ BeginRange x=%d, y=%d, sx=%d, "
                "sy=%d, ang=%d ] [ EndRange x=%d, y=%d, sx=%d, sy=%d, ang=%d ]",
                p.option, p.time, p.interval, p.speed, p.begin[0], p.begin[1], p.begin[2],
                p.begin[3], p.begin[4], p.end[0], p.end[1], p.end[2], p.end[3], p.end[4]);
  return true;
}

HRESULT CModule_TempMotion_Vibrate::Start() {
  m_started = false;
  if (m_params.time == 0 || m_params.interval == 0 || m_params.speed == 0) {
    // Reported as a success; the module stays inert.
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : time=%u, interval=%u, speed=%u", m_params.time,
              m_params.interval, m_params.speed);
    return S_OK;
  }
  m_elapsed = 0;
  m_timer = 0;
  m_phase = 0;
  m_index = 0;
  std::memset(m_position, 0, sizeof m_position);
  std::memset(m_scale, 0, sizeof m_scale);
  std::memset(m_angle, 0, sizeof m_angle);
  for (int i = 0; i < 5; ++i) m_range[i] = static_cast<INT32>(INT64{m_params.begin[i]} * 65536);
  MakeKeys(false);
  m_started = true;
  return S_OK;
}

void CModule_TempMotion_Vibrate::MakeKeys(bool carry) {
  // The last key becomes the first of the new row, so the path goes on without a jump. Without
  // carry, key 0 keeps the zero Start wrote and the motion begins at rest.
  if (carry) {
    for (int a = 0; a < 2; ++a) {
      m_position[a][0] = m_position[a][kKeys - 1];
      m_scale[a][0] = m_scale[a][kKeys - 1];
    }
    m_angle[0] = m_angle[kKeys - 1];
  }
  for (DWORD i = 1; i < kKeys; ++i) {
    // One random number serves five axes through neighbouring table entries. NoiseByte masks the
    // index, so adding to r needs no range check.
    const DWORD r = static_cast<DWORD>(RandomInt());
    m_position[0][i] = Noise(r);
    m_position[1][i] = Noise(r + 1);
    m_scale[0][i] = Noise(r + 3);
    m_scale[1][i] = Noise(r + 4);
    m_angle[i] = Noise(r + 5);
  }
}

INT32 CModule_TempMotion_Vibrate::AxisOffset(const INT32* row, INT32 range) const {
  const INT64 a = row[m_index];
  const INT64 b = row[m_index + 1];
  // Key and range are both 16.16, so their product is shifted down twice. Keys 0 and 0.5 at phase
  // 0x8000 give 0.25; with a range of 20 the offset is 5. m_index stays below kKeys - 1, so the
  // following key exists.
  const INT64 v = a + (((b - a) * static_cast<INT64>(m_phase)) >> 16);
  return static_cast<INT32>(((v * range) >> 16) >> 16);
}

bool CModule_TempMotion_Vibrate::Step(DWORD elapsed) {
  if (!m_started) return true;
  m_elapsed = static_cast<DWORD>(
      std::min<ULONGLONG>(static_cast<ULONGLONG>(m_elapsed) + elapsed, m_params.time));
  m_timer += elapsed;
  if (m_timer >= m_params.interval) {
    // The timer restarts from zero and drops the surplus, so a long frame advances the phase once
    // at most.
    m_timer = 0;
    // A speed of 125 gives 65536, one whole key per interval; lower speeds take several intervals.
    // The product needs 64 bits from a speed of 8192 on.
    m_phase += static_cast<DWORD>(static_cast<ULONGLONG>(m_params.speed) * 524288u / 1000u);
    if (m_phase >= 0x10000) {
      // The overshoot is dropped, so the motion stops exactly on each key and a high speed cannot
      // skip one.
      m_phase = 0;
      if (++m_index == kKeys - 1) {
        m_index = 0;
        MakeKeys(true);
      }
    }
    // Progress in 256ths. Halfway p is 128, so begin 10 and end 20 give a range of 15.0; at the
    // end p is 256 and the end range is met exactly.
    const INT64 p = static_cast<INT64>(static_cast<ULONGLONG>(m_elapsed) * 256u / m_params.time);
    for (int i = 0; i < 5; ++i) {
      const INT64 begin = m_params.begin[i];
      const INT64 end = m_params.end[i];
      m_range[i] = static_cast<INT32>(begin * 65536 + (((end - begin) * 65536 * p) >> 8));
    }
  }

  CObject* owner = GetOwner();
  if (owner != nullptr) {
    POINT offset{0, 0};
    owner->GetAccumulatedOffset(&offset);
    offset.x = AddOffset(offset.x, AxisOffset(m_position[0], m_range[0]));
    offset.y = AddOffset(offset.y, AxisOffset(m_position[1], m_range[1]));
    owner->SetAccumulatedOffset(&offset);
    POINT scale{100, 100};
    owner->GetAccumulatedScale(&scale);
    scale.x = ApplyScale(scale.x, AxisOffset(m_scale[0], m_range[2]));
    scale.y = ApplyScale(scale.y, AxisOffset(m_scale[1], m_range[3]));
    if (m_params.option & TEMPMOTION_KEEP_ASPECT) scale.x = scale.y;
    owner->SetAccumulatedScale(&scale);
    // Added in 64 bits and reduced to less than one turn either way, so the result fits a SHORT.
    const INT64 rotation = INT64{owner->GetAccumulatedRotation()} + AxisOffset(m_angle, m_range[4]);
    owner->SetAccumulatedRotation(static_cast<SHORT>(rotation % 3600));
  }

  if (m_elapsed >= m_params.time) EndRun();
  return true;
}

}  // namespace AdvObject
