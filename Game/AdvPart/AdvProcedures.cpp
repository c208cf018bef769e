// The adventure task: creation and start, the set-up chain, the main
// procedure, the notify handler, the sub-part boot chain, the restart from a
// slot and the end to the title.
#include <cstdio>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "Common/EffectControl/ScreenEffect/Shake.h"
#include "Common/EffectControl/ScreenEffect/Smooth.h"
#include "Common/EffectControl/ScreenEffect/Vibrate.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/MainWindow/RunState.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundMg.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Common/WindowControl/WaitIcon.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/DebugTools/ScenarioJumpApply.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"
#include "window/MessageBox.h"

namespace AdvPart {

namespace {

constexpr DWORD kSceneImageCellSize = 512;
constexpr DWORD kSceneImageCells = 2;
constexpr DWORD kSceneImagePages = 2;
// SetupScene gives a sub-adventure 2 pages and the normal adventure 6; the rebuild after a
// sub-part takes 6 as well.
constexpr DWORD kSceneImagePagesAdventure = 6;
constexpr DWORD kLoadFadeMs = 1000;
constexpr DWORD kBootFadeMs = 800;
constexpr DWORD kFadeDrawPriority = 0xFFFFFFFFu;
// One bit of the held actions. While it is down the wait icon is told so, the end fade gets no
// length and a running end fade is cut.
constexpr DWORD kFastForwardInput = 0x1000;

// Layout values of the windows the adventure builds.
constexpr DWORD kWindowMovePriority = 10;
constexpr DWORD kWindowDrawPriority = 0x17002738u;
constexpr UINT kWindowSkinEdges[] = {1024};
constexpr WORD kWindowItemId = 200;
constexpr DWORD kWindowLineCapacity = 4;
constexpr DWORD kWaitIconPriorities[2] = {20, 0x170027D8u};
constexpr DWORD kTrayMovePriority = 10110;
constexpr DWORD kTrayDrawPriority = 0x17002774u;
constexpr WORD kTrayItemId = 1000;
// Passed to the tray in a normal run; a replay passes 0 instead.
constexpr DWORD kTraySaveLoadBits = 3;

// Loaded endless screen effects are made again from their records, drawn as
// the player's effect setting allows.
constexpr DWORD kRestoredEffectMovePriority = 10;
constexpr BYTE kRestoredEffectCheckSettings = 1;

// Makes one recorded effect again when its record is active; an effect that
// cannot be made is logged and forgotten, and the scene goes on without it.
template <class Params, class Create>
void RestoreEffect(SEffectRecord<Params>& record, Create&& create) {
  if (!record.active) return;
  const HRESULT hr = create(static_cast<DWORD>(record.drawPriority), &record.params);
  if (FAILED(hr)) {
    LOG_HR(hr);
    // The record is emptied so that it no longer claims an effect that is not running.
    record = SEffectRecord<Params>{};
  }
}

// Puts each active effect back into its own task slot. The makers differ in their arguments, so
// each lambda adds the slot, the parent and the move priority to the draw priority and parameters
// that RestoreEffect hands it; the smooth effect takes no settings check.
void RestoreScreenEffects(CTaskInfo* parent, CTaskInfo** slots,
                          SEffectRecord<SVibrateParams>& vibrate,
                          SEffectRecord<SShakeParams>& shake,
                          SEffectRecord<SFocusLineParams>& lines,
                          SEffectRecord<SSmoothParams>& smooth) {
  constexpr DWORD move = kRestoredEffectMovePriority;
  constexpr BYTE check = kRestoredEffectCheckSettings;
  RestoreEffect(vibrate, [&](DWORD draw, const SVibrateParams* p) {
    return CreateVibrateTask(&slots[ADV_SLOT_VIBRATE], parent, p, move, draw, check);
  });
  RestoreEffect(shake, [&](DWORD draw, const SShakeParams* p) {
    return CreateShakeTask(&slots[ADV_SLOT_SHAKE], parent, p, move, draw, check);
  });
  RestoreEffect(lines, [&](DWORD draw, const SFocusLineParams* p) {
    return CreateFocusLineTask(&slots[ADV_SLOT_CONCENTRATED_LINE], parent, 0, p, move, draw, check);
  });
  RestoreEffect(smooth, [&](DWORD draw, const SSmoothParams* p) {
    return CreateSmoothTask(&slots[ADV_SLOT_SMOOTH], parent, move, draw, p);
  });
}

// The two movie texture slots, as one array.
CTaskInfo** MovieSlots(CTWork_Adventure* w) { return &w->TaskSlot(ADV_SLOT_MOVIE_TEXTURE_1); }

}  // namespace

// Null when the task has no such work; the procedures that call this then end with
// TaskResult::Error.
CTWork_Adventure* AdventureProcedures::Work(CTaskInfo* task) {
  return GetTaskWorkOrReport<CTWork_Adventure>(task);
}

// False means that the caller should stay in its procedure and ask again next frame. An empty slot
// counts as done, and cut ends a fade that is still running. The slot is taken by reference, so on
// true the work's own pointer is null and a new fade can go in.
bool AdventureProcedures::EndFadeWhenDone(CTWork_Adventure* w, bool cut) {
  CTaskInfo*& fade = w->m_taskSlots[ADV_SLOT_FADE];
  if (!cut && fade != nullptr && IsFadeRunning(fade)) return false;
  StopTaskIfAny(fade);
  fade = nullptr;
  return true;
}

// Callers pass KP_HERE, so the report names the step that failed and not this helper.
TaskResult AdventureProcedures::Fatal(HRESULT hr, const SourceLocation* at) {
  ReportError(at, hr);
  return TaskResult::Error;
}

// Stops the script and the tray together; ResumeScenarioMove is its counterpart. The scenario
// pointer is tested because Start sets it to null when it sends the game back to a restore point.
void AdventureProcedures::SuspendScenario(CTWork_Adventure* w) {
  if (w->m_scenarioTask) w->m_scenarioTask->Suspend();
  SystemTrayEnable(w->m_trayTask, false);
}

void AdventureProcedures::ResumeScenarioMove(CTWork_Adventure* w) {
  if (w->m_scenarioTask) w->m_scenarioTask->Resume();
  SystemTrayEnable(w->m_trayTask, true);
}

// Acts on the root item and so on the interface as a whole. Start switches it off and SetupFinish
// on again; EndStart and EndWait form the same pair at the end.
void AdventureProcedures::SetRootInput(bool on) {
  GsUIF::CItem* root = g_UIControl.GetRootItem();
  if (root != nullptr) root->Enable(on);
}

// --- start ------------------------------------------------------------------------------

HRESULT CTWork_Adventure::Start(CTaskInfo* ownTask, HANDLE file, const char* const* replay) {
  KP_FAIL_IF(ownTask == nullptr, E_INVALIDARG);
  m_ownTask = ownTask;
  // The work stays busy and the interface without input until SetupFinish, the last step of the
  // set-up chain, undoes both.
  m_busy = 1;
  AdventureProcedures::SetRootInput(false);
  ownTask->SetNotifyHandler(&AdventureProcedures::Notify);

  HRESULT hr = CreateMultiScreenTask(&m_multiScreenTask, ownTask);
  if (FAILED(hr)) return LOG_HR(hr);
  hr = CreateMovieMosaicTask(&m_taskSlots[ADV_SLOT_MOVIE_MOSAIC]);
  if (FAILED(hr)) return LOG_HR(hr);
  // The channel slots of the sound-manager commands: music, effects, voices.
  static const char* const kSoundMgClasses[kAdvSoundMgSlotCount] = {
      "CTWork_SoundMgBgm", "CTWork_SoundMgSe", "CTWork_SoundMgVoice"};
  for (DWORD i = 0; i < kAdvSoundMgSlotCount; ++i) {
    hr = CreateSoundMgTask(&m_soundMgTasks[i], ownTask, kSoundMgClasses[i], 0);
    if (FAILED(hr)) return LOG_HR(hr);
  }

  hr = CreateScenarioTask(&m_scenarioTask, ownTask, 100, GetGlobalScenarioVariables(),
                          GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                          GetAdvScriptCommandTable(), GetAdvScriptCommandCount(), &ScriptStd_Skip,
                          nullptr, this);
  if (FAILED(hr)) return LOG_HR(hr);
  // Released before this work when the whole tree goes, it clears the pointer
  // then, as the tasks made into the work's other slots do.
  m_scenarioTask->SetOwnerSlot(&m_scenarioTask, 0);
  // The script must not run while the set-up chain is still building what it works on; SetupFinish
  // resumes it.
  m_scenarioTask->Suspend();
  // A start without a save must hand empty images to the TransferState calls of the set-up chain.
  m_storedObjects.ClearStoredImage();
  m_storedSounds.ClearStoredImage();
  m_resourcesReleased = 0;

  const char* label = nullptr;
  // A replay names a scenario file and a label in it, both required, and never reads a save.
  if (replay != nullptr) {
    KP_FAIL_IF(replay[0] == nullptr || replay[1] == nullptr, E_INVALIDARG);
    m_replayMode = 1;
    hr = g_LocalSceneParam.SetScenarioFileName(replay[0]);
    if (SUCCEEDED(hr)) hr = ScenarioTaskJumpToLabel(m_scenarioTask, replay[0], replay[1], false);
    if (FAILED(hr)) {
      LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "ファイル開くの失敗 : %s(%s)", replay[0],
                      replay[1]);
      return LOG_HR(hr);
    }
  } else {
    if (IsValidSaveHandle(file)) {
      hr = LoadState(file);
      // Folds two kinds of bad save into one code for the caller.
      if (hr == kSaveErrorBroken) hr = kSaveErrorDamaged;
      if (FAILED(hr)) return LOG_HR(hr);
      // The system never sets the non-adventure mode; a save that carries
      // it is treated as damaged.
      KP_FAIL_IF(m_nonAdventureMode != 0, kSaveErrorDamaged);
    }
    m_replayMode = 0;
    const DWORD resume = GetResumeSlot();
    // A requested reset drops the stage that LoadState brought in: the default scenario starts at
    // position 0, and the stored objects and sounds are emptied so that the set-up chain has
    // nothing of them to restore.
    if (m_sceneResetRequest) {
      hr = g_LocalSceneParam.SetScenarioFileName(GetDefaultScenarioName());
      if (FAILED(hr)) return LOG_HR(hr);
      g_LocalSceneParam.SetScenarioPosition(0);
      g_LocalSceneParam.SetScenarioTask(nullptr);
      ClearScene();
      m_storedObjects.ClearStoredImage();
      m_storedSounds.ClearStoredImage();
    } else if (resume == kResumeRestorePoint || resume == kResumeSecondRestorePoint) {
      LOG_INFO("repair : file=%u, name=\"%s\"", resume, g_LocalSceneParam.GetRestorePointName());
      // A restore point is resumed by label and not by position, since a label can still be found
      // after the script file has changed, while a stored position fits only the file it was taken
      // from.
      label = g_LocalSceneParam.GetRestorePointName();
    }
    // A copy of its own, so the name stays the same through the jump and in the error message.
    char fileName[kScenarioNameMax + 1] = {};
    std::snprintf(fileName, sizeof fileName, "%s", g_LocalSceneParam.GetScenarioFileName());
    if (label != nullptr) {
      hr = ScenarioTaskJumpToLabel(m_scenarioTask, fileName, label, false);
      if (FAILED(hr)) {
        LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "ファイル開くの失敗 : %s(%s)", fileName,
                        label);
        return LOG_HR(hr);
      }
    } else {
      const DWORD position = g_LocalSceneParam.GetScenarioPosition();
      BYTE savedDigest[16];
      // Copied before the jump, because the digest of the file now on disk is compared with it and
      // later takes its place in the scene state.
      std::memcpy(savedDigest, g_LocalSceneParam.GetScenarioDigest(), sizeof savedDigest);
      hr = ScenarioTaskJumpToPosition(m_scenarioTask, fileName, static_cast<LONG>(position));
      if (FAILED(hr)) {
        LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "ファイル開くの失敗 : %s(0x%08x)", fileName,
                        position);
        return LOG_HR(hr);
      }
      // Numbered slots and the second kind resume by position, which a changed script would make
      // point elsewhere. The restore points have taken the label path above and need no such
      // check.
      const bool slotResume =
          (resume >= 1 && resume <= kSlotFileLast) || resume == kResumeSecondKind;
      // Without a restore point name there is nothing to fall back to, so the stored position is
      // used without comparing the digests.
      if (!m_sceneResetRequest && slotResume && g_LocalSceneParam.GetRestorePointName()[0] != 0 &&
          ScenarioTaskDigestDiffers(m_scenarioTask, savedDigest)) {
        // Each kind of resume has its own restore point: a second-kind resume goes to the second
        // one, a numbered slot to the first.
        const DWORD restorePoint =
            resume == kResumeSecondKind ? kResumeSecondRestorePoint : kResumeRestorePoint;
        if (GetSaveFileAttributes(restorePoint) != INVALID_FILE_ATTRIBUTES) {
          ShowMessageBox(nullptr, MB_ICONINFORMATION, nullptr, "%s",
                         "シナリオファイルが更新されています。\n\n修正内容を適用する為、"
                         "セーブデータを復旧点まで戻します。");
          // Carries the slot to restart from; SendRestartRequest passes it to the parent.
          m_dialogResult = static_cast<LONG>(restorePoint);
        } else {
          ShowMessageBox(nullptr, MB_ICONHAND, nullptr, "%s",
                         "シナリオファイルが更新されています。\n\n修正内容を適用する為のセーブデ"
                         "ータの復旧点が存在していない為\n初めからゲームを再開します。");
          // With no restore point file the resume slot is cleared and 0 is sent, so the game
          // begins anew and does not come back to this slot.
          SetResumeSlot(0);
          m_dialogResult = 0;
        }
        EndTask(m_scenarioTask);
        m_scenarioTask = nullptr;
        // The request goes out from a procedure on a later frame, so the creation of this task can
        // finish first. S_OK is needed for that: on a failure CreateAdventureTask would stop the
        // task before it could send anything.
        SetTaskProcedure(ownTask, &AdventureProcedures::SendRestartRequest, nullptr);
        return S_OK;
      }
    }
    const BYTE* digest = ScenarioTaskGetDigest(m_scenarioTask);
    // Keeps the digest of the script that really runs, which is what a later save has to be
    // compared with.
    if (digest != nullptr) g_LocalSceneParam.SetScenarioDigest(digest);
  }

  // Cleared only here, after the last test of it above, so one request resets one start.
  m_sceneResetRequest = 0;
  hr = ScenarioTaskDispatch(m_scenarioTask);
  if (FAILED(hr)) return LOG_HR(hr);
  const DWORD resume = GetResumeSlot();
  // A resume of the second kind, from its slot or its restore point, begins with the tray hidden.
  // SetupFinish acts on this, and BootRebuild keeps to it after a sub-part.
  m_trayShown = (resume == kResumeSecondKind || resume == kResumeSecondRestorePoint) ? 0 : 1;
  // The command-line word "cheat" reaches the scenario through "nCheat".
  if (IsCheatMode()) {
    INT32* cheat = FindScenarioVariable("nCheat");
    // A scenario need not have the variable; without it nothing is set.
    if (cheat != nullptr) *cheat = 1;
  }
  SetTaskProcedure(ownTask, &AdventureProcedures::SetupInterface, nullptr);
  if (IsValidSaveHandle(file)) {
    hr = CreateFadeTask(&m_taskSlots[ADV_SLOT_FADE], ownTask, kLoadFadeMs, 0, 1, 0, 0,
                        kFadeDrawPriority);
    if (FAILED(hr)) return LOG_HR(hr);
    // Held at its start while the set-up chain loads. SetupResumeSound lets it run and SetupFinish
    // waits for its end; a start without a save has no fade and passes both at once.
    SetFadePause(m_taskSlots[ADV_SLOT_FADE], 1);
  }
  return S_OK;
}

