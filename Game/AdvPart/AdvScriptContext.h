// What every adventure script command handler obtains first: the scenario
// work, its parameter reader and the adventure work that runs the scenario.
#pragma once

#include "Game/AdvPart/AdvFaces.h"
#include "Game/AdvPart/Adventure.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CTWork_Scenario;
class CParamAccess3;

struct SAdvScriptContext {
  CTWork_Scenario* scenario = nullptr;
  CParamAccess3* reader = nullptr;
  AdvPart::CTWork_Adventure* adventure = nullptr;
  // What commands reach of the adventure: its stage, windows and part (the
  // page wait is AdvWait.h).
  AdvPart::SAdvFaces faces;
};

// Fills the context from a scenario task: its work must be a scenario work
// (GetTaskWork's failures); a missing parameter reader or a host context that
// is not a live adventure work gives "error", E_FAIL.
HRESULT GetAdvScriptContext(CTaskInfo* scenarioTask, SAdvScriptContext* out);

// Marks the game as cleared: the adventure work that runs the scenario task
// gets its scene-reset request, and the slot header's clear count rises (at
// most to 1000).
HRESULT MarkGameCleared(CTaskInfo* scenarioTask);

namespace AdvPart {
// True when pointer is a live adventure work.
bool IsAdventureWork(const void* pointer);
}  // namespace AdvPart
