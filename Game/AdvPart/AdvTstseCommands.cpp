// Sound-effect streams held in local scenario variables: opened, played at a
// volume, waited for, and faded out over 200 ms and stopped (given streams or
// all of them). The adventure's stream map records which sound each variable
// holds, so that the slot save can open the unplayed ones again.
#include "Game/AdvPart/AdvTstseCommands.h"

#include <new>

#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/AdvPart/KymWaitTimer.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

CKymTSTSEStopAllHandler::CKymTSTSEStopAllHandler(DWORD start) : m_start(start) {}

// Returns true while the fade runs. The difference is unsigned, so it stays right if the clock
// wraps past zero. At the end the elapsed time is held at kDuration, which makes Scale return
// exactly 0 and never a negative level.
bool CKymTSTSEStopAllHandler::Update(DWORD now) {
  m_elapsed = static_cast<LONG>(now - m_start);
  if (m_elapsed < kDuration) return true;
  m_elapsed = kDuration;
  return false;
}

// Linear fall from level to 0: with 200 ms, a level of 80 after 50 ms gives 80 * 150 / 200 = 60.
// It uses the time stored by the last Update, so all streams of one visit share the same moment.
LONG CKymTSTSEStopAllHandler::Scale(LONG level) const {
  return level * (kDuration - m_elapsed) / kDuration;
}

