/*
 * Turns elapsed milliseconds into a triangle or sine offset, one half swing at a time. Start fixes
 * the length of a half swing and clears the counters; Step advances them, hands the offset to the
 * owner and ends the run once the wanted half swings are done. Loading fills the parameters alone,
 * so Step has no effect until Start has accepted them. The offset replaces what the owner's
 * accumulator holds instead of adding to it.
 */
#include "Common/AdvObject/Module/TempMotionShake.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Common/AdvObject/Object.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

namespace {
constexpr double kPi = 3.14159265358979323846;

// With an odd half swing the triangle passes its range by up to twice (at a
// half swing of 1 ms), so a range near the limits would leave INT32: the
// offset stops at its bound.
INT32 ToOffset(double offset) {
  return static_cast<INT32>(
      std::clamp(offset, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

HRESULT CModule_TempMotion_Shake::LoadState(CSaveReadCursor& in) {
  // Read into a local record first, so that a short read leaves the current parameters untouched.
  SShakeParams p{};
  DWORD* values[7] = {&p.option,
                      &p.mode,
                      &p.interval,
                      reinterpret_cast<DWORD*>(&p.rangeX),
                      reinterpret_cast<DWORD*>(&p.rangeY),
                      &p.time,
                      &p.cycle};
  for (DWORD* value : values) {
    KP_FAIL_IF(!in.GetU32(value), E_FAIL);
  }
  KP_FAIL_IF(!in.GetU8(&p.half), E_FAIL);
  m_params = p;
  return S_OK;
}

HRESULT CModule_TempMotion_Shake::SaveState(CSaveWriteBuffer& out) {
  const SShakeParams& p = m_params;
  for (DWORD value : {p.option, p.mode, p.interval, static_cast<DWORD>(p.rangeX),
                      static_cast<DWORD>(p.rangeY), p.time, p.cycle})
    out.PutU32(value);
  out.PutU8(p.half);
  return S_OK;
}

bool CModule_TempMotion_Shake::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  const SShakeParams& p = m_params;
  char cycle[16];
  if (p.cycle == kEndless)
    std::snprintf(cycle, sizeof cycle, "infinity");
  else
    std::snprintf(cycle, sizeof cycle, "%u", p.cycle);
  std::snprintf(text, size,
                "Option=0x%08x, Mode=%u, Interval=%u, RangeX=%d, RangeY=%d, Time=%u, Cycle=%s, "
                "+Half=%s",
                p.option, p.mode, p.interval, p.rangeX, p.rangeY, p.time, cycle,
                p.half ? "yes" : "no");
  return true;
}

HRESULT CModule_TempMotion_Shake::Start() {
  m_started = false;
  if (m_params.mode >= 2 || m_params.time < 2) {
    // Reported as a success; the module stays inert.
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : mode=%u, time=%u", m_params.mode, m_params.time);
    return S_OK;
  }
  // Start has refused times below 2, so this is at least 1 and Advance can divide by it. A time of
  // 101 gives 50.
  m_half = m_params.time / 2;
  m_offsetX = 0;
  m_offsetY = 0;
  m_halfSwings = 0;
  m_time = 0;
  m_quarters = 0;
  m_started = true;
  return S_OK;
}

void CModule_TempMotion_Shake::Advance(DWORD elapsed) {
  const DWORD P = m_half;
  m_time += elapsed;
  // A frame that passes the middle of the half swing shows the middle.
  if (m_quarters < static_cast<DWORD>(2ull * m_time / P)) {
    ++m_quarters;
    if (m_quarters & 1) m_time = static_cast<DWORD>(static_cast<ULONGLONG>(m_quarters) * P / 2);
  }
  if (m_time >= P) {
    ++m_halfSwings;
    m_time %= P;
    m_quarters = 0;
  }
  const double f = static_cast<double>(m_time) / P;
  const bool even = (m_halfSwings & 1) == 0;
  double v = 0.0;
  // The waves start in opposite directions: in even half swings the triangle goes towards plus
  // range, the sine towards minus range.
  if (m_params.mode == 0) {
    const bool rising = m_time < P / 2;
    const double g = even ? (rising ? f : 1.0 - f) : (rising ? -f : f - 1.0);
    v = 2.0 * g;
  } else {
    v = even ? std::sin(-kPi * f) : std::sin(kPi * f);
  }
  m_offsetX = ToOffset(m_params.rangeX * v);
  m_offsetY = ToOffset(m_params.rangeY * v);
}

bool CModule_TempMotion_Shake::Step(DWORD elapsed) {
  if (!m_started) return true;
  Advance(elapsed);
  CObject* owner = GetOwner();
  if (owner != nullptr) {
    const POINT offset{m_offsetX, m_offsetY};
    owner->SetAccumulatedOffset(&offset);
  }
  if (!IsRunning()) EndRun();
  return true;
}

}  // namespace AdvObject
