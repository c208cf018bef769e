// Small game-level commands: a halt, a fill of a range of variables, the two
// per-play values of the slot header, the extras' register of viewed
// pictures, a reserved code, and a sprite sequence placed with a touch area.
#include "Game/AdvPart/AdvGameMiscCommands.h"

#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/AdvSpriteCommands.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The background pictures the extras register.
constexpr LONG kExtraCgCount = 86;
// Where a sprite placed with its touch area is drawn.
constexpr DWORD kButtonSpriteDrawPriority = 0x4000384;

// True when slot lies among the values of store.
bool InStore(const LONG* slot, CScenarioVariable* store) {
  if (slot == nullptr || store == nullptr || store->GetValues() == nullptr) return false;
  const auto* first = reinterpret_cast<const BYTE*>(store->GetValues());
  const auto* at = reinterpret_cast<const BYTE*>(slot);
  return at >= first && at < first + sizeof(INT32) * store->GetCount();
}

HRESULT VarFillAct(CTaskInfo*, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  if (params == nullptr) return S_OK;
  // A call's argument stands for the caller's variable; an immediate has no
  // slot in a store.
  LONG* first = params->GetIntPtr(0);
  LONG* last = params->GetIntPtr(1);
  const LONG value = params->GetInt(2);
  // Both ends must be variables of one store; anything else stores nothing.
  bool sameStore = false;
  for (CScenarioVariable* store : {GetGlobalScenarioVariables(), GetLocalScenarioVariables()})
    sameStore = sameStore || (InStore(first, store) && InStore(last, store));
  if (!sameStore) {
    LOG_ERROR("error");
    return S_OK;
  }
  for (LONG* slot = first; slot <= last; ++slot) *slot = value;
  return S_OK;
}

HRESULT SaveValueSetAct(CTaskInfo*, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  if (params == nullptr) return S_OK;
  const LONG value = params->GetInt(1);
  switch (params->GetInt(0)) {
    case 1: GetSlotHeader()->labelColor = static_cast<DWORD>(value); break;
    case 2: SetDifficulty(static_cast<DWORD>(value) < 3 ? static_cast<DWORD>(value) : 2); break;
    default: break;
  }
  return S_OK;
}

HRESULT SaveValueGetAct(CTaskInfo*, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  if (params == nullptr) return S_OK;
  const LONG selector = params->GetInt(0);
  if (selector != 1 && selector != 2) return S_OK;
  LONG* target = params->GetIntPtr(1);
  if (target == nullptr) return S_OK;
  *target = selector == 1 ? static_cast<LONG>(GetSlotHeader()->labelColor) : GetDifficulty();
  return S_OK;
}

HRESULT RegExtraCgAct(CTaskInfo*, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  const LONG count = params != nullptr ? params->GetParamCount() : 0;
  for (LONG i = 0; i < count; ++i) {
    const LONG v = params->GetInt(i);
    if (v <= 0) continue;
    if (v > kExtraCgCount) {
      QuietReport(
          E_INVALIDARG, KP_HERE,
          "RegExtraCG: 第 %d 引数の値（%d）は範囲を超えています。\n以降の引数を無視します。", i + 1,
          v);
      break;
    }
    SetCgViewed(static_cast<DWORD>(v - 1));
  }
  return S_OK;
}

}  // namespace

HRESULT KymHalt(CTaskInfo*, CTWork_Scenario*, BYTE*) { return S_OK; }

HRESULT KymVarFill(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &VarFillAct, nullptr);
}

HRESULT KymSaveValueSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &SaveValueSetAct, nullptr);
}

HRESULT KymSaveValueGet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &SaveValueGetAct, nullptr);
}

HRESULT KymRegExtraCG(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &RegExtraCgAct, nullptr);
}

HRESULT KymReserved375(CTaskInfo*, CTWork_Scenario*, BYTE*) { return LOG_HR(E_NOTIMPL); }

HRESULT KymSpriteButtonAdd(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CParamAccess3* reader = work->GetReader();
  const LONG count = reader->GetCommandWord(1);
  const LONG voice = static_cast<LONG>(reader->GetCursor().GetRecordDword(1));
  CParamCtrl3 params(reader);
  HRESULT hr = count > 0 ? params.Setup(count) : S_OK;
  if (FAILED(hr)) return LOG_HR(hr);
  const char* name = count > 0 ? params.GetString(0) : nullptr;
  const char* definition = count > 1 ? params.GetString(1) : nullptr;
  if (name == nullptr || definition == nullptr) return LOG_HR(E_INVALIDARG);
  LONG rect[4] = {};
  for (LONG i = 0; i < 4; ++i) rect[i] = i + 2 < count ? params.GetInt(i + 2) : 0;
  SAdvScriptContext context;
  hr = GetAdvScriptContext(task, &context);
  if (FAILED(hr)) return LOG_HR(hr);
  KP_RETURN_IF_FAILED(EnsureSpriteManager(&context, task));
  // Set whenever a sprite is added, also to a manager left by deleted sprites.
  MarkSpritesExist(&context);
  CTaskInfo* manager = context.faces.stage.Slot(AdvPart::ADV_SLOT_SPRITE_SEQUENCE);
  CTaskInfo* sprite = nullptr;
  hr = AddSpriteTask(manager, &sprite, name, task, kButtonSpriteDrawPriority);
  if (FAILED(hr)) return LOG_HR(hr);
  hr = LoadSpriteDefinitionOnly(sprite, definition);
  if (FAILED(hr)) return LOG_HR(hr);
  hr = AddSpriteButton(manager, sprite, "hit", rect[0], rect[1], rect[2], rect[3], voice);
  if (FAILED(hr)) return LOG_HR(hr);
  hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

namespace {

constexpr SAdvCommandBinding kRows[] = {
    {335, &KymHalt, "Halt"},
    {339, &KymVarFill, "VarFill"},
    {367, &KymSaveValueSet, "SaveValueSet"},
    {368, &KymSaveValueGet, "SaveValueGet"},
    {369, &KymRegExtraCG, "RegExtraCG"},
    {375, &KymReserved375, nullptr},
    {408, &KymSpriteButtonAdd, "SpriteButtonAdd"},
};

}  // namespace

AdvCommandRows AdvGameMiscCommandRows() { return kRows; }
