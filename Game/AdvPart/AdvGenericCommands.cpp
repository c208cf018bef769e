/*
 * Carries out script commands for save titles, queries, memory scenes, the staff roll, replay and
 * restore points, mostly by changing the shared state in g_LocalSceneParam. Commands of a single
 * integer go through WithInt, which reads the value, runs a small action and steps on. Queries
 * leave their answer in the script's result variable through SetResult, so the script must read it
 * before another query replaces it. The staff roll alone takes two steps: the first releases the
 * window resources, and StaffRollReturn brings them back. kRows ties the command codes to the
 * functions.
 */
#include "Game/AdvPart/AdvGenericCommands.h"
#include "Game/AdvPart/AdvCommandTable.h"

#include <cstring>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/StaffRole/StaffRole.h"
#include "Lib/app/Guard.h"
#include "Lib/app/ScriptFlags.h"

using AdvCommand::EndFrame;
using AdvCommand::ReadInts;
using AdvCommand::SInts;
using AdvCommand::StepOn;

namespace {

// Longest save-title string a script may give (the title keeps 36 bytes).
constexpr size_t kSaveTitleTextLimit = 136;
// Scripts number the scenes from 1 to 26, while the save is addressed from 0 to 25.
constexpr DWORD kMemorySceneCount = 26;
constexpr DWORD kConfirmSettingQuery = 17;
// The limit includes the terminator, so a name of 127 bytes passes and one of 128 is reported.
constexpr size_t kRestorePointNameLimit = 128;

// The variable is looked up by name on each call, and a missing one fails the command with E_FAIL
// instead of losing the answer silently.
HRESULT SetResult(INT32 value) {
  INT32* rv = FindScenarioVariable(kResultVariableName);
  KP_FAIL_IF(rv == nullptr, E_FAIL);
  *rv = value;
  return S_OK;
}

// A command of one integer parameter that acts on it and ends.
template <class Act>
HRESULT WithInt(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, Act act) {
  // The action runs between reading and StepOn, so a failing read or action returns its error
  // before the script is moved on.
  SInts<1> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  hr = act(p.v[0]);
  if (FAILED(hr)) return hr;
  return StepOn(task, flag);
}

// Modes 1 and 2 both count as replay; any other value, 0 included, is ordinary play.
bool InReplay(const AdvPart::SAdvFaces* adventure) {
  const BYTE mode = adventure->part.ReplayMode();
  return mode == 1 || mode == 2;
}

}  // namespace

HRESULT KymSaveTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(1));
  const char* title = params.GetString(0);
  if (title == nullptr) return LOG_HR(E_INVALIDARG);
  // The scan stops at the limit, so an unterminated string is not read further. A result equal to
  // the limit means no terminator was found: 135 bytes is the longest title accepted.
  const size_t length = strnlen(title, kSaveTitleTextLimit);
  if (length >= kSaveTitleTextLimit) return LOG_HR(E_INVALIDARG);
  g_LocalSceneParam.SetSaveTitle(title, length);
  return StepOn(task, flag);
}

HRESULT KymPushSaveTitle(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  // A push or pop that fails is only logged, and the script goes on with the next command.
  KP_LOG_IF_FAILED(g_LocalSceneParam.PushSaveTitle());
  return StepOn(task, flag);
}

HRESULT KymPopSaveTitle(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  KP_LOG_IF_FAILED(g_LocalSceneParam.PopSaveTitle());
  return StepOn(task, flag);
}

HRESULT KymClearSaveTitles(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  g_LocalSceneParam.ClearSaveTitleStack();
  return StepOn(task, flag);
}

HRESULT KymSceneValue(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return WithInt(task, work, flag, [](LONG value) {
    g_LocalSceneParam.SetSceneValue(static_cast<DWORD>(value));
    return S_OK;
  });
}

HRESULT KymSettingQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return WithInt(task, work, flag, [](LONG setting) {
    INT32 value = 0;
    // An unknown setting number is logged and still stores 0, so the script does not read the
    // answer of an earlier query.
    if (setting == 0) {
      value = g_GameSystemInf.GetScreenEffectFlags() != 0 ? 1 : 0;
    } else if (setting == 1) {
      value = g_GameSystemInf.IsConfirmEnabled(kConfirmSettingQuery) ? 1 : 0;
    } else {
      LOG_ERROR("設定番号が不正です。: val=%u", static_cast<DWORD>(setting));
    }
    return SetResult(value);
  });
}

namespace {

// Runs when the adventure's root is back: the resources return and the
// command ends without running the next one in this frame.
HRESULT StaffRollReturn(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  // Must succeed before the command ends, because the commands that follow draw in the windows
  // whose resources KymStaffRoll released.
  KP_RETURN_IF_FAILED(context.faces.windows.RestoreResources(true));
  return EndFrame(task);
}

}  // namespace