namespace {

constexpr DWORD kSkipPressed = 0x81;
constexpr DWORD kFastForward = 0x1000;

DWORD Now() { return g_GameClock.GetClampedTotal(); }

// The local variable index of a reference; false ("error", E_FAIL) for
// anything outside the local store's values.
bool LocalIndex(const LONG* slot, DWORD* index) {
  CScenarioVariable* locals = GetLocalScenarioVariables();
  // A reference is recognised by its address: it has to point into the array of local values, and
  // its distance from the first one is the index. Constants and variables of other stores lie
  // outside and are refused.
  const INT32* first = locals != nullptr ? locals->GetValues() : nullptr;
  const auto* at = reinterpret_cast<const INT32*>(slot);
  if (first == nullptr || at == nullptr || at < first || at >= first + locals->GetCount()) {
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    return false;
  }
  *index = static_cast<DWORD>(at - first);
  return true;
}

// Does no range check; pass only an index that LocalIndex has accepted. The value stored there is
// the stream's handle, or 0 for no stream.
LONG& LocalValue(DWORD index) { return GetLocalScenarioVariables()->GetValues()[index]; }

bool SkipInput() {
  return g_InputPlus.IsPressed(kSkipPressed) != 0 || g_InputPlus.IsHeld(kFastForward) != 0;
}

// Reaches the adventure's stream table and map. Open has to succeed before table or map is called,
// as adventure is null until then. Each step opens its own and keeps none between frames.
struct SStreams {
  AdvPart::CTWork_Adventure* adventure = nullptr;
  HRESULT Open(CTaskInfo* task) {
    SAdvScriptContext context;
    const HRESULT hr = GetAdvScriptContext(task, &context);
    if (FAILED(hr)) return LOG_HR(hr);
    adventure = context.adventure;
    return S_OK;
  }
  CTstseStreams& table() const { return adventure->TstseStreams(); }
  std::map<DWORD, AdvPart::SBackgroundStream>& map() const {
    return adventure->BackgroundStreams();
  }
};

// What a fade or stop step finds for one variable.
enum class EStream { kGone, kPlaying };

// A variable's stream: still playing, or gone (an ended stream is deleted,
// the variable cleared and its map entry erased).
HRESULT Settle(const SStreams& s, DWORD index, EStream* out) {
  // A reference, because the variable is cleared through it below. If the state query fails,
  // variable and map entry are both left untouched.
  LONG& value = LocalValue(index);
  COV* stream = s.table().Find(static_cast<DWORD>(value));
  if (stream != nullptr) {
    bool playing = false;
    const HRESULT hr = TstseStreamState(stream, &playing);
    if (FAILED(hr)) return hr;
    if (playing) {
      *out = EStream::kPlaying;
      return S_OK;
    }
    // The handle is read from the variable, so the stream has to be closed before the variable is
    // set to 0. A handle that finds no stream skips this but is cleaned up in the same way.
    s.table().Close(static_cast<DWORD>(value));
  }
  value = 0;
  s.map().erase(index);
  *out = EStream::kGone;
  return S_OK;
}

// The first visit of TstseStop and TstseStopAll: a playing stream keeps its
// entry, remembering the level its fade starts from.
HRESULT BeginStop(const SStreams& s, DWORD index, bool* allStopped) {
  // Settle comes first, so streams that have already ended are removed here and need no fade.
  // allStopped is only ever set to false; the caller starts it at true and shares it over all
  // visits.
  EStream state = EStream::kGone;
  const HRESULT hr = Settle(s, index, &state);
  if (FAILED(hr)) return hr;
  if (state == EStream::kPlaying) {
    COV* stream = s.table().Find(static_cast<DWORD>(LocalValue(index)));
    // Adds an entry if the variable has none, since FadeOne leaves a stream without one at its
    // volume.
    AdvPart::SBackgroundStream& entry = s.map()[index];
    entry.variableIndex = index;
    // The stream reports decibels, but the fade is computed on the linear level, so it is
    // converted here and back again in FadeOne.
    entry.fadeLevel = DecibelToVolume(stream->GetVolume());
    entry.stopIssued = 0;
    *allStopped = false;
  }
  return S_OK;
}

// Changes volumes only. A stream that ends during the fade is passed over here and cleaned up by
// Settle in the stop step.
HRESULT FadeOne(const SStreams& s, DWORD index, const CKymTSTSEStopAllHandler& fade) {
  COV* stream = s.table().Find(static_cast<DWORD>(LocalValue(index)));
  if (stream == nullptr) return S_OK;
  bool playing = false;
  const HRESULT hr = TstseStreamState(stream, &playing);
  if (FAILED(hr)) return hr;
  const auto entry = s.map().find(index);
  if (playing && entry != s.map().end())
    stream->SetVolume(VolumeToDecibel(fade.Scale(entry->second.fadeLevel)));
  return S_OK;
}

// The stop step's visit: a playing stream's buffer is stopped once.
HRESULT StopOne(const SStreams& s, DWORD index, bool* allStopped) {
  EStream state = EStream::kGone;
  const HRESULT hr = Settle(s, index, &state);
  if (FAILED(hr)) return hr;
  if (state != EStream::kPlaying) return S_OK;
  *allStopped = false;
  AdvPart::SBackgroundStream& entry = s.map()[index];
  // The step visits a stream again until it is reported as ended, and this mark keeps the stop to
  // a single call. The visit that issues it still counts as not stopped, so at least one more
  // follows.
  if (entry.stopIssued == 0) {
    entry.stopIssued = 1;
    COV* stream = s.table().Find(static_cast<DWORD>(LocalValue(index)));
    if (!stream->Stop()) return LOG_HR(E_FAIL);
  }
  return S_OK;
}

// --- TstseStop: over the command's parameters ----------------------------------------------

// Runs visit over each variable of the parameters; the cursor is put back.
template <class Visit>
HRESULT ForEachParameter(CTWork_Scenario* work, Visit visit) {
  CParamAccess3* reader = work->GetReader();
  // Fade and stop steps go through the same parameters on every visit, so the position is kept
  // here and restored at the end.
  const LONG start = reader->GetPosition();
  const LONG count = reader->GetCommandWord(1);
  CParamCtrl3 params(reader);
  HRESULT hr = count > 0 ? params.Setup(count) : S_OK;
  if (FAILED(hr)) return LOG_HR(hr);
  for (LONG i = 0; i < count; ++i) {
    DWORD index = 0;
    if (!LocalIndex(params.GetIntPtr(i), &index)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(E_FAIL), i);
      // A bad reference costs only its own parameter and the rest are still visited, whereas an
      // error from visit ends the loop and is returned.
      continue;
    }
    hr = visit(index);
    if (FAILED(hr)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), i);
      break;
    }
  }
  reader->Seek(start);
  return hr;
}

HRESULT EndCommand(CTaskInfo* task, CTWork_Scenario* work) {
  // ForEachParameter has put the cursor back before the parameters, so their count is passed on
  // for the task to step over them.
  const HRESULT hr = ScenarioTaskNext(task, nullptr, work->GetReader()->GetCommandWord(1));
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Gives null when the command's work is of another type, which the fade steps report as a failure.
CKymTSTSEStopAllHandler* FadeWork(CTWork_Scenario* work) {
  return dynamic_cast<CKymTSTSEStopAllHandler*>(work->GetCommandWork());
}

HRESULT StopStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  bool allStopped = true;
  KP_RETURN_IF_FAILED(
      ForEachParameter(work, [&](DWORD index) { return StopOne(s, index, &allStopped); }));
  // Stays in this step until one whole visit finds no stream playing.
  return allStopped ? EndCommand(task, work) : S_OK;
}

HRESULT FadeStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  CKymTSTSEStopAllHandler* fade = FadeWork(work);
  if (fade == nullptr) return LOG_HR(E_FAIL);
  // Update runs before the volumes are set, so the last visit still brings the streams to level 0.
  // StopStep then begins with the next run of the command, on silent streams.
  if (!fade->Update(Now())) work->SetStep(&StopStep, nullptr);
  KP_RETURN_IF_FAILED(
      ForEachParameter(work, [&](DWORD index) { return FadeOne(s, index, *fade); }));
  return S_OK;
}

