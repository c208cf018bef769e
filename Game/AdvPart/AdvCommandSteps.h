// Small steps the adventure's command handlers share: ending a command,
// reading integer parameters and the command record's words.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Game/CdReader/ParamAccess3.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

namespace AdvCommand {

// Ends the command; the next one runs in the same frame.
inline HRESULT StepOn(CTaskInfo* task, BYTE* flag) {
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  *flag = 1;
  return S_OK;
}

// Ends the command; the next one runs in the next frame.
inline HRESULT EndFrame(CTaskInfo* task) {
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  return S_OK;
}

// The first N integer parameters of count (none read for count 0).
template <LONG N>
struct SInts {
  LONG v[N] = {};
};
template <LONG N>
HRESULT ReadInts(CTWork_Scenario* work, LONG count, SInts<N>* out) {
  if (count <= 0) return S_OK;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(count));
  for (LONG i = 0; i < N && i < count; ++i) out->v[i] = params.GetInt(i);
  return S_OK;
}

// A handler's opening: the skip state brought up to date, then its first N
// integer parameters read.
template <LONG N>
HRESULT BeginCommand(CTWork_Scenario* work, SInts<N>* out) {
  UpdateSkipState();
  return ReadInts(work, N, out);
}

// The longest time a command takes from the script, in milliseconds.
constexpr DWORD kScriptTimeMost = 30000;
// A time from the script taken as unsigned and cut to kScriptTimeMost; clipped
// (when given) tells whether it was cut.
inline DWORD ClampScriptTime(LONG value, bool* clipped = nullptr) {
  const DWORD time = static_cast<DWORD>(value);
  if (clipped) *clipped = time > kScriptTimeMost;
  return time > kScriptTimeMost ? kScriptTimeMost : time;
}

// The parameter count and the 32-bit value of the command record.
inline LONG RecordParamCount(CTWork_Scenario* work) { return work->GetReader()->GetCommandWord(1); }
inline DWORD RecordValue(CTWork_Scenario* work) {
  const CParamAccess3* reader = work->GetReader();
  return static_cast<DWORD>(reader->GetCommandWord(2)) |
         (static_cast<DWORD>(reader->GetCommandWord(3)) << 16);
}

}  // namespace AdvCommand
