// "TempMotion-Shake" (type 105): swings its object back and forth along a
// line with a triangle or sine wave for a number of half swings, by setting
// the object's position-offset accumulator. Every half swing shows its peak,
// however long the frames are.
#pragma once

#include "Common/AdvObject/Module/TempMotionModule.h"

namespace AdvObject {

// The parameter record; the saved state is its fields one after another
// (seven 32-bit values and the flag byte, 29 bytes).
struct SShakeParams {
  DWORD option;    // bits 28 and 29 as for the vibrate
  DWORD mode;      // 0 triangle, 1 sine
  DWORD interval;  // kept, saved and described only
  INT32 rangeX;
  INT32 rangeY;
  DWORD time;   // one full swing, ms
  DWORD cycle;  // half swings; 0xFFFFFFFF without end
  BYTE half;    // kept, saved and described only
};

class CModule_TempMotion_Shake : public CModule_TempMotionBase<SShakeParams> {
 public:
  static constexpr BYTE kType = 105;
  static constexpr DWORD kStateSize = 29;
  static constexpr DWORD kEndless = 0xFFFFFFFFu;

  DWORD GetStateSize() override { return kStateSize; }
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  // A mode of 2 or more, or a time below 2 (no half swing): "error", S_OK,
  // and the module stays inert (its step changes nothing, it is not running).
  HRESULT Start() override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "TempMotion-Shake"; }
  bool Step(DWORD elapsed) override;
  bool IsRunning() override { return m_started && m_halfSwings < m_params.cycle; }

  POINT GetOffset() const { return POINT{m_offsetX, m_offsetY}; }

 private:
  void Advance(DWORD elapsed);

  bool m_started = false;
  INT32 m_offsetX = 0;
  INT32 m_offsetY = 0;
  DWORD m_halfSwings = 0;  // h
  DWORD m_time = 0;        // t within the half swing
  DWORD m_quarters = 0;    // q
  DWORD m_half = 0;        // P
};

}  // namespace AdvObject
