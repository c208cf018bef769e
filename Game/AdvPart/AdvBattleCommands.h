// The battle command (341 BattlePux): fades the scene in again over a battle
// mini-game and continues the scenario with its result in "rv".
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

namespace AdvPart {

// The command's work: the result the battle writes (-1 until it ends).
class CKymBattlePuxHandler : public IScriptCommandWork {
 public:
  INT32 result = -1;
};

}  // namespace AdvPart

// The time value in milliseconds as battle steps: k = (t x 60 / 100 + 5) / 10
// and the gauge step (720000 / k + 5) / 10; a time value below 9 (which
// would give k = 0) is raised to 9 first.
void BattleTimeToGauge(INT32 timeValue, INT32* frames, INT32* gaugeStep);

HRESULT KymBattlePux(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
