/*
 * Runs the script commands for music, effects, voices and named sound channels, and binds their
 * codes to the handlers in one table. A typical handler reads its parameters, sends a request to
 * the sound layer and steps the script on; skipping drops fades or whole sounds on the way. The
 * waits instead install a step function on the scenario work, which stays until the sound ends or,
 * for channels, a skip or the time limit ends the wait. Channel commands first pick one of the
 * adventure's sound-manager tasks by slot, and end without effect where there is none.
 */
#include "Game/AdvPart/AdvSoundCommands.h"
#include "Game/AdvPart/AdvCommandTable.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundMg.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/KymWaitTimer.h"
#include "Game/CdReader/ParamAccess3.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"
#include "window/MessageBox.h"

using namespace AdvSound;
using AdvCommand::ClampScriptTime;
using AdvCommand::kScriptTimeMost;
using AdvCommand::ReadInts;
using AdvCommand::RecordParamCount;
using AdvCommand::RecordValue;
using AdvCommand::SInts;
using AdvCommand::StepOn;

using AdvPart::kAdvSoundMgSlotCount;

namespace {

// The ceiling of ClampVolume, and the volume sent with requests for which the script gives none,
// such as stops.
constexpr INT32 kFullVolume = 256;
// The highest music number KymBgmChange stops when the script names no old track.
constexpr INT32 kLastChangedBgm = 36;

bool FastForwardHeld() { return g_InputPlus.IsHeld(kActionFastForwardHeld) != 0; }
// Either skip mode or the held fast-forward action is enough to drop fades and one-shot effects.
bool Skipping() { return IsSkipMode() || FastForwardHeld(); }

INT32 UnsignedFade(LONG value) { return static_cast<INT32>(ClampScriptTime(value)); }
// Limits a script volume to 0..kFullVolume: -5 gives 0, 300 gives 256.
INT32 ClampVolume(LONG value) {
  if (value < 0) return 0;
  return value > kFullVolume ? kFullVolume : value;
}

// --- music and effects -----------------------------------------------------------

HRESULT PlayBgm(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, bool loop) {
  // The parameters are the music number, the fade and the volume, in that order.
  SInts<3> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  const INT32 fade = Skipping() ? 0 : UnsignedFade(p.v[1]);
  KP_RETURN_IF_FAILED(BgmRequest(SOUND_REQUEST_PLAY, p.v[0], loop, fade, ClampVolume(p.v[2])));
  return StepOn(task, flag);
}

// Stop or volume of a type with the skip rule of music (fade 0 when skipping).
template <HRESULT (*Request)(INT32, INT32, bool, INT32, INT32)>
HRESULT TypeRequest(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, INT32 operation,
                    bool skipDropsFade) {
  UpdateSkipState();
  // Only a volume change carries a third parameter; a stop reads number and fade and sends
  // kFullVolume in the volume's place.
  const LONG count = operation == SOUND_REQUEST_VOLUME ? 3 : 2;
  SInts<3> p;
  HRESULT hr = ReadInts(work, count, &p);
  if (FAILED(hr)) return hr;
  // With skipDropsFade false the scripted fade is kept even while the player skips.
  const INT32 fade = skipDropsFade && Skipping() ? 0 : UnsignedFade(p.v[1]);
  const bool loop = operation == SOUND_REQUEST_VOLUME;
  const INT32 volume = operation == SOUND_REQUEST_VOLUME ? ClampVolume(p.v[2]) : kFullVolume;
  KP_RETURN_IF_FAILED(Request(operation, p.v[0], loop, fade, volume));
  return StepOn(task, flag);
}

// --- waits ----------------------------------------------------------------------------

HRESULT SeWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);

// Handed to Poll as the wait's resume step: it puts SeWaitStep back, so that the wait for the
// effect carries on after an interruption.
HRESULT SeWaitResume(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  work->SetStep(&SeWaitStep, nullptr);
  return S_OK;
}

