/*
 * Runs the control-flow and timing commands of a scenario script. A handler reads its operands
 * through the work's reader, then either steps to the next command or moves the script by a jump,
 * call or return and dispatches it at the new place. The continue flag is set to 1 only after that
 * has succeeded, so a failure, a running wait and a frame yield leave it as it was. Calls and
 * returns share the call stack in g_LocalSceneParam. The timed wait keeps its state in two
 * file-level variables between frames and leaves its outcome in "rv", which
 * ScriptStd_BranchOnResult can test afterwards.
 */
#include "Common/ScenarioControl/StandardCommands.h"

#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace {

// The timed wait (only one interpreter runs).
DWORD g_waitRemaining = 0;
// Written together with g_waitRemaining by ScriptStd_WaitTime and read by each
// ScriptStd_WaitTimeStep; nonzero lets input or skipping cut the wait short.
INT32 g_waitSkippable = 0;

enum : LONG { kModeJump = 1, kModeCall = 2 };

// A parameter stack that the handler frees itself.
class CLocalStack {
 public:
  explicit CLocalStack(CParamAccess3* reader) : m_reader(reader), m_stack(nullptr) {}
  // Runs on each way out of a handler, also when Setup was never reached; ReleaseStack is then
  // given a null stack.
  ~CLocalStack() { m_reader->ReleaseStack(m_stack); }
  // Not copyable, since two copies would release the same stack twice.
  CLocalStack(const CLocalStack&) = delete;
  CLocalStack& operator=(const CLocalStack&) = delete;

  HRESULT Setup(LONG count) { return m_reader->ParamSetup(&m_stack, count); }
  LONG Int(LONG index) { return m_reader->GetParamValue(index, m_stack); }
  const char* Text(LONG index) const { return m_reader->GetParamString(index, m_stack); }
  // Gives 0 when nothing was set up or GetItem has no item at index, so callers can ask about an
  // optional parameter without checking the count first.
  LONG Kind(LONG index) const {
    const SParamItem* item = m_stack ? m_stack->GetItem(index) : nullptr;
    return item ? item->kind : 0;
  }
  // The text at index when that parameter is a text, else null.
  const char* OptionalText(LONG index) const {
    // A command can leave out its file by having a parameter of another kind in that place; the
    // null then tells the jump or call that no file was named.
    return Kind(index) == kParamString ? Text(index) : nullptr;
  }
  const SParamStackFactor* Get() const { return m_stack; }

 private:
  CParamAccess3* m_reader;
  SParamStackFactor* m_stack;
};

// The flag is raised only once the step has succeeded; a failure goes back to the interpreter with
// the flag untouched.
HRESULT StepOn(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  KP_RETURN_IF_FAILED(ScenarioWorkNext(task, work));
  *flag = 1;
  return S_OK;
}

HRESULT ReadMode(CParamAccess3* reader, LONG* mode) {
  *mode = reader->GetCommandWord(2);
  // The check matters because ScriptStd_GotoOrCall takes each mode other than 1 for a call; a
  // stray value would otherwise push a return place.
  KP_FAIL_IF(*mode != kModeJump && *mode != kModeCall, E_FAIL);
  return S_OK;
}

// Reads a branch command's mode (command word 2: jump or call) and sets up
// its parameters (as many as command word 1 says).
HRESULT ReadBranchParams(CParamAccess3* reader, CLocalStack* params, LONG* mode) {
  const LONG count = reader->GetCommandWord(1);
  // The mode is checked before Setup, so a command with a bad mode fails without its parameters
  // being read.
  HRESULT hr = ReadMode(reader, mode);
  if (FAILED(hr)) return hr;
  KP_RETURN_IF_FAILED(params->Setup(count));
  return S_OK;
}

// Dispatches the script at the place a jump or call has moved it to.
HRESULT DispatchMoved(CTaskInfo* task, BYTE* flag) {
  KP_RETURN_IF_FAILED(ScenarioTaskDispatch(task));
  *flag = 1;
  return S_OK;
}

