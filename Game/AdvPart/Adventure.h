// The adventure part: the part task's work (CTWork_AdvPart) and the adventure
// work (AdvPart::CTWork_Adventure) that owns everything the running scenario
// needs: the interpreter task with the adventure command table, the windows,
// the tray, the menu, the task slots of what commands start, the stored scene
// and sound state, and the interrupting screens.
//
// Main thread only: every procedure, handler and notify handler runs inside
// the task controller's frame.
#pragma once

#include <map>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/Menu/Menu.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/TaskSystem/BootInter.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/WindowControl/SkinInfo.h"
#include "Game/AdvPart/AdvPartWedObject.h"
#include "Game/AdvPart/AdvWait.h"
#include "Game/AdvPart/TstseStreams.h"
#include "win32/Win32Types.h"

class CTaskInfo;

namespace AdvPart {

// Resume slots (the global resume slot): 0 a new game, 1..100 save slots,
// 101..103 automatic saves, 2000 a further save kind, 3000/4000 the
// restore-point files of slots 1..103 and of 2000.
constexpr DWORD kResumeNewGame = 0;
constexpr DWORD kResumeRestorePoint = 3000;
constexpr DWORD kResumeSecondRestorePoint = 4000;
constexpr DWORD kResumeSecondKind = 2000;

// Wait-icon kinds; WAIT_ICON_HIDDEN hides the icon.
constexpr LONG kWaitIconHidden = WAIT_ICON_HIDDEN;
constexpr LONG kWaitIconLastKind = WAIT_ICON_VOICE;

// Channel slots of the sound-manager channel commands: 0 music, 1 effects,
// 2 voices, each a sound-manager task the adventure starts with.
constexpr DWORD kAdvSoundMgSlotCount = 3;

// Size of the wed object's names (with the terminator) in the save chunk.
constexpr DWORD kWedNameSize = 261;

// The endless screen effects keep their effects' own records; the wed
// object's parameter record is SWedObjectParams (AdvPartWedObject.h).

template <class Params>
struct SEffectRecord {
  BYTE active = 0;
  LONG drawPriority = 0;
  Params params{};
};

struct SWedObjectRecord {
  BYTE active = 0;
  LONG drawPriority = 0;
  char name[kWedNameSize] = {};
  BYTE shown = 0;
  char animationName[kWedNameSize] = {};
  BYTE animationFlag = 0;
  SWedObjectParams params{};
};

// An entry of the background (TSTSE) stream map, keyed by local variable index.
struct SBackgroundStream {
  DWORD variableIndex = 0;  // the local variable whose slot holds the stream
  DWORD soundNumber = 0;    // 1-based; 0 none
  LONG fadeLevel = 0;
  BYTE stopIssued = 0;
};

// Effect and sub-screen task slots.
enum EAdvTaskSlot : DWORD {
  ADV_SLOT_VIBRATE,
  ADV_SLOT_FLASH,
  ADV_SLOT_SURPRISE,
  ADV_SLOT_SHAKE,
  ADV_SLOT_CONCENTRATED_LINE,
  ADV_SLOT_SMOOTH,
  ADV_SLOT_TRANSITION,
  ADV_SLOT_FADE,
  ADV_SLOT_CHOICE,
  ADV_SLOT_SPARE_EFFECT,
  ADV_SLOT_WED_OBJECT,
  ADV_SLOT_SPRITE_SEQUENCE,
  ADV_SLOT_MOVIE_TEXTURE_1,
  ADV_SLOT_MOVIE_TEXTURE_2,
  ADV_SLOT_MOVIE_MOSAIC,
  ADV_SLOT_EXTRA_EFFECT,
  ADV_SLOT_GAME_LEVEL_1,
  ADV_SLOT_GAME_LEVEL_2,
  ADV_SLOT_COUNT
};

class CTWork_Adventure : public ITaskWork {
 public:
  CTWork_Adventure();
  ~CTWork_Adventure() override;
  CTWork_Adventure(const CTWork_Adventure&) = delete;
  CTWork_Adventure& operator=(const CTWork_Adventure&) = delete;

  const char* GetName() const override { return "CTWork_Adventure"; }