// One pass of the effect wait. Returning S_OK without ScenarioTaskNext keeps this step installed,
// so it runs again until no effect is playing.
HRESULT SeWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::SAdvFaces* adventure = &context.faces;
  UpdateSkipState();
  AdvPart::SPageWait wait;
  wait.show = true;
  wait.textWait = true;
  wait.icon = false;
  wait.trayButtons = 3;
  wait.resume = &SeWaitResume;
  wait.inputFlags = 1;
  const AdvPart::SWaitInput in = AdvPart::Poll(context, wait);
  // When Poll has taken the input, its result is the step's result; going on could stop the effect
  // or end the command on the same input.
  if (in.taken) return in.result;
  const bool skip = IsSkipInput() || IsSkipMode();
  if (IsSePlaying(0)) {
    if (skip) {
      // The stop does not end the command in this pass. A later pass finds the effect silent and
      // takes the ending below.
      KP_RETURN_IF_FAILED(SeRequest(SOUND_REQUEST_STOP, 0, false, 0, kFullVolume));
    }
    return S_OK;
  }
  // The text-wait flag is cleared only here, where the wait is really over, and before the script
  // moves to its next command.
  adventure->windows.SetTextWaitFlag(false);
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  return S_OK;
}

// Ends the command once no voice plays. Skip input stops the voices but leaves the step installed,
// so a later pass does the ending. Unlike SeWaitStep it does not ask IsSkipMode, so skip mode by
// itself does not cut a voice here.
HRESULT VoiceWaitStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  UpdateSkipState();
  const bool skip = IsSkipInput();
  if (!IsVoicePlaying()) {
    KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, 0));
  } else if (skip) {
    KP_RETURN_IF_FAILED(StopVoices());
  }
  return S_OK;
}

// --- background voices ----------------------------------------------------------------

// The parameters of a background-voice command: the record's count, set up
// only when above 0.
HRESULT ReadBgvParams(CTWork_Scenario* work, SInts<3>* out) {
  return ReadInts(work, RecordParamCount(work), out);
}
// A voice id packs two values as character x kVoiceIdBase + number, and the pair of helpers takes
// them apart with unsigned arithmetic: 2 x kVoiceIdBase + 7 gives number 7 and character 2.
INT32 VoiceNumber(LONG id) { return static_cast<INT32>(static_cast<DWORD>(id) % kVoiceIdBase); }
INT32 VoiceCharacter(LONG id) { return static_cast<INT32>(static_cast<DWORD>(id) / kVoiceIdBase); }

// --- sound-manager channels -------------------------------------------------------------

const char* const kDefaultChannelNames[kAdvSoundMgSlotCount] = {"bgm", "se", "voice"};

// Turns a null string into an empty one, so that callers can test the first character directly.
const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// The record's slot; a value outside the three slots is refused.
HRESULT ChannelSlot(CTWork_Scenario* work, DWORD* slot) {
  *slot = RecordValue(work);
  // The check also keeps ChannelName's index inside kDefaultChannelNames, so it has to pass before
  // a name is looked up.
  KP_FAIL_IF(*slot >= kAdvSoundMgSlotCount, E_INVALIDARG);
  return S_OK;
}

// Common start of 382, 383 and 385: skip state, parameters, slot.
HRESULT StartChannelCommand(CTWork_Scenario* work, CParamCtrl3* params, DWORD* slot) {
  UpdateSkipState();
  // The record's words first: setting up the parameters moves the cursor.
  const LONG count = RecordParamCount(work);
  HRESULT hr = ChannelSlot(work, slot);
  if (FAILED(hr)) return hr;
  if (count > 0) {
    hr = params->Setup(count);
    if (FAILED(hr)) {
      LOG_ERROR_HERE();
      return LOG_HR(hr);
    }
  }
  return S_OK;
}

// A channel command: its slot and parameters, then act(params, slot, channels)
// when the slot holds a channel set; the command ends with the frame.
template <class Act>
HRESULT RunChannelCommand(CTaskInfo* task, CTWork_Scenario* work, Act act) {
  // The parameters are set up even when the slot holds no channel set; otherwise the reader's
  // cursor would still stand before them when the command ends.
  CParamCtrl3 params(work->GetReader());
  DWORD slot = 0;
  HRESULT hr = StartChannelCommand(work, &params, &slot);
  if (FAILED(hr)) return hr;
  CTaskInfo* channels = AdvSoundMgSlot(work, slot);
  if (channels != nullptr) {
    hr = act(params, slot, channels);
    if (FAILED(hr)) return hr;
  }
  return AdvCommand::EndFrame(task);
}

// Gives the script's channel name, or the slot's default when it is null or empty: slot 1 without
// a name gives "se". The slot must already have passed ChannelSlot.
const char* ChannelName(const char* given, DWORD slot) {
  given = TextOrEmpty(given);
  return given[0] != '\0' ? given : kDefaultChannelNames[slot];
}

