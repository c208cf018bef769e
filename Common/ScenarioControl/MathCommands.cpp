/*
 * Carries out the arithmetic, bit and random commands of the scenario language. Each handler wraps
 * a body that decodes its parameters through the work's reader, changes a variable in place
 * through a pointer and then steps the scenario on. The operators are plain functions bound as
 * template arguments, so one body serves a whole family. The caller's flag becomes 1 only after
 * the step succeeded; a failing command returns before that.
 */
#include "Common/ScenarioControl/MathCommands.h"

#include <climits>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Random.h"

// --- operators ----------------------------------------------------------------------
// Arithmetic runs on unsigned values, whose wrap-around gives the low 32 bits
// of the signed result.

namespace {
LONG Wrap(DWORD value) { return static_cast<LONG>(value); }
DWORD U(LONG value) { return static_cast<DWORD>(value); }
// The mask keeps the shift in 0..31, where it is defined: b = 37 gives bit 5 and b = -1 gives bit
// 31. The 1 is unsigned so that bit 31 can be formed too.
DWORD BitOf(LONG b) { return 1u << (U(b) & 31u); }
}  // namespace

bool ScriptMathAssign(LONG* d, LONG v) {
  *d = v;
  return true;
}
bool ScriptMathAdd(LONG* d, LONG v) {
  *d = Wrap(U(*d) + U(v));
  return true;
}
bool ScriptMathSubtract(LONG* d, LONG v) {
  *d = Wrap(U(*d) - U(v));
  return true;
}
bool ScriptMathMultiply(LONG* d, LONG v) {
  *d = Wrap(U(*d) * U(v));
  return true;
}
bool ScriptMathDivide(LONG* d, LONG v) {
  // Both cases are undefined in C++: the second quotient, 2147483648, does not fit a LONG. They
  // are refused before *d is touched, so the destination keeps its value.
  if (v == 0 || (*d == INT_MIN && v == -1)) return false;
  *d /= v;
  return true;
}
bool ScriptMathAnd(LONG* d, LONG v) {
  *d &= v;
  return true;
}
bool ScriptMathOr(LONG* d, LONG v) {
  *d |= v;
  return true;
}
bool ScriptMathXor(LONG* d, LONG v) {
  *d ^= v;
  return true;
}
bool ScriptMathSetBit(LONG* d, LONG b) {
  *d = Wrap(U(*d) | BitOf(b));
  return true;
}
bool ScriptMathClearBit(LONG* d, LONG b) {
  *d = Wrap(U(*d) & ~BitOf(b));
  return true;
}

// Can only lower the result, so the caller has to start from true.
void ScriptMathTestAll(const LONG* d, LONG b, bool* result) {
  if ((U(*d) & BitOf(b)) == 0) *result = false;
}
// Can only raise the result, so the caller has to start from false.
void ScriptMathTestAny(const LONG* d, LONG b, bool* result) {
  if ((U(*d) & BitOf(b)) != 0) *result = true;
}

// --- family bodies --------------------------------------------------------------------

