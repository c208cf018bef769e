// What the adventure's effect commands do to the effect slots, apart from
// reading their parameters and ending the command: the table of extra effect
// kinds (create, start, restore after a load, fade-out set and test), the
// slot rules of the extra-effect commands (start, fade out, end, halt, play,
// pentagram, basin, light ball, wave, raster), and the game-level fade slot
// (fades at two drawing levels, moment effects).
//
// The extra-effect slot holds one effect task; its kind (1..10, 0 none) tells
// the commands and the slot save which. Functions take the slot and, where
// the rule touches it, the kind by pointer; "wait" functions run once a frame
// and set *done when the command may end. Commands that steer one effect
// reach it through the checked lookup of that effect's class: when the slot
// holds another effect, the fade-out commands end it at once (kind 0) and the
// others log a warning and end without touching it.
#pragma once

#include "Common/TaskSystem/TaskUtility.h"
#include "win32/Win32Types.h"

// The refusal of a kind without a row or a creator.
constexpr HRESULT kEffectKindInvalid = static_cast<HRESULT>(0x8007000Du);
constexpr DWORD kEffectKindCount = 10;
constexpr DWORD kEffectFadeMinimum = 17;  // ms; shorter fades end at once

enum : LONG {
  EFFECT_KIND_NONE = 0,
  EFFECT_KIND_RAIN = 1,
  EFFECT_KIND_SNOW = 2,
  EFFECT_KIND_CHERRY = 3,
  EFFECT_KIND_SPARK = 4,
  EFFECT_KIND_CANDLE = 5,
  EFFECT_KIND_LAMP_1 = 6,
  EFFECT_KIND_LAMP_2 = 7,
  EFFECT_KIND_WAVE = 8,
  EFFECT_KIND_RASTER = 9,
  EFFECT_KIND_ANIME = 10,
};

struct SEffectKindRow {
  LONG kind;
  HRESULT (*create)(CTaskInfo** slot, CTaskInfo* scenarioTask);  // null: own command
  HRESULT (*start)(CTaskInfo* task);
  HRESULT (*restore)(CTaskInfo** slot, CTaskInfo* scenarioTask);  // null: create again
};

struct SEffectKindFadeRow {
  HRESULT (*setFadeOut)(CTaskInfo* task, DWORD milliseconds);
  bool (*isFadedOut)(CTaskInfo* task);
  // True when the task's work is of the kind's class.
  bool (*holds)(CTaskInfo* task);
};

// The row of kind 1..10, or null. Kinds 8 and 10 have no creator here (their
// own commands start them), only a restore creator.
const SEffectKindRow* GetEffectKindRow(LONG kind);
// The fade row of kind 1..7 with a fade-out, or null.
const SEffectKindFadeRow* GetEffectKindFadeRow(LONG kind);

// --- extra-effect commands ------------------------------------------------------------

// EffectStart: sub-mode 1..10 with a creator (else "error", 0x8007000D). An
// occupied slot changes nothing. Otherwise kind := sub-mode, the effect is
// made under the scenario task's parent and started; a creation failure is
// logged with the sub-mode and returned (the kind stays).
HRESULT ExtraEffectStart(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask, DWORD subMode);
// EffectFadeOut: time 0 while skipping; below 17 ms (or an effect of another
// class than the kind's) kind := 0 and the effect ends at once; otherwise the
// kind's fade-out is set.
HRESULT ExtraEffectFadeOut(CTaskInfo** slot, LONG* kind, DWORD milliseconds, bool skipping);
// EffectFadeOutWait, each frame: done at once with no effect; when faded out,
// skipping or of another class: kind := 0, the effect ends, done.
void ExtraEffectFadeOutWait(CTaskInfo** slot, LONG* kind, bool skipping, bool* done);
// EffectEnd ends the effect (the kind stays); EffectHalt stops it (released
// after the draw pass).
void ExtraEffectEnd(CTaskInfo** slot);
void ExtraEffectHalt(CTaskInfo** slot);

// EffectPlay: nothing while skipping or with the slot occupied (*started
// false). Sub-mode 1 the single leaf, 2 and 4 the snake's variants 1 and 2,
// 3 the light sweep; any other: "error", E_INVALIDARG.
HRESULT ExtraEffectPlay(CTaskInfo** slot, CTaskInfo* scenarioTask, DWORD subMode, bool skipping,
                        bool* started);
// Its wait: a skip ends the effect; done when the slot is empty.
void ExtraEffectPlayWait(CTaskInfo** slot, bool skip, bool* done);

// PentagramPlay: an occupied slot is refused ("error", E_FAIL).
HRESULT PentagramPlayStart(CTaskInfo** slot, CTaskInfo* scenarioTask);
// Done once the pentagram's task is no longer active.
void PentagramPlayWait(CTaskInfo** slot, bool* done);

// BasinStart: nothing with the slot occupied (*started false); else the basin
// made and its start flag set.
HRESULT BasinStartCommand(CTaskInfo** slot, CTaskInfo* scenarioTask, bool* started);
// Done when the basin is fully shown (or the slot holds no basin: warning).
void BasinStartWait(CTaskInfo** slot, bool* done);

