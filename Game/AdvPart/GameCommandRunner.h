// Game-level command runners and the sub-part boot: the common body of the
// game-level commands, the body of every boot command, its wait step, and the
// example sub-part (command 334) that fades in, waits for a click or Enter
// and fades out.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/TaskSystem/BootInter.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/CdReader/ParamAccess3.h"
#include "win32/Win32Types.h"

namespace AdvPart {
class SAdvFaces;
}

// Does a game-level command's work; may replace the wait step (null: the
// command ends at once). params is null when the command has no parameters.
typedef HRESULT (*GameCommandAct)(CTaskInfo* task, CParamCtrl3* params, DWORD operand,
                                  ScenarioStepFunc* waitStep);
// Makes a booter from the command's parameters, stores it as the adventure's
// booted sub-part and calls BootSubPart.
typedef HRESULT (*BooterCreator)(CTaskInfo* task, CParamCtrl3* params, DWORD operand,
                                 const AdvPart::SAdvFaces* adventure);

HRESULT RunGameCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag,
                       GameCommandAct act, ScenarioStepFunc waitStep);
HRESULT RunBootCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag,
                       BooterCreator creator);
// Waits while the adventure is busy; then ends the command (the next command
// runs from the next frame).
HRESULT BootWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);

// 334 BootExample.
HRESULT BootExample(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT CreateExampleBooter(CTaskInfo* task, CParamCtrl3* params, DWORD operand,
                            const AdvPart::SAdvFaces* adventure);

// The example sub-part's booter.
class CX : public IBootInter {
 public:
  HRESULT CreateTask(CTaskInfo** out) override;
};

// The example sub-part's work.
class TWork_CSuspendAdventure : public ITaskWork {
 public:
  const char* GetName() const override { return "TWork_CSuspendAdventure"; }
  CTaskInfo* fadeTask = nullptr;  // not ended by the destructor
};
