// The adventure's windows, wait icon and tray operations, the system input of
// waiting commands, hiding the interface and the return questions.
#include <cstdio>
#include <cstring>

#include "Common/AdvObject/Manager.h"
#include "Common/DirectGraphics/CaptureTextures.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/AutoModeWait.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/WaitIcon.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScreens.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace AdvPart {

namespace {

constexpr DWORD kScreenWidth = 1024;
constexpr DWORD kScreenHeight = 576;
// HideWait tests this mask for a nonzero overlap, so one pressed action out of bits 0, 1, 7, 8 and
// 16 is enough.
constexpr DWORD kHideEndInput = 0x10183;
constexpr DWORD kQueryMovePriority = 10;
constexpr DWORD kQueryDrawPriority = 0xF700C738u;

// Tray commands.
enum : LONG {
  kTrayNone = 0,
  kTrayTaken = 1,
  kTrayAuto = 4,
  kTraySkip = 5,
  kTrayHide = 6,
  kTrayIgnored = 7,
  // From here to the config shortcut the parity matters: HandleSystemInput takes an even code as
  // the shortcut form, so 9 gives m_shortcutFlag 0 and 10 gives 1.
  kTraySave = 9,
  kTraySaveShortcut = 10,
  kTrayLoad = 11,
  kTrayLoadShortcut = 12,
  kTrayBackLog = 13,
  kTrayBackLogShortcut = 14,
  kTrayMenuPopup = 15,
  kTrayMenu = 16,
  kTrayConfig = 17,
  kTrayConfigShortcut = 18,
  kTrayChoiceFocus = 20,
};

}  // namespace

// --- windows --------------------------------------------------------------------------------

CTaskInfo* CTWork_Adventure::GetCurrentWindow() {
  // Index 0 is the one window there is; another index gives null, and so does index 0 while no
  // window has been made.
  KP_FAIL_IF(m_currentWindowIndex != 0, nullptr);
  return m_messageWindow[0];
}

HRESULT CTWork_Adventure::SetCurrentWindowIndex(LONG index) {
  // A refused index leaves the earlier one in place.
  KP_FAIL_IF(index != 0, E_INVALIDARG);
  m_currentWindowIndex = index;
  return S_OK;
}

HRESULT CTWork_Adventure::ShowWindows(bool animate) {
  // Having no message window counts as success, so callers need not check for one first.
  if (m_messageWindow[0] == nullptr) return S_OK;
  KP_RETURN_IF_FAILED(AdvWindowShow(m_messageWindow[0], animate));
  return S_OK;
}

HRESULT CTWork_Adventure::HideWindows(bool animate) {
  if (m_messageWindow[0] == nullptr) return S_OK;
  KP_RETURN_IF_FAILED(AdvWindowHide(m_messageWindow[0], animate));
  return S_OK;
}

HRESULT CTWork_Adventure::ResetWindows() {
  // The text packs are reset even when no active window follows; in that case the reset ends here
  // with success.
  ResetTextInfoPacks(-1);
  CTaskInfo* window = m_messageWindow[0];
  if (!IsTaskActive(window)) return S_OK;
  AdvWindowRequestClear(window);
  KP_RETURN_IF_FAILED(AdvWindowRestoreText(window));
  return S_OK;
}

