// The procedures of the adventure task and its notify handler, with access to
// the adventure work's fields.
#pragma once

#include "Common/Menu/PartMenuTables.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Game/AdvPart/AdvScreens.h"
#include "Game/AdvPart/Adventure.h"
#include "Lib/app/Log.h"

namespace AdvPart {

struct AdventureProcedures {
  static CTWork_Adventure* Work(CTaskInfo* task);  // failure recorded as the exit error
  // Records hr as the exit error, logged at the caller's place (KP_HERE).
  static TaskResult Fatal(HRESULT hr, const SourceLocation* at);
  // True (the fade slot ended and cleared) once the fade no longer runs, or
  // at once when cut.
  static bool EndFadeWhenDone(CTWork_Adventure* w, bool cut);
  static void SuspendScenario(CTWork_Adventure* w);     // move suspended, tray disabled
  static void ResumeScenarioMove(CTWork_Adventure* w);  // move resumed, tray enabled
  static void SetRootInput(bool on);
  static DWORD ScreenFadeTime(DWORD ms);
  static HRESULT BuildWindowsAndScene(CTWork_Adventure* w, DWORD imageArgument);
  static HRESULT BuildMenuImage(CTWork_Adventure* w);
  static INT_PTR OnTrayCommand(CTWork_Adventure* w, LONG command);
  // Resumes the waiting command after a screen: the stored resume step, the
  // hand-back to the main procedure, the scenario move and the tray.
  static HRESULT ResumeCommand(CTaskInfo* task, CTWork_Adventure* w);

  // Gives a work that runs no task the tasks whose state a slot body holds,
  // so that a body can be read outside a running adventure (the fuzz target).
  static void UseTasks(CTWork_Adventure* w, CTaskInfo* multiScreen, CTaskInfo* scenario) {
    w->m_multiScreenTask = multiScreen;
    w->m_scenarioTask = scenario;
  }

  static INT_PTR Notify(CTaskInfo* task, DWORD code, INT_PTR argument);
  static TaskResult Idle(CTaskInfo* task);
  static TaskResult Failed(CTaskInfo* task);
  static TaskResult SendRestartRequest(CTaskInfo* task);
  static TaskResult SetupInterface(CTaskInfo* task);
  static TaskResult SetupSound(CTaskInfo* task);
  static TaskResult SetupScene(CTaskInfo* task);
  static TaskResult SetupWaitLoading(CTaskInfo* task);
  static TaskResult SetupEmptyFrame(CTaskInfo* task);
  static TaskResult SetupResumeSound(CTaskInfo* task);
  static TaskResult SetupFinish(CTaskInfo* task);
  static TaskResult Main(CTaskInfo* task);
  static TaskResult BootFade(CTaskInfo* task);
  static TaskResult WaitFade(CTaskInfo* task);
  static TaskResult BootStep(CTaskInfo* task);
  static TaskResult BootRebuild(CTaskInfo* task);
  static TaskResult RestartRelease(CTaskInfo* task);
  static TaskResult RestartFromSlot(CTaskInfo* task);
  static TaskResult EndStart(CTaskInfo* task);
  static TaskResult EndWait(CTaskInfo* task);

  // The round trip of a sub-screen (its row in AdvScreens.cpp), one frame a
  // step: its first step, and the step after the screen has closed.
  static TaskProcedure ScreenBeginStep(EScreen screen);
  static TaskProcedure ScreenAfterStep(EScreen screen);
  template <EScreen S>
  static TaskResult ScreenBegin(CTaskInfo* task);
  template <EScreen S>
  static TaskResult ScreenOpen(CTaskInfo* task);
  template <EScreen S>
  static TaskResult ScreenAfter(CTaskInfo* task);

  // The other interrupting screens, one frame a step.
  static TaskResult HideBegin(CTaskInfo* task);
  static TaskResult HideWait(CTaskInfo* task);
  static TaskResult TitleAsk(CTaskInfo* task);
  static TaskResult TitleWait(CTaskInfo* task);
  static TaskResult AutoSaveAsk(CTaskInfo* task);
  static TaskResult AutoSaveWait(CTaskInfo* task);
  static TaskResult MenuDispatch(CTaskInfo* task);
};

HRESULT LoadAdvMenuImage(CVTexture** videoTexture, CSTexture* systemTexture);
HRESULT BuildAdvMenu(GsMenu::CMenu* menu, CTWork_Adventure* adventure, bool replay);
HRESULT AddAdvMenuItem(GsMenu::CMenu* menu, const SPartMenuEntry* entry,
                       CTWork_Adventure* adventure);
// The picture point of an automatic-save item: in the automatic-save item's
// sub-table, the row of the entry's situation (0 start, 1 choice, 2 mission)
// holds the picture of the newest save of that situation; each older one
// lies one item width further right. False when the table has no such row.
bool AutoSaveItemPicture(const SPartMenuEntry* pictures, const SAutoSaveEntry& entry, POINT* out);
// The question of the automatic-save entry into out (100 bytes suffice).
HRESULT FormatAutoSaveQuestion(const SAutoSaveEntry& entry, char* out, size_t size);

}  // namespace AdvPart