// Request kind 0 asks the parent for a restart from the slot in its value, while EndWait sends
// kind 1 for the end. The task then idles, so the request is sent once.
TaskResult AdventureProcedures::SendRestartRequest(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  STaskRequest request{task, 0, w->m_dialogResult};
  task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  SetTaskProcedure(task, &AdventureProcedures::Idle, nullptr);
  return TaskResult::Continue;
}

// Keeps the task alive without doing anything: during creation, before Start sets a real
// procedure, and after a request has been handed to the parent.
TaskResult AdventureProcedures::Idle(CTaskInfo*) { return TaskResult::Continue; }

// --- the interface ---------------------------------------------------------------------

HRESULT CTWork_Adventure::BuildInterface(bool restoreScene, DWORD imageArgument) {
  HRESULT hr = SystemTrayLoadResources();
  if (FAILED(hr)) return LOG_HR(hr);
  const STrayCreateInfo tray{kTrayMovePriority, kTrayDrawPriority, &g_UIControl, kTrayItemId,
                             m_replayMode ? 0u : kTraySaveLoadBits};
  hr = CreateSystemTray(&m_trayTask, m_ownTask, &tray);
  if (FAILED(hr)) return LOG_HR(hr);
  hr = BuildAdvMenu(&m_menu, this, m_replayMode != 0);
  if (SUCCEEDED(hr)) hr = AdventureProcedures::BuildMenuImage(this);
  if (FAILED(hr)) return LOG_HR(hr);
  if (!restoreScene) return AdventureProcedures::BuildWindowsAndScene(this, imageArgument);
  return S_OK;
}