// Whether a waiting 384 may be skipped now.
bool ChannelWaitSkippedNow(LONG skippable) {
  // A zero flag makes the wait deaf to input. Otherwise a press of advance or a held fast-forward
  // ends it; skip mode is not asked.
  return skippable != 0 && (g_InputPlus.IsPressed(kActionAdvance) != 0 ||
                            g_InputPlus.IsHeld(kActionFastForwardHeld) != 0);
}

// The 384 wait's state: the timer work and what the step reads back.
class CSoundMgWaitTimer : public CKymWaitTimer {
 public:
  CSoundMgWaitTimer(DWORD start, DWORD duration, const char* name, LONG skippable)
      : CKymWaitTimer(start, duration), m_skippable(skippable) {
    // The name is copied into the timer, because later steps need it after the command's handler
    // has returned. A longer name is cut to SOUND_MG_NAME_BYTES - 1 characters and still
    // terminated.
    std::snprintf(m_name, sizeof m_name, "%s", name);
  }
  const char* Name() const { return m_name; }
  LONG Skippable() const { return m_skippable; }

 private:
  char m_name[SOUND_MG_NAME_BYTES];
  LONG m_skippable;
};

// The wait's start and each later check must read this same clock, or the elapsed time would mean
// nothing.
DWORD ClockNow() { return g_GameClock.GetClampedTotal(); }

// One pass of the channel wait. It stays installed while three things hold together: the channel
// is still found, no permitted skip is given, and the timer is running. The first that fails ends
// the command with the frame.
HRESULT SoundMgWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  // KymSoundMgWait stored the slot as the command object; it is checked again before use.
  const DWORD slot = static_cast<DWORD>(work->GetCommandObject());
  // The cast gives null when the command work is absent or of another type, which fails the step
  // instead of reading foreign state.
  auto* timer = dynamic_cast<CSoundMgWaitTimer*>(work->GetCommandWork());
  KP_FAIL_IF(timer == nullptr || slot >= kAdvSoundMgSlotCount, E_FAIL);
  CTaskInfo* channels = AdvSoundMgSlot(work, slot);
  // A channel set that has gone counts as 1, the "no such channel" result: not a failure, but not
  // S_OK either, so the wait simply ends.
  const HRESULT found = channels ? SoundMgFindChannel(channels, timer->Name()) : 1;
  if (FAILED(found)) return LOG_HR(found);
  if (found == S_OK && !ChannelWaitSkippedNow(timer->Skippable()) && timer->IsRunning(ClockNow()))
    return S_OK;
  return AdvCommand::EndFrame(task);
}

}  // namespace

// The host context is an untyped pointer, so it must be recognised as a live adventure work before
// the cast, which checks nothing itself. The index is passed on as given; callers check it first.
CTaskInfo* AdvSoundMgSlot(CTWork_Scenario* work, DWORD index) {
  void* host = work != nullptr ? work->GetHostContext() : nullptr;
  if (host == nullptr || !AdvPart::IsAdventureWork(host)) return nullptr;
  return static_cast<AdvPart::CTWork_Adventure*>(host)->SoundMgTask(index);
}

// Multiplies before dividing, since the integer division would otherwise lose the fraction: volume
// 200 with a setting of 128 is 25600 / 255 = 100. The mask keeps the low 8 bits, so 300 at a
// setting of 255 comes out as 44.
DWORD AdvSoundMgScaledVolume(DWORD slot, LONG volume) {
  const DWORD settings = static_cast<DWORD>(g_GameSystemInf.GetChannelVolume(slot));
  return (static_cast<DWORD>(volume) * settings / 255) & 0xFF;
}

HRESULT KymBgmPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PlayBgm(task, work, flag, true);
}
HRESULT KymBgmPlayOnce(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PlayBgm(task, work, flag, false);
}
HRESULT KymBgmStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TypeRequest<&BgmRequest>(task, work, flag, SOUND_REQUEST_STOP, true);
}
HRESULT KymBgmVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TypeRequest<&BgmRequest>(task, work, flag, SOUND_REQUEST_VOLUME, true);
}
// The one TypeRequest caller that keeps the fade while skipping: a stopped effect still fades out
// as scripted.
HRESULT KymSeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TypeRequest<&SeRequest>(task, work, flag, SOUND_REQUEST_STOP, false);
}
HRESULT KymSeVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return TypeRequest<&SeRequest>(task, work, flag, SOUND_REQUEST_VOLUME, true);
}