// Takes the scene down in a fixed order: choice window, effect tasks with their active marks,
// window text, wed object, adventure objects. The slots not listed here keep their tasks.
HRESULT CTWork_Adventure::ClearScene() {
  EndChoiceWindow();
  for (EAdvTaskSlot slot : {ADV_SLOT_SPARE_EFFECT, ADV_SLOT_FADE, ADV_SLOT_CHOICE,
                            ADV_SLOT_SURPRISE, ADV_SLOT_TRANSITION, ADV_SLOT_FLASH, ADV_SLOT_SHAKE,
                            ADV_SLOT_VIBRATE, ADV_SLOT_CONCENTRATED_LINE, ADV_SLOT_SMOOTH,
                            ADV_SLOT_EXTRA_EFFECT, ADV_SLOT_GAME_LEVEL_1}) {
    StopTaskIfAny(m_taskSlots[slot]);
    // The slot is emptied along with the stop, so later code that tests it does not find the
    // stopped task.
    m_taskSlots[slot] = nullptr;
  }
  // These marks are kept apart from the task slots, so stopping the tasks does not clear them.
  m_shake.active = 0;
  m_vibrate.active = 0;
  m_concentratedLine.active = 0;
  m_smooth.active = 0;
  m_extraEffectKind = 0;
  // The result is held back until the end, so a failed window reset still lets the wed object and
  // the adventure objects go.
  const HRESULT hr = ResetWindows();
  EndWedObject();
  AdvObject::g_AdvObjectManager.DeleteAllObjects();
  return hr;
}

// --- wait icon ------------------------------------------------------------------------------

HRESULT CTWork_Adventure::SetWaitMode(DWORD mode) {
  KP_FAIL_IF(mode >= WAIT_MODE_COUNT, E_INVALIDARG);
  m_waitMode = mode;
  return S_OK;
}

// The first match wins: auto, skip, fast-forward, then the wait mode. With auto mode on during a
// voice wait, for example, the result is WAIT_ICON_AUTO, not WAIT_ICON_VOICE.
LONG CTWork_Adventure::PickWaitIconKind(bool autoMode, bool skipMode, bool fastForward) const {
  LONG kind = WAIT_ICON_HIDDEN;
  if (autoMode) {
    kind = WAIT_ICON_AUTO;
  } else if (skipMode) {
    kind = WAIT_ICON_SKIP;
  } else if (fastForward) {
    kind = WAIT_ICON_FAST;
  } else if (m_waitMode == WAIT_MODE_VOICE) {
    kind = WAIT_ICON_VOICE;
  } else if (m_waitMode == WAIT_MODE_BREAK) {
    kind = WAIT_ICON_BREAK;
  } else if (m_waitMode == WAIT_MODE_PAGE_END) {
    kind = WAIT_ICON_PAGE_END;
  }
  // The push icon is a last resort: the text wait flag counts only when neither a play mode nor
  // the wait mode chose an icon.
  if (kind == WAIT_ICON_HIDDEN && m_textWaitFlag) kind = WAIT_ICON_PUSH;
  return kind;
}

HRESULT CTWork_Adventure::UpdateWaitIcon(bool autoMode, bool skipMode, bool fastForward) {
  return SetWaitIcon(PickWaitIconKind(autoMode, skipMode, fastForward), true);
}