// --- TstseStopAll: over the map ---------------------------------------------------------------

template <class Visit>
HRESULT ForEachMapped(const SStreams& s, Visit visit) {
  // The indexes are copied first because visit can erase entries through Settle, and erasing the
  // current entry would invalidate a running iterator.
  std::vector<DWORD> indexes;
  for (const auto& entry : s.map()) indexes.push_back(entry.first);
  for (size_t i = 0; i < indexes.size(); ++i) {
    DWORD index = 0;
    // The stored index is turned into an address and checked like a script reference, so an index
    // outside the store is logged and passed over instead of reaching LocalValue.
    if (!LocalIndex(GetLocalScenarioVariables()->GetByIndex(indexes[i]), &index)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(E_FAIL), static_cast<LONG>(i));
      continue;
    }
    KP_RETURN_IF_FAILED(visit(index));
  }
  return S_OK;
}

HRESULT StopAllStep(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  bool allStopped = true;
  KP_RETURN_IF_FAILED(
      ForEachMapped(s, [&](DWORD index) { return StopOne(s, index, &allStopped); }));
  // The end is read off the map: Settle erases the entry of each ended stream, so the command
  // moves on when none is left.
  if (!s.map().empty()) return S_OK;
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT FadeAllStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  CKymTSTSEStopAllHandler* fade = FadeWork(work);
  if (fade == nullptr) return LOG_HR(E_FAIL);
  // As in FadeStep, the last volume pass still happens on the visit that installs the stop step.
  if (!fade->Update(Now())) work->SetStep(&StopAllStep, nullptr);
  KP_RETURN_IF_FAILED(ForEachMapped(s, [&](DWORD index) { return FadeOne(s, index, *fade); }));
  return S_OK;
}

// The fade is timed from this call. The handler has to be set as the command's work, since the
// fade steps find it there through FadeWork.
HRESULT StartFade(CTWork_Scenario* work, ScenarioStepFunc step) {
  auto* fade = new (std::nothrow) CKymTSTSEStopAllHandler(Now());
  if (fade == nullptr) return LOG_HR(E_OUTOFMEMORY);
  work->SetCommandWork(fade);
  work->SetStep(step, nullptr);
  return S_OK;
}

// --- TstseWait -------------------------------------------------------------------------------

HRESULT WaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  auto* wait = dynamic_cast<CKymTSTSEWaitHandler*>(work->GetCommandWork());
  if (wait == nullptr) return LOG_HR(E_FAIL);
  // Looks up the handle stored when the wait began, not the variable, so a later change of the
  // variable does not redirect the wait. A stream no longer found counts as not playing and ends
  // it.
  COV* stream = s.table().Find(wait->handle);
  bool playing = false;
  if (stream != nullptr) {
    const HRESULT hr = TstseStreamState(stream, &playing);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  // Waiting goes on only while the stream plays, the time limit has not passed and no permitted
  // skip input arrives. The wait itself does not stop the sound.
  if (playing && wait->IsRunning(Now()) && (!wait->skippable || !SkipInput())) return S_OK;
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// --- TstseLoad and TstsePlay -------------------------------------------------------------------

HRESULT LoadAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  // The first parameter is the sound number and the others are the variables to load it into, each
  // with a stream of its own. A number of 0 or less loads nothing.
  const LONG n = params != nullptr ? params->GetInt(0) : 0;
  if (n <= 0) return S_OK;
  for (LONG i = 1; i < params->GetParamCount(); ++i) {
    DWORD index = 0;
    if (!LocalIndex(params->GetIntPtr(i), &index)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(n), n);
      break;
    }
    // A variable that still has a map entry is not overwritten. The loop ends there, variables
    // loaded before it keep their streams, and the command still returns success.
    if (s.map().count(index) != 0) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(E_OUTOFMEMORY), n);
      break;
    }
    // Recorded before anything is opened, so with no sound available the variable gets 0 but the
    // map still knows which sound belongs to it.
    s.map()[index] = AdvPart::SBackgroundStream{index, static_cast<DWORD>(n), 0, 0};
    DWORD handle = 0;
    if (SoundAvailable) {
      HRESULT hr = S_OK;
      handle = s.table().Open(n, &hr);
      if (handle == 0) {
        LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), n);
        break;
      }
    }
    LocalValue(index) = static_cast<LONG>(handle);
  }
  return S_OK;
}