namespace {

HRESULT StepOn(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  KP_RETURN_IF_FAILED(ScenarioWorkNext(task, work));
  *flag = 1;
  return S_OK;
}

// Stepping on after a bit command: a failure is also recorded as the exit error.
HRESULT StepOnReported(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  HRESULT hr = ScenarioWorkNext(task, work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return hr;
  }
  *flag = 1;
  return S_OK;
}

// Turns an operator's refusal into a logged E_FAIL. Only the division refuses, and it leaves *d
// alone, so the log shows the original operands.
HRESULT Apply(ScriptMathOp op, LONG* d, LONG v) {
  if (op(d, v)) return S_OK;
  LOG_ERROR("error : %d / %d has no result", static_cast<int>(*d), static_cast<int>(v));
  return E_FAIL;
}

template <ScriptMathOp Op>
HRESULT ScriptMath_Direct(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  // A variable and a number or variable, the usual pair, need no stack.
  LONG* d = nullptr;
  LONG v = 0;
  CParamCtrl3 params(work->GetReader());
  if (!work->GetReader()->TakeVariableAndValue(&d, &v)) {
    KP_RETURN_IF_FAILED(params.Setup(2));
    d = params.GetIntPtr(0);
    v = params.GetInt(1);
  }
  // Covers both ways of decoding, since the operator dereferences d unchecked.
  KP_FAIL_IF(!d, E_FAIL);
  HRESULT hr = Apply(Op, d, v);
  if (FAILED(hr)) return hr;
  return StepOn(task, work, flag);
}

template <ScriptMathOp Op>
HRESULT ScriptMath_Selected(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamAccess3* reader = work->GetReader();
  const LONG count = reader->GetCommandWord(1);
  CParamCtrl3 params(reader);
  HRESULT hr = params.Setup(count);
  if (FAILED(hr)) return LOG_HR(hr);
  const INT32* rv = FindScenarioVariable(kResultVariableName);
  KP_FAIL_IF(!rv, E_FAIL);
  const LONG s = *rv;
  LONG* d = params.GetIntPtr(0);
  KP_FAIL_IF(!d, E_FAIL);
  // One unsigned comparison accepts s in 1..count-1. With count = 4, s = 3 passes (2 < 3), s = 4
  // does not (3 < 3), and s = 0 wraps to 4294967295 and fails. When nothing is picked the
  // destination stays unchanged and the command still succeeds.
  if (U(s) - 1u < U(count) - 1u) {
    hr = Apply(Op, d, params.GetInt(s));
    if (FAILED(hr)) return hr;
  }
  return StepOn(task, work, flag);
}

// Reads k and checks it; builds the stack of k + extra parameters.
HRESULT SetupBitCommand(CParamAccess3* reader, CParamCtrl3* params, LONG extra, LONG* outK) {
  const LONG k = reader->GetCommandWord(1);
  // Compared as unsigned, so a negative k turns into a huge number and is refused as well. The
  // parameter count k + extra therefore stays small; extra is the number of parameters before the
  // bit numbers, 2 for changing bits and 3 for testing them.
  KP_FAIL_IF(U(k) > kBitArrayMaxBits, E_FAIL);
  KP_RETURN_IF_FAILED(params->Setup(k + extra));
  *outK = k;
  return S_OK;
}

// The word that bit b addresses in an array of size words from base.
HRESULT BitWord(CTWork_Scenario* work, LONG* base, LONG size, LONG b, LONG** out) {
  // Bit 70 lies in word 2, where the operators address it as bit 6. A negative b becomes a word
  // index of at least 67108864, far above the largest size allowed, so the check below refuses it.
  const DWORD w = U(b) >> 5;
  KP_FAIL_IF(w >= U(size), E_FAIL);
  *out = work->GetVariableWord(base, w);
  KP_FAIL_IF_MSG(!*out, E_FAIL, "error : bit %d lies outside the variables", static_cast<int>(b));
  return S_OK;
}

// The bit bodies call this before BitWord, which converts size to unsigned: a negative size would
// otherwise pass as a huge one.
bool IsBitArraySize(LONG size) { return size >= 1 && size <= kBitArrayMaxWords; }

template <ScriptMathOp Op>
HRESULT ScriptMath_BitArray(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamAccess3* reader = work->GetReader();
  CParamCtrl3 params(reader);
  LONG k = 0;
  HRESULT hr = SetupBitCommand(reader, &params, 2, &k);
  if (FAILED(hr)) return hr;
  const LONG size = params.GetInt(0);
  LONG* base = params.GetIntPtr(1);
  KP_FAIL_IF(!base || !IsBitArraySize(size), E_FAIL);
  // Bits are changed as they are reached, so a bit number that fails leaves the earlier ones
  // already changed.
  for (LONG i = 0; i < k; ++i) {
    const LONG b = params.GetInt(2 + i);
    LONG* word = nullptr;
    hr = BitWord(work, base, size, b, &word);
    if (FAILED(hr)) return hr;
    // The result can be dropped because setting and clearing a bit never refuse; an operator that
    // can fail would need Apply here. b goes in whole, as the operator masks it itself.
    Op(word, b);
  }
  return StepOnReported(task, work, flag);
}

// Initial must be the neutral value of Test: true for the all-bits test, false for the any-bit
// test. With k = 0 the loop does not run, so the first stores value in the result variable and the
// second does not.
template <ScriptBitTestOp Test, bool Initial>
HRESULT ScriptMath_BitTest(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamAccess3* reader = work->GetReader();
  CParamCtrl3 params(reader);
  LONG k = 0;
  HRESULT hr = SetupBitCommand(reader, &params, 3, &k);
  if (FAILED(hr)) return hr;
  const LONG size = params.GetInt(0);
  const LONG value = params.GetInt(1);
  LONG* base = params.GetIntPtr(2);
  KP_FAIL_IF(!base || !IsBitArraySize(size), E_FAIL);
  bool result = Initial;
  for (LONG i = 0; i < k; ++i) {
    const LONG b = params.GetInt(3 + i);
    LONG* word = nullptr;
    hr = BitWord(work, base, size, b, &word);
    if (FAILED(hr)) return hr;
    // The loop goes on after the outcome is settled, so each remaining bit number is still checked
    // against the array.
    Test(word, b, &result);
  }
  // A test that does not hold leaves the result variable as it was rather than clearing it, so a
  // script sees the outcome only if the old content differs from value.
  if (result) {
    INT32* rv = FindScenarioVariable(kResultVariableName);
    KP_FAIL_IF(!rv, E_FAIL);
    *rv = value;
  }
  return StepOnReported(task, work, flag);
}

}  // namespace

