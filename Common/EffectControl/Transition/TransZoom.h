// The zoom transition: the old picture or the new screen enlarged about the
// screen centre while one fades or gives way to the other, in four modes and
// with an easing curve.
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"

class CTWork_Trans_Zoom : public CTWork_TransitionBase {
 public:
  static constexpr DWORD kCurveFifthPower = 0x1000;
  static constexpr DWORD kCurveFifthRoot = 0x2000;

  // Clamps and sets up; gives the mode (0..3).
  DWORD Init(DWORD duration, DWORD modeValue, float factor);
  // Modes 0, 1 and 3: the curve advance; true in the move that ends.
  bool Advance(DWORD step, bool inverted, bool withSecondScale);
  // Mode 2: in to the midpoint, out after it.
  bool AdvanceInOut(DWORD step);

  DWORD GetDuration() const { return m_duration; }
  DWORD GetElapsed() const { return m_elapsed; }
  float GetFactor() const { return m_factor; }
  float GetScale() const { return m_scale; }
  INT32 GetAlpha() const { return m_alpha; }
  float GetSecondScale() const { return m_secondScale; }

 private:
  DWORD Reach(DWORD step, bool* ended);

  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
  float m_factor = 0;
  float m_scale = 0;
  INT32 m_alpha = 0;
  float m_secondScale = 0;
  DWORD m_curve = 0;
};

// The source rectangle that fills the screen rectangle when drawn at (sx, sy)
// about the centre.
RECT ZoomSourceRect(const RECT& screen, float sx, float sy);

HRESULT CreateZoomTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD modeValue,
                       float factor, DWORD drawPriority);
