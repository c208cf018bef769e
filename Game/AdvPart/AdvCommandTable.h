// The adventure's command table: 409 handler slots indexed by command code
// 0..408. An empty slot selects the interpreter's invalid-command step (the
// application ends); empty slots do not fall back to the default handler.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

constexpr DWORD kAdvScriptCommandCount = 409;

// The table, built on first use.
const ScenarioStepFunc* GetAdvScriptCommandTable();
DWORD GetAdvScriptCommandCount();