// Replaces one track by another with a shared fade. The parameters are the old number, the new
// number and the fade; the new track is requested before the old one is stopped.
HRESULT KymBgmChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  const LONG oldNumber = p.v[0];
  const LONG newNumber = p.v[1];
  LONG fade = std::min(p.v[2], static_cast<LONG>(kScriptTimeMost));  // signed: below 0 is none
  if (Skipping() || fade <= 0) fade = 0;
  KP_RETURN_IF_FAILED(BgmRequest(SOUND_REQUEST_PLAY, newNumber, true, fade, kFullVolume));
  if (oldNumber != 0) {
    KP_RETURN_IF_FAILED(BgmRequest(SOUND_REQUEST_STOP, oldNumber, false, fade, kFullVolume));
  } else {
    // An old number of 0 names no track, so 1 to 36 are all stopped except the new one: for new
    // number 5, that is 1 to 4 and 6 to 36. Higher numbers are left alone, and the first failing
    // stop ends the command.
    for (INT32 i = 1; i <= kLastChangedBgm; ++i) {
      if (i == newNumber) continue;
      KP_RETURN_IF_FAILED(BgmRequest(SOUND_REQUEST_STOP, i, false, fade, kFullVolume));
    }
  }
  return StepOn(task, flag);
}

HRESULT KymSePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<4> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  const LONG number = p.v[0];
  // Number 0 plays nothing, but the script still steps on.
  if (number != 0) {
    const bool skipping = Skipping();
    const INT32 fade = skipping ? 0 : UnsignedFade(p.v[1]);
    // A volume of 0 means that none was given and becomes 256, so this command cannot start an
    // effect silently; other values are clamped.
    const INT32 volume = p.v[2] == 0 ? kFullVolume : ClampVolume(p.v[2]);
    const bool loop = p.v[3] != 0;
    // A one-shot effect is dropped while skipping. A looped one still starts, without a fade,
    // because it has to be sounding when the skip is over.
    if (!(skipping && !loop)) {
      KP_RETURN_IF_FAILED(SeRequest(SOUND_REQUEST_PLAY, number, loop, fade, volume));
    }
  }
  return StepOn(task, flag);
}

HRESULT KymVoicePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  const DWORD id = RecordValue(work);
  // The voice id comes from the record itself, not from a parameter. Id 0 or any form of skipping
  // leaves out both the voice and its fade entry.
  if (!FastForwardHeld() && !IsSkipMode() && id != 0) {
    PlayCharacterVoice(id);
    VoiceFadeRegister(id);
    VoiceFadeSetState(id, VPFVS_PLAYING);
  }
  return StepOn(task, flag);
}

HRESULT KymVoiceStop(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  KP_RETURN_IF_FAILED(VoiceRequest(SOUND_REQUEST_STOP, 0, 0, false, 0));
  return StepOn(task, flag);
}

HRESULT KymSoundPush(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  // A full stack is reported and left as it is; the script goes on without the current sounds
  // being saved.
  if (g_SoundStack.IsFull()) {
    LogErrorMessage(KP_HERE, GetMainWindow(), MB_OK | MB_ICONERROR, "script SoundPush",
                    "サウンドスタックが満杯です。これ以上サウンドを退避することはできません。");
  } else {
    KP_RETURN_IF_FAILED(g_SoundStack.Push());
  }
  return StepOn(task, flag);
}

HRESULT KymSoundPop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<2> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  // The parameters were read before this test, so the script continues at the right place even
  // when there is nothing to restore.
  if (g_SoundStack.IsEmpty()) {
    LogErrorMessage(KP_HERE, GetMainWindow(), MB_OK | MB_ICONERROR, "script SoundPop",
                    "サウンドスタックが空です。これ以上サウンドを戻すことはできません。");
  } else {
    // Pop takes the script's second parameter first and its first parameter second.
    KP_RETURN_IF_FAILED(g_SoundStack.Pop(static_cast<DWORD>(p.v[1]), static_cast<DWORD>(p.v[0])));
  }
  return StepOn(task, flag);
}

HRESULT KymSoundStackClear(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  UpdateSkipState();
  g_SoundStack.Clear();
  return StepOn(task, flag);
}

// Prepares the wait and returns; the effect is first looked at in SeWaitStep. The wait icon is
// shown here, and in auto mode the tray is updated as well.
HRESULT KymSeWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  SetSkipWaitFlag(0);
  SetTaskVisible(context.faces.windows.WaitIcon(), true);
  if (IsAutoMode()) context.faces.windows.UpdateTrayAutoWait();
  work->SetStep(&SeWaitStep, nullptr);
  *flag = 1;
  return S_OK;
}

