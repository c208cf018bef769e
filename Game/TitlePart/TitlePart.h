// The title part: the game part the root task runs between the logo (or the
// end of a play) and the start of a game. It owns the title screen and, when
// the screen reports the player's choice, switches the root task to the
// begin-game procedure (new game or a slot) or back to the logo.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"

// Kinds of the title screen's request (task notify message 13).
enum : DWORD {
  TITLE_REQUEST_NEW_GAME = 0,
  TITLE_REQUEST_LOAD = 1,  // value: the slot
  TITLE_REQUEST_LOGO = 2,
};

// The work of the root task while the title part runs; destroying it ends
// the title task.
class CTWork_TitlePart : public ITaskWork {
 public:
  CTWork_TitlePart() = default;
  ~CTWork_TitlePart() override;
  CTWork_TitlePart(const CTWork_TitlePart&) = delete;
  CTWork_TitlePart& operator=(const CTWork_TitlePart&) = delete;

  const char* GetName() const override { return "CTWork_TitlePart"; }

  CTaskInfo* titleTask = nullptr;
  TaskProcedure next = nullptr;
};

// Entry of the title part on the root task (after the logo, and the
// adventure's way back to the title).
TaskResult TitlePartStart(CTaskInfo* root);
TaskResult TitlePartWait(CTaskInfo* root);
TaskResult TitlePartSwitch(CTaskInfo* root);
// The root task's notify handler while the title part runs: message 13 from
// the title task chooses the next procedure.
INT_PTR TitlePartNotify(CTaskInfo* root, DWORD code, INT_PTR argument);

// The root procedure that begins a play, read by the title part for requests
// of kinds 0 and 1. Start-up registers it; while none is registered those
// requests leave the next procedure empty and the part fails.
void SetTitleBeginGameProcedure(TaskProcedure procedure);
TaskProcedure GetTitleBeginGameProcedure();
// The begin-game slot the title part chose: 0 a new game, else the slot to
// restore. The begin-game procedure reads it.
DWORD GetTitleBeginGameSlot();
void SetTitleBeginGameSlot(DWORD slot);