// A jump or call whose targets are the command's parameters: move(params)
// makes it, then the script is dispatched at its new place.
template <class Move>
HRESULT MoveByParams(CTaskInfo* task, CParamAccess3* reader, BYTE* flag, Move move) {
  // The stack lives until this function returns, after both the move and the dispatch, so the
  // texts that move takes from it are used while it still exists.
  CLocalStack params(reader);
  KP_RETURN_IF_FAILED(params.Setup(reader->GetCommandWord(1)));
  KP_RETURN_IF_FAILED(move(params));
  return DispatchMoved(task, flag);
}

}  // namespace

bool ScriptEqual(LONG a, LONG b) { return a == b; }
bool ScriptNotEqual(LONG a, LONG b) { return a != b; }
bool ScriptLess(LONG a, LONG b) { return a < b; }
bool ScriptGreater(LONG a, LONG b) { return a > b; }
bool ScriptLessEqual(LONG a, LONG b) { return a <= b; }
bool ScriptGreaterEqual(LONG a, LONG b) { return a >= b; }

// Falls to 0 when the wait runs out or is cut, and is 0 before the first wait.
DWORD GetScriptWaitRemaining() { return g_waitRemaining; }

// --- shared bodies ----------------------------------------------------------------

HRESULT ScriptStd_GotoOrCall(CTaskInfo* task, CTWork_Scenario* work, LONG mode, const char* file,
                             const char* label, const char* returnLabel, bool condition) {
  // When the branch is not taken, the label, file and return label are not looked at.
  if (!condition) {
    KP_RETURN_IF_FAILED(ScenarioWorkNext(task, work));
    return S_OK;
  }
  KP_RETURN_IF_FAILED(mode == kModeJump
                          ? ScenarioJump(task, &g_LocalSceneParam, file, label)
                          : ScenarioCall(task, &g_LocalSceneParam, file, label, returnLabel));
  // The jump or call has only changed the script's place; the dispatch sets up the command found
  // there.
  KP_RETURN_IF_FAILED(ScenarioWorkDispatch(task, work));
  return S_OK;
}

namespace {

// A conditional jump or call: reads the mode (command word 2) and the
// parameters, test(params, &condition) says whether the branch is taken, and
// the label is parameter labelIndex, the file the one after it and, for a
// call, the return label the one after that.
template <class Test>
HRESULT BranchByParams(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG labelIndex,
                       Test test) {
  UpdateSkipState();
  CLocalStack params(work->GetReader());
  LONG mode = 0;
  HRESULT hr = ReadBranchParams(work->GetReader(), &params, &mode);
  if (FAILED(hr)) return hr;
  bool condition = false;
  // A test that fails ends the command before the script has moved or the flag is set.
  hr = test(params, &condition);
  if (FAILED(hr)) return hr;
  // The parameters after the operands are label, file, return label. With labelIndex 2 (two
  // compared values) they are at 2, 3 and 4; with labelIndex 1 (one value) at 1, 2 and 3. The
  // return label is read only for a call, because a jump does not carry one.
  KP_RETURN_IF_FAILED(ScriptStd_GotoOrCall(
      task, work, mode, params.OptionalText(labelIndex + 1), params.Text(labelIndex),
      mode == kModeCall ? params.Text(labelIndex + 2) : nullptr, condition));
  *flag = 1;
  return S_OK;
}

}  // namespace

HRESULT ScriptStd_CompareBranch(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag,
                                ScriptCompareFunc compare) {
  // Parameters 0 and 1 are the compared values, which puts the label at 2.
  return BranchByParams(task, work, flag, 2, [&](CLocalStack& params, bool* condition) {
    *condition = compare(params.Int(0), params.Int(1));
    return S_OK;
  });
}

bool ScriptStd_EvalCondition(CParamAccess3* reader, const SParamStackFactor* stack, LONG index) {
  const LONG left = reader->GetParamValue(index, stack);
  const LONG op = reader->GetParamValue(index + 1, stack);
  const LONG right = reader->GetParamValue(index + 2, stack);
  // There is no operator for > or <=; a script gets them by swapping the sides, as a > b is b < a
  // and a <= b is b >= a.
  switch (op) {
    case 0: return left == right;
    case 1: return left != right;
    case 2: return left < right;
    case 3: return left >= right;
    default: return true;
  }
}

