// Names of the commands of a command table, for the log of the
// invalid-command step. Main thread only.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

// Keeps names (count entries by command code, not owned) for the table;
// null names forget the table's. At most four tables are named at once
// (false when a fifth is refused).
bool SetScenarioCommandNames(const ScenarioStepFunc* table, const char* const* names, DWORD count);
// The name of code in the table; null when it has none.
const char* GetScenarioCommandName(const ScenarioStepFunc* table, DWORD code);
