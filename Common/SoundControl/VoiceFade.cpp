/*
 * Lowers music while registered voices sound, and ramps the factor for background voices.
 * VoiceFadeStep moves one shared position up while the voice list has entries and down once it is
 * empty; GetDuckedBgmVolume turns that position into a music volume. When the list empties after a
 * full lowering, the step also asks g_LowerVVTask to rise. That task idles until a start function
 * gives it a ramp, and idles again when the ramp ends.
 */
#include "Common/SoundControl/VoiceFade.h"

#include <functional>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LinkList.h"
#include "Lib/app/Log.h"

namespace AdvSound {

CLowerVVTask* g_LowerVVTask = nullptr;

namespace {

typedef CLinkList<DWORD, DWORD, std::less<DWORD>> VoiceList;

VoiceList& VoiceFadeList() {
  static VoiceList list;
  return list;
}
// The fade time the position is measured against; 0 turns the ducking off.
DWORD VoiceFadeTime = 0;
DWORD VoiceFadePosition = 0;
DWORD VoiceFadeRatio = 0;
DWORD VoiceFadeState = VOICE_FADE_NORMAL;
// Set when the last voice was dropped by unregistering while fully lowered:
// the next step still lets background voices rise again.
bool VoiceFadeRiseOwed = false;

}  // namespace

HRESULT VoiceFadeInit() {
  VoiceFadePosition = 0;
  VoiceFadeRatio = 0;
  VoiceFadeState = VOICE_FADE_NORMAL;
  VoiceFadeRiseOwed = false;
  KP_FAIL_IF(!VoiceFadeList().InitPool(10), E_FAIL);
  VoiceFadeReadTime();
  return S_OK;
}

void VoiceFadeRelease() { VoiceFadeList().Clear(); }

void VoiceFadeReadTime() { VoiceFadeTime = g_GameSystemInf.GetVoiceFadeTime(); }

bool VoiceFadeRegister(DWORD voiceId) {
  // With voices switched off nothing is registered, yet the caller is told it succeeded.
  if (!g_GameSystemInf.IsVoiceEnabled()) return true;
  if (VoiceFadeList().FindNode(voiceId) != nullptr) {
    LOG_WARNING("warning : voice %u is registered already", voiceId);
    return false;
  }
  // VoiceFadeStep drops only entries marked VPFVS_PLAYING once their voice is silent. An entry
  // left at VPFVS_REGISTERED holds the music down until its state is set or it is unregistered.
  KP_FAIL_IF(VoiceFadeList().Insert(voiceId, VPFVS_REGISTERED) == nullptr, false);
  if (VoiceFadeState == VOICE_FADE_NORMAL) VoiceFadeState = VOICE_FADE_MOVING;
  return true;
}

bool VoiceFadeSetState(DWORD voiceId, DWORD value) {
  VoiceList::Node* n = VoiceFadeList().FindNode(voiceId);
  if (n == nullptr) return false;
  n->SetValue(value);
  return true;
}

void VoiceFadeUnregister(DWORD voiceId) {
  VoiceList::Node* n = VoiceFadeList().FindNode(voiceId);
  if (n == nullptr) return;
  if (VoiceFadeList().Erase(n) == nullptr) LOG_ERROR_HERE();
  // A last voice dropped in mid-fade owes no rise; only the fully lowered state does.
  if (VoiceFadeList().IsEmpty() && VoiceFadeState == VOICE_FADE_LOWERED) {
    VoiceFadeState = VOICE_FADE_MOVING;
    VoiceFadeRiseOwed = true;
  }
}

bool VoiceFadeStep(DWORD elapsed) {
  VoiceList& list = VoiceFadeList();
  // While the stored time is 0 the step ends here, before it reads the setting, so a new time
  // takes effect only through VoiceFadeReadTime.
  if (SoundAvailable == 0 || VoiceFadeTime == 0) {
    list.ReleaseAllNodes();
    return true;
  }
  // Bounds a very long gap between steps, so that it cannot push the sum or the signed difference
  // below out of range.
  if (elapsed > 100000) elapsed = 100000;
  const DWORD before = VoiceFadePosition;
  const DWORD configured = g_GameSystemInf.GetVoiceFadeTime();
  if (configured != VoiceFadeTime) {
    // Keeps the fade at the same fraction when the setting changes: position 300 of 600 becomes
    // 500 of 1000.
    VoiceFadePosition =
        static_cast<DWORD>(static_cast<double>(VoiceFadePosition) * configured / VoiceFadeTime);
    VoiceFadeTime = configured;
  }
  for (VoiceList::Node* n = list.GetFirst(); n != list.End();) {
    if (n->GetValue() == VPFVS_PLAYING &&
        !IsVoiceNumberPlaying(static_cast<INT32>(GetVoiceNumber(n->GetKey())))) {
      // Erase hands back the following node, so the loop must not advance again.
      n = list.Erase(n);
    } else {
      n = n->GetNext();
    }
  }
  if (!list.IsEmpty()) {
    VoiceFadePosition += elapsed;
    if (VoiceFadePosition < VoiceFadeTime) {
      VoiceFadeState = VOICE_FADE_MOVING;
    } else {
      // With a time of 500, position 480 and 33 elapsed, 513 is cut to 500 and the music counts as
      // fully lowered.
      VoiceFadePosition = VoiceFadeTime;
      VoiceFadeState = VOICE_FADE_LOWERED;
    }
  } else {
    // Tests the state left by the step before. The branch then sets it to moving or normal, so the
    // rise is requested once and not on each step with an empty list.
    if (VoiceFadeState == VOICE_FADE_LOWERED || VoiceFadeRiseOwed)
      LowerVVStartFadeIn(g_LowerVVTask, GetApplicationConfig().duckRestoreTime);
    VoiceFadeRiseOwed = false;
    // Signed, because the elapsed time may exceed the position: 20 - 33 = -13 ends the fade at 0.
    const LONG position = static_cast<LONG>(VoiceFadePosition) - static_cast<LONG>(elapsed);
    if (position < 1) {
      VoiceFadePosition = 0;
      VoiceFadeState = VOICE_FADE_NORMAL;
    } else {
      VoiceFadePosition = static_cast<DWORD>(position);
      VoiceFadeState = VOICE_FADE_MOVING;
    }
  }
  // Volumes are refreshed only when the position moved, which includes the rescaling above.
  KP_FAIL_IF(VoiceFadePosition != before && !g_SndManager.UpdateAllVolumes(), false);
  return true;
}

LONG GetDuckedBgmVolume(LONG volume) {
  if (!g_GameSystemInf.IsBgmDuckOnVoice() || VoiceFadeTime == 0) return volume;
  // The ratio runs from 0 to 1024. For volume 200 and a duck level of 102, low is 80; at half the
  // fade time the ratio is 512 and the result 200 - 60 = 140. The 64-bit low keeps the negative
  // difference signed when it meets the unsigned ratio.
  VoiceFadeRatio = VoiceFadePosition * 1024 / VoiceFadeTime;
  const int64_t low =
      static_cast<int64_t>(volume) * g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM_DUCK) / 255;
  return static_cast<LONG>(volume + (((low - volume) * VoiceFadeRatio) >> 10));
}

