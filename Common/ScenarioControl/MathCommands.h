// The math commands of the scenario language (codes 33 to 53): assignment and
// arithmetic or bitwise operations on one variable, the same with an operand
// chosen by the result variable "rv", setting, clearing and testing bits of a
// bit array over consecutive variables, and a pseudo-random number. Values are
// signed 32-bit integers with wrap-around.
//
//   33-40 direct:   [0] destination, [1] value
//   41-48 selected: [0] destination, [1 .. count-1] candidates; "rv" picks one
//   49-50 bit array: word 1 = k (at most 32); [0] size in words (1..1000),
//                    [1] first variable, [2 .. k+1] bit numbers
//   51-52 bit test:  word 1 = k; [0] size, [1] value for "rv", [2] first
//                    variable, [3 .. k+2] bit numbers
//   53 random:       [0] n; "rv" := a number in 0 .. |n|-1 (0 for n = 0)
//
// A destination is a variable, an argument leading to one, or the command's
// own writable immediate. Every word of a bit array must lie in the variable
// store of its first variable (or be that parameter's own value).
// A division by zero, or of -2147483648 by -1, fails the command.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

// *d op= v; false when the operation has no result.
typedef bool (*ScriptMathOp)(LONG* d, LONG v);
bool ScriptMathAssign(LONG* d, LONG v);
bool ScriptMathAdd(LONG* d, LONG v);
bool ScriptMathSubtract(LONG* d, LONG v);
bool ScriptMathMultiply(LONG* d, LONG v);
bool ScriptMathDivide(LONG* d, LONG v);  // toward zero
bool ScriptMathAnd(LONG* d, LONG v);
bool ScriptMathOr(LONG* d, LONG v);
bool ScriptMathXor(LONG* d, LONG v);
bool ScriptMathSetBit(LONG* d, LONG b);    // bit b & 31
bool ScriptMathClearBit(LONG* d, LONG b);  // bit b & 31

// Bit tests over a running result.
typedef void (*ScriptBitTestOp)(const LONG* d, LONG b, bool* result);
void ScriptMathTestAll(const LONG* d, LONG b, bool* result);  // false when the bit is clear
void ScriptMathTestAny(const LONG* d, LONG b, bool* result);  // true when the bit is set

constexpr DWORD kBitArrayMaxBits = 32;
constexpr LONG kBitArrayMaxWords = 1000;

HRESULT ScriptMath_Assign(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Add(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Subtract(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Multiply(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Divide(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_And(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Or(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Xor(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectAssign(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectAdd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectSubtract(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectMultiply(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectDivide(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectAnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectOr(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SelectXor(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_SetBits(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_ClearBits(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_TestAllBits(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_TestAnyBits(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
HRESULT ScriptMath_Random(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
