// The adventure's choices, the multi-screen, character pictures, transitions and scene resets.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

// Writes this group's handlers into the adventure's command table (count
// slots); codes outside the table are skipped.
void BindAdvStageCommands(ScenarioStepFunc* table, DWORD count);
