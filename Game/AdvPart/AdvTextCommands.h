// The adventure's message text and its waits and breaks, the text windows, the dialog and click-wait commands and the generic commands 167 and 293.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

// Writes this group's handlers into the adventure's command table (count
// slots); codes outside the table are skipped.
void BindAdvTextCommands(ScenarioStepFunc* table, DWORD count);