// Returns 0, which is none of the VOICE_FADE values, when no music is playing that could be
// ducked.
DWORD GetBgmDuckState() {
  if (SoundAvailable == 0 || !g_GameSystemInf.IsBgmDuckOnVoice() ||
      !g_GameSystemInf.IsBgmEnabled() || !IsBgmPlaying(0))
    return 0;
  return VoiceFadeState;
}

DWORD GetVoiceFadeTime() { return VoiceFadeTime; }
DWORD GetVoiceFadePosition() { return VoiceFadePosition; }
DWORD GetVoiceFadeRatio() { return VoiceFadeRatio; }
DWORD GetVoiceFadeState() { return VoiceFadeState; }
DWORD GetVoiceFadeCount() { return VoiceFadeList().GetCount(); }

// --- background-voice lowering ---

namespace {

TaskResult LowerVVIdle(CTaskInfo*) { return TaskResult::Continue; }

TaskResult LowerVVRamp(CTaskInfo* task) {
  CLowerVVTask* self = static_cast<CLowerVVTask*>(task);
  const DWORD now = g_GameClock.GetClampedTotal();
  self->factor = self->ramp.ValueAt(now);
  if (self->ramp.IsFinished(now)) {
    // lowered changes only when a ramp completes; until then state tells the direction.
    self->lowered = self->state == LOWER_VV_LOWERING ? 1 : 0;
    self->state = LOWER_VV_IDLE;
    SetTaskProcedure(task, &LowerVVIdle, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult LowerVVRampStart(CTaskInfo* task) {
  CLowerVVTask* self = static_cast<CLowerVVTask*>(task);
  // Stamps the start again on the task's first run, so time spent waiting for that run does not
  // shorten the ramp.
  self->ramp.startTime = g_GameClock.GetClampedTotal();
  SetTaskProcedure(task, &LowerVVRamp, nullptr);
  return LowerVVRamp(task);
}

TaskResult LowerVVStart(CTaskInfo* task) {
  // Until this first run the state is LOWER_VV_NONE, which StartToward matches with no case, so
  // earlier requests have no effect.
  static_cast<CLowerVVTask*>(task)->state = LOWER_VV_IDLE;
  SetTaskProcedure(task, &LowerVVIdle, nullptr);
  return TaskResult::Continue;
}

void StartRamp(CLowerVVTask* task, LONG from, LONG to, DWORD time) {
  task->ramp = STimedLerp{g_GameClock.GetClampedTotal(), time, from, to};
  SetTaskProcedure(task, &LowerVVRampStart, nullptr);
}

DWORD TimeLeft(const CLowerVVTask* task) {
  return task->ramp.duration - task->ramp.Elapsed(g_GameClock.GetClampedTotal());
}

// Starts, shortens or turns around a ramp toward target (0 lowering, 1000 rising).
void StartToward(CLowerVVTask* task, DWORD time, DWORD toward, DWORD opposite, DWORD wasLowered,
                 LONG target) {
  if (task == nullptr) return;
  // An idle task already at the wanted end ignores the request.
  if (task->state == LOWER_VV_IDLE && task->lowered == wasLowered) {
    task->state = toward;
    StartRamp(task, 1000 - target, target, time);
  } else if (task->state == toward) {
    // A repeated request may only hasten the ramp, and continues from the current factor without a
    // jump.
    if (TimeLeft(task) != 0 && time < TimeLeft(task)) StartRamp(task, task->factor, target, time);
  } else if (task->state == opposite) {
    task->lowered = wasLowered;
    task->state = toward;
    // Turning back takes no longer than the ramp has run: 300 ms into a 1000 ms lowering the
    // factor is 700, and a rise asked for in 500 ms takes 300 ms from 700 to 1000.
    const DWORD ran = task->ramp.Elapsed(g_GameClock.GetClampedTotal());
    StartRamp(task, task->factor, target, time < ran ? time : ran);
  }
}

}  // namespace

HRESULT CreateLowerVVTask(CLowerVVTask** slot) {
  CLowerVVTask* task = nullptr;
  CTaskInfo** slots = reinterpret_cast<CTaskInfo**>(slot);
  const bool existed = slot != nullptr && *slot != nullptr;
  const HRESULT hr = CreateDerivedTask<CLowerVVTask>(&task, slots, 0, "CLowerVVTask");
  KP_FAIL_IF(FAILED(hr) || task == nullptr, FAILED(hr) ? hr : E_FAIL);
  // A task that was already in the slot keeps its factor and state; the set-up below is for a new
  // one.
  if (existed) return S_OK;
  task->MakeResident();
  task->lowered = 0;
  task->state = LOWER_VV_NONE;
  task->factor = 1000;
  task->SetPriority(0);
  SetTaskProcedure(task, &LowerVVStart, nullptr);
  LinkTask(nullptr, task, 0);
  return S_OK;
}

void LowerVVStartFadeOut(CLowerVVTask* task, DWORD time) {
  StartToward(task, time, LOWER_VV_LOWERING, LOWER_VV_RISING, 0, 0);
}

void LowerVVStartFadeIn(CLowerVVTask* task, DWORD time) {
  StartToward(task, time, LOWER_VV_RISING, LOWER_VV_LOWERING, 1, 1000);
}

void LowerVVReset(CLowerVVTask* task) {
  if (task == nullptr) return;
  // Only a running ramp is cut short; an idle task keeps its factor, even when that is 0.
  if (task->state == LOWER_VV_LOWERING || task->state == LOWER_VV_RISING) {
    task->factor = 1000;
    task->state = LOWER_VV_IDLE;
    SetTaskProcedure(task, &LowerVVIdle, nullptr);
  }
}

// A task that has not run yet also counts as busy.
bool LowerVVIsBusy(CLowerVVTask* task) { return task != nullptr && task->state != LOWER_VV_IDLE; }

void LowerVVApply(CLowerVVTask* task, LONG* volume) {
  if (task == nullptr || volume == nullptr) return;
  *volume = *volume * task->factor / 1000;
}

}  // namespace AdvSound
