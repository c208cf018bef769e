// The round trip of the sub-screens that interrupt the game: one row per
// screen with what differs, and one set of steps that read it.
#include "Game/AdvPart/AdvScreens.h"

#include "Common/BackLogControl/RecordInter.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Lib/app/Log.h"

namespace AdvPart {

namespace {

// The highest DWORD value, so no draw priority can exceed that of the restart fade.
constexpr DWORD kFadeDrawPriority = 0xFFFFFFFFu;
constexpr DWORD kRestartFadeMs = 300;

// What differs between the sub-screens.
struct SScreenRow {
  EScreenNotice opening;
  EScreenNotice closed;
  // Opens the screen as the pending root task; shortcut is the adventure's
  // shortcut flag, result its dialog result.
  HRESULT (*open)(BYTE* shortcut, LONG* result);
  bool resetClockBeforeOpening;  // a second clock reset just before it opens
  bool holdsChoice;              // the choice window's input is off meanwhile
  bool restartsOnSlot;           // a chosen slot restarts the game from it
  TaskResult resumed;            // what the last step returns after resuming
};

HRESULT OpenSave(BYTE* shortcut, LONG*) { return StartSaveLoadMode(nullptr, *shortcut != 0, true); }
// result points into the adventure's work, where ScreenAfter reads the chosen slot once the load
// screen has closed.
HRESULT OpenLoad(BYTE* shortcut, LONG* result) {
  return StartSaveLoadModeForResult(nullptr, result, *shortcut != 0);
}
HRESULT OpenConfig(BYTE* shortcut, LONG*) { return StartConfigMode(shortcut); }
HRESULT OpenBackLogScreen(BYTE* shortcut, LONG*) { return OpenBackLog(*shortcut != 0); }

// Indexed by EScreen, so the rows must stand in the order save, load, config, back log. A row left
// out would still compile and leave a null open function.
constexpr SScreenRow kScreens[SCREEN_COUNT] = {
    {EScreenNotice::SaveOpening, EScreenNotice::SaveClosed, &OpenSave, false, false, false,
     TaskResult::Repeat},
    {EScreenNotice::LoadOpening, EScreenNotice::LoadClosed, &OpenLoad, false, true, true,
     TaskResult::Continue},
    {EScreenNotice::Opening, EScreenNotice::Closed, &OpenConfig, true, false, false,
     TaskResult::Continue},
    {EScreenNotice::Opening, EScreenNotice::Closed, &OpenBackLogScreen, true, false, false,
     TaskResult::Repeat},
};

// Does nothing unless a choice window is active, so the steps can call it without knowing whether
// a choice is being shown.
void EnableChoice(CTaskInfo* choice, bool on) {
  if (IsTaskActive(choice)) DestEnable(choice, on);
}

}  // namespace

// Message 14 carries opening or closing and then save or load. Message 15 carries only opening or
// closing, so its receivers cannot tell the config screen from the back log.
void SendScreenNotice(EScreenNotice notice) {
  switch (notice) {
    case EScreenNotice::SaveOpening: BroadcastTaskMessage14(true, true); break;
    case EScreenNotice::SaveClosed: BroadcastTaskMessage14(false, true); break;
    case EScreenNotice::LoadOpening: BroadcastTaskMessage14(true, false); break;
    case EScreenNotice::LoadClosed: BroadcastTaskMessage14(false, false); break;
    case EScreenNotice::Opening: BroadcastTaskMessage15(true); break;
    case EScreenNotice::Closed: BroadcastTaskMessage15(false); break;
  }
}

// First of three steps: it announces the screen and blocks the choice window before ScreenOpen
// creates anything.
template <EScreen S>
TaskResult AdventureProcedures::ScreenBegin(CTaskInfo* task) {
  constexpr const SScreenRow& row = kScreens[S];
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  RequestClockReset();
  SendScreenNotice(row.opening);
  if (row.holdsChoice) EnableChoice(w->m_taskSlots[ADV_SLOT_CHOICE], false);
  SetTaskProcedure(task, &ScreenOpen<S>, nullptr);
  return TaskResult::Continue;
}

template <EScreen S>
TaskResult AdventureProcedures::ScreenOpen(CTaskInfo* task) {
  constexpr const SScreenRow& row = kScreens[S];
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (row.resetClockBeforeOpening) RequestClockReset();
  HRESULT hr = row.open(&w->m_shortcutFlag, &w->m_dialogResult);
  // Resources are released only once the screen has opened. ScreenAfter is set last, to take over
  // when the adventure runs again.
  if (SUCCEEDED(hr)) hr = w->ReleaseResources(false);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  SetTaskProcedure(task, &ScreenAfter<S>, nullptr);
  return TaskResult::Continue;
}

template <EScreen S>
TaskResult AdventureProcedures::ScreenAfter(CTaskInfo* task) {
  constexpr const SScreenRow& row = kScreens[S];
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  RequestClockReset();
  // Going back to an automatic save comes here without having released
  // anything.
  HRESULT hr = w->m_resourcesReleased ? w->RestoreResources(false) : S_OK;
  SendScreenNotice(row.closed);
  // -1 means that no slot was chosen. With slot 3, for example, a load fades and goes to
  // RestartFromSlot; it returns before ResumeCommand, and the choice window stays off because the
  // old scene is being left.
  if (row.restartsOnSlot && w->m_dialogResult != -1) {
    hr = CreateFadeTask(&w->m_taskSlots[ADV_SLOT_FADE], task, ScreenFadeTime(kRestartFadeMs), 0, 0,
                        0, 0, kFadeDrawPriority);
    if (FAILED(hr)) return Fatal(hr, KP_HERE);
    w->m_busy = 1;
    SetTaskProcedure(task, &RestartFromSlot, nullptr);
    return TaskResult::Continue;
  }
  if (SUCCEEDED(hr)) hr = ResumeCommand(task, w);
  // Done before the failure test, so input switched off in ScreenBegin comes back even when
  // resuming fails.
  if (row.holdsChoice) EnableChoice(w->m_taskSlots[ADV_SLOT_CHOICE], true);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  return row.resumed;
}

// Turns a run-time screen into its template instance. The table follows the EScreen order, and a
// value past the last screen gives null, which callers must expect.
TaskProcedure AdventureProcedures::ScreenBeginStep(EScreen screen) {
  static constexpr TaskProcedure kSteps[SCREEN_COUNT] = {
      &ScreenBegin<SCREEN_SAVE>, &ScreenBegin<SCREEN_LOAD>, &ScreenBegin<SCREEN_CONFIG>,
      &ScreenBegin<SCREEN_BACK_LOG>};
  return screen < SCREEN_COUNT ? kSteps[screen] : nullptr;
}

// Lets a caller enter at the closing step directly, without the two before it; this is why
// ScreenAfter tests m_resourcesReleased before restoring. A new screen needs an entry here, in
// ScreenBeginStep and in kScreens.
TaskProcedure AdventureProcedures::ScreenAfterStep(EScreen screen) {
  static constexpr TaskProcedure kSteps[SCREEN_COUNT] = {
      &ScreenAfter<SCREEN_SAVE>, &ScreenAfter<SCREEN_LOAD>, &ScreenAfter<SCREEN_CONFIG>,
      &ScreenAfter<SCREEN_BACK_LOG>};
  return screen < SCREEN_COUNT ? kSteps[screen] : nullptr;
}

}  // namespace AdvPart