  // --- start -------------------------------------------------------------------
  // file: an open slot body or INVALID_HANDLE_VALUE/null; replay: {scenario
  // file, label} or null.
  HRESULT Start(CTaskInfo* ownTask, HANDLE file, const char* const* replay);

  // --- windows -------------------------------------------------------------------
  CTaskInfo* GetCurrentWindow();
  HRESULT SetCurrentWindowIndex(LONG index);
  LONG GetCurrentWindowIndex() const { return m_currentWindowIndex; }
  HRESULT ShowWindows(bool animate);
  HRESULT HideWindows(bool animate);
  HRESULT ResetWindows();
  HRESULT ClearScene();

  // --- wait icon -------------------------------------------------------------------
  HRESULT SetWaitMode(DWORD mode);
  DWORD GetWaitMode() const { return m_waitMode; }
  void SetTextWaitFlag(bool on) { m_textWaitFlag = on ? 1 : 0; }
  BYTE GetTextWaitFlag() const { return m_textWaitFlag; }
  HRESULT UpdateWaitIcon(bool autoMode, bool skipMode, bool fastForward);
  HRESULT SetWaitIcon(LONG kind, bool show);
  LONG GetWaitIconKind() const { return m_waitIconKind; }
  // The kind UpdateWaitIcon picks for these inputs.
  LONG PickWaitIconKind(bool autoMode, bool skipMode, bool fastForward) const;

  // --- tray and system input --------------------------------------------------------
  HRESULT RunTray(LONG* command, DWORD inputFlags);
  bool IsTrayButtonDown() const { return m_trayButtonDown; }
  HRESULT UpdateTrayAutoWait();
  bool HandleSystemInput(HRESULT* result, CTWork_Scenario* scenario, DWORD inputFlags,
                         ScenarioStepFunc resumeStep, LONG value);
  HRESULT ShowTray();
  HRESULT HideTray();
  HRESULT OpenMenu(bool popup, ScenarioStepFunc resumeStep, LONG value);
  HRESULT ReleaseResources(bool force);
  HRESULT RestoreResources(bool force);
  HRESULT HideInterface();
  HRESULT ShowInterface();

  // --- wed object, sub-part, end ----------------------------------------------------
  HRESULT ShowWedObject(LONG drawPriority, const char* name);
  HRESULT SetWedObjectAnimation(const char* name, bool flag);
  // Empties the wed object's sub-animation (while its task is active) and
  // the stored animation name.
  void ClearWedObjectAnimation();
  void EndWedObject();
  // Takes the booter (deleted after its Boot) and starts the boot chain.
  HRESULT BootSubPart();
  void SetBootedSubPart(IBootInter* booter);
  IBootInter* GetBootedSubPart() const { return m_bootedSubPart; }
  HRESULT EndToTitle();
  HRESULT Restart(LONG parameter);
  void ReleaseAll();

  // --- save data --------------------------------------------------------------------
  HRESULT WriteAdvChunk(HANDLE file);
  HRESULT ReadAdvChunk(HANDLE file, DWORD* version);
  HRESULT SaveState(HANDLE file);
  HRESULT LoadState(HANDLE file);

  // --- fields commands and screens use ----------------------------------------------
  CTaskInfo* GetOwnTask() const { return m_ownTask; }
  CTaskInfo* GetScenarioTask() const { return m_scenarioTask; }
  CTaskInfo* GetMultiScreenTask() const { return m_multiScreenTask; }
  CTaskInfo* GetTrayTask() const { return m_trayTask; }
  CTaskInfo* GetPopupMenuTask() const { return m_popupMenuTask; }
  CTaskInfo*& QueryDialogSlot() { return m_queryDialogTask; }
  CTaskInfo*& GuardTaskSlot() { return m_guardTask; }
  CTaskInfo*& WaitIconSlot() { return m_waitIconTask; }
  CTaskInfo*& MessageWindowSlot() { return m_messageWindow[0]; }
  CTaskInfo*& TaskSlot(EAdvTaskSlot slot) { return m_taskSlots[slot]; }
  // The sound-manager task of a channel slot (index below kAdvSoundMgSlotCount).
  CTaskInfo* SoundMgTask(DWORD index) const {
    return index < kAdvSoundMgSlotCount ? m_soundMgTasks[index] : nullptr;
  }