HRESULT PlayAct(CTaskInfo* task, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  DWORD index = 0;
  if (params == nullptr || !LocalIndex(params->GetIntPtr(0), &index)) return LOG_HR(E_FAIL);
  // With sound effects switched off nothing is played, but the reference has been checked by then,
  // so a bad one fails in either case.
  if (!g_GameSystemInf.IsSeEnabled()) return S_OK;
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  const DWORD handle = static_cast<DWORD>(LocalValue(index));
  COV* stream = s.table().Find(handle);
  // No stream behind the handle, as after a load without sound, is no error; the script goes on.
  if (stream == nullptr) return S_OK;
  // A stream that has played (to its end, or still) is opened again first.
  DWORD state = 0;
  if (FAILED(stream->GetThreadState(&state)) || state != 0) {
    const HRESULT hr = s.table().Reopen(handle);
    if (FAILED(hr)) return LOG_HR(E_FAIL);
    // The handle stays the same over a reopening, but the stream is looked up again so that the
    // old pointer is not used.
    stream = s.table().Find(handle);
  }
  // The product is formed before the shift, so the channel volume acts as a fraction of 256: a
  // parameter of 100 at channel volume 128 gives 12800 >> 8 = 50.
  const LONG level = params->GetInt(1) * g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_SE) >> 8;
  stream->SetVolume(VolumeToDecibel(level));
  if (stream->Play() != 0) return LOG_HR(E_FAIL);
  return S_OK;
}

}  // namespace

HRESULT KymTstseLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &LoadAct, nullptr);
}

HRESULT KymTstsePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return RunGameCommand(task, work, flag, &PlayAct, nullptr);
}

HRESULT KymTstseStop(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  bool allStopped = true;
  KP_RETURN_IF_FAILED(
      ForEachParameter(work, [&](DWORD index) { return BeginStop(s, index, &allStopped); }));
  // If none of the given streams is playing, the command ends at once and no fade is started.
  if (allStopped) return EndCommand(task, work);
  return StartFade(work, &FadeStep);
}

HRESULT KymTstseWait(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  CParamAccess3* reader = work->GetReader();
  const LONG count = reader->GetCommandWord(1);
  CParamCtrl3 params(reader);
  HRESULT hr = count > 0 ? params.Setup(count) : S_OK;
  if (FAILED(hr)) return LOG_HR(hr);
  DWORD index = 0;
  if (count <= 0 || !LocalIndex(params.GetIntPtr(0), &index)) return LOG_HR(E_FAIL);
  // A missing limit counts as 0, and 0 means no waiting at all, so a script has to give a time to
  // make the command wait.
  const DWORD limit = static_cast<DWORD>(count > 1 ? params.GetInt(1) : 0);
  const bool skippable = count > 2 && params.GetInt(2) != 0;
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  const DWORD handle = static_cast<DWORD>(LocalValue(index));
  COV* stream = s.table().Find(handle);
  // The skip input is tested here too, so a key already held passes a skippable wait without
  // installing the step.
  if (stream != nullptr && limit != 0 && (!skippable || !SkipInput())) {
    bool playing = false;
    hr = TstseStreamState(stream, &playing);
    if (FAILED(hr)) return LOG_HR(hr);
    if (playing) {
      // Holds the handle and not the variable's index, together with start time, limit and skip
      // permission, which is all WaitStep needs without reading the parameters again.
      auto* wait = new (std::nothrow) CKymTSTSEWaitHandler(Now(), limit, handle, skippable);
      if (wait == nullptr) return LOG_HR(E_OUTOFMEMORY);
      work->SetCommandWork(wait);
      work->SetStep(&WaitStep, nullptr);
      return S_OK;
    }
  }
  hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT KymTstseStopAll(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  UpdateSkipState();
  SStreams s;
  KP_RETURN_IF_FAILED(s.Open(task));
  bool allStopped = true;
  KP_RETURN_IF_FAILED(
      ForEachMapped(s, [&](DWORD index) { return BeginStop(s, index, &allStopped); }));
  // BeginStop has erased the entries of streams that were not playing, so an empty map means there
  // is nothing to fade and the command ends in this call.
  if (s.map().empty()) {
    const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
    if (FAILED(hr)) return LOG_HR(hr);
    return S_OK;
  }
  return StartFade(work, &FadeAllStep);
}

namespace {

// Each row ties a command number to its handler and name; the number is what selects the command,
// so it must not be changed on its own.
constexpr SAdvCommandBinding kRows[] = {
    {374, &KymTstseLoad, "TstseLoad"},       {376, &KymTstsePlay, "TstsePlay"},
    {377, &KymTstseStop, "TstseStop"},       {378, &KymTstseWait, "TstseWait"},
    {379, &KymTstseStopAll, "TstseStopAll"},
};

}  // namespace

AdvCommandRows AdvTstseCommandRows() { return kRows; }