// Looks up the icon definition in the window's skin, works out a reference area, places the icon
// in it and then either moves the icon or gives it a new definition. The window and kind last set
// are remembered to tell these two cases apart.
HRESULT CTWork_Adventure::SetWaitIcon(LONG kind, bool show) {
  if (kind == kWaitIconHidden) {
    HideTaskIfAny(m_waitIconTask);
    // Forgetting the window and kind makes the next visible icon go through WaitIconSetDef, even
    // if it is the same one as before.
    m_waitIconWindow = -1;
    m_waitIconKind = kWaitIconHidden;
    return S_OK;
  }
  const LONG window = m_currentWindowIndex;
  // Window -1 passes with no check of the kind, as it ends below without an icon definition;
  // window 0 needs a kind from 0 to kWaitIconLastKind.
  KP_FAIL_IF(window != -1 && (window != 0 || kind > kWaitIconLastKind || kind < 0), E_INVALIDARG);
  if (m_waitIconTask == nullptr) return S_OK;
  CTaskInfo* windowTask = window == 0 ? m_messageWindow[0] : nullptr;
  const AdvWindow::SSkinWaitIcon* icon = nullptr;
  AdvWindow::CSkinVTextureList* textures = nullptr;
  if (windowTask != nullptr) {
    KP_RETURN_IF_FAILED(AdvWindowGetWaitIconDef(
        windowTask, &icon, &textures, AdvWindowIsOpen(windowTask), static_cast<DWORD>(kind)));
  }
  // With no window or no definition the call succeeds and leaves the icon task and the remembered
  // pair as they were.
  if (icon == nullptr) return S_OK;
  // The reference area: the screen, the window's rectangle or the text end.
  RECT area{0, 0, static_cast<LONG>(kScreenWidth), static_cast<LONG>(kScreenHeight)};
  // The low four bits choose the area: 0 the screen, 1 the window, 2 the text end. Other values
  // are refused.
  const int mode = icon->options & 0xF;
  if (mode == 1 || mode == 2) {
    POINT position{};
    SIZE size{};
    KP_RETURN_IF_FAILED(AdvWindowGetPosition(windowTask, &position, &size));
    // Position and size become edges: a window at (100, 400) of size 800 by 150 gives left 100,
    // top 400, right 900, bottom 550.
    area = RECT{position.x, position.y, position.x + size.cx, position.y + size.cy};
    if (mode == 2) {
      RECT bounds{};
      // Mode 2 has already set the window's rectangle, which stays in use when the text bounds
      // cannot be read.
      if (SUCCEEDED(AdvWindowGetTextBounds(windowTask, &bounds))) {
        // Left and right are both the text's right edge, so the area has no width: bounds from 120
        // to 340 across give an area at 340 with the text's height.
        area = RECT{bounds.right, bounds.top, bounds.right, bounds.bottom};
      }
    }
  } else if (mode != 0) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  POINT at{};
  KP_RETURN_IF_FAILED(PlaceWaitIcon(area, *icon, &at));
  const INT x = at.x;
  const INT y = at.y;
  // The same icon in the same window only moves, which lets it follow the text end without its
  // definition being set again.
  if (window == m_waitIconWindow && kind == m_waitIconKind) {
    KP_RETURN_IF_FAILED(WaitIconSetPosition(m_waitIconTask, x, y));
  } else {
    KP_RETURN_IF_FAILED(WaitIconSetDef(m_waitIconTask, icon, textures, x, y));
  }
  // With show off the icon's visibility is left alone; it is not hidden.
  if (show) ShowTaskIfAny(m_waitIconTask);
  m_waitIconWindow = window;
  m_waitIconKind = kind;
  return S_OK;
}

// --- tray -----------------------------------------------------------------------------------

HRESULT CTWork_Adventure::RunTray(LONG* command, DWORD) {
  KP_FAIL_IF(command == nullptr, E_INVALIDARG);
  *command = kTrayNone;
  // Cleared before the early returns, so a missing tray or a failed update does not leave the mark
  // of an earlier frame.
  m_trayButtonDown = false;
  if (m_trayTask == nullptr) return S_OK;
  KP_RETURN_IF_FAILED(SystemTrayUpdate(m_trayTask, command, false));
  m_trayButtonDown = *command != kTrayNone;
  return S_OK;
}

HRESULT CTWork_Adventure::UpdateTrayAutoWait() {
  // The length stays 0 when there is no message window, and the wait time is then worked out for
  // an empty text.
  DWORD length = 0;
  if (m_messageWindow[0] != nullptr) AdvWindowGetTextLength(m_messageWindow[0], &length);
  KP_RETURN_IF_FAILED(SystemTraySetAutoWait(m_trayTask, GetAutoModeWaitTime(length)));
  return S_OK;
}

HRESULT CTWork_Adventure::ShowTray() {
  // The wish is recorded even when there is no tray task to show.
  m_trayShown = 1;
  ShowTaskIfAny(m_trayTask);
  return S_OK;
}

HRESULT CTWork_Adventure::HideTray() {
  m_trayShown = 0;
  HideTaskIfAny(m_trayTask);
  return S_OK;
}