// Only installs VoiceWaitStep. It needs no adventure context, since this wait shows no icon and
// polls no page input.
HRESULT KymVoiceWait(CTaskInfo*, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SetSkipWaitFlag(0);
  work->SetStep(&VoiceWaitStep, nullptr);
  *flag = 1;
  return S_OK;
}

// The context lookup comes first, so a scenario without a live adventure fails before its
// parameters are read or a voice is requested.
HRESULT KymBgvPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  SInts<3> p;
  HRESULT hr = ReadBgvParams(work, &p);
  if (FAILED(hr)) return hr;
  BgvRequest(SOUND_REQUEST_PLAY, VoiceNumber(p.v[0]), 0, true, p.v[1], kFullVolume);
  return StepOn(task, flag);
}

HRESULT KymBgvStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  const HRESULT hr = ReadBgvParams(work, &p);
  if (FAILED(hr)) return hr;
  BgvRequest(SOUND_REQUEST_STOP, VoiceNumber(p.v[0]), VoiceCharacter(p.v[0]), false, p.v[1],
             kFullVolume);
  return StepOn(task, flag);
}

// The parameters are the old id, the new id and a fade used for both. The new voice is requested
// first; an old id of 0 means there is nothing to stop, unlike KymBgmChange, where it stops the
// other tracks.
HRESULT KymBgvChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  const HRESULT hr = ReadBgvParams(work, &p);
  if (FAILED(hr)) return hr;
  BgvRequest(SOUND_REQUEST_PLAY, VoiceNumber(p.v[1]), 0, true, p.v[2], kFullVolume);
  if (p.v[0] != 0)
    BgvRequest(SOUND_REQUEST_STOP, VoiceNumber(p.v[0]), 0, false, p.v[2], kFullVolume);
  return StepOn(task, flag);
}

// Fade and volume go out as the script gives them. A failed request fails this command, whereas
// the play, stop and change handlers go on regardless.
HRESULT KymBgvVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  HRESULT hr = ReadBgvParams(work, &p);
  if (FAILED(hr)) return hr;
  KP_RETURN_IF_FAILED(BgvRequest(SOUND_REQUEST_VOLUME, VoiceNumber(p.v[0]), VoiceCharacter(p.v[0]),
                                 true, p.v[1], p.v[2]));
  return StepOn(task, flag);
}

HRESULT KymSoundMgPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return RunChannelCommand(
      task, work, [work](CParamCtrl3& params, DWORD slot, CTaskInfo* channels) {
        // Reads parameters 1 (channel), 2 (file), 4 (fade), 5 (volume) and 6 (channel to stop); 0
        // and 3 are not read.
        const char* name = ChannelName(params.GetString(1), slot);
        const char* file = TextOrEmpty(params.GetString(2));
        // Without a file the channel name serves as the file name, so a slot 0 command with
        // neither plays "bgm".
        if (file[0] == '\0') file = name;
        // The casts keep only the low bits: a fade of 70000 becomes 4464, a volume of 256 becomes
        // 0.
        const WORD fade = static_cast<WORD>(params.GetInt(4));
        const BYTE volume = static_cast<BYTE>(params.GetInt(5));
        const char* stopName = TextOrEmpty(params.GetString(6));
        char replaced[SOUND_MG_NAME_BYTES] = {};
        // A channel's failure fails the command; 1 (no such channel) does not.
        KP_RETURN_IF_FAILED(SoundMgPlayFile(channels, name, 0, file, replaced,
                                            SOUND_MG_PLAY_WHEN_OPENED, fade, volume));
        work->SwapCommandObject(replaced[0] != '\0' ? reinterpret_cast<INT_PTR>(replaced) : 0);
        KP_RETURN_IF_FAILED(SoundMgStopOthers(channels, stopName, name, fade));
        // A replaced channel gets the fade only when the script also named a channel to stop; this
        // is the same call KymSoundMgStop makes.
        if (stopName[0] != '\0' && replaced[0] != '\0')
          KP_RETURN_IF_FAILED(SoundMgSetChannelValue(channels, replaced, fade));
        return S_OK;
      });
}

HRESULT KymSoundMgStop(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return RunChannelCommand(task, work, [](CParamCtrl3& params, DWORD slot, CTaskInfo* channels) {
    KP_RETURN_IF_FAILED(SoundMgSetChannelValue(channels, ChannelName(params.GetString(0), slot),
                                               static_cast<WORD>(params.GetInt(1))));
    return S_OK;
  });
}

