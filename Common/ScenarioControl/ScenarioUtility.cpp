/*
 * Moves a running scenario between files and labels, and keeps the skip and auto state that player
 * input changes. ScenarioCall saves the present place as a frame and hands over to ScenarioJump,
 * which switches the file, seeks the label and records the result in the scene parameters;
 * ScenarioReturn pops such a frame and steps past the call. The input tests feed the cancel and
 * latch functions, which share the skip-wait flag and the two mode switches. A registry of host
 * addresses, a bounded string and small helpers for message state and sounds stand beside them.
 */
#include "Common/ScenarioControl/ScenarioUtility.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"
#include "win32/Win32.h"

// --- the adventure as a scenario's host ------------------------------------------

namespace {

// The set is built on first use, so a registration made during static initialisation still finds
// it constructed.
std::set<const void*>& AdventureHosts() {
  static std::set<const void*> hosts;
  return hosts;
}

}  // namespace

void RegisterAdventureHost(const void* host) { AdventureHosts().insert(host); }
void UnregisterAdventureHost(const void* host) { AdventureHosts().erase(host); }
// Compares addresses and never reads through the pointer, so a host that is already destroyed can
// still be asked about.
bool IsAdventureHost(const void* host) { return AdventureHosts().count(host) != 0; }

// out is written after the last check, so on failure the caller's pointer keeps its old value.
HRESULT GetAdventureScenarioWork(CTaskInfo* scenarioTask, CTWork_Scenario** out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  CTWork_Scenario* scenario = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(scenarioTask, &scenario));
  KP_FAIL_IF(scenario->GetReader() == nullptr, E_FAIL);
  const void* host = scenario->GetHostContext();
  KP_FAIL_IF(host == nullptr || !IsAdventureHost(host), E_FAIL);
  *out = scenario;
  return S_OK;
}

namespace {

constexpr HRESULT kCallStackEmpty = MAKE_HRESULT_VALUE(0x80070103);

// Copies a label or file name into a call-frame field (128 characters).
HRESULT CopyFrameText(char* field, const char* text) {
  KP_FAIL_IF(!text, E_INVALIDARG);
  // The scan stops at the field size. With 128 characters, a text of 127 fits with its terminator,
  // and one of 128 is refused rather than cut.
  const size_t length = strnlen(text, kSceneNameSize);
  KP_FAIL_IF(length >= kSceneNameSize, STRSAFE_E_INSUFFICIENT_BUFFER);
  std::memcpy(field, text, length + 1);
  return S_OK;
}

bool WheelCountsAsInput() { return g_GameSystemInf.IsWheelAdvancesText(); }

// IsSkipInput, inline for the check every command makes: the held and
// pressed bits first, the wheel (a call) last.
inline bool HasSkipInput() {
  return g_InputPlus.IsHeld(kActionFastForwardHeld) != 0 ||
         g_InputPlus.IsPressed(kActionSkipInput) != 0 ||
         (WheelCountsAsInput() && GetMouseWheelNotches() != 0);
}

}  // namespace

// --- jumps and calls ------------------------------------------------------------

HRESULT ScenarioJump(CTaskInfo* task, CLocalSceneParam* sceneParams, const char* file,
                     const char* label) {
  KP_FAIL_IF(!task || !sceneParams || !label, E_INVALIDARG);
  CTWork_Scenario* work = nullptr;
  HRESULT hr = GetScenarioWork(task, &work);
  if (FAILED(hr)) return LOG_HR(hr);
  if (file) {
    // The file opens at position 0 and the label is sought afterwards, so a missing label is
    // noticed when the new file is already in place.
    hr = ScenarioTaskJumpToPosition(task, file, 0);
    if (FAILED(hr)) {
      LOG_HR(hr);
      LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                      "シナリオファイル \"%s\" が存在していないか、無効なファイルです。", file);
      return hr;
    }
    KP_RETURN_IF_FAILED(sceneParams->SetScenarioFileName(file));
    // The digest is taken after the jump, when the work describes the new file.
    sceneParams->SetScenarioDigest(work->GetDigest());
  }
  if (!work->SeekLabel(label)) {
    LOG_ERROR_HERE();
    // A jump inside the current file names the current file.
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                    "シナリオファイル \"%s\" 内にラベル \"%s\" が存在していません。",
                    file ? file : work->GetFileName(), label);
    return E_FAIL;
  }
  sceneParams->SetScenarioPosition(static_cast<DWORD>(work->GetPosition()));
  return S_OK;
}