  bool IsBusy() const { return m_busy != 0; }
  void SetBusy(bool busy) { m_busy = busy ? 1 : 0; }
  BYTE GetSceneResetRequest() const { return m_sceneResetRequest; }
  void SetSceneResetRequest(bool on) { m_sceneResetRequest = on ? 1 : 0; }
  BYTE GetNonAdventureMode() const { return m_nonAdventureMode; }
  void SetNonAdventureMode(bool on) { m_nonAdventureMode = on ? 1 : 0; }
  BYTE GetSubAdventureMode() const { return m_subAdventureMode; }
  void SetSubAdventureMode(bool on) { m_subAdventureMode = on ? 1 : 0; }
  BYTE GetReplayMode() const { return m_replayMode; }
  void SetReplayMode(bool on) { m_replayMode = on ? 1 : 0; }
  BYTE GetTrayShown() const { return m_trayShown; }
  BYTE GetShortcutFlag() const { return m_shortcutFlag; }
  void SetShortcutFlag(bool on) { m_shortcutFlag = on ? 1 : 0; }
  BYTE IsInterfaceHidden() const { return m_interfaceHidden; }
  BYTE AreResourcesReleased() const { return m_resourcesReleased; }
  LONG GetDialogResult() const { return m_dialogResult; }
  void SetDialogResult(LONG value) { m_dialogResult = value; }
  LONG* DialogResultSlot() { return &m_dialogResult; }
  LONG GetAutoSaveAge() const { return m_autoSaveAge; }
  void SetAutoSaveAge(LONG age) { m_autoSaveAge = age; }
  ScenarioStepFunc GetResumeStep() const { return m_resumeStep; }
  LONG GetResumeValue() const { return m_resumeValue; }
  void SetResume(ScenarioStepFunc step, LONG value) {
    m_resumeStep = step;
    m_resumeValue = value;
  }

  LONG GetSpriteSequenceMark() const { return m_spriteSequenceMark; }
  void SetSpriteSequenceMark(LONG mark) { m_spriteSequenceMark = mark; }
  LONG GetExtraEffectKind() const { return m_extraEffectKind; }
  void SetExtraEffectKind(LONG kind) { m_extraEffectKind = kind; }
  SEffectRecord<SVibrateParams>& VibrateRecord() { return m_vibrate; }
  SEffectRecord<SShakeParams>& ShakeRecord() { return m_shake; }
  SEffectRecord<SFocusLineParams>& ConcentratedLineRecord() { return m_concentratedLine; }
  SEffectRecord<SSmoothParams>& SmoothRecord() { return m_smooth; }
  SWedObjectRecord& WedObjectRecord() { return m_wed; }
  std::map<DWORD, SBackgroundStream>& BackgroundStreams() { return m_backgroundStreams; }
  // The live streams the background stream map's variables hold.
  CTstseStreams& TstseStreams() { return m_tstseStreams; }

  GsMenu::CMenu& Menu() { return m_menu; }
  CVTexture*& MenuTextureSlot() { return m_menuTexture; }
  CSTexture& MenuImage() { return m_menuImage; }
  AdvObject::CImageBuffer& SceneImage() { return m_sceneImage; }
  AdvObject::CManager& StoredObjects() { return m_storedObjects; }
  AdvSound::CSndManager& StoredSounds() { return m_storedSounds; }

  // The procedures of the own task (set-up chain, main, screens, ends).
  friend struct AdventureProcedures;

 private:
  HRESULT BuildInterface(bool restoreScene, DWORD imageArgument);
  // The wed object's creation record from the stored name and draw priority,
  // with the two capture textures; params null: the scene's defaults.
  SWedObjectCreateInfo WedCreateInfo(const SWedObjectParams* params) const;
  HRESULT ReadStreamList(HANDLE file);
  HRESULT WriteStreamList(HANDLE file);
  void StopBackgroundStreams();
  void EndTaskSlots();
  // Ends the choice window and releases its work at once: it borrows the
  // glyph buffer of the choice command's work.
  void EndChoiceWindow();
  template <class Io>
  void SyncAdvFields(Io& io);

