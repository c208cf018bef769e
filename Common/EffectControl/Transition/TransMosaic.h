// The mosaic and the dissolve: the old picture pixelated with growing cells up
// to the midpoint, then the new screen with shrinking cells; and the new
// screen added onto the old picture before the added old picture fades out.
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"

class CTWork_Trans_Mosaic : public CTWork_TransitionBase {
 public:
  void Init(DWORD duration);
  bool Advance(DWORD step);
  DWORD GetDuration() const { return m_duration; }
  DWORD GetElapsed() const { return m_elapsed; }
  DWORD GetMidpoint() const { return m_midpoint; }
  DWORD GetCellSize() const { return m_cellSize; }

 private:
  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
  DWORD m_midpoint = 0;
  DWORD m_largestCell = 0;
  DWORD m_cellSize = 0;
};

class CTWork_Trans_Dissolve : public CTWork_TransitionBase {
 public:
  void Init(DWORD duration);
  bool Advance(DWORD step);
  DWORD GetDuration() const { return m_duration; }
  DWORD GetLevel() const { return m_level; }
  bool IsFirstHalf() const { return m_firstHalf != 0; }

 private:
  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
  DWORD m_level = 0;
  DWORD m_midpoint = 0;
  BYTE m_firstHalf = 0;
};

HRESULT CreateMosaicTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drawPriority);
HRESULT CreateDissolveTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drawPriority);
