// The jump dialog's result applied to the running adventure: the running
// command ends, the ticked parts of the scene are cleared, the scenario goes
// on at the chosen label and the overlay says where it went.
//
// The dialog returns between frames; the jump waits as a request until the
// adventure's main procedure takes it in its next frame, so that the scene
// changes inside a frame as a script command's would.
#pragma once

#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "win32/Win32Types.h"

namespace AdvPart {
class CTWork_Adventure;
}

// Keeps the record as the jump to make (a newer one replaces it).
void RequestScenarioJump(const SScenarioJumpRecord& record);
bool IsScenarioJumpRequested();
// Drops a request that was not taken.
void CancelScenarioJump();
// Called by the adventure's main procedure every frame: makes a requested
// jump (S_OK when none waits).
HRESULT RunRequestedScenarioJump(AdvPart::CTWork_Adventure* adventure);

// Makes the jump at once. A label the scenario does not have changes
// nothing (logged, E_FAIL). Of the record's bits, those naming what this
// game has clear it: character pictures, environment objects, other
// objects, filters, preset filters, backgrounds; music and effects stop;
// the call stack and the save-title stack empty; the ruby and hyperlink
// records of the page are cleared. The others (face, scene stack) are
// passed over.
HRESULT ApplyScenarioJump(AdvPart::CTWork_Adventure* adventure, const SScenarioJumpRecord& record);