HRESULT AdventureProcedures::BuildWindowsAndScene(CTWork_Adventure* w, DWORD imageArgument) {
  HRESULT hr = CreateWaitIcon(&w->m_waitIconTask, w->m_ownTask, kWaitIconPriorities);
  if (FAILED(hr)) return LOG_HR(hr);
  w->m_waitIconWindow = -1;
  w->m_waitIconKind = kWaitIconHidden;
  const SAdvWindowCreate record{
      kWindowMovePriority, kWindowDrawPriority,   1, kWindowSkinEdges, nullptr, kWindowItemId, 0,
      kWindowLineCapacity, &g_AdvTextInfoPacks[0]};
  hr = CreateAdvWindow(&w->m_messageWindow[0], w->m_ownTask, &record);
  if (FAILED(hr)) return LOG_HR(hr);
  w->m_currentWindowIndex = 0;
  // The window takes the skin its text-information pack names; without the
  // skin the window cannot show text, which the text command reports.
  hr = AdvWindowApplySkin(w->m_messageWindow[0], g_AdvTextInfoPacks[0].GetSkinName());
  if (FAILED(hr)) LOG_HR(hr);
  // Text already in the pack is set again, finished and shown. Unlike a missing skin, a failure
  // here stops the build.
  if (g_AdvTextInfoPacks[0].HasText()) {
    hr = AdvWindowRestoreText(w->m_messageWindow[0]);
    if (SUCCEEDED(hr)) hr = AdvWindowFinishText(w->m_messageWindow[0]);
    if (SUCCEEDED(hr)) hr = AdvWindowShow(w->m_messageWindow[0], false);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  hr = w->m_sceneImage.Create(&g_Graphics, kSceneImageCellSize, kSceneImageCells, imageArgument);
  if (FAILED(hr)) return LOG_HR(hr);
  // The object manager gets the scene image before the stored objects are moved in and restored,
  // so they find it in place.
  KP_FAIL_IF(!AdvObject::g_AdvObjectManager.SetSharedTexture(&w->m_sceneImage), E_FAIL);
  // On the way back from a sub-part BootStep has emptied this image, so the old stage does not
  // return here.
  hr = AdvObject::g_AdvObjectManager.TransferState(&w->m_storedObjects);
  if (SUCCEEDED(hr)) hr = AdvObject::g_AdvObjectManager.RestoreAllObjects();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Set-up chain, one step per frame.
TaskResult AdventureProcedures::SetupInterface(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  w->m_busy = 1;
  const HRESULT hr = w->BuildInterface(true, 0);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  SetTaskProcedure(task, &SetupSound, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::SetupSound(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Hands over the stored sounds without resuming them; SetupResumeSound does that once the
  // pictures are ready.
  const HRESULT hr = AdvSound::g_SndManager.TransferState(&w->m_storedSounds, nullptr, nullptr);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  SetTaskProcedure(task, &SetupScene, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::SetupScene(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const DWORD pages = w->m_subAdventureMode ? kSceneImagePages : kSceneImagePagesAdventure;
  const HRESULT hr = BuildWindowsAndScene(w, pages);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  // A loaded extra effect that cannot be made again is logged and the scene
  // goes on.
  if (w->m_extraEffectKind > 0) {
    const HRESULT restored = RestoreExtraEffect(&w->m_taskSlots[ADV_SLOT_EXTRA_EFFECT],
                                                w->m_extraEffectKind, w->m_scenarioTask);
    if (FAILED(restored))
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(restored), w->m_extraEffectKind);
  }
  // The loaded movie textures open again beside the adventure.
  const HRESULT movies = CreateMovieTexturesFromSave(MovieSlots(w), w->m_ownTask);
  if (FAILED(movies)) return Fatal(movies, KP_HERE);
  // Only a negative mark asks for the sprites. Unlike the extra effect above, sprites that cannot
  // be restored end the adventure.
  if (w->m_spriteSequenceMark < 0) {
    const HRESULT restored =
        RestoreSprites(&w->m_taskSlots[ADV_SLOT_SPRITE_SEQUENCE], w->m_scenarioTask);
    if (FAILED(restored)) return Fatal(restored, KP_HERE);
  }
  RestoreScreenEffects(w->m_ownTask, w->m_taskSlots, w->m_vibrate, w->m_shake,
                       w->m_concentratedLine, w->m_smooth);
  // The saved wed object comes back with its saved camera, fog and fade.
  if (w->m_wed.active) {
    // The saved record goes in as the start parameters; with a null pointer the object would begin
    // with the default camera.
    const SWedObjectCreateInfo info = w->WedCreateInfo(&w->m_wed.params);
    const HRESULT wed =
        CreateWedObjectTask(&w->m_taskSlots[ADV_SLOT_WED_OBJECT], w->m_ownTask, &info);
    if (FAILED(wed)) return Fatal(wed, KP_HERE);
  }
  SetTaskProcedure(task, &SetupWaitLoading, nullptr);
  return TaskResult::Continue;
}

// Polls one kind of loading after another. Any that is not ready leaves this procedure in place,
// so all the tests run again next frame and must bear being repeated.
TaskResult AdventureProcedures::SetupWaitLoading(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // The sprites that were drawn wait for their pictures.
  if (StartLoadedSprites(w->m_taskSlots[ADV_SLOT_SPRITE_SEQUENCE]) == 1)
    return TaskResult::Continue;
  if (AreRestoredMovieTexturesOpening(MovieSlots(w), kMovieTextureSlotCount))
    return TaskResult::Continue;
  if (w->m_wed.active) {
    CTaskInfo* wed = w->m_taskSlots[ADV_SLOT_WED_OBJECT];
    const HRESULT loading = WedObject_IsLoading(wed);
    if (FAILED(loading)) return Fatal(loading, KP_HERE);
    // S_FALSE (1) means that textures are still loading. It counts as a success code, so it needs
    // a test of its own beside FAILED.
    if (loading == S_FALSE) return TaskResult::Continue;
    // The saved visibility is applied only once the textures are in.
    WedObject_SetVisible(wed, w->m_wed.shown != 0);
  }
  // Comes after the wait, when the movies are no longer opening; the mosaic gets its source before
  // they play on.
  RestoreMovieMosaicSource(w->m_taskSlots[ADV_SLOT_MOVIE_MOSAIC], MovieSlots(w),
                           kMovieTextureSlotCount);
  ResumeMovieTexturesFromSave(MovieSlots(w), kMovieTextureSlotCount);
  SetTaskProcedure(task, &SetupEmptyFrame, nullptr);
  return TaskResult::Continue;
}

// Lets one frame pass between the end of loading and the start of sound and fade.
TaskResult AdventureProcedures::SetupEmptyFrame(CTaskInfo* task) {
  SetTaskProcedure(task, &SetupResumeSound, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::SetupResumeSound(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Sounds that cannot be resumed are logged and the scene goes on. The fade is let go in the same
  // frame, so sound and picture come in together.
  KP_LOG_IF_FAILED(AdvSound::g_SndManager.ResumeAll());
  if (w->m_taskSlots[ADV_SLOT_FADE] != nullptr) SetFadePause(w->m_taskSlots[ADV_SLOT_FADE], 0);
  SetTaskProcedure(task, &SetupFinish, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::SetupFinish(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (!EndFadeWhenDone(w, false)) return TaskResult::Continue;
  // The order matters: the script and tray are readied and the automatic save is made first, and
  // the busy mark and the player's input are released last, so nothing the player does can come
  // before the save.
  ResumeScenarioMove(w);
  if (w->m_trayShown) w->ShowTray();
  const HRESULT hr = AutoSave(AUTOSAVE_START);
  if (FAILED(hr)) LOG_HR(hr);  // the automatic save showed its own box
  w->m_busy = 0;
  SetRootInput(true);
  SetTaskProcedure(task, &Main, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::Main(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Brings back resources that were let go while the adventure was away; a forced release is left
  // alone here.
  if (w->m_resourcesReleased && !w->m_releasedByForce) w->RestoreResources(false);
  // A developer's jump (the "cheat" run's jump dialog) is made here, between
  // the scenario's frames.
  const HRESULT jump = RunRequestedScenarioJump(w);
  if (FAILED(jump)) LOG_HR(jump);
  // Leaves the wait icon alone in one case only: non-adventure mode without sub-adventure mode.
  if (!w->m_nonAdventureMode || w->m_subAdventureMode) {
    w->UpdateWaitIcon(IsAutoMode(), IsSkipMode(),
                      (g_InputPlus.GetHeldActions() & kFastForwardInput) != 0);
  }
  return TaskResult::Continue;
}

// --- notify --------------------------------------------------------------------------------

INT_PTR AdventureProcedures::Notify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  CTWork_Adventure* w = nullptr;
  if (FAILED(GetTaskWork(task, &w))) return 0;
  if (code == TASK_NOTIFY_SETTINGS_CHANGED) {
    KP_LOG_IF_FAILED(AdvWindowRelayoutText(w->m_messageWindow[0]));
    return 0;
  }
  if (code != TASK_NOTIFY_REQUEST) return 0;
  const STaskRequest* request = reinterpret_cast<const STaskRequest*>(argument);
  KP_FAIL_IF(request == nullptr, 0);
  // The null test keeps a request without a source from matching a slot that is empty.
  if (request->source != nullptr && request->source == w->m_trayTask) {
    // The focus leaving the tray (its value the direction) goes to the
    // choice window's last choice while a choice is shown.
    CTaskInfo* choice = w->m_taskSlots[ADV_SLOT_CHOICE];
    // When no choice is shown, a leaving focus goes on to OnTrayCommand like any other tray
    // request.
    if (request->kind == kTrayFocusLeaving && request->value != 0 && IsTaskActive(choice))
      return reinterpret_cast<INT_PTR>(DestGetEdgeButton(choice, false));
    return OnTrayCommand(w, static_cast<LONG>(request->kind));
  }
  if (request->source != nullptr && request->source == w->m_taskSlots[ADV_SLOT_CHOICE]) {
    // The focus leaving the choice window goes to the tray's first button.
    if (request->kind == 0 && request->value != 0 && IsTaskActive(w->m_trayTask))
      return reinterpret_cast<INT_PTR>(SystemTrayGetEdgeButton(w->m_trayTask, true));
    return 0;
  }
  if (request->source != nullptr && request->source == w->m_popupMenuTask && request->kind == 0) {
    // The chosen entry is kept and acted on by MenuDispatch as a procedure of this task, not from
    // inside the menu's own notification.
    w->m_dialogResult = static_cast<LONG>(request->value);
    SetTaskProcedure(task, &MenuDispatch, nullptr);
  }
  return 0;
}

// --- the boot chain --------------------------------------------------------------------------

void CTWork_Adventure::SetBootedSubPart(IBootInter* booter) {
  // The work owns the booter until BootStep takes it, so one that was set but never booted is
  // deleted here. The argument must not be the booter already held.
  delete m_bootedSubPart;
  m_bootedSubPart = booter;
}

// Only sets the chain going: BootFade, WaitFade, BootStep, BootRebuild. The work stays busy until
// the last of them hands back to Main.
HRESULT CTWork_Adventure::BootSubPart() {
  m_busy = 1;
  if (m_ownTask != nullptr) SetTaskProcedure(m_ownTask, &AdventureProcedures::BootFade, nullptr);
  return S_OK;
}

TaskResult AdventureProcedures::BootFade(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const HRESULT hr = CreateFadeTask(&w->m_taskSlots[ADV_SLOT_FADE], task, kBootFadeMs, 0, 0, 0, 0,
                                    kFadeDrawPriority);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  // BootStep is queued behind WaitFade, which therefore need not know what follows the fade.
  SetTaskProcedure(task, &WaitFade, &BootStep);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::WaitFade(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (!EndFadeWhenDone(w, false)) return TaskResult::Continue;
  // Clearing its own procedure and returning Repeat passes control to the queued one without
  // losing a frame.
  SetTaskProcedure(task, nullptr, nullptr);
  return TaskResult::Repeat;
}

TaskResult AdventureProcedures::BootStep(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  w->ReleaseAll();
  w->m_storedObjects.ClearStoredImage();
  // Taken out of the work before Boot runs: if Boot led to SetBootedSubPart, the booter at work
  // would otherwise be deleted under it.
  IBootInter* booter = w->m_bootedSubPart;
  w->m_bootedSubPart = nullptr;
  // A boot without a booter counts as a failure. The booter is deleted before the result is
  // tested, so both outcomes free it.
  const HRESULT hr = booter ? booter->Boot() : E_FAIL;
  delete booter;
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  SuspendScenario(w);
  SetTaskProcedure(task, &BootRebuild, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::BootRebuild(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // False builds the windows and the scene in this same call, since there are no saved sounds,
  // movies or sprites to bring in between.
  const HRESULT hr = w->BuildInterface(false, kSceneImagePagesAdventure);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  ResumeScenarioMove(w);
  w->m_busy = 0;
  if (w->m_trayShown) {
    w->ShowTray();
  } else {
    w->HideTray();
  }
  SetTaskProcedure(task, &Main, nullptr);
  return TaskResult::Continue;
}

// --- restart and end ----------------------------------------------------------------------

HRESULT CTWork_Adventure::Restart(LONG) {
  // Refused while the guard task is active; the work is then left as it was.
  KP_FAIL_IF(IsTaskActive(m_guardTask), E_FAIL);
  m_busy = 1;
  // Skip, auto and skip-wait are cleared so that they do not carry over into the new run.
  ClearSkipAndAutoModes();
  SetSkipWaitFlag(0);
  if (m_ownTask != nullptr)
    SetTaskProcedure(m_ownTask, &AdventureProcedures::RestartRelease, nullptr);
  return S_OK;
}

TaskResult AdventureProcedures::RestartRelease(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  g_LocalSceneParam.SetRestorePointName("");
  w->ReleaseAll();
  SuspendScenario(w);
  SetTaskProcedure(task, &Failed, nullptr);
  return TaskResult::Continue;
}

// Reached on purpose after RestartRelease has released everything: it ends the task with an error
// result but, unlike Fatal, reports nothing.
TaskResult AdventureProcedures::Failed(CTaskInfo*) { return TaskResult::Error; }

// Expects the fade to have been put into its slot beforehand; with none there it goes on at once,
// and a skip input cuts a running one. The slot number in m_dialogResult must be set before this
// runs.
TaskResult AdventureProcedures::RestartFromSlot(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (!EndFadeWhenDone(w, IsSkipInput())) return TaskResult::Continue;
  w->ReleaseAll();
  STaskRequest request{task, 0, w->m_dialogResult};
  task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  SuspendScenario(w);
  SetTaskProcedure(task, &Idle, nullptr);
  return TaskResult::Continue;
}

HRESULT CTWork_Adventure::EndToTitle() {
  m_busy = 1;
  if (m_ownTask != nullptr) SetTaskProcedure(m_ownTask, &AdventureProcedures::EndStart, nullptr);
  return S_OK;
}

// Gives the length unchanged, or 0 when interface animation is off or fast-forward is held: 300
// then becomes 0 and the end does not wait for a fade.
DWORD AdventureProcedures::ScreenFadeTime(DWORD ms) {
  if (!g_GameSystemInf.IsInterfaceAnimationEnabled()) return 0;
  if (g_InputPlus.GetHeldActions() & kFastForwardInput) return 0;
  return ms;
}

TaskResult AdventureProcedures::EndStart(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  w->m_busy = 1;
  // The event is raised before the scenario is suspended, and its name tells a replay's end from a
  // normal one.
  ScenarioEventHook(w->m_replayMode ? "ToSceneSelect" : "ToTitle");
  SuspendScenario(w);
  SetRootInput(false);
  const HRESULT hr = CreateFadeTask(&w->m_taskSlots[ADV_SLOT_FADE], task, ScreenFadeTime(300), 0, 0,
                                    0, 0, kFadeDrawPriority);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  SetTaskProcedure(task, &EndWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::EndWait(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // Fast-forward cuts the fade for as long as it is held, the actions in the mask only when
  // pressed.
  const bool cut = (g_InputPlus.GetHeldActions() & kFastForwardInput) != 0 ||
                   (g_InputPlus.GetPressedActions() & 0x183u) != 0;
  if (!EndFadeWhenDone(w, cut)) return TaskResult::Continue;
  // Everything is let go before the parent is told, so whatever it starts next does not meet the
  // remains of the adventure.
  w->ReleaseAll();
  w->m_storedObjects.ClearStoredImage();
  w->EndChoiceWindow();
  StopTaskIfAny(w->m_trayTask);
  w->m_trayTask = nullptr;
  // The input the end took from the interface goes back to whoever comes
  // next: the title, or the memory screen after a replay, whose own screens
  // (the load screen opened from the title) take the pointer and keys.
  SetRootInput(true);
  // Kind 1 marks the end of the adventure, so the value carries no slot and is 0.
  STaskRequest request{task, 1, 0};
  task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  SetTaskProcedure(task, &Idle, nullptr);
  return TaskResult::Continue;
}

}  // namespace AdvPart

// --- creation ----------------------------------------------------------------------------------

HRESULT CreateAdventureTask(CTaskInfo** outTask, CTaskInfo* parent, DWORD movePriority, HANDLE file,
                            const char* const* replay) {
  KP_FAIL_IF(outTask == nullptr, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  AdvPart::CTWork_Adventure* work =
      CreateWorkTask<AdvPart::CTWork_Adventure>(outTask, "CTWork_Adventure", &task);
  if (work == nullptr) {
    *outTask = nullptr;
    return E_FAIL;
  }
  // Gives the task a harmless procedure until Start puts the set-up chain in its place.
  SetTaskProcedure(task, &AdvPart::AdventureProcedures::Idle, nullptr);
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, 0);
  // Linked before Start, because Start hangs its own child tasks on this one.
  LinkTask(parent, task, 1);
  const HRESULT hr = work->Start(task, file, replay);
  if (FAILED(hr)) {
    LOG_HR(hr);
    task->Stop();
    // The code from Start is passed on, so the caller can tell a damaged save from other failures.
    return hr;
  }
  // A new adventure begins with neither skip nor auto mode, whatever the one before it left on.
  ClearSkipAndAutoModes();
  return S_OK;
}