// Carries out the auto and skip toggles and plays the sound for tray commands. Opening screens and
// hiding the interface is left to HandleSystemInput.
INT_PTR AdventureProcedures::OnTrayCommand(CTWork_Adventure* w, LONG command) {
  switch (command) {
    case kTrayAuto:
      SetAutoMode(!IsAutoMode());
      // The mode is read back after the toggle. Auto on switches skip off and sets the wait for
      // the current text; auto off sets the wait to 0.
      if (IsAutoMode()) {
        SetSkipMode(false);
        w->UpdateTrayAutoWait();
      } else {
        SystemTraySetAutoWait(w->m_trayTask, 0);
      }
      break;
    case kTraySkip:
      SetSkipMode(!IsSkipMode());
      // Skip and auto exclude each other, so turning skip on ends auto; turning skip off does not
      // bring auto back.
      if (IsSkipMode()) SetAutoMode(false);
      break;
    default: break;
  }
  // The sound covers 4 to 6, 8 to 14, 17 and 18. The two menu commands, 15 and 16, and the ignored
  // command 7 stay silent here.
  if ((command >= 4 && command <= 6) || (command >= 8 && command <= 14) || command == 17 ||
      command == 18) {
    RequestSystemSe(1);
  }
  return 0;
}

// --- system input ---------------------------------------------------------------------------

bool CTWork_Adventure::HandleSystemInput(HRESULT* result, CTWork_Scenario* scenario,
                                         DWORD inputFlags, ScenarioStepFunc resumeStep,
                                         LONG value) {
  // The return value tells the waiting command whether the system took this frame: true to keep
  // waiting, false to look at its own input. Errors also return true, so *result has to be checked
  // in that case.
  if (result == nullptr || scenario == nullptr) {
    LOG_HR(E_INVALIDARG);
    if (result) *result = E_INVALIDARG;
    return true;
  }
  if (value != 0) {
    LOG_ERROR("fnMenuAfter2 を使用する項目はまだ実装してません");
    *result = E_INVALIDARG;
    return true;
  }
  *result = S_OK;
  // A hidden or inactive tray is not polled, so no tray command can arise from it.
  const bool usable = IsTaskActive(m_trayTask) && IsTaskVisible(m_trayTask);
  LONG command = kTrayNone;
  if (usable) {
    const HRESULT hr = RunTray(&command, inputFlags);
    if (FAILED(hr)) {
      *result = hr;
      return true;
    }
    // The tray used the input itself; there is nothing to open, but the waiting command must not
    // see the input either.
    if (command == kTrayTaken) return true;
  }
  // kTrayIgnored is treated like no command and goes on to the auto wait check.
  if (usable && command != kTrayNone && command != kTrayIgnored) {
    TaskProcedure screen = nullptr;
    switch (command) {
      case kTrayAuto:
      // OnTrayCommand does the toggling; here the two commands only use up the frame, without
      // cancelling the mode just set.
      case kTraySkip: return true;
      case kTrayHide: screen = &AdventureProcedures::HideBegin; break;
      case kTraySave:
      case kTraySaveShortcut:
        // In replay mode screen stays null for save and load: nothing opens and the scenario is
        // not suspended, yet the input is still used up.
        if (!m_replayMode) screen = AdventureProcedures::ScreenBeginStep(SCREEN_SAVE);
        break;
      case kTrayLoad:
      case kTrayLoadShortcut:
        if (!m_replayMode) screen = AdventureProcedures::ScreenBeginStep(SCREEN_LOAD);
        break;
      case kTrayBackLog:
      case kTrayBackLogShortcut:
        screen = AdventureProcedures::ScreenBeginStep(SCREEN_BACK_LOG);
        break;
      case kTrayConfig:
      case kTrayConfigShortcut: screen = AdventureProcedures::ScreenBeginStep(SCREEN_CONFIG); break;
      case kTrayMenuPopup:
      case kTrayMenu: {
        // The menu sets its own flag and returns early, because OpenMenu is given the resume step
        // directly.
        m_shortcutFlag = command == kTrayMenu ? 1 : 0;
        const HRESULT hr = OpenMenu(command == kTrayMenuPopup, resumeStep, value);
        if (FAILED(hr)) *result = hr;
        CancelAutoSkipOnClick();
        return true;
      }
      default: return true;
    }
    // Hide, code 6, is below this range and leaves the flag unchanged. Back log gives 0 for code
    // 13 and 1 for code 14.
    if (command >= kTraySave) m_shortcutFlag = (command % 2 == 0) ? 1 : 0;
    if (screen != nullptr) {
      // The step is kept for ResumeCommand, which puts it back into the scenario task when the
      // screen or the hiding ends.
      m_resumeStep = resumeStep;
      m_resumeValue = value;
      SetTaskProcedure(m_ownTask, screen, nullptr);
      AdventureProcedures::SuspendScenario(this);
    }
    CancelAutoSkipOnClick();
    return true;
  }
  // No command: the auto wait goes on while the tray's timer runs or a voice
  // plays, unless the player asks for the text to advance.
  if (IsAutoMode() && (SystemTrayIsAutoWaiting(m_trayTask) || AdvSound::IsVoicePlaying()) &&
      !IsTextAdvanceInput()) {
    return true;
  }
  return false;
}