HRESULT ScenarioCall(CTaskInfo* task, CLocalSceneParam* sceneParams, const char* file,
                     const char* label, const char* returnLabel) {
  KP_FAIL_IF(!task || !sceneParams || !label, E_INVALIDARG);
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  SCallStackEntry frame = {};
  // The frame has to be filled before the jump, which changes the file name and line that the work
  // reports.
  KP_RETURN_IF_FAILED(CopyFrameText(frame.fileName, work->GetFileName()));
  // A null returnLabel fails here with E_INVALIDARG, before anything is pushed.
  KP_RETURN_IF_FAILED(CopyFrameText(frame.label, returnLabel));
  frame.position = work->GetLine();
  // ScenarioReturn pops the reader's parameters for the value 1, so a frame pushed here leaves
  // them alone.
  frame.restoreParams = 0;
  KP_RETURN_IF_FAILED(sceneParams->PushCallStack(&frame));
  KP_RETURN_IF_FAILED(ScenarioJump(task, sceneParams, file, label));
  return S_OK;
}

HRESULT ScenarioReturn(CTaskInfo* task) {
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  // Frames are taken from the global scene parameters, so a call is found again here when its
  // frame was pushed to that same object.
  if (g_LocalSceneParam.GetCallStackSize() == 0) {
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                    "コールスタックが空です。これ以上戻ることはできません。");
    return kCallStackEmpty;
  }
  SCallStackEntry frame;
  KP_RETURN_IF_FAILED(g_LocalSceneParam.PopCallStack(&frame));
  // Both fields are used as C strings below, so a terminator is forced whatever the popped frame
  // holds.
  frame.fileName[kSceneNameSize - 1] = '\0';
  frame.label[kSceneNameSize - 1] = '\0';
  if (frame.restoreParams == 1) work->GetReader()->PopParams();
  HRESULT hr = ScenarioTaskJumpToLabel(task, frame.fileName, frame.label, true);
  if (FAILED(hr)) {
    LOG_HR(hr);
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "シナリオファイルを開けませんでした。");
    return hr;
  }
  g_LocalSceneParam.SetScenarioDigest(work->GetDigest());
  // Read after the jump, so the word comes from the command at the return label and not from the
  // return command.
  const LONG count = work->GetReader()->GetCommandWord(1);
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, count));
  return S_OK;
}

// --- skip and auto state --------------------------------------------------------

bool IsSkipping() { return GetSkipWaitFlag() != 0 || IsSkipMode(); }

bool IsSkipInput() { return HasSkipInput(); }

// Unlike IsSkipInput, this takes one wheel direction, negative notches, and also answers true from
// stored state without any input this frame.
bool IsTextAdvanceInput() {
  return (WheelCountsAsInput() && GetMouseWheelNotches() < 0) ||
         g_InputPlus.IsHeld(kActionFastForwardHeld) != 0 ||
         g_InputPlus.IsPressed(kActionAdvance) != 0 || IsSkipMode() || GetSkipWaitFlag() != 0;
}

bool IsAnyUserInput() {
  return (WheelCountsAsInput() && GetMouseWheelNotches() != 0) ||
         g_InputPlus.IsPressed(kActionUserInput) != 0 ||
         g_InputPlus.IsHeld(kActionFastForwardHeld) != 0 ||
         g_InputPlus.IsPressed(kActionSettings | kActionAuto | kActionFastForward) != 0;
}