HRESULT KymStaffRoll(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  SetSkipWaitFlag(0);
  ClearScenarioSounds();
  KP_RETURN_IF_FAILED(context.faces.stage.ClearScene());
  KP_LOG_IF_FAILED(context.faces.windows.Hide(false));
  KP_LOG_IF_FAILED(context.faces.windows.HideTray());
  SInts<1> p;
  KP_RETURN_IF_FAILED(ReadInts(work, 1, &p));
  // The resources are released only after the parameter has been read, so a bad parameter returns
  // with them still held.
  KP_RETURN_IF_FAILED(context.faces.windows.ReleaseResources(true));
  HRESULT hr = StartStaffRoll(static_cast<DWORD>(p.v[0]));
  if (FAILED(hr)) {
    // Nothing was started: the scene gets its resources back at once.
    context.faces.windows.RestoreResources(true);
    return LOG_HR(hr);
  }
  // The command stays current without StepOn; StaffRollReturn is its second step and the one that
  // ends it.
  work->SetStep(&StaffRollReturn, nullptr);
  return S_OK;
}

HRESULT KymMemoryUnlock(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return WithInt(task, work, flag, [](LONG scene) {
    // The lower bound is tested while the value is still signed, so 0 and negative numbers are
    // refused before the cast. Scene 1 becomes index 0 and scene 26 becomes index 25.
    if (scene >= 1 && static_cast<DWORD>(scene) <= kMemorySceneCount)
      SetMemoryUnlocked(static_cast<DWORD>(scene) - 1);
    else
      LOG_ERROR("シーン番号が不正です。");
    return S_OK;
  });
}

HRESULT KymEndOfReplay(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  // In ordinary play the command does nothing and steps on, so a script can hold it on a path
  // shared by play and replay.
  if (!InReplay(&context.faces)) return StepOn(task, flag);
  KP_RETURN_IF_FAILED(context.faces.part.EndToTitle());
  return S_OK;
}

HRESULT KymReplayQuery(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  HRESULT hr = SetResult(InReplay(&context.faces) ? 1 : 0);
  if (FAILED(hr)) return hr;
  return StepOn(task, flag);
}

HRESULT KymEndAdventure(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  KP_RETURN_IF_FAILED(context.faces.part.EndToTitle());
  return S_OK;
}

HRESULT KymModeFlag(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return WithInt(task, work, flag, [](LONG bit) {
    // The remainder keeps the shift inside 32 bits, where a larger shift would be undefined: 33
    // sets bit 1, and -1 becomes 0xFFFFFFFF and sets bit 31.
    SetModeFlags(1u << (static_cast<DWORD>(bit) % 32));
    return S_OK;
  });
}

HRESULT KymRestorePoint(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(1));
  const char* name = params.GetString(0);
  if (name == nullptr) name = "";
  const AdvPart::SAdvFaces* adventure = &context.faces;
  // A sub-adventure is accepted even though it may also report itself as non-adventure. Elsewhere
  // the command logs and steps on without touching the backup file.
  KP_FAIL_IF_MSG(adventure->part.IsNonAdventure() && !adventure->part.IsSubAdventure(),
                 StepOn(task, flag), "adv / sub adv 以外では復旧ポイントを設定できません。");
  if (strnlen(name, kRestorePointNameLimit) >= kRestorePointNameLimit)
    LOG_ERROR("名前が長すぎます。%u 文字（半角換算）以内にしてください。",
              static_cast<unsigned>(kRestorePointNameLimit));
  KP_LOG_IF_FAILED(g_LocalSceneParam.SetRestorePointName(name));
  // The name and the title are put in place before the write, since the file is written from the
  // current state. A failed write is logged and does not stop the script.
  CopySaveTitleToHeader();
  KP_LOG_IF_FAILED(WriteSlotFileWithRetry(kBackupFile));
  return StepOn(task, flag);
}

namespace {
// The rows are not sorted by code: 317 stands before 313.
constexpr SAdvCommandBinding kRows[] = {
    {55, &KymSaveTitle, "SaveTitle"},        {56, &KymPushSaveTitle, "PushSaveTitle"},
    {57, &KymPopSaveTitle, "PopSaveTitle"},  {58, &KymClearSaveTitles, "ClearSaveTitles"},
    {59, &KymSceneValue, "SceneValue"},      {107, &KymSettingQuery, "SettingQuery"},
    {166, &KymStaffRoll, "StaffRoll"},       {168, &KymMemoryUnlock, "MemoryUnlock"},
    {169, &KymEndOfReplay, "EndOfReplay"},   {170, &KymReplayQuery, "ReplayQuery"},
    {171, &KymEndAdventure, "EndAdventure"}, {317, &KymModeFlag, "ModeFlag"},
    {313, &KymRestorePoint, "RestorePoint"},
};
}  // namespace

AdvCommandRows AdvGenericCommandRows() { return kRows; }
