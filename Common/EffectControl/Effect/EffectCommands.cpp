/*
 * Carries out the commands that start, fade, await and end effects, working on a task slot owned
 * by the caller and, for the extra effects, a kind number kept beside it. Start functions create a
 * task in an empty slot and set it going; wait functions are polled and report through done. Slot
 * and kind must stay in step, because fading, saving and restoring choose their functions by kind.
 * Two tables indexed by kind - 1 supply most of those functions, and class checks on the work
 * catch a slot that holds something else.
 */
#include "Common/EffectControl/Effect/EffectCommands.h"

#include <cstring>

#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/EffectControl/Effect/EffectLight.h"
#include "Common/EffectControl/Effect/EffectMoment.h"
#include "Common/EffectControl/Effect/EffectMoveLight.h"
#include "Common/EffectControl/Effect/EffectPentagram.h"
#include "Common/EffectControl/Effect/EffectSnake.h"
#include "Common/EffectControl/Effect/EffectWeather.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Tests the work's real class, whatever the recorded kind says. A null task or a task without a
// work gives false, and a base class matches the effects derived from it, which MomentEffectWait
// relies on.
template <class T>
bool Holds(CTaskInfo* task) {
  return task != nullptr && dynamic_cast<T*>(task->GetWork()) != nullptr;
}

void LogOtherEffect(CTaskInfo* task) {
  const ITaskWork* work = task != nullptr ? task->GetWork() : nullptr;
  LOG_WARNING("warning : the effect slot holds %s", work != nullptr ? work->GetName() : "no work");
}

// Rows are found by kind - 1, so they must stand in order of kind, from 1 and without gaps. The
// columns are kind, create, start and restore. A null create makes ExtraEffectStart refuse the
// kind; a null restore makes RestoreExtraEffect fall back on create.
const SEffectKindRow kKindRows[kEffectKindCount] = {
    {EFFECT_KIND_RAIN, &CreateRainEffect, &StartRainEffect, nullptr},
    {EFFECT_KIND_SNOW, &CreateSnowEffect, &StartSnowEffect, nullptr},
    {EFFECT_KIND_CHERRY, &CreateCherryEffect, &StartCherryEffect, nullptr},
    {EFFECT_KIND_SPARK, &CreateSparkEffect, &StartSparkEffect, nullptr},
    {EFFECT_KIND_CANDLE, &CreateCandleEffect, &StartCandleEffect, nullptr},
    {EFFECT_KIND_LAMP_1, &CreateLampSet1Effect, &StartLampEffect, nullptr},
    {EFFECT_KIND_LAMP_2, &CreateLampSet2Effect, &StartLampEffect, nullptr},
    {EFFECT_KIND_WAVE, nullptr, &StartEffectTask, &RestoreWaveEffect},
    {EFFECT_KIND_RASTER, &CreateRasterEffect, &StartEffectTask, nullptr},
    {EFFECT_KIND_ANIME, nullptr, &StartAnimeEffect, &RestoreAnimeEffect},
};

// Indexed like the table above, for kinds 1 to 7. Both lamp rows test for the same class, so holds
// cannot tell one lamp set from the other.
const SEffectKindFadeRow kFadeRows[7] = {
    {&SetPolygonEffectFadeOut, &IsPolygonEffectFadeOutFinished, &Holds<TWork_CEffectRain>},
    {&SetSnowFadeOut, &IsSnowFadeOutFinished, &Holds<TWork_CEffectSnow>},
    {&SetCherryFadeOut, &IsCherryFadeOutFinished, &Holds<TWork_CEffectCherry>},
    {&SetPolygonEffectFadeOut, &IsPolygonEffectFadeOutFinished, &Holds<TWork_CEffectSpark>},
    {&SetCandleFadeOut, &IsCandleFadeOutFinished, &Holds<TWork_CEffectCandle>},
    {&SetPolygonEffectFadeOut, &IsPolygonEffectFadeOutFinished, &Holds<TWork_CEffectLamp>},
    {&SetPolygonEffectFadeOut, &IsPolygonEffectFadeOutFinished, &Holds<TWork_CEffectLamp>},
};

// Ends the slot's effect at once with kind 0.
void EndWithKindZero(CTaskInfo** slot, LONG* kind) {
  *kind = EFFECT_KIND_NONE;
  // EndTask empties the owner slot at once, so slot and kind are cleared together.
  EndTask(*slot);
}

}  // namespace