  // Fields in the order the adventure keeps them.
  CTaskInfo* m_ownTask = nullptr;
  CTaskInfo* m_multiScreenTask = nullptr;
  CTaskInfo* m_scenarioTask = nullptr;
  CTaskInfo* m_trayTask = nullptr;
  CTaskInfo* m_popupMenuTask = nullptr;
  CTaskInfo* m_guardTask = nullptr;  // a restart is refused while it holds an active task
  CTaskInfo* m_queryDialogTask = nullptr;
  AdvObject::CImageBuffer m_sceneImage;
  CTaskInfo* m_messageWindow[1] = {};
  LONG m_currentWindowIndex = -1;
  CTaskInfo* m_waitIconTask = nullptr;
  LONG m_waitIconWindow = -1;
  LONG m_waitIconKind = kWaitIconHidden;
  DWORD m_waitMode = 0;
  BYTE m_resourcesReleased = 0;
  BYTE m_releasedByForce = 0;
  ScenarioStepFunc m_resumeStep = nullptr;
  LONG m_resumeValue = 0;
  LONG m_dialogResult = 0;
  GsMenu::CMenu m_menu;
  CVTexture* m_menuTexture = nullptr;
  CSTexture m_menuImage;
  BYTE m_shortcutFlag = 0;
  BYTE m_busy = 0;
  BYTE m_textWaitFlag = 0;
  BYTE m_sceneResetRequest = 0;  // saved
  BYTE m_nonAdventureMode = 0;   // saved
  BYTE m_subAdventureMode = 0;   // saved
  BYTE m_spareFlag = 0;          // saved, always 0
  AdvObject::CManager m_storedObjects;
  AdvSound::CSndManager m_storedSounds;
  BYTE m_interfaceHidden = 0;
  BYTE m_rememberedVisibility[4] = {};  // window, tray, wait icon, choice window
  LONG m_autoSaveAge = 0;
  BYTE m_replayMode = 0;
  BYTE m_trayShown = 0;
  CTaskInfo* m_taskSlots[ADV_SLOT_COUNT] = {};
  CTaskInfo* m_soundMgTasks[kAdvSoundMgSlotCount] = {};
  LONG m_spriteSequenceMark = 0;  // saved; bit 31: sprite sequences exist
  LONG m_extraEffectKind = 0;     // saved; 0 none, 1..10
  std::map<DWORD, SBackgroundStream> m_backgroundStreams;
  CTstseStreams m_tstseStreams;
  SEffectRecord<SVibrateParams> m_vibrate;
  SEffectRecord<SShakeParams> m_shake;
  SEffectRecord<SFocusLineParams> m_concentratedLine;
  SEffectRecord<SSmoothParams> m_smooth;
  SWedObjectRecord m_wed;
  IBootInter* m_bootedSubPart = nullptr;

  // Not among the saved or listed fields: what this frame's tray input gave.
  bool m_trayButtonDown = false;
};

// The "ADVs" chunk's size in bytes.
constexpr DWORD kAdvChunkSize = 571;
constexpr DWORD kAdvChunkVersion = 1;

}  // namespace AdvPart

// The part task's work: starts the adventure task and, when it ends, hands
// the part task over to the next part.
class CTWork_AdvPart : public ITaskWork {
 public:
  CTWork_AdvPart() = default;
  ~CTWork_AdvPart() override;
  const char* GetName() const override { return "CTWork_AdvPart"; }

  CTaskInfo* adventureTask = nullptr;
  TaskProcedure nextProcedure = nullptr;  // null while the adventure runs
};

// The part task's entry procedure (installed by the start of the game).
TaskResult AdvPartEntry(CTaskInfo* task);

// Creates the adventure task under parent and starts it. replay: {scenario
// file, label} or null.
HRESULT CreateAdventureTask(CTaskInfo** outTask, CTaskInfo* parent, DWORD movePriority, HANDLE file,
                            const char* const* replay);

// The part task's answer to message 13 {null, 0, file}: writes the adventure
// state of the task's adventure work into the file.
HRESULT SaveAdventureState(CTaskInfo* adventureTask, HANDLE file);

// The part procedures the switch step installs: registered by the title part
// and by the start of the game. None registered: the switch step logs "error"
// and returns Error.
void RegisterAdvPartTitleEntry(TaskProcedure procedure);
void RegisterAdvPartBeginGame(TaskProcedure procedure);

// The global adventure-running byte.
BYTE IsAdventureRunning();
