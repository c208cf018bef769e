/*
 * Shows six memories as thumbnails and replays the chosen one as an adventure task. The screen
 * moves through load, wait and input steps, where ExtraMemoryAnswer tells the selection tracker
 * what lies where and turns its events into a next step. Activating an unlocked memory fades out,
 * and RecollectStart clears the running game's state, starts the adventure and hides the screen.
 * The adventure's request then reaches ExtraMemoryNotify, which installs the return steps that
 * bring back picture, music and input. replayMemory, adventureTask and fadeTask in the work link
 * these steps.
 */
#include "Game/Extra/ExtraMemory.h"

#include "Common/AdvObject/Manager.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/RunState.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStack.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

constexpr const char* kContainer = "ExtraMemory.4ag";
constexpr LONG kThumbWidth = 160, kThumbHeight = 120;
constexpr DWORD kReplayFadeMs = 800;
constexpr DWORD kFadeDrawPriority = 0xFFFFFFFFu;
constexpr DWORD kAdventureMovePriority = 100;

// The memories form two rows of three, and the last four numbers of a row are its neighbours.
// Movement wraps round: memory 1 has 3 and 2 beside it in its row, and 4 both above and below, as
// there are just two rows.
const SExtraMemory kMemories[kExtraMemoryCount] = {
    {1, 603, 222, 133, 1, "回想01", 3, 2, 4, 4},   {163, 603, 432, 133, 2, "回想02", 1, 3, 5, 5},
    {325, 603, 642, 133, 3, "回想03", 2, 1, 6, 6}, {487, 603, 222, 303, 4, "回想04", 6, 5, 1, 1},
    {1, 725, 432, 303, 5, "回想05", 4, 6, 2, 2},   {163, 725, 642, 303, 6, "回想06", 5, 4, 3, 3},
};

TWork_CExtraMemory* Work(CTaskInfo* task) {
  TWork_CExtraMemory* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

// An item id holds the group in the high 16 bits and a number counted from 1 in the low 16, so one
// INT32 names a memory or a tab and 0 is left to mean no item.
INT32 MemoryId(DWORD memory) {
  return (TWork_CExtraMemory::kGroupMemories << 16) | static_cast<INT32>(memory);
}
INT32 TabId(DWORD tab) { return (TWork_CExtraMemory::kGroupTabs << 16) | static_cast<INT32>(tab); }

// scene counts from 1 and the unlock flags from 0, hence the subtraction; SetMemoryReplayed is
// called with the same shift.
bool Unlocked(DWORD memory) { return IsMemoryUnlocked(GetExtraMemory(memory).scene - 1); }
bool ScreenEffectsOn() { return (g_GameSystemInf.GetScreenEffectFlags() & 1u) != 0; }

// Gives the item the focus moves to, or 0 for no move. Among the memories the keys are tried in a
// fixed order, so left wins over up when both are held. The group keys jump between memory 1 and
// tab 1, and tab steps pass over 2, this screen's own tab.
INT32 Navigate(INT32 from) {
  const auto [up, down, left, right, next, previous] = ReadExtraKeys();
  const bool group = next || previous;
  const INT32 g = from >> 16, index = from & 0xFFFF;
  if (g == TWork_CExtraMemory::kGroupMemories) {
    const SExtraMemory& m = GetExtraMemory(static_cast<DWORD>(index));
    if (left) return MemoryId(m.left);
    if (right) return MemoryId(m.right);
    if (up) return MemoryId(m.up);
    if (down) return MemoryId(m.down);
    if (group) return TabId(1);
    return 0;
  }
  if (g == TWork_CExtraMemory::kGroupTabs) {
    if (left || right) return TabId(StepExtraTab(static_cast<DWORD>(index), right, 2));
    if (group) return MemoryId(1);
  }
  return 0;
}

// Tab 2 is the screen already open and never counts as hit. The other tabs go to the hit test with
// 1 taken off, since it counts from 0.
bool PointerOn(INT32 id) {
  const INT32 g = id >> 16, index = id & 0xFFFF;
  if (g == TWork_CExtraMemory::kGroupMemories) {
    const SExtraMemory& m = GetExtraMemory(static_cast<DWORD>(index));
    return IsPointerIn(m.x, m.y, kThumbWidth, kThumbHeight);
  }
  if (g == TWork_CExtraMemory::kGroupTabs)
    return index != 2 && IsPointerOnExtraTab(static_cast<DWORD>(index - 1));
  return false;
}

// The tracker was given a TWork_CExtraCommon pointer, so the void pointer goes back to that type
// first and only then down to the derived work. Casting straight to the derived class could give a
// wrong address where the base is not at its start.
INT32 MemoryAnswer(void* owner, DWORD code, INT32 argument) {
  auto* work = static_cast<TWork_CExtraMemory*>(static_cast<TWork_CExtraCommon*>(owner));
  return ExtraMemoryAnswer(work, code, argument);
}

// Ends the fade at once on a skip input; true once it has run out.
bool FadeDone(TWork_CExtraMemory* work) {
  // No fade task counts as done, which is the case when the screen effects are off and
  // StartReplayFade made none.
  if (work->fadeTask == nullptr) return true;
  if (IsSkipInput() || !IsFadeRunning(work->fadeTask)) {
    EndTask(work->fadeTask);
    work->fadeTask = nullptr;
    return true;
  }
  return false;
}

// Starts the replay's fade, out (fadeIn 0) or in (1), when the screen
// effects are on; a fade that cannot be made is reported.
bool StartReplayFade(TWork_CExtraMemory* work, CTaskInfo* task, BYTE fadeIn) {
  if (!ScreenEffectsOn()) return true;
  const HRESULT hr =
      CreateFadeTask(&work->fadeTask, task, kReplayFadeMs, 0, fadeIn, 0, 0, kFadeDrawPriority);
  if (FAILED(hr)) ReportError(KP_HERE, hr);
  return SUCCEEDED(hr);
}

}  // namespace

