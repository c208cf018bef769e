// Music ducking while character voices play, and the background-voice
// lowering task. Registered voices move a global fade position toward the
// configured voice-fade time (and back to 0 when none is left); the music
// volume is interpolated toward its lowered level by that position.
// CLowerVVTask ramps a per-mille factor between 1000 and 0 that scales the
// background-voice volume. Main thread only.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

namespace AdvSound {

enum : DWORD { VPFVS_REGISTERED = 1, VPFVS_PLAYING = 2 };
enum : DWORD { VOICE_FADE_NORMAL = 1, VOICE_FADE_MOVING = 2, VOICE_FADE_LOWERED = 3 };

HRESULT VoiceFadeInit();
void VoiceFadeReadTime();
bool VoiceFadeRegister(DWORD voiceId);
bool VoiceFadeSetState(DWORD voiceId, DWORD value);
void VoiceFadeUnregister(DWORD voiceId);
bool VoiceFadeStep(DWORD elapsed);
LONG GetDuckedBgmVolume(LONG volume);
DWORD GetBgmDuckState();
// Drops every registered voice and releases the list's nodes.
void VoiceFadeRelease();

DWORD GetVoiceFadeTime();
DWORD GetVoiceFadePosition();
DWORD GetVoiceFadeRatio();
DWORD GetVoiceFadeState();
DWORD GetVoiceFadeCount();

inline HRESULT StartVoicePlaybackFade() { return VoiceFadeInit(); }
inline bool StepVoicePlaybackFade(DWORD elapsed) { return VoiceFadeStep(elapsed); }
inline void ReloadVoiceFadeTime() { VoiceFadeReadTime(); }

// A linear ramp over game-clock milliseconds.
struct STimedLerp {
  DWORD startTime;
  DWORD duration;
  LONG startValue;
  LONG endValue;

  DWORD Elapsed(DWORD now) const {
    const DWORD t = now - startTime;
    return t < duration ? t : duration;
  }
  // A ramp of no duration is at its end value.
  LONG ValueAt(DWORD now) const {
    if (duration == 0) return endValue;
    return startValue +
           static_cast<LONG>(static_cast<int64_t>(endValue - startValue) * Elapsed(now) / duration);
  }
  bool IsFinished(DWORD now) const { return now - startTime >= duration; }
};

enum : DWORD { LOWER_VV_NONE = 0, LOWER_VV_IDLE = 1, LOWER_VV_LOWERING = 2, LOWER_VV_RISING = 3 };

class CLowerVVTask : public CTaskInfo {
 public:
  DWORD lowered = 0;
  DWORD state = 0;
  STimedLerp ramp = {0, 0, 1000, 1000};
  LONG factor = 1000;
};

// The lowering task of the scenario (null until the adventure part makes it).
extern CLowerVVTask* g_LowerVVTask;

HRESULT CreateLowerVVTask(CLowerVVTask** slot);
void LowerVVStartFadeOut(CLowerVVTask* task, DWORD time);
void LowerVVStartFadeIn(CLowerVVTask* task, DWORD time);
void LowerVVReset(CLowerVVTask* task);
bool LowerVVIsBusy(CLowerVVTask* task);
void LowerVVApply(CLowerVVTask* task, LONG* volume);

}  // namespace AdvSound
