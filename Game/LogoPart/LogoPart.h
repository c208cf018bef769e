// The logo part: the game part the root task runs first. It shows the logo
// (Logo.h) and then hands the root task over to the title part.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"

// The work of the root task while the logo part runs; destroying it ends
// the logo task.
class CTWork_LogoPart : public ITaskWork {
 public:
  CTWork_LogoPart() = default;
  ~CTWork_LogoPart() override;
  CTWork_LogoPart(const CTWork_LogoPart&) = delete;
  CTWork_LogoPart& operator=(const CTWork_LogoPart&) = delete;

  const char* GetName() const override { return "CTWork_LogoPart"; }

  CTaskInfo* logoTask = nullptr;
  DWORD unused = 0;
  TaskProcedure next = nullptr;
};

// The root task's procedure that starts the logo part (start-up installs it).
TaskResult LogoPartStart(CTaskInfo* root);
// While the logo task runs: Continue; then the title part is chosen next.
TaskResult LogoPartWait(CTaskInfo* root);
// Installs the next procedure and releases the part's work at once.
TaskResult LogoPartSwitch(CTaskInfo* root);

// "タスクのワークが設定されたままです。": the text logged when a part starts
// on a root task that still holds another part's work.
extern const char kTaskWorkStillSet[];
// True (kTaskWorkStillSet logged) when the root task still holds a work.
bool PartWorkStillSet(CTaskInfo* root);