const SExtraMemory& GetExtraMemory(DWORD memory) {
  // A number outside the table falls back to memory 1, so the reference is valid for any argument.
  return kMemories[(memory >= 1 && memory <= kExtraMemoryCount ? memory : 1) - 1];
}

HRESULT DeleteRecollectionSaveFile() {
  char path[MAX_PATH + 1];
  // The result of DeleteFileA is not looked at, so a file that does not exist yet does not stop a
  // replay.
  if (MakeSaveFilePath(path, kRecollectionSaveFile)) DeleteFileA(path);
  return S_OK;
}

HRESULT CreateExtraMemoryTask(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn) {
  // out is dereferenced after the creation, so it must not be null here.
  KP_RETURN_IF_FAILED(CreateExtraScreen<TWork_CExtraMemory>(
      out, hub, fadeIn, "ExtraMemory", &ExtraMemoryLoadMove, &ExtraMemoryDraw));
  (*out)->SetNotifyHandler(&ExtraMemoryNotify);
  return S_OK;
}

// The codes fall into events that change the work (1 to 4) and questions answered by the return
// value. Events leave only a note in nextStep, which StepExtraScreenInput carries out once the
// tracker has returned.
INT32 ExtraMemoryAnswer(TWork_CExtraMemory* work, DWORD code, INT32 argument) {
  const INT32 group = argument >> 16, index = argument & 0xFFFF;
  switch (code) {
    case 1:  // activate
      if (group == TWork_CExtraMemory::kGroupMemories) {
        if (!Unlocked(static_cast<DWORD>(index))) return 0;  // a locked memory does nothing
        RequestSystemSe(1);
        work->replayMemory = static_cast<DWORD>(index);
        work->nextStep = &ExtraMemoryStartReplayMove;
      } else if (group == TWork_CExtraMemory::kGroupTabs) {
        RequestSystemSe(1);
        work->pointedTab = static_cast<DWORD>(index);
        work->nextStep = &LeaveExtraScreen;
      }
      return 0;
    // Code 3 clears the pointed mark of the item's group and code 4 sets it, with the pointing
    // sound; ExtraMemoryDraw reads both marks.
    case 3:
      if (group == TWork_CExtraMemory::kGroupMemories) work->pointedMemory = 0;
      if (group == TWork_CExtraMemory::kGroupTabs) work->pointedTab = 0;
      return 0;
    case 4:
      RequestSystemSe(0);
      if (group == TWork_CExtraMemory::kGroupMemories)
        work->pointedMemory = static_cast<DWORD>(index);
      if (group == TWork_CExtraMemory::kGroupTabs) work->pointedTab = static_cast<DWORD>(index);
      return 0;
    // Gives a first focus from the keyboard: a direction key goes to memory 1, a group key alone
    // to tab 1.
    case 5:
      if (!g_InputPlus.IsRepeated(kExtraFocusKeys)) return 0;
      return g_InputPlus.IsRepeated(kExtraDirectionKeys) ? MemoryId(1) : TabId(1);
    case 2: CancelExtraScreen(work); return 0;
    case 6: return Navigate(argument);
    case 7: return IsMouseActiveInput() ? 1 : 0;
    case 8: return g_InputPlus.IsPressed(kInputDecide | kInputLeftClick) ? 1 : 0;
    case 9: return IsExtraCancelPressed() ? 1 : 0;
    case 11: return argument != 0 ? 1 : 0;
    case 12: return PointerOn(argument) ? 1 : 0;
    // Codes 13 and 14 list the items one after another: memories 1 to 6, then tabs 1 to 4, then 0
    // for the end. Tab 2 is in the list too, but PointerOn turns it down.
    case 13: return argument == 0 ? MemoryId(1) : 0;
    case 14:
      if (group == TWork_CExtraMemory::kGroupMemories)
        return static_cast<DWORD>(index) < kExtraMemoryCount
                   ? MemoryId(static_cast<DWORD>(index) + 1)
                   : TabId(1);
      if (group == TWork_CExtraMemory::kGroupTabs && index < 4)
        return TabId(static_cast<DWORD>(index) + 1);
      return 0;
    default: return 0;
  }
}