const SEffectKindRow* GetEffectKindRow(LONG kind) {
  // The kind is signed, so a sub-mode of 0x80000000 or more arrives here as a negative number and
  // is refused along with 0.
  if (kind < 1 || kind > static_cast<LONG>(kEffectKindCount)) return nullptr;
  return &kKindRows[kind - 1];
}

const SEffectKindFadeRow* GetEffectKindFadeRow(LONG kind) {
  if (kind < EFFECT_KIND_RAIN || kind > EFFECT_KIND_LAMP_2) return nullptr;
  return &kFadeRows[kind - 1];
}

// --- extra-effect commands -----------------------------------------------------------------

HRESULT ExtraEffectStart(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask, DWORD subMode) {
  const SEffectKindRow* row = GetEffectKindRow(static_cast<LONG>(subMode));
  // The sub-mode is checked before the slot, so a bad number fails even while an effect is
  // running. A valid one then succeeds and leaves the running effect and its kind alone.
  KP_FAIL_IF(row == nullptr || row->create == nullptr, kEffectKindInvalid);
  if (*slot != nullptr) return S_OK;
  *kind = row->kind;
  const HRESULT hr = row->create(slot, scenarioTask);
  if (FAILED(hr)) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", subMode - 1, static_cast<int>(subMode - 1));
    return hr;
  }
  KP_RETURN_IF_FAILED(row->start(*slot));
  return S_OK;
}

HRESULT ExtraEffectFadeOut(CTaskInfo** slot, LONG* kind, DWORD milliseconds, bool skipping) {
  if (*slot == nullptr) return S_OK;
  const DWORD t = skipping ? 0 : milliseconds;
  const SEffectKindFadeRow* row = GetEffectKindFadeRow(*kind);
  // With CEffectFadeOut a fade of 16 ms has length 16 x 60 / 1000 = 0 and would never finish, so
  // short fades end the effect at once; skipping takes the same path through t = 0. An effect that
  // does not match its kind is ended too, with a warning.
  if (t < kEffectFadeMinimum || row == nullptr || !row->holds(*slot)) {
    if (row == nullptr || !row->holds(*slot)) LogOtherEffect(*slot);
    EndWithKindZero(slot, kind);
    return S_OK;
  }
  KP_RETURN_IF_FAILED(row->setFadeOut(*slot, t));
  return S_OK;
}

// Unless skipping, a polygon effect must have been given a fade first: with length 0
// IsFadeOutFinished stays false and the wait goes on.
void ExtraEffectFadeOutWait(CTaskInfo** slot, LONG* kind, bool skipping, bool* done) {
  *done = true;
  if (*slot == nullptr) return;
  const SEffectKindFadeRow* row = GetEffectKindFadeRow(*kind);
  if (row == nullptr || !row->holds(*slot)) {
    LogOtherEffect(*slot);
  } else if (!skipping && !row->isFadedOut(*slot)) {
    *done = false;
    return;
  }
  EndWithKindZero(slot, kind);
}

// The slot is empty when this returns, whereas ExtraEffectHalt leaves it filled until the
// controller releases the stopped task after the draw pass. Neither resets the kind, which stays
// with the caller.
void ExtraEffectEnd(CTaskInfo** slot) {
  if (*slot != nullptr) EndTask(*slot);
}

void ExtraEffectHalt(CTaskInfo** slot) {
  if (*slot != nullptr) (*slot)->Stop();
}

HRESULT ExtraEffectPlay(CTaskInfo** slot, CTaskInfo* scenarioTask, DWORD subMode, bool skipping,
                        bool* started) {
  *started = false;
  // While skipping, or with an effect already in the slot, started stays false and the caller has
  // nothing to wait for. The sub-mode is not checked on this path.
  if (skipping || *slot != nullptr) return S_OK;
  switch (subMode) {
    case 1: KP_RETURN_IF_FAILED(CreateLeafWithEffect(slot, scenarioTask)); break;
    case 2: KP_RETURN_IF_FAILED(CreateSnakeEffect(slot, scenarioTask, 1)); break;
    case 3: KP_RETURN_IF_FAILED(CreateMoveLightEffect(slot, scenarioTask)); break;
    case 4: KP_RETURN_IF_FAILED(CreateSnakeEffect(slot, scenarioTask, 2)); break;
    default: KP_FAIL_IF(true, E_INVALIDARG);
  }
  KP_RETURN_IF_FAILED(StartEffectTask(*slot));
  *started = true;
  return S_OK;
}

