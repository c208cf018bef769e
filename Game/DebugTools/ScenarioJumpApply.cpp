/*
 * Holds at most one pending scenario jump and carries it out on the adventure: RequestScenarioJump
 * fills the slot, RunRequestedScenarioJump empties it and passes the record to ApplyScenarioJump.
 * The work runs in a fixed order: check the label, end the choice and the query, clear the ticked
 * parts, reset the windows, move the scenario, dispatch. The label check comes before the first
 * change; a failure in a later step returns with the earlier changes kept.
 */
#include "Game/DebugTools/ScenarioJumpApply.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/DebugControl/DebugOverlay.h"
#include "Common/DebugControl/ScenarioJumpNames.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Game/AdvPart/Adventure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr INT32 kFullVolume = 256;

// Tells whether g_request counts; cancelling clears this flag alone and leaves the old record
// behind it.
bool g_requested = false;
SScenarioJumpRecord g_request{};

// Deletes the scene objects of an id kind (0 other objects, 2 character
// pictures, 3 filters, 4 environment objects).
void DeleteObjectsOfKind(BYTE kind) {
  // The range is half open: with first 100 and end 200, id 199 goes and id 200 stays.
  DWORD first = 0, end = 0;
  if (!GetAdvObjectIdRange(kind, &first, &end)) return;
  for (AdvObject::CObject* object : AdvObject::g_AdvObjectManager.GetObjects()) {
    const DWORD id = object->GetId();
    if (id >= first && id < end) AdvObject::g_AdvObjectManager.DeleteObject(object);
  }
}

// Works through the bits in a fixed order, objects first; a sound stop that fails returns its code
// at once, and the stacks and text records after it are then left alone.
HRESULT ClearTicked(DWORD bits) {
  static const struct {
    DWORD bit;
    BYTE kind;
  } kObjectKinds[] = {{JUMP_CLEAR_BUSTUP, 2},
                      {JUMP_CLEAR_ENVIRONMENT, 4},
                      {JUMP_CLEAR_OTHER_OBJECTS, 0},
                      {JUMP_CLEAR_FILTER, 3}};
  for (const auto& row : kObjectKinds)
    if (bits & row.bit) DeleteObjectsOfKind(row.kind);
  if (bits & JUMP_CLEAR_PRESET_FILTER) AdvObject::g_AdvObjectManager.DeleteAllPresetModuleSets();
  if (bits & JUMP_CLEAR_BACKGROUND) DeleteBgObjects(&AdvObject::g_AdvObjectManager);
  if (bits & JUMP_STOP_BGM)
    KP_RETURN_IF_FAILED(
        AdvSound::BgmRequest(AdvSound::SOUND_REQUEST_STOP, 0, false, 0, kFullVolume));
  if (bits & JUMP_STOP_SE)
    KP_RETURN_IF_FAILED(
        AdvSound::SeRequest(AdvSound::SOUND_REQUEST_STOP, 0, false, 0, kFullVolume));
  if (bits & JUMP_CLEAR_CALL_STACK) g_LocalSceneParam.ClearCallStack();
  if (bits & JUMP_CLEAR_SAVE_TITLE_STACK) g_LocalSceneParam.ClearSaveTitleStack();
  if (bits & (JUMP_CLEAR_RUBY | JUMP_CLEAR_HYPERLINK)) {
    if (CAdvTextInfoPack* pack = GetActiveTextInfoPack()) {
      // A reference, so the clearing reaches the active pack itself and not a copy.
      CAdvTextInfoPack::SPage& page = pack->Page();
      if (bits & JUMP_CLEAR_RUBY) {
        page.commandRuby.Clear();
        page.textRuby.Clear();
      }
      if (bits & JUMP_CLEAR_HYPERLINK) {
        page.links.Clear();
        page.secondLinks.Clear();
      }
    }
  }
  return S_OK;
}

bool ScenarioHasLabel(const char* scenario, const char* label) {
  std::vector<std::string> labels;
  // A scenario whose labels cannot be loaded counts as one without the label, so the caller
  // refuses the jump in both cases.
  if (!LoadScenarioJumpLabels(scenario, &labels)) return false;
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

void RequestScenarioJump(const SScenarioJumpRecord& record) {
  g_request = record;
  g_requested = true;
}

bool IsScenarioJumpRequested() { return g_requested; }

void CancelScenarioJump() { g_requested = false; }

HRESULT RunRequestedScenarioJump(AdvPart::CTWork_Adventure* adventure) {
  if (!g_requested) return S_OK;
  // Cleared before the jump is tried, so a failing jump is not tried again every frame.
  g_requested = false;
  const SScenarioJumpRecord record = g_request;
  return ApplyScenarioJump(adventure, record);
}

HRESULT ApplyScenarioJump(AdvPart::CTWork_Adventure* adventure, const SScenarioJumpRecord& record) {
  KP_FAIL_IF(adventure == nullptr, E_INVALIDARG);
  CTaskInfo* scenarioTask = adventure->GetScenarioTask();
  KP_FAIL_IF(scenarioTask == nullptr, E_FAIL);
  // Checked before anything changes: a failed jump would leave the cursor
  // at the start of another file.
  if (!ScenarioHasLabel(record.scenario, record.label)) {
    LOG_ERROR("jump : no label \"%s\" in \"%s\"", record.label, record.scenario);
    SetDebugOverlayMessage("jump failed : %s / %s", record.scenario, record.label);
    return E_FAIL;
  }
  // What the running command keeps on the screen ends with it: the choice
  // window borrows the choice command's glyphs, the query waits for it.
  CTaskInfo*& choice = adventure->TaskSlot(AdvPart::ADV_SLOT_CHOICE);
  EndTaskAndReleaseWork(choice);
  choice = nullptr;
  StopTaskIfAny(adventure->QueryDialogSlot());
  adventure->QueryDialogSlot() = nullptr;
  adventure->SetTextWaitFlag(false);

  KP_RETURN_IF_FAILED(ClearTicked(record.clearBits));
  // The page the ended command showed goes; the label's text starts a new one.
  KP_RETURN_IF_FAILED(adventure->ResetWindows());
  KP_RETURN_IF_FAILED(ScenarioTaskJumpToLabel(scenarioTask, record.scenario, record.label, false));
  // Read after the jump, when the task already stands in the target scenario; without a digest the
  // stored one stays.
  const BYTE* digest = ScenarioTaskGetDigest(scenarioTask);
  if (digest != nullptr) g_LocalSceneParam.SetScenarioDigest(digest);
  KP_RETURN_IF_FAILED(ScenarioTaskDispatch(scenarioTask));
  LOG_INFO("jump : %s / %s (clear 0x%04X)", record.scenario, record.label, record.clearBits);
  SetDebugOverlayMessage("jump : %s / %s", record.scenario, record.label);
  return S_OK;
}
