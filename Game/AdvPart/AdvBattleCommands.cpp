/*
 * Runs scenario command 341, which starts a battle task and holds the scenario until that task has
 * closed. BattleAct creates the task and hides the tray, FirstWait polls for the end of the fight
 * and removes the backgrounds, and SecondWait polls for closing, writes the result to the scenario
 * variable "rv" and moves on. The three steps share the command work object, whose result field
 * the battle task is given by address, so that object must outlive the task.
 */
#include "Game/AdvPart/AdvBattleCommands.h"

#include <new>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/Battle/BattlePux.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

using AdvPart::CKymBattlePuxHandler;

namespace {

constexpr INT32 kDefaultLives = 4;
constexpr INT32 kDefaultEnemyValue = 1000000;
// The smallest value that gives at least one frame: 9 * 60 / 100 is 5, and (5 + 5) / 10 is 1. A
// value of 8 would give 0 and a division by zero.
constexpr INT32 kSmallestTimeValue = 9;

// The battle and fade members point at the stage's slots rather than at tasks, so creation can
// fill the battle slot and a later step reads what it holds then.
struct SBattleSlots {
  CTaskInfo** battle = nullptr;
  CTaskInfo** fade = nullptr;
  CTaskInfo* tray = nullptr;
};

HRESULT OpenSlots(CTaskInfo* task, SBattleSlots* slots) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  slots->battle = &context.faces.stage.Slot(AdvPart::ADV_SLOT_EXTRA_EFFECT);
  slots->fade = &context.faces.stage.Slot(AdvPart::ADV_SLOT_GAME_LEVEL_1);
  slots->tray = context.faces.windows.Tray();
  return S_OK;
}

// Null when there is no work or when the command work is of another type.
CKymBattlePuxHandler* HandlerOf(CTWork_Scenario* work) {
  return work != nullptr ? dynamic_cast<CKymBattlePuxHandler*>(work->GetCommandWork()) : nullptr;
}

// The battle is final: its task ended, "rv" set, the tray back.
HRESULT SecondWait(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SBattleSlots slots;
  KP_RETURN_IF_FAILED(OpenSlots(task, &slots));
  // Returning S_OK without a new step keeps this wait in place.
  if (!IsBattlePuxClosed(*slots.battle)) return S_OK;
  // The task is ended before its result is read.
  EndTask(*slots.battle);
  const CKymBattlePuxHandler* handler = HandlerOf(work);
  KP_FAIL_IF(handler == nullptr, E_FAIL);
  if (INT32* rv = FindScenarioVariable("rv")) {
    *rv = handler->result;
  } else {
    // Nothing to write the result into; the scenario goes on.
    LOG_ERROR("error : no variable \"rv\" for the battle's result (%d)", handler->result);
  }
  ShowTaskIfAny(slots.tray);
  SystemTrayEnable(slots.tray, true);
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  return S_OK;
}

// The battle is over: the scene's backgrounds go.
HRESULT FirstWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag) {
  SBattleSlots slots;
  KP_RETURN_IF_FAILED(OpenSlots(task, &slots));
  if (!IsBattlePuxFinished(*slots.battle)) return S_OK;
  DeleteBgObjects(&AdvObject::g_AdvObjectManager);
  if (continueFlag != nullptr) *continueFlag = 0;
  // The finished battle may still be closing, so the second wait takes over.
  work->SetStep(&SecondWait, nullptr);
  return S_OK;
}

HRESULT BattleAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc* waitStep) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  SBattleSlots slots;
  KP_RETURN_IF_FAILED(OpenSlots(task, &slots));
  // A running fade task must be in its slot, and the battle slot must be empty.
  KP_FAIL_IF(!IsTaskActive(*slots.fade) || !IsFadeTask(*slots.fade), E_FAIL);
  KP_FAIL_IF(*slots.battle != nullptr, E_FAIL);
  auto* handler = new (std::nothrow) CKymBattlePuxHandler;
  KP_FAIL_IF(handler == nullptr, E_OUTOFMEMORY);
  // Handed over before the task is created, because the task receives the address of the handler's
  // result.
  context.scenario->SetCommandWork(handler);
  // Without parameters each value reads as 0, so lives become 4 and the enemy value 1000000.
  auto param = [params](int i) { return params != nullptr ? params->GetInt(i) : 0; };
  INT32 lives = param(0);
  if (lives < 1) lives = kDefaultLives;
  INT32 enemyValue = param(2);
  if (enemyValue < 1) enemyValue = kDefaultEnemyValue;
  INT32 frames = 0, drain = 0;
  BattleTimeToGauge(param(3), &frames, &drain);
  KP_RETURN_IF_FAILED(CreateBattlePuxTask(slots.battle, task, slots.fade, &handler->result, lives,
                                          param(1), enemyValue, drain));
  // The tray is disabled and hidden only once the battle exists, so a failed start leaves it
  // usable.
  SystemTrayEnable(slots.tray, false);
  HideTaskIfAny(slots.tray);
  *waitStep = &FirstWait;
  return S_OK;
}

constexpr SAdvCommandBinding kRows[] = {{341, &KymBattlePux, "BattlePux"}};

}  // namespace

// Turns the time value into a frame count and a gauge step, each rounded to the nearest after an
// integer division. For 3000 the count is (1800 + 5) / 10 = 180 and the step (4000 + 5) / 10 =
// 400.
void BattleTimeToGauge(INT32 timeValue, INT32* frames, INT32* gaugeStep) {
  if (timeValue < kSmallestTimeValue) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<unsigned>(timeValue), timeValue);
    timeValue = kSmallestTimeValue;
  }
  // Widened first, since timeValue * 60 would overflow 32 bits above 35791394.
  const long long k = (static_cast<long long>(timeValue) * 60 / 100 + 5) / 10;
  *frames = static_cast<INT32>(k);
  *gaugeStep = static_cast<INT32>((720000 / k + 5) / 10);
}

HRESULT KymBattlePux(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag) {
  return RunGameCommand(task, work, continueFlag, &BattleAct, &FirstWait);
}

AdvCommandRows AdvBattleCommandRows() { return kRows; }