// Leaves the flag parameter alone; ScriptStd_IfJump and ScriptStd_IfCall set it after success. The
// label, file and return label are read whatever the condition gives, and ScriptStd_GotoOrCall
// decides whether they are used.
HRESULT ScriptStd_CompoundBranch(CTaskInfo* task, CTWork_Scenario* work, BYTE*, LONG first,
                                 LONG labelIndex, LONG returnLabelIndex) {
  CParamAccess3* reader = work->GetReader();
  const LONG count = reader->GetCommandWord(1);
  const LONG mode = reader->GetCommandWord(2);
  CParamCtrl3 params(reader);
  if (count > 0) {
    KP_RETURN_IF_FAILED(params.Setup(count));
  }
  const SParamStackFactor* stack = params.GetStack();
  // Stays true when the condition flag is 0, which makes the command unconditional.
  bool result = true;
  if (params.GetInt(first) != 0) {
    // A condition takes four parameters: a leading one (the flag for the first, a connector for
    // the others), then left, operator and right. With first = 2 and 10 parameters there are (10 -
    // 2) / 4 = 2 conditions: 3 to 5, connector 6, then 7 to 9. An incomplete last group is dropped
    // by the division.
    const LONG conditions = (params.GetParamCount() - first) / 4;
    result = ScriptStd_EvalCondition(reader, stack, first + 1);
    for (LONG i = 1; i < conditions; ++i) {
      const LONG connector = params.GetInt(first + 4 * i);
      // Connector 1 is "and", 2 is "or", and "and" binds tighter. In A or B and C, a true A ends
      // the loop here without looking at B or C. With A false, B true and C false, the result
      // becomes true at B and false again at C.
      if (connector == 2 && result) break;
      // A false result can only be rescued by a later "or", so conditions joined otherwise are
      // skipped without being evaluated.
      if (connector != 2 && !result) continue;
      const bool condition = ScriptStd_EvalCondition(reader, stack, first + 4 * i + 1);
      result = connector == 1 ? (result && condition) : (result || condition);
    }
  }
  const char* label = params.GetString(labelIndex);
  const char* file = params.GetParamType(labelIndex + 1) == kParamString
                         ? params.GetString(labelIndex + 1)
                         : nullptr;
  const char* returnLabel = returnLabelIndex >= 0 ? params.GetString(returnLabelIndex) : nullptr;
  HRESULT hr = ScriptStd_GotoOrCall(task, work, mode, file, label, returnLabel, result);
  KP_FAIL_IF_MSG(FAILED(hr), hr, "error : param=0x%08X, (0n%d)", static_cast<unsigned>(mode),
                 static_cast<int>(mode));
  return S_OK;
}

// --- handlers --------------------------------------------------------------------------

HRESULT ScriptStd_Nop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  // A failed step is answered with S_OK and an untouched flag, unlike StepOn, which returns the
  // failure.
  KP_FAIL_IF_FAILED(ScenarioWorkNext(task, work), S_OK);
  *flag = 1;
  return S_OK;
}

// Differs from ScriptStd_Nop in stepping through the task instead of the work and in not
// refreshing the skip state.
HRESULT ScriptStd_Skip(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  KP_FAIL_IF_FAILED(ScenarioTaskNext(task, nullptr, 0), S_OK);
  *flag = 1;
  return S_OK;
}

HRESULT ScriptStd_NopWithParams(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  // Both parameters are fetched and their values dropped; the command then steps on like a
  // no-operation.
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(2));
  params.GetInt(0);
  params.GetString(1);
  return StepOn(task, work, flag);
}

HRESULT ScriptStd_Return(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  // A return without a matching call is a script error: it is logged and the script stays where it
  // is.
  if (g_LocalSceneParam.GetCallStackSize() == 0) {
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                    "コールスタックが空です。これ以上 return/ret を実行することはできません。");
    return E_FAIL;
  }
  KP_RETURN_IF_FAILED(ScenarioReturn(task));
  *flag = 1;
  return S_OK;
}