// Does its own reading instead of using RunChannelCommand, because that ends the command with the
// frame, while this one may have to stay.
HRESULT KymSoundMgWait(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  const LONG count = RecordParamCount(work);
  DWORD slot = 0;
  HRESULT hr = ChannelSlot(work, &slot);
  if (FAILED(hr)) return hr;
  SParamStackFactor* stack = nullptr;
  if (count > 0) {
    hr = work->SetupParams(&stack, count);
    if (FAILED(hr)) {
      LOG_ERROR_HERE();
      return LOG_HR(hr);
    }
  }
  CParamAccess3* reader = work->GetReader();
  // Without parameters the name falls back to the slot's default and the limit to 0, so the
  // command ends at once.
  const char* name = ChannelName(stack ? reader->GetParamString(0, stack) : nullptr, slot);
  const LONG limit = stack ? reader->GetParamValue(1, stack) : 0;
  const LONG skippable = stack ? reader->GetParamValue(2, stack) : 0;
  // SoundMgWaitStep reads the slot back from the command object.
  work->SwapCommandObject(static_cast<INT_PTR>(slot));
  CTaskInfo* channels = AdvSoundMgSlot(work, slot);
  if (limit == 0 || channels == nullptr) return AdvCommand::EndFrame(task);
  const HRESULT found = SoundMgFindChannel(channels, name);
  if (FAILED(found)) return LOG_HR(found);
  // A channel that does not exist, or a skip already given, ends the command before a timer is
  // made.
  if (found != S_OK || ChannelWaitSkippedNow(skippable)) return AdvCommand::EndFrame(task);
  auto* timer =
      new (std::nothrow) CSoundMgWaitTimer(ClockNow(), static_cast<DWORD>(limit), name, skippable);
  if (timer == nullptr) {
    LOG_ERROR_HERE();
    return LOG_HR(E_OUTOFMEMORY);
  }
  // The timer keeps the name and the skippable flag the step reads back.
  work->SetCommandWork(timer);
  work->SetStep(&SoundMgWaitStep, nullptr);
  return S_OK;
}

HRESULT KymSoundMgVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  return RunChannelCommand(task, work, [](CParamCtrl3& params, DWORD slot, CTaskInfo* channels) {
    // The script's volume is scaled by the player's setting for the slot before it is posted;
    // parameter 1 is the time of the change, cut to 16 bits.
    const DWORD scaled = AdvSoundMgScaledVolume(slot, params.GetInt(2));
    KP_RETURN_IF_FAILED(SoundMgChangeVolume(channels, ChannelName(params.GetString(0), slot),
                                            static_cast<WORD>(params.GetInt(1)), scaled));
    return S_OK;
  });
}

namespace {
// Each code must agree with the number beside the handler's declaration. The rows are not in
// ascending order (382 to 385 follow 406), so a lookup must not assume a sorted table.
constexpr SAdvCommandBinding kRows[] = {
    {85, &KymBgmPlay, "BgmPlay"},
    {86, &KymBgmStop, "BgmStop"},
    {87, &KymBgmChange, "BgmChange"},
    {88, &KymBgmVolume, "BgmVolume"},
    {89, &KymSePlay, "SePlay"},
    {90, &KymSeStop, "SeStop"},
    {91, &KymSeVolume, "SeVolume"},
    {92, &KymVoicePlay, "VoicePlay"},
    {93, &KymVoiceStop, "VoiceStop"},
    {94, &KymSoundPush, "SoundPush"},
    {95, &KymSoundPop, "SoundPop"},
    {96, &KymSoundStackClear, "SoundStackClear"},
    {105, &KymSeWait, "SeWait"},
    {106, &KymVoiceWait, "VoiceWait"},
    {286, &KymBgmPlayOnce, "BgmPlayOnce"},
    {403, &KymBgvPlay, "BgvPlay"},
    {404, &KymBgvStop, "BgvStop"},
    {405, &KymBgvChange, "BgvChange"},
    {406, &KymBgvVolume, "BgvVolume"},
    {382, &KymSoundMgPlay, "SoundMgPlay"},
    {383, &KymSoundMgStop, "SoundMgStop"},
    {384, &KymSoundMgWait, "SoundMgWait"},
    {385, &KymSoundMgVolume, "SoundMgVolume"},
};
}  // namespace

AdvCommandRows AdvSoundCommandRows() { return kRows; }
