/*
 * Routes the developer commands of the game window to the jump dialog, the log window and the
 * variables' window, and sets this up and takes it down with the run. A jump chosen in the dialog
 * is only stored here with RequestScenarioJump; the scene changes later, when the adventure takes
 * the request.
 */
#include "Game/DebugTools/DeveloperTools.h"

#include "Common/DebugControl/DebugLogListener.h"
#include "Common/DebugControl/DebugOverlay.h"
#include "Common/DebugControl/DebugWindows.h"
#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Common/MainWindow/MainWindow.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/DebugTools/ScenarioJumpApply.h"
#include "Lib/app/Log.h"

namespace {

void OnDeveloperCommand(HWND window, WORD command) {
  switch (command) {
    case IDM_DEVELOPER_JUMP: OpenScenarioJumpFromGame(window); break;
    case IDM_DEVELOPER_LOG:
      if (!ToggleDebugLogWindow(window)) LOG_ERROR("the log window could not be opened");
      break;
    case IDM_DEVELOPER_VARIABLES:
      if (!ToggleDebugVariablesWindow(window))
        LOG_ERROR("the variables' window could not be opened");
      break;
    default: break;
  }
}

}  // namespace

void InstallDeveloperTools() {
  AttachDebugLogListener();
  SetDeveloperCommandHandler(&OnDeveloperCommand);
  LOG_INFO("developer tools : F5 jump, F6 log, F7 variables");
}

void ReleaseDeveloperTools() {
  // The handler goes first, so no key can open a window again after CloseDebugWindows.
  SetDeveloperCommandHandler(nullptr);
  CloseDebugWindows();
  CancelScenarioJump();
  DetachDebugLogListener();
}

void OpenScenarioJumpFromGame(HWND window) {
  if (!IsAdventureRunning()) {
    LOG_WARNING("jump : no adventure runs");
    SetDebugOverlayMessage("jump : no adventure runs");
    return;
  }
  SScenarioJumpRecord record{};
  const INT_PTR result = RunScenarioJumpDialog(window, &record);
  if (result != IDOK) {
    if (result == -1) LOG_ERROR("the jump dialog could not be shown");
    return;
  }
  // Reached with IDOK alone: a cancelled or failed dialog leaves an earlier request as it was.
  RequestScenarioJump(record);
}
