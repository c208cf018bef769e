// The control-flow and timing commands of the scenario language: no-operations,
// jumps, calls with and without arguments, returns, branches on the result
// variable "rv" or on a signed comparison, a multi-way branch, compound
// conditions, a timed wait and a one-frame yield. Each is a step of the
// interpreter (ScenarioTask.h) held in the command table at its code:
//
//   0 Nop, 2-9 and 11 Skip, 10 Return, 12 CallWithArgs, 13 Jump,
//   14/24 BranchOnResult, 15/25 BranchEqual, 16/26 BranchNotEqual,
//   17/27 BranchLess, 18/28 BranchGreater, 19/29 BranchLessEqual,
//   20/30 BranchGreaterEqual, 21/31 NotImplemented, 22/32 Switch, 23 Call,
//   54 NopWithParams, 102 WaitTime, 103 YieldFrame, 365 IfJump, 366 IfCall.
//
// For the branch commands word 2 of the command record is the mode: 1 jumps,
// 2 calls (and the last parameter is then the return label).
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

// The name of the result variable.
constexpr const char* kResultVariableName = "rv";

// Signed comparisons of the compare branches.
typedef bool (*ScriptCompareFunc)(LONG a, LONG b);
bool ScriptEqual(LONG a, LONG b);
bool ScriptNotEqual(LONG a, LONG b);
bool ScriptLess(LONG a, LONG b);
bool ScriptGreater(LONG a, LONG b);
bool ScriptLessEqual(LONG a, LONG b);
bool ScriptGreaterEqual(LONG a, LONG b);

HRESULT ScriptStd_Nop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_Skip(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_Return(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_CallWithArgs(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_Jump(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchOnResult(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchNotEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchLess(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchGreater(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchLessEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_BranchGreaterEqual(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_NotImplemented(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_Switch(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_Call(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_NopWithParams(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_WaitTime(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_WaitTimeStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_YieldFrame(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_IfJump(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptStd_IfCall(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);

// Shared bodies.
// With condition: mode 1 jumps, any other mode calls, then dispatches;
// without: steps on. The continue flag is left to the caller.
HRESULT ScriptStd_GotoOrCall(CTaskInfo* task, CTWork_Scenario* work, LONG mode, const char* file,
                             const char* label, const char* returnLabel, bool condition);
HRESULT ScriptStd_CompareBranch(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag,
                                ScriptCompareFunc compare);
// first: the index of the condition flag; labelIndex: of the label (the file
// follows it); returnLabelIndex: of the return label, or -1.
HRESULT ScriptStd_CompoundBranch(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG first,
                                 LONG labelIndex, LONG returnLabelIndex);
// The condition (left, operator, right) at index: operator 0 ==, 1 !=, 2 <,
// 3 >= (signed); any other operator counts as true.
bool ScriptStd_EvalCondition(CParamAccess3* reader, const SParamStackFactor* stack, LONG index);

// The remaining time and skippable flag of the one running timed wait.
DWORD GetScriptWaitRemaining();
