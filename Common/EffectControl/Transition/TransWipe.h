// Transitions that move pictures across the screen: the wipe (a soft straight
// edge travelling in any direction uncovers the new screen), the slides (the
// old picture out, or the new screen in, in one of eight directions) and the
// scroll (old picture and new screen move together in one of four).
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"
#include "d3dx9/D3DX9.h"

class CTWork_Trans_Wipe : public CTWork_TransitionBase {
 public:
  static constexpr DWORD kMaxEdge = 1000;

  void Init(DWORD duration, float angle, DWORD edge);
  bool Advance(DWORD step);

  float GetOffset() const { return m_offset; }
  D3DXVECTOR2 GetStart() const { return m_start; }
  D3DXVECTOR2 GetDirection() const { return m_direction; }
  D3DXVECTOR2 GetCross() const { return m_cross; }
  float GetTravel() const { return m_travel; }
  float GetEdge() const { return m_edge; }
  DWORD GetDuration() const { return m_duration; }

 private:
  float m_offset = 0;
  D3DXVECTOR2 m_start{0, 0};
  D3DXVECTOR2 m_direction{0, 0};
  D3DXVECTOR2 m_cross{0, 0};
  float m_travel = 0;
  float m_edge = 0;
  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
};

class CTWork_Trans_Slide : public CTWork_TransitionBase {
 public:
  void Init(DWORD duration, DWORD direction);
  bool Advance(DWORD step);
  POINT GetTarget() const { return {m_targetX, m_targetY}; }
  POINT GetCurrent() const { return {m_currentX, m_currentY}; }

 private:
  INT32 m_duration = 0;
  INT32 m_elapsed = 0;
  INT32 m_targetX = 0, m_targetY = 0;
  INT32 m_currentX = 0, m_currentY = 0;
};

class CTWork_Trans_Scroll : public CTWork_TransitionBase {
 public:
  void Init(DWORD duration, DWORD direction, DWORD distance);
  bool Advance(DWORD step);
  DWORD GetDirection() const { return m_direction; }
  DWORD GetDistance() const { return m_distance; }
  // The current scroll amount.
  INT32 GetAmount() const;

 private:
  DWORD m_direction = 0;
  DWORD m_distance = 0;
  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
};

HRESULT CreateWipeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, float angle, DWORD edge,
                       DWORD drawPriority);
HRESULT CreateSlideOutTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                           DWORD drawPriority);
HRESULT CreateSlideInTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                          DWORD drawPriority);
HRESULT CreateScrollTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD direction,
                         DWORD distance, DWORD drawPriority);
