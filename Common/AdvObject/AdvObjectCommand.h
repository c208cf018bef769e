// The scenario script commands that create, change, animate, wait for and
// delete scene objects of the global scene-object manager. Each is a step
// function of the interpreter's command table, bound at its code by
// BindAdvObjectCommands:
//   132 ObjectCreate   133 ObjectDelete   134 ObjectShow      135 ObjectAlign
//   136 ObjectOffset   137 ObjectPosition 138 ObjectScale     139 ObjectRotate
//   140 ObjectOpacity  141 ObjectColor    142 ObjectBlend     143 ObjectImage
//   144 ObjectCell     145 ObjectImageLoadWait                148 ObjectMove
//   149 ObjectFade     150 ObjectMoveWait 380 ObjectRepeat    381 ObjectTransform
//   407 ObjectClearArea
// Commands 133 to 145 act on every object of the kind when the local id is 0.
// Property commands go on with the next command in the same frame; the two
// waits keep a command work until they end. Main thread only.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "win32/Win32Types.h"

// The waits' command works.
class CKymWork_ObjectImageLoadWait : public IScriptCommandWork {
 public:
  CKymWork_ObjectImageLoadWait(BYTE kind, DWORD localId, BYTE wait)
      : kind(kind), localId(localId), wait(wait) {}
  const char* GetName() const override { return "CKymWork_ObjectImageLoadWait"; }

  BYTE kind;
  DWORD localId;
  BYTE wait;
};

class CKymWork_ObjectMoveWait : public IScriptCommandWork {
 public:
  CKymWork_ObjectMoveWait(DWORD objectId, DWORD slot, BYTE skippable)
      : objectId(objectId), slot(slot), skippable(skippable) {}
  const char* GetName() const override { return "CKymWork_ObjectMoveWait"; }

  DWORD objectId;
  DWORD slot;
  BYTE skippable;
};

HRESULT ObjectCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectAlign(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectOffset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectScale(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectRotate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectOpacity(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectBlend(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectImage(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectCell(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectImageLoadWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectMove(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectMoveWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectRepeat(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectTransform(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT ObjectClearArea(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);

// Puts the 19 handlers at their codes into a command table of count slots;
// a table too small for code 407 is refused ("error", false).
bool BindAdvObjectCommands(ScenarioStepFunc* table, DWORD count);