HRESULT ScriptStd_CallWithArgs(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamAccess3* reader = work->GetReader();
  const LONG count = reader->GetCommandWord(1);
  // The parameters must be pushed before the texts below can be read. The label is at 0, an
  // optional file at 1 and the return label last, so with 5 parameters it is at index 4.
  KP_RETURN_IF_FAILED(reader->PushParams());
  const char* label = reader->GetPushedParamString(0);
  const char* returnLabel = reader->GetPushedParamString(count - 1);
  const char* file =
      reader->GetPushedParamType(1) == kParamString ? reader->GetPushedParamString(1) : nullptr;

  // The frame records the calling place, so it is filled and pushed before a jump to another file.
  SCallStackEntry frame = {};
  const char* texts[2] = {work->GetFileName(), returnLabel};
  char* fields[2] = {frame.fileName, frame.label};
  for (int i = 0; i < 2; ++i) {
    // A text must be shorter than kSceneNameSize to leave room for its terminator; a missing or
    // longer one is refused before the frame is pushed.
    KP_FAIL_IF(!texts[i] || strnlen(texts[i], kSceneNameSize) >= kSceneNameSize, E_INVALIDARG);
    std::memcpy(fields[i], texts[i], strlen(texts[i]) + 1);
  }
  frame.position = work->GetLine();
  frame.restoreParams = 1;
  KP_RETURN_IF_FAILED(g_LocalSceneParam.PushCallStack(&frame));

  if (file) {
    KP_RETURN_IF_FAILED(ScenarioTaskJumpToPosition(task, file, 0));
    // Taken after the jump, so that the scene parameters hold the digest belonging to the new
    // file.
    g_LocalSceneParam.SetScenarioDigest(ScenarioTaskGetDigest(task));
  }
  // When no file was given, the label is looked for in the script the reader is already on.
  KP_FAIL_IF(!label || !reader->SeekArgLabel(label), E_FAIL);
  return DispatchMoved(task, flag);
}

HRESULT ScriptStd_Jump(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  return MoveByParams(task, work->GetReader(), flag, [&](CLocalStack& params) {
    // Parameter 0 is the label, 1 the optional file.
    return ScenarioJump(task, &g_LocalSceneParam, params.OptionalText(1), params.Text(0));
  });
}

HRESULT ScriptStd_Call(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamAccess3* reader = work->GetReader();
  // This command can only call, so another mode is refused before the parameters are set up.
  KP_FAIL_IF(reader->GetCommandWord(2) != kModeCall, E_FAIL);
  return MoveByParams(task, reader, flag, [&](CLocalStack& params) {
    // The order differs from the branch commands: the return label comes first, then the label,
    // then the optional file.
    return ScenarioCall(task, &g_LocalSceneParam, params.OptionalText(2), params.Text(1),
                        params.Text(0));
  });
}

HRESULT ScriptStd_BranchOnResult(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return BranchByParams(task, work, flag, 1, [](CLocalStack& params, bool* condition) {
    // Looked up on each run, in the local store first and then in the global one; without the
    // variable the command fails and no branch is made.
    const INT32* rv = FindScenarioVariable(kResultVariableName);
    KP_FAIL_IF(!rv, E_FAIL);
    *condition = *rv == params.Int(0);
    return S_OK;
  });
}