// Only a request of kind 1 from the running replay brings the screen back. The source is tested
// for null as well, because adventureTask is null while no replay runs and the two would otherwise
// match.
INT_PTR ExtraMemoryNotify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_REQUEST) return 0;
  TWork_CExtraMemory* work = Work(task);
  const STaskRequest* request = reinterpret_cast<const STaskRequest*>(argument);
  if (work && request && request->source && request->source == work->adventureTask &&
      request->kind == 1)
    SetTaskProcedure(task, &ExtraMemoryReturnMove, nullptr);
  return 0;
}

TaskResult ExtraMemoryLoadMove(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  const HRESULT hr = StartExtraScreenLoad(work, 2, &ExtraMemoryInputMove, kContainer);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &ExtraMemoryWaitMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraMemoryWaitMove(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  // S_FALSE while loading is no failure, so this step simply runs again. On success the enter step
  // has already replaced the procedure, which is why none is set here.
  const HRESULT hr = FinishExtraScreenLoad(task, work, kContainer, &work->secondPicture);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult ExtraMemoryInputMove(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  StepExtraScreenInput(task, work, &MemoryAnswer, &work->current);
  return TaskResult::Continue;
}

// Only the fade out starts here; RecollectStart waits for it, so the game state is cleared after
// the picture has gone or the player has skipped.
TaskResult ExtraMemoryStartReplayMove(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  if (!StartReplayFade(work, task, 0)) return TaskResult::Error;
  SetTaskProcedure(task, &RecollectStart, nullptr);
  return TaskResult::Continue;
}

// Runs repeatedly until FadeDone, then does its work once. Adventure objects, sounds, text
// history, the auto-save ring and the local state are all cleared before the adventure task is
// made, so the replay does not begin on what an earlier game left.
TaskResult RecollectStart(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  if (!FadeDone(work)) return TaskResult::Continue;
  const SExtraMemory& memory = GetExtraMemory(work->replayMemory);
  SetMemoryReplayed(memory.scene - 1);
  ClearAutoSaveRing();
  ResetLocalGameState();
  ClearTextHistory();
  AdvObject::g_AdvObjectManager.DeleteAllObjects();
  AdvObject::g_AdvObjectManager.DeleteAllPresetModuleSets();
  AdvSound::g_SndManager.DeleteAllObjects();
  AdvSound::g_SndManager.DeleteAllPresetSets();
  AdvSound::g_SoundStack.ReleaseAll();
  ResetTextInfoPacks(-1);
  if (const HRESULT failed = DeleteRecollectionSaveFile(); FAILED(failed)) {
    ReportWriteError(KP_HERE, failed);
    return TaskResult::Error;
  }
  ScenarioEventHook("RecollectStart");
  // The replay is named by a scenario and a label in it; the label is what sets one memory apart
  // from another.
  const char* const replay[2] = {kReplayScenario, memory.label};
  const HRESULT hr =
      CreateAdventureTask(&work->adventureTask, task, kAdventureMovePriority, nullptr, replay);
  if (FAILED(hr)) {
    // The replay's scenario cannot be read (named where it failed).
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  task->Hide();
  // The screen stays hidden and idle, its pictures still loaded, until ExtraMemoryNotify installs
  // the return step.
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  return TaskResult::Continue;
}

// Clearing adventureTask after ending it stops later requests from matching in ExtraMemoryNotify.
// The music has to be started again because RecollectStart released the sounds; its number comes
// from the hub, and a failure to play is only logged.
TaskResult ExtraMemoryReturnMove(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  EndTask(work->adventureTask);
  work->adventureTask = nullptr;
  if (!StartReplayFade(work, task, 1)) return TaskResult::Error;
  task->Show();
  KP_LOG_IF_FAILED(PlayQuizBgm(static_cast<INT32>(GetExtrasMusic(work->hubTask)), true));
  SetTaskProcedure(task, &ExtraMemoryReturnFadeMove, nullptr);
  return TaskResult::Continue;
}

// Input resumes only when the fade in has ended or was skipped, so the key that skips it is not
// taken as a choice in the same step.
TaskResult ExtraMemoryReturnFadeMove(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  if (!work) return TaskResult::Error;
  if (FadeDone(work)) SetTaskProcedure(task, &ExtraMemoryInputMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraMemoryDraw(CTaskInfo* task) {
  TWork_CExtraMemory* work = Work(task);
  // The picture is null until the wait step has found it, so nothing is drawn while loading.
  if (!work || !work->screenPicture) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  CVTexture* picture = work->screenPicture;
  DrawExtraImage(picture, 0, 0, 1, 1, 1024, 576);
  for (DWORD i = 1; i <= kExtraMemoryCount; ++i) {
    const SExtraMemory& m = GetExtraMemory(i);
    if (Unlocked(i))
      DrawExtraImage(picture, m.x, m.y, m.thumbX, m.thumbY, kThumbWidth, kThumbHeight);
    else
      DrawExtraImage(picture, m.x, m.y, 163, 847, kThumbWidth, kThumbHeight);
  }
  if (work->pointedMemory != 0) {
    const SExtraMemory& m = GetExtraMemory(work->pointedMemory);
    // The frame is 4 larger than the thumbnail each way and starts 2 further up and left, leaving
    // an even border of 2: around memory 1 at (222, 133) it begins at (220, 131). It marks locked
    // memories as well.
    DrawExtraImage(picture, m.x - 2, m.y - 2, 325, 847, kThumbWidth + 4, kThumbHeight + 4);
  }
  DrawExtraTabs(work->commonPicture, 2, work->pointedTab);
  return TaskResult::Continue;
}