// LightBallStart: nothing with the slot occupied; else light ball 1 made and
// grown. LightBallEnd: floods the slot's light ball (*started false with no
// effect, or another effect: warning). Their wait: done when finished.
HRESULT LightBallStartCommand(CTaskInfo** slot, CTaskInfo* scenarioTask, bool* started);
HRESULT LightBallEndCommand(CTaskInfo** slot, bool* started);
void LightBallWait(CTaskInfo** slot, bool* done);

// WaveStart: with the slot empty the wave is made, kind := 8, started.
HRESULT WaveStartCommand(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask,
                         const INT32 values[6], bool* started);
// RasterStart: with the slot empty the raster is made, kind := 9, started.
HRESULT RasterStartCommand(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask, bool* started);
// WaveEnd / RasterEnd: starts the ending (*started false with no effect or
// another effect: warning); the wait ends the task with kind := 0 once it
// reports finished.
void WaveEndCommand(CTaskInfo** slot, bool* started);
void WaveEndWait(CTaskInfo** slot, LONG* kind, bool* done);
void RasterEndCommand(CTaskInfo** slot, bool* started);
void RasterEndWait(CTaskInfo** slot, LONG* kind, bool* done);

// LeafPlay: nothing with the slot occupied (*started false); else the leaf
// effect made and started. Its wait (no skip): done once the leaves have
// faded out, and the effect is ended.
HRESULT LeafPlayStart(CTaskInfo** slot, CTaskInfo* scenarioTask, bool* started);
void LeafPlayWait(CTaskInfo** slot, bool* done);

// The overlay animation (kind 10). AnimeStart: with the slot empty the
// animation of the set is made, kind := 10. The others do nothing with an
// empty slot, and answer E_FAIL without a log line (the caller reports it)
// when the kind is another than 10 or the slot holds another effect.
HRESULT AnimeStartCommand(CTaskInfo** slot, LONG* kind, CTaskInfo* scenarioTask, INT32 number);
// Starts it with the fade-in time.
HRESULT AnimeTriggerCommand(CTaskInfo** slot, LONG kind, INT32 value);
// Done once every picture is loaded and the animation waits for its start.
HRESULT AnimeWaitReadyStep(CTaskInfo** slot, LONG kind, bool* done);
// Time 0 while skipping; 0 ends the animation at once with kind 0; else its
// fade-out over the time.
HRESULT AnimeFadeOutCommand(CTaskInfo** slot, LONG* kind, DWORD milliseconds, bool skipping);
// Done when the fade has finished or skipping: kind 0, the animation ended.
HRESULT AnimeFadeOutWaitStep(CTaskInfo** slot, LONG* kind, bool skipping, bool* done);

// --- the slot after a load and in the slot file ------------------------------------------

// The kind's restore creator, or its creator, then its start. Kinds without
// either: "error", 0x8007000D.
HRESULT RestoreExtraEffect(CTaskInfo** slot, LONG kind, CTaskInfo* scenarioTask);
// Kinds with a section in slot files: the wave (8) and the animation (10).
bool ExtraEffectHasSection(LONG kind);
// Their sections (others write and read nothing).
HRESULT SaveExtraEffectState(HANDLE file, LONG kind, CTaskInfo* task);
HRESULT LoadExtraEffectState(HANDLE file, LONG kind);

// --- the game-level fade slot ------------------------------------------------------------

constexpr DWORD kGameLevelFadeMovePriority = 40;
constexpr DWORD kGameLevelFadeDrawPriority = 0x0600270Fu;
constexpr DWORD kGameLevelTopFadeDrawPriority = 0xF700273Cu;

// True when the task's work answers "CTWork_Fade".
bool IsFadeTask(CTaskInfo* task);
// FadeOut / FadeIn (top: above everything): a black fade in the slot, reusing
// a fade there; an active task of another kind: "error", E_FAIL.
HRESULT StartGameLevelFade(CTaskInfo** slot, CTaskInfo* scenarioTask, DWORD duration, bool fadeIn,
                           bool top);
// Fade-out wait: done when the fade has run (it stays). Fade-in wait: then
// the fade is stopped.
void GameLevelFadeOutWait(CTaskInfo** slot, bool* done);
void GameLevelFadeInWait(CTaskInfo** slot, bool* done);
// FadeClear: stops an active fade; anything else is left.
void ClearGameLevelFade(CTaskInfo** slot);
// MomentEffect: nothing with the slot occupied (*started false); else effect
// 2..8 (E_INVALIDARG, logged, for another number). Its wait: done when
// finished; the effect stays.
HRESULT MomentEffectStart(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 effect, INT32 value,
                          bool* started);
void MomentEffectWait(CTaskInfo** slot, bool* done);
// MomentEffectStop: stops whatever the slot holds (a fade too).
void MomentEffectStop(CTaskInfo** slot);