// The handlers differ only in the comparison. ScriptStd_CompareBranch takes it as an extra
// argument, which a step's signature has no room for, so each comparison gets a wrapper of its
// own.
#define KP_COMPARE_HANDLER(name, compare)                             \
  HRESULT name(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {  \
    HRESULT hr = ScriptStd_CompareBranch(task, work, flag, &compare); \
    if (FAILED(hr)) return LOG_HR(hr);                                \
    return S_OK;                                                      \
  }
KP_COMPARE_HANDLER(ScriptStd_BranchEqual, ScriptEqual)
KP_COMPARE_HANDLER(ScriptStd_BranchNotEqual, ScriptNotEqual)
KP_COMPARE_HANDLER(ScriptStd_BranchLess, ScriptLess)
KP_COMPARE_HANDLER(ScriptStd_BranchGreater, ScriptGreater)
KP_COMPARE_HANDLER(ScriptStd_BranchLessEqual, ScriptLessEqual)
KP_COMPARE_HANDLER(ScriptStd_BranchGreaterEqual, ScriptGreaterEqual)
#undef KP_COMPARE_HANDLER

HRESULT ScriptStd_NotImplemented(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return ScenarioTaskPlaceholderCommand(task, work, flag, "");
}

HRESULT ScriptStd_Switch(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  const LONG count = work->GetReader()->GetCommandWord(1);
  CLocalStack params(work->GetReader());
  LONG mode = 0;
  HRESULT hr = ReadBranchParams(work->GetReader(), &params, &mode);
  if (FAILED(hr)) return hr;
  // Parameter 0 is the selector, 1 and 2 the default label and file, then come triples of value,
  // label and file; a call adds the return label at the end. A call with 10 parameters has (10 - 1
  // - 3) / 3 = 2 cases, at 3 and 6, and its return label at 9.
  const LONG cases = (count - (mode == kModeCall ? 1 : 0) - 3) / 3;
  const LONG selector = params.Int(0);
  const char* label = nullptr;
  const char* file = nullptr;
  bool matched = false;
  for (LONG i = 0; i < cases; ++i) {
    const LONG at = 3 + 3 * i;
    // Every case's value is read, also after a match.
    const LONG value = params.Int(at);
    // The first matching case wins; later duplicates of the value are ignored.
    if (!matched && value == selector) {
      matched = true;
      label = params.Text(at + 1);
      file = params.OptionalText(at + 2);
    }
  }
  if (!matched) {
    label = params.Text(1);
    file = params.OptionalText(2);
  }
  // The condition is true because either a case or the default has supplied the target.
  KP_RETURN_IF_FAILED(ScriptStd_GotoOrCall(
      task, work, mode, file, label, mode == kModeCall ? params.Text(count - 1) : nullptr, true));
  *flag = 1;
  return S_OK;
}

HRESULT ScriptStd_WaitTime(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(2));
  g_waitRemaining = static_cast<DWORD>(params.GetInt(0));
  g_waitSkippable = params.GetInt(1);
  if (!g_waitSkippable) SetSkipWaitFlag(0);
  // Later runs of this command go to ScriptStd_WaitTimeStep, so the time is loaded only once. The
  // flag is not set here.
  work->SetStep(&ScriptStd_WaitTimeStep, nullptr);
  return S_OK;
}

HRESULT ScriptStd_WaitTimeStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  const bool skipInput = IsSkipInput() || IsSkipping();
  const DWORD step = g_GameClock.GetClampedStep();
  // The subtraction is unsigned, so it stops at 0 instead of wrapping: with 10 left and a step of
  // 16 the wait is over.
  g_waitRemaining = g_waitRemaining > step ? g_waitRemaining - step : 0;
  const bool cut = g_waitSkippable && (skipInput || GetSkipWaitFlag() != 0);
  if (cut) g_waitRemaining = 0;
  // The script stays on this command, and the next run takes off another step.
  if (g_waitRemaining != 0) return S_OK;
  // "rv" becomes 1 when the wait was cut and 0 when it ran out; a cut in the very step in which
  // the time ends also gives 1.
  INT32* rv = FindScenarioVariable(kResultVariableName);
  KP_FAIL_IF(!rv, E_FAIL);
  *rv = cut ? 1 : 0;
  return StepOn(task, work, flag);
}

HRESULT ScriptStd_YieldFrame(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  UpdateSkipState();
  // The flag is deliberately not set after stepping; that is what makes this a yield, where
  // ScriptStd_Skip goes straight on.
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  return S_OK;
}

HRESULT ScriptStd_IfJump(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Parameters: label 0, file 1, condition flag 2, first condition from 3; a jump has no return
  // label, hence -1.
  KP_RETURN_IF_FAILED(ScriptStd_CompoundBranch(task, work, flag, 2, 0, -1));
  *flag = 1;
  return S_OK;
}

HRESULT ScriptStd_IfCall(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Parameters: return label 0, label 1, file 2, condition flag 3, first condition from 4.
  KP_RETURN_IF_FAILED(ScriptStd_CompoundBranch(task, work, flag, 3, 1, 0));
  *flag = 1;
  return S_OK;
}
