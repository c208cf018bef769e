// The roll-flip: a full-screen picture turns in perspective about the
// vertical or horizontal screen axis: the old picture away, or the new screen
// in over it.
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"
#include "d3dx9/D3DX9.h"

class CTWork_Trans_RollFlip : public CTWork_TransitionBase {
 public:
  void Init(DWORD duration, DWORD kind);
  bool Advance(DWORD step);
  bool IsVerticalAxis() const { return m_verticalAxis != 0; }
  bool IsReveal() const { return m_reveal != 0; }
  float GetAngle() const { return m_angle; }
  DWORD GetDuration() const { return m_duration; }

 private:
  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
  BYTE m_verticalAxis = 0;
  BYTE m_reveal = 0;
  float m_angle = 0;
};

// The camera of the turn: projection, view and the world of angle a.
void RollFlipTransforms(bool verticalAxis, float a, D3DXMATRIX* projection, D3DXMATRIX* view,
                        D3DXMATRIX* world);

HRESULT CreateRollFlipTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD kind,
                           DWORD drawPriority);