void ExtraEffectPlayWait(CTaskInfo** slot, bool skip, bool* done) {
  // Ending comes before the test, so a skip reports done in the same call. Without a skip, done
  // waits until the slot has become empty.
  if (skip && *slot != nullptr) EndTask(*slot);
  *done = *slot == nullptr;
}

HRESULT PentagramPlayStart(CTaskInfo** slot, CTaskInfo* scenarioTask) {
  // An occupied slot is an error here, while BasinStartCommand and its like answer it with S_OK.
  KP_FAIL_IF(*slot != nullptr, E_FAIL);
  KP_RETURN_IF_FAILED(CreatePentagramEffect(slot, scenarioTask));
  return S_OK;
}

void PentagramPlayWait(CTaskInfo** slot, bool* done) { *done = !IsTaskActive(*slot); }

HRESULT BasinStartCommand(CTaskInfo** slot, CTaskInfo* scenarioTask, bool* started) {
  *started = false;
  if (*slot != nullptr) return S_OK;
  KP_RETURN_IF_FAILED(CreateBasinEffect(slot, scenarioTask));
  KP_RETURN_IF_FAILED(StartEffectTask(*slot));
  *started = true;
  return S_OK;
}

void BasinStartWait(CTaskInfo** slot, bool* done) {
  // An empty slot or another effect counts as done, so the wait cannot hang on it. A finished
  // basin is left in the slot.
  if (!Holds<TWork_CEffectBasin>(*slot)) {
    if (*slot != nullptr) LogOtherEffect(*slot);
    *done = true;
    return;
  }
  *done = IsBasinFinished(*slot);
}

HRESULT LightBallStartCommand(CTaskInfo** slot, CTaskInfo* scenarioTask, bool* started) {
  *started = false;
  if (*slot != nullptr) return S_OK;
  KP_RETURN_IF_FAILED(CreateLightBall1Effect(slot, scenarioTask));
  // Takes the place of StartEffectTask, because the light balls' base class has no start flag.
  KP_RETURN_IF_FAILED(GrowLightBall1(*slot));
  *started = true;
  return S_OK;
}

HRESULT LightBallEndCommand(CTaskInfo** slot, bool* started) {
  *started = false;
  if (*slot == nullptr) return S_OK;
  if (!Holds<TWork_CEffectLightBall1>(*slot)) {
    LogOtherEffect(*slot);
    return S_OK;
  }
  KP_RETURN_IF_FAILED(FloodLightBall1(*slot));
  *started = true;
  return S_OK;
}

// The class test comes first: for an empty slot IsEffectTaskFinished would log a failure and
// answer 0, and the wait would not end.
void LightBallWait(CTaskInfo** slot, bool* done) {
  *done = !Holds<TWork_CEffectLightBall1>(*slot) || IsEffectTaskFinished(*slot) != 0;
}

HRESULT WaveStartCommand(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask,
                         const INT32 values[6], bool* started) {
  *started = false;
  if (*slot != nullptr) return S_OK;
  // The kind is written after creation has succeeded, so a failed create leaves the old one. The
  // caller must pass six values, since an array parameter is a plain pointer and its size is not
  // checked.
  KP_RETURN_IF_FAILED(CreateWaveEffect(slot, scenarioTask, values[0], values[1], values[2],
                                       values[3], values[4], values[5]));
  *kind = EFFECT_KIND_WAVE;
  KP_RETURN_IF_FAILED(StartEffectTask(*slot));
  *started = true;
  return S_OK;
}

HRESULT RasterStartCommand(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask, bool* started) {
  *started = false;
  if (*slot != nullptr) return S_OK;
  KP_RETURN_IF_FAILED(CreateRasterEffect(slot, scenarioTask));
  *kind = EFFECT_KIND_RASTER;
  KP_RETURN_IF_FAILED(StartEffectTask(*slot));
  *started = true;
  return S_OK;
}

void WaveEndCommand(CTaskInfo** slot, bool* started) {
  *started = false;
  if (*slot == nullptr) return;
  if (!Holds<TWork_CEffectWave>(*slot)) return LogOtherEffect(*slot);
  // The task stays in the slot after this call; WaveEndWait removes it and resets the kind once
  // the effect reports that it has finished.
  EndWaveEffect(*slot);
  *started = true;
}

void WaveEndWait(CTaskInfo** slot, LONG* kind, bool* done) {
  *done = true;
  if (!Holds<TWork_CEffectWave>(*slot)) return;
  if (!IsWaveEffectFinished(*slot)) {
    *done = false;
    return;
  }
  EndWithKindZero(slot, kind);
}