// Undoes what HandleSystemInput set up: the waiting command gets its step back, the adventure task
// leaves the screen's steps and the scenario moves again. Used after hiding and after a question
// that was declined.
HRESULT AdventureProcedures::ResumeCommand(CTaskInfo* task, CTWork_Adventure* w) {
  HRESULT hr = S_OK;
  if (w->m_scenarioTask != nullptr && w->m_resumeStep != nullptr) {
    // A failure is kept, not returned at once, so that the procedure, the resume fields and the
    // scenario's movement are still restored.
    hr = ScenarioTaskSetWait(w->m_scenarioTask, &ScenarioTaskResumeStep, w->m_resumeStep);
  }
  SetTaskProcedure(task, &TaskReturnToSaved, &Main);
  // Cleared after use, so a later resume cannot install the step of an older command.
  w->m_resumeStep = nullptr;
  w->m_resumeValue = 0;
  ResumeScenarioMove(w);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// --- releasing and hiding -------------------------------------------------------------------

HRESULT CTWork_Adventure::ReleaseResources(bool force) {
  // A second release without force is refused; force releases again whatever the state.
  // RestoreResources has the mirrored rule.
  KP_FAIL_IF(m_resourcesReleased && !force, KP_E_NOT_READY_THREAD);
  m_sceneImage.ReleaseVideoPages();
  if (m_messageWindow[0]) AdvWindowReleaseTextures(m_messageWindow[0]);
  if (m_trayTask) SystemTrayReleaseTextures(m_trayTask);
  if (m_menuTexture) m_menuTexture->RequestRelease();
  if (IsTaskActive(m_taskSlots[ADV_SLOT_WED_OBJECT]))
    WedObject_ReleaseTextures(m_taskSlots[ADV_SLOT_WED_OBJECT]);
  m_resourcesReleased = 1;
  // Remembers whether the release was forced; RestoreResources clears it together with the
  // released mark.
  m_releasedByForce = force ? 1 : 0;
  return S_OK;
}

HRESULT CTWork_Adventure::RestoreResources(bool force) {
  // Without force there must have been a release first, otherwise nothing is restored and the call
  // fails.
  KP_FAIL_IF(!m_resourcesReleased && !force, KP_E_NOT_READY_THREAD);
  if (m_messageWindow[0]) AdvWindowRestoreTextures(m_messageWindow[0]);
  if (m_trayTask) SystemTrayRestoreTextures(m_trayTask);
  if (m_menuTexture) m_menuTexture->RestoreReleased();
  m_sceneImage.RestoreVideoPages();
  if (IsTaskActive(m_taskSlots[ADV_SLOT_WED_OBJECT]))
    WedObject_UpdateTextures(m_taskSlots[ADV_SLOT_WED_OBJECT]);
  m_resourcesReleased = 0;
  m_releasedByForce = 0;
  return S_OK;
}

HRESULT CTWork_Adventure::HideInterface() {
  // Hiding twice is refused before anything changes: a second pass would find the parts hidden and
  // overwrite the remembered visibility, so ShowInterface would bring nothing back.
  KP_FAIL_IF(m_interfaceHidden, E_FAIL);
  AdventureProcedures::SuspendScenario(this);
  // The order of the parts must match the list in ShowInterface, since the remembered visibility
  // is kept by index.
  CTaskInfo* parts[4] = {m_messageWindow[0], m_trayTask, m_waitIconTask,
                         m_taskSlots[ADV_SLOT_CHOICE]};
  for (int i = 0; i < 4; ++i) {
    // Only parts visible now are hidden and later shown; a tray that was already hidden stays
    // hidden after the return.
    m_rememberedVisibility[i] = IsTaskVisible(parts[i]) ? 1 : 0;
    if (m_rememberedVisibility[i]) HideTaskIfAny(parts[i]);
  }
  m_interfaceHidden = 1;
  return S_OK;
}

// Brings back the parts HideInterface hid, but does not set the scenario moving; HideWait does
// that afterwards through ResumeCommand.
HRESULT CTWork_Adventure::ShowInterface() {
  if (!m_interfaceHidden) {
    LOG_WARNING("warning");
    return E_FAIL;
  }
  CTaskInfo* parts[4] = {m_messageWindow[0], m_trayTask, m_waitIconTask,
                         m_taskSlots[ADV_SLOT_CHOICE]};
  for (int i = 0; i < 4; ++i) {
    if (m_rememberedVisibility[i]) ShowTaskIfAny(parts[i]);
    // Cleared for hidden parts too, so the next hiding starts from a blank record.
    m_rememberedVisibility[i] = 0;
  }
  m_interfaceHidden = 0;
  return S_OK;
}

// --- wed object ---------------------------------------------------------------------------------

namespace {

// Copies a name of at most kWedNameSize - 1 characters into a record field.
HRESULT StoreWedName(char (&field)[kWedNameSize], const char* name) {
  KP_FAIL_IF(name == nullptr || std::strlen(name) >= kWedNameSize, E_INVALIDARG);
  // Zeroing the whole field supplies the terminator and wipes the tail of a longer name stored
  // before.
  std::memset(field, 0, kWedNameSize);
  std::memcpy(field, name, std::strlen(name));
  return S_OK;
}

}  // namespace

// Reads the name and draw priority from m_wed, so both must be stored before the call. The two
// capture textures are passed along as integers.
SWedObjectCreateInfo CTWork_Adventure::WedCreateInfo(const SWedObjectParams* params) const {
  return SWedObjectCreateInfo{m_wed.name,
                              0,
                              static_cast<DWORD>(m_wed.drawPriority),
                              {reinterpret_cast<DWORD_PTR>(GetCaptureTexture()),
                               reinterpret_cast<DWORD_PTR>(GetSecondCaptureTexture())},
                              params};
}

HRESULT CTWork_Adventure::ShowWedObject(LONG drawPriority, const char* name) {
  // The name is checked first: a refused one returns before the shown object is ended.
  KP_RETURN_IF_FAILED(StoreWedName(m_wed.name, name));
  m_wed.drawPriority = drawPriority;
  // One wed object at a time: a new scene replaces the shown one.
  EndWedObject();
  const SWedObjectCreateInfo info = WedCreateInfo(nullptr);
  KP_RETURN_IF_FAILED(CreateWedObjectTask(&m_taskSlots[ADV_SLOT_WED_OBJECT], m_ownTask, &info));
  // Reached only after the task was made. If making it fails, active keeps the 0 that EndWedObject
  // set.
  m_wed.shown = 0;
  m_wed.active = 1;
  return S_OK;
}

// Stores the name, then loads the animation. If either step fails, the stored name is emptied and
// an active wed object loses its current animation too, so the record does not name an animation
// that is not loaded.
HRESULT CTWork_Adventure::SetWedObjectAnimation(const char* name, bool flag) {
  HRESULT hr = StoreWedName(m_wed.animationName, name);
  if (SUCCEEDED(hr)) {
    m_wed.animationFlag = flag ? 1 : 0;
    hr = WedObject_LoadAnimation(m_taskSlots[ADV_SLOT_WED_OBJECT], name, flag);
  }
  if (FAILED(hr)) {
    m_wed.animationName[0] = 0;
    if (IsTaskActive(m_taskSlots[ADV_SLOT_WED_OBJECT]))
      WedObject_ClearAnimation(m_taskSlots[ADV_SLOT_WED_OBJECT]);
    return LOG_HR(hr);
  }
  return S_OK;
}

void CTWork_Adventure::ClearWedObjectAnimation() {
  if (IsTaskActive(m_taskSlots[ADV_SLOT_WED_OBJECT]))
    WedObject_ClearAnimation(m_taskSlots[ADV_SLOT_WED_OBJECT]);
  // The animation flag keeps its value here; EndWedObject is what resets it.
  m_wed.animationName[0] = 0;
}

// Leaves m_wed.name and the draw priority alone. ShowWedObject depends on this, as it stores them
// before calling here and reads them afterwards.
void CTWork_Adventure::EndWedObject() {
  // The work goes at once: it lets go of the scene state block that every
  // scene shares, which a wed object shown next in this frame makes anew.
  EndTaskAndReleaseWork(m_taskSlots[ADV_SLOT_WED_OBJECT]);
  m_taskSlots[ADV_SLOT_WED_OBJECT] = nullptr;
  m_wed.active = 0;
  m_wed.shown = 0;
  m_wed.animationFlag = 0;
}

TaskResult AdventureProcedures::HideBegin(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const HRESULT hr = w->HideInterface();
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  // The switch to waiting comes only after the interface was hidden, so HideWait can count on
  // something to show again.
  SetTaskProcedure(task, &HideWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::HideWait(CTaskInfo* task) {
  // The input is tested before the work is fetched, so a frame without a matching press does
  // nothing else.
  if ((g_InputPlus.GetPressedActions() & kHideEndInput) == 0) return TaskResult::Continue;
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  HRESULT hr = w->ShowInterface();
  // The command resumes only if the interface came back; otherwise the failure goes to Fatal.
  if (SUCCEEDED(hr)) hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  return TaskResult::Continue;
}

namespace {

// The caller's bit is added when the auto-select setting is on: TitleAsk passes 0x20 and gets
// 0x121, or 0x101 with the setting off.
DWORD QueryOptions(DWORD autoSelectBit) {
  return 0x101u | (g_GameSystemInf.IsAutoSelectDefault() ? autoSelectBit : 0u);
}

// Opens the question; a kind that is switched off counts as yes at once.
HRESULT AskQuestion(CTWork_Adventure* w, CTaskInfo* task, const char* text, DWORD options,
                    LONG kind) {
  // Reset first, so the wait step cannot read the answer to an earlier question.
  w->SetDialogResult(0);
  const HRESULT hr =
      OpenQueryDialog(&w->QueryDialogSlot(), task, kQueryMovePriority, kQueryDrawPriority,
                      w->DialogResultSlot(), nullptr, text, "はい", "キャンセル", options, kind);
  if (FAILED(hr)) return LOG_HR(hr);
  // A result of 1 means no dialog was opened. The stored yes lets the wait step, finding no active
  // dialog, act on it as on a real answer.
  if (hr == 1) w->SetDialogResult(1);
  return S_OK;
}

}  // namespace

TaskResult AdventureProcedures::TitleAsk(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  // In replay mode the question names the scene selection instead of the title and uses kind 11
  // instead of 7.
  const bool replay = w->m_replayMode != 0;
  const HRESULT hr = AskQuestion(
      w, task,
      replay ? "シーン選択へ戻ります。よろしいですか？" : "タイトルへ戻ります。よろしいですか？",
      QueryOptions(0x20), replay ? 11 : 7);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  // Sent only once the question was put successfully; TitleWait sends the matching Closed notice
  // when the answer is not yes.
  SendScreenNotice(EScreenNotice::Opening);
  SetTaskProcedure(task, &TitleWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::TitleWait(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (IsTaskActive(w->m_queryDialogTask)) return TaskResult::Continue;
  // The dialog has ended, so its pointer is dropped before the answer is used.
  w->m_queryDialogTask = nullptr;
  if (w->m_dialogResult == 1) {
    // After a yes the interrupted command is not resumed, so its step is dropped and the task goes
    // on to EndStart.
    w->m_resumeStep = nullptr;
    w->m_resumeValue = 0;
    SetTaskProcedure(task, &EndStart, nullptr);
    return TaskResult::Continue;
  }
  SendScreenNotice(EScreenNotice::Closed);
  const HRESULT hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  return TaskResult::Continue;
}

// The start entry is named without a count; other entries say how many steps back they lie.
// Ordinal 3 gives "３つ前の", then the situation's name. A text too long for out is cut by snprintf
// and still terminated.
HRESULT FormatAutoSaveQuestion(const SAutoSaveEntry& entry, char* out, size_t size) {
  KP_FAIL_IF(out == nullptr || size == 0, E_INVALIDARG);
  static const char* const kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  const char* name = AutoSaveSituationName(entry.situation);
  // An empty text stands in for a missing name, since passing null for %s is undefined.
  if (name == nullptr) name = "";
  if (entry.situation == AUTOSAVE_START) {
    std::snprintf(out, size, "%sに戻ります。よろしいですか？", name);
  } else {
    // The cap keeps the index inside the ten digits: ordinal 12 is shown as "９".
    const DWORD count = entry.ordinal > 9 ? 9 : entry.ordinal;
    std::snprintf(out, size, "%sつ前の%sに戻ります。よろしいですか？", kDigits[count], name);
  }
  return S_OK;
}

TaskResult AdventureProcedures::AutoSaveAsk(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  SAutoSaveEntry entry{};
  // m_autoSaveAge must be set before this step; it picks the entry here and again in AutoSaveWait.
  HRESULT hr = GetAutoSaveEntry(static_cast<DWORD>(w->m_autoSaveAge), &entry);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  char text[100];
  hr = FormatAutoSaveQuestion(entry, text, sizeof text);
  if (SUCCEEDED(hr)) hr = AskQuestion(w, task, text, QueryOptions(0x10), 5);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  SendScreenNotice(EScreenNotice::Opening);
  SetTaskProcedure(task, &AutoSaveWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::AutoSaveWait(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (IsTaskActive(w->m_queryDialogTask)) return TaskResult::Continue;
  w->m_queryDialogTask = nullptr;
  SAutoSaveEntry entry{};
  // The entry is read again because AutoSaveAsk kept only its text. A file index of 0 counts as
  // having no file.
  if (w->m_dialogResult == 1 && SUCCEEDED(GetAutoSaveEntry(w->m_autoSaveAge, &entry)) &&
      entry.fileIndex != 0) {
    // The answer field is reused to carry the file index into the load screen's after step, which
    // is installed next.
    w->m_dialogResult = static_cast<LONG>(entry.fileIndex);
    SetTaskProcedure(task, ScreenAfterStep(SCREEN_LOAD), nullptr);
    return TaskResult::Repeat;
  }
  if (w->m_dialogResult == 1) LOG_ERROR_HERE();  // no file to go back to: the command resumes
  // Reached after a declined question and also after a yes without a usable file; both return to
  // the waiting command.
  SendScreenNotice(EScreenNotice::Closed);
  const HRESULT hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr, KP_HERE);
  return TaskResult::Continue;
}

}  // namespace AdvPart
