// The narrow faces through which script commands reach the adventure: the
// stage (the task slots of what commands start and the adventure task that
// parents them), the windows (message window, wait icon, tray) and the part
// (its modes and its ends). The page wait is AdvWait.h. Each face is a view
// of the adventure work that runs the scenario; it holds no state.
#pragma once

#include "Game/AdvPart/Adventure.h"

namespace AdvPart {

class CAdvStage {
 public:
  explicit CAdvStage(CTWork_Adventure* adventure) : m_adventure(adventure) {}
  // The adventure task: the parent of the tasks commands start.
  CTaskInfo* Parent() const { return m_adventure->GetOwnTask(); }
  CTaskInfo* MultiScreen() const { return m_adventure->GetMultiScreenTask(); }
  CTaskInfo*& Slot(EAdvTaskSlot slot) const { return m_adventure->TaskSlot(slot); }
  HRESULT ClearScene() const { return m_adventure->ClearScene(); }
  // The restore records of the endless screen effects.
  SEffectRecord<SVibrateParams>& VibrateRecord() const { return m_adventure->VibrateRecord(); }
  SEffectRecord<SShakeParams>& ShakeRecord() const { return m_adventure->ShakeRecord(); }
  SEffectRecord<SFocusLineParams>& FocusLineRecord() const {
    return m_adventure->ConcentratedLineRecord();
  }
  SEffectRecord<SSmoothParams>& SmoothRecord() const { return m_adventure->SmoothRecord(); }

 private:
  CTWork_Adventure* m_adventure;
};

class CAdvWindows {
 public:
  explicit CAdvWindows(CTWork_Adventure* adventure) : m_adventure(adventure) {}
  // The message window; null before it is built.
  CTaskInfo* Message() const { return m_adventure->MessageWindowSlot(); }
  // The window of the current index ("error" and null for another index).
  CTaskInfo* Current() const { return m_adventure->GetCurrentWindow(); }
  LONG CurrentIndex() const { return m_adventure->GetCurrentWindowIndex(); }
  HRESULT SetCurrentIndex(LONG index) const { return m_adventure->SetCurrentWindowIndex(index); }
  HRESULT Show(bool animate) const { return m_adventure->ShowWindows(animate); }
  HRESULT Hide(bool animate) const { return m_adventure->HideWindows(animate); }
  HRESULT Reset() const { return m_adventure->ResetWindows(); }
  CTaskInfo* WaitIcon() const { return m_adventure->WaitIconSlot(); }
  CTaskInfo* Tray() const { return m_adventure->GetTrayTask(); }
  HRESULT ShowTray() const { return m_adventure->ShowTray(); }
  HRESULT HideTray() const { return m_adventure->HideTray(); }
  HRESULT UpdateTrayAutoWait() const { return m_adventure->UpdateTrayAutoWait(); }
  // Set while the player is asked to advance: the idle wait icon is the push icon.
  void SetTextWaitFlag(bool on) const { m_adventure->SetTextWaitFlag(on); }
  // Device resources let go before a screen that needs them.
  HRESULT ReleaseResources(bool force) const { return m_adventure->ReleaseResources(force); }
  HRESULT RestoreResources(bool force) const { return m_adventure->RestoreResources(force); }

 private:
  CTWork_Adventure* m_adventure;
};

class CAdvPartFace {
 public:
  explicit CAdvPartFace(CTWork_Adventure* adventure) : m_adventure(adventure) {}
  bool IsBusy() const { return m_adventure->IsBusy(); }
  BYTE ReplayMode() const { return m_adventure->GetReplayMode(); }
  bool IsNonAdventure() const { return m_adventure->GetNonAdventureMode() != 0; }
  bool IsSubAdventure() const { return m_adventure->GetSubAdventureMode() != 0; }
  HRESULT EndToTitle() const { return m_adventure->EndToTitle(); }
  void SetBootedSubPart(IBootInter* booter) const { m_adventure->SetBootedSubPart(booter); }
  HRESULT BootSubPart() const { return m_adventure->BootSubPart(); }

 private:
  CTWork_Adventure* m_adventure;
};

// The faces of one adventure work, as commands see it. The page wait
// (AdvWait.h) works on the work behind them.
class SAdvFaces {
 public:
  explicit SAdvFaces(CTWork_Adventure* adventure = nullptr)
      : stage(adventure), windows(adventure), part(adventure), m_adventure(adventure) {}
  CAdvStage stage;
  CAdvWindows windows;
  CAdvPartFace part;

  // The work behind the faces, for the page wait alone.
  CTWork_Adventure* WaitWork() const { return m_adventure; }

 private:
  CTWork_Adventure* m_adventure;
};

}  // namespace AdvPart