// --- handlers ---------------------------------------------------------------------------

#define KP_MATH_HANDLER(name, body)                                  \
  HRESULT name(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) { \
    HRESULT hr = body(task, work, flag);                             \
    if (FAILED(hr)) return LOG_HR(hr);                               \
    return S_OK;                                                     \
  }
// The wrapper logs a failure and reduces any success code to S_OK. The two bit-test bodies are
// passed through helper macros, because the comma between their template arguments would otherwise
// split the macro argument.
KP_MATH_HANDLER(ScriptMath_Assign, ScriptMath_Direct<ScriptMathAssign>)
KP_MATH_HANDLER(ScriptMath_Add, ScriptMath_Direct<ScriptMathAdd>)
KP_MATH_HANDLER(ScriptMath_Subtract, ScriptMath_Direct<ScriptMathSubtract>)
KP_MATH_HANDLER(ScriptMath_Multiply, ScriptMath_Direct<ScriptMathMultiply>)
KP_MATH_HANDLER(ScriptMath_Divide, ScriptMath_Direct<ScriptMathDivide>)
KP_MATH_HANDLER(ScriptMath_And, ScriptMath_Direct<ScriptMathAnd>)
KP_MATH_HANDLER(ScriptMath_Or, ScriptMath_Direct<ScriptMathOr>)
KP_MATH_HANDLER(ScriptMath_Xor, ScriptMath_Direct<ScriptMathXor>)
KP_MATH_HANDLER(ScriptMath_SelectAssign, ScriptMath_Selected<ScriptMathAssign>)
KP_MATH_HANDLER(ScriptMath_SelectAdd, ScriptMath_Selected<ScriptMathAdd>)
KP_MATH_HANDLER(ScriptMath_SelectSubtract, ScriptMath_Selected<ScriptMathSubtract>)
KP_MATH_HANDLER(ScriptMath_SelectMultiply, ScriptMath_Selected<ScriptMathMultiply>)
KP_MATH_HANDLER(ScriptMath_SelectDivide, ScriptMath_Selected<ScriptMathDivide>)
KP_MATH_HANDLER(ScriptMath_SelectAnd, ScriptMath_Selected<ScriptMathAnd>)
KP_MATH_HANDLER(ScriptMath_SelectOr, ScriptMath_Selected<ScriptMathOr>)
KP_MATH_HANDLER(ScriptMath_SelectXor, ScriptMath_Selected<ScriptMathXor>)
KP_MATH_HANDLER(ScriptMath_SetBits, ScriptMath_BitArray<ScriptMathSetBit>)
KP_MATH_HANDLER(ScriptMath_ClearBits, ScriptMath_BitArray<ScriptMathClearBit>)
#define KP_BIT_TEST_ALL ScriptMath_BitTest<ScriptMathTestAll, true>
#define KP_BIT_TEST_ANY ScriptMath_BitTest<ScriptMathTestAny, false>
KP_MATH_HANDLER(ScriptMath_TestAllBits, KP_BIT_TEST_ALL)
KP_MATH_HANDLER(ScriptMath_TestAnyBits, KP_BIT_TEST_ANY)
#undef KP_BIT_TEST_ALL
#undef KP_BIT_TEST_ANY
#undef KP_MATH_HANDLER

HRESULT ScriptMath_Random(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(1));
  // The remainder takes the sign of the dividend, so n = -10 gives 0..9 just as 10 does. For n = 0
  // no number is drawn, which also avoids the division by zero.
  const LONG n = params.GetInt(0);
  // The generator gives 0..32767, so the signed remainder lies in 0..|n|-1.
  const LONG r = n == 0 ? 0 : RandomInt() % n;
  INT32* rv = FindScenarioVariable(kResultVariableName);
  KP_FAIL_IF(!rv, E_FAIL);
  *rv = r;
  return StepOn(task, work, flag);
}