namespace {

// The modes are tested separately, so one call can end both. With auto and skip on but only
// autoSetting true, auto ends, skip stays on and the result is true.
bool CancelModes(bool autoSetting, bool skipSetting) {
  bool ended = false;
  if (IsAutoMode() && autoSetting) {
    SetAutoMode(false);
    ended = true;
  }
  if (IsSkipMode() && skipSetting) {
    SetSkipMode(false);
    ended = true;
  }
  return ended;
}

}  // namespace

bool CancelAutoSkipOnClick() {
  return CancelModes(g_GameSystemInf.IsAutoCancelOnClick(), g_GameSystemInf.IsSkipCancelOnClick());
}

bool CancelAutoSkipAtChoice() {
  return CancelModes(g_GameSystemInf.IsAutoCancelOnChoice(),
                     g_GameSystemInf.IsSkipCancelOnChoice());
}

bool CancelAutoSkipOnInput() { return IsSkipInput() ? CancelAutoSkipOnClick() : false; }

// The flag outlives the input: a call without input still returns true if the flag was set earlier
// and not cleared.
bool LatchSkipInput() {
  if (IsSkipInput()) SetSkipWaitFlag(1);
  return GetSkipWaitFlag() != 0;
}

void UpdateSkipState() {
  // CancelAutoSkipOnInput, then LatchSkipInput: the input is the same for both.
  if (!HasSkipInput()) return;
  // The result is ignored: the flag is set even when this input has just ended a mode, which
  // CheckTextSkipInput avoids.
  CancelAutoSkipOnClick();
  SetSkipWaitFlag(1);
}

bool CheckTextSkipInput(bool allowLatch) {
  if (!IsSkipInput()) return false;
  // Input that ended a mode is used up by that, so the skip-wait flag stays as it was.
  if (CancelAutoSkipOnClick()) return true;
  if (!allowLatch) return false;
  SetSkipWaitFlag(1);
  return true;
}

// --- other ------------------------------------------------------------------------

void ScenarioEventHook(const char*) {}

CKymString::CKymString() : m_length(0), m_text(nullptr) {}

CKymString::~CKymString() { Clear(); }

bool CKymString::Set(const char* text, LONG length) {
  KP_FAIL_IF(!text || length < 0 || length > kMaxLength, false);
  // The text may lie inside the old one: copy before freeing.
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) {
    Clear();
    LOG_ERROR_HERE();
    return false;
  }
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  Clear();
  m_text = copy;
  m_length = static_cast<DWORD>(length);
  return true;
}

bool CKymString::SetString(const char* text) {
  KP_FAIL_IF(!text, false);
  // Looks one byte past the limit: 1024 bytes pass, while any longer text counts as 1025 and is
  // refused by Set.
  const size_t length = strnlen(text, static_cast<size_t>(kMaxLength) + 1);
  return Set(text, static_cast<LONG>(length));
}

// free accepts null, so clearing an empty string again does nothing.
void CKymString::Clear() {
  std::free(m_text);
  m_text = nullptr;
  m_length = 0;
}

CAdvTextInfoPack* GetActiveTextInfoPack() {
  const DWORD index = g_LocalSceneParam.GetCurrentWindowIndex();
  KP_FAIL_IF_MSG(index != 0, nullptr, "error : window=%u", index);
  return &g_AdvTextInfoPacks[0];
}

void ResetTextInfoPacks(LONG index) {
  KP_FAIL_IF_MSG(index != 0 && index != -1, , "error : window=%d", index);
  // Both accepted index values, 0 and -1, reach this same loop over the whole array.
  for (CAdvTextInfoPack& pack : g_AdvTextInfoPacks) pack.Clear();
}

void ClearScenarioSounds() { AdvSound::g_SndManager.DeleteAllObjects(); }
