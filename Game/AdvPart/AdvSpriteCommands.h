// Sprite-sequence commands (386-391) and what the game-level sprite command
// shares with them: the manager made on first use and the sprite mark.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;
struct SAdvScriptContext;

HRESULT KymSpriteCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 386
HRESULT KymSpriteDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 387
HRESULT KymSpriteButton(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 388
HRESULT KymSpriteReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 389
HRESULT KymSpriteLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 390
HRESULT KymSpriteShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 391

// The sprite manager in the adventure's sprite-sequence slot, made under the
// scenario task when the slot is empty.
HRESULT EnsureSpriteManager(SAdvScriptContext* context, CTaskInfo* scenarioTask);
// Sets bit 31 of the sprite-sequence mark: sprites exist.
void MarkSpritesExist(SAdvScriptContext* context);