void RasterEndCommand(CTaskInfo** slot, bool* started) {
  *started = false;
  if (*slot == nullptr) return;
  if (!Holds<TWork_CEffectRaster>(*slot)) return LogOtherEffect(*slot);
  // As with the wave, removal is left to the matching wait, RasterEndWait.
  EndRasterEffect(*slot);
  *started = true;
}

void RasterEndWait(CTaskInfo** slot, LONG* kind, bool* done) {
  *done = true;
  if (!Holds<TWork_CEffectRaster>(*slot)) return;
  if (!IsRasterEffectFinished(*slot)) {
    *done = false;
    return;
  }
  EndWithKindZero(slot, kind);
}

HRESULT LeafPlayStart(CTaskInfo** slot, CTaskInfo* scenarioTask, bool* started) {
  *started = false;
  if (*slot != nullptr) return S_OK;
  KP_RETURN_IF_FAILED(CreateLeafEffect(slot, scenarioTask));
  KP_RETURN_IF_FAILED(StartLeafEffect(*slot));
  *started = true;
  return S_OK;
}

// Another effect is logged and left in place, while a finished leaf effect is ended here. No kind
// is reset, as the leaf commands do not carry one.
void LeafPlayWait(CTaskInfo** slot, bool* done) {
  *done = true;
  if (!Holds<TWork_CEffectLeaf>(*slot)) {
    if (*slot != nullptr) LogOtherEffect(*slot);
    return;
  }
  if (!IsLeafEffectFinished(*slot)) {
    *done = false;
    return;
  }
  EndTask(*slot);
}

// --- the overlay animation ----------------------------------------------------------------

HRESULT AnimeStartCommand(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask, INT32 number) {
  if (*slot != nullptr) return S_OK;
  // Creates the effect without starting it; its fade-in is begun by AnimeTriggerCommand.
  KP_RETURN_IF_FAILED(CreateAnimeEffect(slot, scenarioTask, number));
  *kind = EFFECT_KIND_ANIME;
  return S_OK;
}

namespace {

// The animation's kind check: S_FALSE with no effect, a quiet E_FAIL for
// another kind.
HRESULT AnimeInSlot(CTaskInfo** slot, LONG kind) {
  // S_FALSE is a success code that FAILED lets through, so callers must compare with S_OK before
  // they use the slot.
  if (*slot == nullptr) return S_FALSE;
  if (kind != EFFECT_KIND_ANIME || !Holds<TWork_CEffectAnime>(*slot)) return E_FAIL;
  return S_OK;
}

}  // namespace

HRESULT AnimeTriggerCommand(CTaskInfo** slot, LONG kind, INT32 value) {
  const HRESULT hr = AnimeInSlot(slot, kind);
  if (hr != S_OK) return hr;
  KP_RETURN_IF_FAILED(StartAnimeEffectFadeIn(*slot, value));
  return S_OK;
}

HRESULT AnimeWaitReadyStep(CTaskInfo** slot, LONG kind, bool* done) {
  *done = true;
  const HRESULT hr = AnimeInSlot(slot, kind);
  // An empty slot becomes S_OK and another effect keeps its E_FAIL; done is true in both cases, so
  // neither prolongs the wait.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  *done = IsAnimeEffectReady(*slot);
  return S_OK;
}

HRESULT AnimeFadeOutCommand(CTaskInfo** slot, LONG* kind, DWORD milliseconds, bool skipping) {
  const HRESULT hr = AnimeInSlot(slot, *kind);
  if (hr != S_OK) return hr;
  const DWORD t = skipping ? 0 : milliseconds;
  // Just a length of 0 ends the animation at once; the minimum that ExtraEffectFadeOut applies is
  // not used here.
  if (t == 0) {
    EndWithKindZero(slot, kind);
    return S_OK;
  }
  KP_RETURN_IF_FAILED(FadeOutAnimeEffect(*slot, t));
  return S_OK;
}

HRESULT AnimeFadeOutWaitStep(CTaskInfo** slot, LONG* kind, bool skipping, bool* done) {
  *done = true;
  const HRESULT hr = AnimeInSlot(slot, *kind);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  if (!skipping && !IsAnimeFadeFinished(*slot)) {
    *done = false;
    return S_OK;
  }
  EndWithKindZero(slot, kind);
  return S_OK;
}

// --- restore and slot files ---------------------------------------------------------------

