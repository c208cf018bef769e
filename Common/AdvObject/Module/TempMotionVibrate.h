// "TempMotion-Vibrate" (type 104): moves, scales and turns its object by
// smoothly interpolated random offsets whose strength goes from a begin range
// to an end range over the time. It writes the object's module accumulators,
// never its placement. Random keys come from the noise table, indexed by the
// program's random numbers.
#pragma once

#include "Common/AdvObject/Module/TempMotionModule.h"

namespace AdvObject {

// The parameter record and the saved state (14 values, 56 bytes).
struct SVibrateParams {
  DWORD option;
  DWORD time;      // ms
  DWORD interval;  // ms between phase advances
  DWORD speed;     // phase advance per interval
  INT32 begin[5];  // x, y (pixels), scale x, y (percent), angle (tenths of a degree)
  INT32 end[5];
};

class CModule_TempMotion_Vibrate : public CModule_TempMotionBase<SVibrateParams> {
 public:
  static constexpr BYTE kType = 104;
  static constexpr DWORD kKeys = 9;

  DWORD GetStateSize() override { return sizeof(SVibrateParams); }
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  // Time, interval and speed must be above 0: otherwise "error", S_OK, and
  // the module stays inert (its step changes nothing, it is not running).
  HRESULT Start() override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "TempMotion-Vibrate"; }
  bool Step(DWORD elapsed) override;
  bool IsRunning() override { return m_started && m_elapsed < m_params.time; }

  DWORD GetPhase() const { return m_phase; }
  DWORD GetKeyIndex() const { return m_index; }

 private:
  void MakeKeys(bool carry);
  // The offset of one axis: row keys, current range c (16.16).
  INT32 AxisOffset(const INT32* row, INT32 range) const;

  bool m_started = false;
  DWORD m_elapsed = 0;
  DWORD m_timer = 0;
  DWORD m_phase = 0;  // 16.16 fraction
  DWORD m_index = 0;
  INT32 m_range[5] = {};
  INT32 m_position[2][kKeys] = {};
  INT32 m_scale[2][kKeys] = {};
  INT32 m_angle[kKeys] = {};
};

}  // namespace AdvObject