HRESULT RestoreExtraEffect(CTaskInfo** slot, LONG kind, CTaskInfo* scenarioTask) {
  const SEffectKindRow* row = GetEffectKindRow(kind);
  // Wave and animation have a restore function of their own, while rain, for example, has none and
  // is created afresh. Kind 0 has no row and fails, so the caller must not ask to restore an empty
  // slot.
  const auto create = row != nullptr ? (row->restore ? row->restore : row->create) : nullptr;
  KP_FAIL_IF_MSG(create == nullptr || row->start == nullptr, kEffectKindInvalid,
                 "error : extra effect kind=%d", static_cast<int>(kind));
  KP_RETURN_IF_FAILED(create(slot, scenarioTask));
  KP_RETURN_IF_FAILED(row->start(*slot));
  return S_OK;
}

bool ExtraEffectHasSection(LONG kind) {
  // Must name the same kinds as SaveExtraEffectState and LoadExtraEffectState, or the answer no
  // longer matches the sections they write and read.
  return kind == EFFECT_KIND_WAVE || kind == EFFECT_KIND_ANIME;
}

HRESULT SaveExtraEffectState(HANDLE file, LONG kind, CTaskInfo* task) {
  if (kind == EFFECT_KIND_WAVE) KP_RETURN_IF_FAILED(SaveWaveEffect(file, task));
  if (kind == EFFECT_KIND_ANIME) KP_RETURN_IF_FAILED(SaveAnimeEffect(file, task));
  return S_OK;
}

// Takes no slot or task: it reads the section on its own, and RestoreExtraEffect is what makes the
// task.
HRESULT LoadExtraEffectState(HANDLE file, LONG kind) {
  if (kind == EFFECT_KIND_WAVE) KP_RETURN_IF_FAILED(LoadWaveEffect(file));
  if (kind == EFFECT_KIND_ANIME) KP_RETURN_IF_FAILED(LoadAnimeEffect(file));
  return S_OK;
}

// --- the game-level fade slot ------------------------------------------------------------------

bool IsFadeTask(CTaskInfo* task) {
  const ITaskWork* work = task != nullptr ? task->GetWork() : nullptr;
  // The fade is recognised by its name, so this string has to change together with the name its
  // work reports.
  return work != nullptr && std::strcmp(work->GetName(), "CTWork_Fade") == 0;
}

HRESULT StartGameLevelFade(CTaskInfo** slot, CTaskInfo* scenarioTask, DWORD duration, bool fadeIn,
                           bool top) {
  // A fade already in the slot does not block a new one; an active task of another sort does.
  KP_FAIL_IF(IsTaskActive(*slot) && !IsFadeTask(*slot), E_FAIL);
  KP_RETURN_IF_FAILED(CreateFadeTask(
      slot, scenarioTask, duration, 0x000000, fadeIn ? 1 : 0, 0, kGameLevelFadeMovePriority,
      top ? kGameLevelTopFadeDrawPriority : kGameLevelFadeDrawPriority));
  return S_OK;
}

// The fade task is left in the slot when it is done, whereas GameLevelFadeInWait stops its own.
void GameLevelFadeOutWait(CTaskInfo** slot, bool* done) { *done = !IsFadeRunning(*slot); }

void GameLevelFadeInWait(CTaskInfo** slot, bool* done) {
  *done = !IsFadeRunning(*slot);
  if (*done && *slot != nullptr) (*slot)->Stop();
}

void ClearGameLevelFade(CTaskInfo** slot) {
  if (IsTaskActive(*slot) && IsFadeTask(*slot)) (*slot)->Stop();
}

HRESULT MomentEffectStart(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 effect, INT32 value,
                          bool* started) {
  *started = false;
  if (*slot != nullptr) return S_OK;
  // No start call follows, because moment effects have no start flag to set.
  KP_RETURN_IF_FAILED(CreateMomentEffect(slot, scenarioTask, effect, value));
  *started = true;
  return S_OK;
}

// Accepts an effect of any class, and an empty slot counts as done. A finished effect stays in the
// slot until MomentEffectStop.
void MomentEffectWait(CTaskInfo** slot, bool* done) {
  *done = !Holds<TWork_IEffectCore>(*slot) || IsEffectTaskFinished(*slot) != 0;
}

void MomentEffectStop(CTaskInfo** slot) {
  // The slot empties after the draw pass, so a MomentEffectStart in the same move pass still finds
  // it taken and starts nothing.
  if (*slot != nullptr) (*slot)->Stop();
}
