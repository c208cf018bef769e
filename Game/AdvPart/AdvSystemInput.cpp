// The adventure's windows, wait icon and tray operations, the system input of
// waiting commands, the interrupting screens and the adventure menu.
#include <algorithm>
#include <cstdio>

#include "Common/AdvObject/Manager.h"
#include "Common/BackLogControl/RecordInter.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/Utilitys/PngTexture.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/AutoModeWait.h"
#include "Common/WindowControl/ChoiceWindow.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/SystemTray.h"
#include "Common/WindowControl/WaitIcon.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/PartMenu/PartMenuTables.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace AdvPart {

namespace {

constexpr DWORD kScreenWidth = 1024;
constexpr DWORD kScreenHeight = 576;
constexpr DWORD kHideEndInput = 0x10183;
constexpr DWORD kFadeDrawPriority = 0xFFFFFFFFu;
constexpr DWORD kQueryMovePriority = 10;
constexpr DWORD kQueryDrawPriority = 0xF700C738u;
constexpr DWORD kPopupDrawPriority = 0xF700273Bu;
constexpr DWORD kPopupMovePriority = 100;
constexpr WORD kPopupMenuRootId = 100;
constexpr DWORD kMenuTableNormal = 2;
constexpr DWORD kMenuTableReplay = 3;
constexpr char kMenuImageArchive[] = "wnd.arc";
constexpr char kMenuImageName[] = "MenuItemAdv.png";

// Tray commands.
enum : LONG {
  kTrayNone = 0,
  kTrayTaken = 1,
  kTrayAuto = 4,
  kTraySkip = 5,
  kTrayHide = 6,
  kTrayIgnored = 7,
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

// Menu item codes.
enum : LONG {
  kMenuSave = 1,
  kMenuLoad = 2,
  kMenuAutoSave0 = 3,
  kMenuAutoSave2 = 5,
  kMenuBgm = 6,
  kMenuSe = 7,
  kMenuVoice = 8,
  kMenuSystemSound = 9,
  kMenuConfig = 10,
  kMenuTitle = 11,
  kMenuWindowMode = 12,
  kMenuHide = 13,
  kMenuBackLog = 14,
};

void ClockReset() { RequestClockReset(); }

HRESULT Fail(HRESULT hr) { return LOG_HR(hr); }

}  // namespace

// --- windows --------------------------------------------------------------------------------

CTaskInfo* CTWork_Adventure::GetCurrentWindow() {
  KP_FAIL_IF(m_currentWindowIndex != 0, nullptr);
  return m_messageWindow[0];
}

HRESULT CTWork_Adventure::SetCurrentWindowIndex(LONG index) {
  KP_FAIL_IF(index != 0, E_INVALIDARG);
  m_currentWindowIndex = index;
  return S_OK;
}

HRESULT CTWork_Adventure::ShowWindows(bool animate) {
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
  ResetTextInfoPacks(-1);
  CTaskInfo* window = m_messageWindow[0];
  if (!IsTaskActive(window)) return S_OK;
  AdvWindowRequestClear(window);
  KP_RETURN_IF_FAILED(AdvWindowRestoreText(window));
  return S_OK;
}

HRESULT CTWork_Adventure::ClearScene() {
  EndChoiceWindow();
  for (EAdvTaskSlot slot : {ADV_SLOT_SPARE_EFFECT, ADV_SLOT_FADE, ADV_SLOT_CHOICE, ADV_SLOT_SURPRISE,
                            ADV_SLOT_TRANSITION, ADV_SLOT_FLASH, ADV_SLOT_SHAKE, ADV_SLOT_VIBRATE,
                            ADV_SLOT_CONCENTRATED_LINE, ADV_SLOT_SMOOTH, ADV_SLOT_EXTRA_EFFECT,
                            ADV_SLOT_GAME_LEVEL_1}) {
    StopTaskIfAny(m_taskSlots[slot]);
    m_taskSlots[slot] = nullptr;
  }
  m_shake.active = 0;
  m_vibrate.active = 0;
  m_concentratedLine.active = 0;
  m_smooth.active = 0;
  m_extraEffectKind = 0;
  const HRESULT hr = ResetWindows();
  EndWedObject();
  AdvObject::g_AdvObjectManager.DeleteAllObjects();
  return hr;
}

// --- wait icon ------------------------------------------------------------------------------

HRESULT CTWork_Adventure::SetWaitMode(DWORD mode) {
  KP_FAIL_IF(mode >= 5, E_INVALIDARG);
  m_waitMode = mode;
  return S_OK;
}

LONG CTWork_Adventure::PickWaitIconKind(bool autoMode, bool skipMode, bool fastForward) const {
  LONG kind = kWaitIconHidden;
  if (autoMode) {
    kind = 3;
  } else if (skipMode) {
    kind = 4;
  } else if (fastForward) {
    kind = 5;
  } else if (m_waitMode == 1) {
    kind = 6;
  } else if (m_waitMode == 3) {
    kind = 1;
  } else if (m_waitMode == 4) {
    kind = 2;
  }
  if (kind == kWaitIconHidden && m_textWaitFlag) kind = 0;
  return kind;
}

HRESULT PlaceWaitIcon(const RECT& area, const AdvWindow::SSkinWaitIcon& icon, POINT* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  const INT vertical = icon.options & 0xF0;
  const INT horizontal = icon.options & 0xF00;
  const bool knownVertical = vertical == AdvWindow::kWaitIconVTop ||
                             vertical == AdvWindow::kWaitIconVCenter ||
                             vertical == AdvWindow::kWaitIconVBottom;
  const bool knownHorizontal = horizontal == AdvWindow::kWaitIconHLeft ||
                               horizontal == AdvWindow::kWaitIconHCenter ||
                               horizontal == AdvWindow::kWaitIconHRight;
  KP_FAIL_IF(!knownVertical || !knownHorizontal, E_INVALIDARG);
  const LONG px = horizontal == AdvWindow::kWaitIconHLeft     ? area.left
                  : horizontal == AdvWindow::kWaitIconHCenter ? area.left + (area.right - area.left) / 2
                                                              : area.right;
  const LONG py = vertical == AdvWindow::kWaitIconVTop      ? area.top
                  : vertical == AdvWindow::kWaitIconVCenter ? area.top + (area.bottom - area.top) / 2
                                                            : area.bottom;
  // The anchor's origin sets the icon's start, centre or end at the point:
  // resolved on the span from the point back over the icon's size.
  out->x = AdvWindow::ResolveSkinAnchor(px, px - icon.width, icon.x);
  out->y = AdvWindow::ResolveSkinAnchor(py, py - icon.height, icon.y);
  return S_OK;
}

HRESULT CTWork_Adventure::UpdateWaitIcon(bool autoMode, bool skipMode, bool fastForward) {
  return SetWaitIcon(PickWaitIconKind(autoMode, skipMode, fastForward), true);
}

HRESULT CTWork_Adventure::SetWaitIcon(LONG kind, bool show) {
  if (kind == kWaitIconHidden) {
    HideTaskIfAny(m_waitIconTask);
    m_waitIconWindow = -1;
    m_waitIconKind = kWaitIconHidden;
    return S_OK;
  }
  const LONG window = m_currentWindowIndex;
  KP_FAIL_IF(window != -1 && (window != 0 || kind > kWaitIconLastKind || kind < 0), E_INVALIDARG);
  if (m_waitIconTask == nullptr) return S_OK;
  CTaskInfo* windowTask = window == 0 ? m_messageWindow[0] : nullptr;
  const AdvWindow::SSkinWaitIcon* icon = nullptr;
  AdvWindow::CSkinVTextureList* textures = nullptr;
  if (windowTask != nullptr) {
    KP_RETURN_IF_FAILED(AdvWindowGetWaitIconDef(windowTask, &icon, &textures,
                                                AdvWindowIsOpen(windowTask),
                                                static_cast<DWORD>(kind)));
  }
  if (icon == nullptr) return S_OK;
  // The reference area: the screen, the window's rectangle or the text end.
  RECT area{0, 0, static_cast<LONG>(kScreenWidth), static_cast<LONG>(kScreenHeight)};
  const int mode = icon->options & 0xF;
  if (mode == 1 || mode == 2) {
    POINT position{};
    SIZE size{};
    KP_RETURN_IF_FAILED(AdvWindowGetPosition(windowTask, &position, &size));
    area = RECT{position.x, position.y, position.x + size.cx, position.y + size.cy};
    if (mode == 2) {
      RECT bounds{};
      if (SUCCEEDED(AdvWindowGetTextBounds(windowTask, &bounds))) {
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
  if (window == m_waitIconWindow && kind == m_waitIconKind) {
    KP_RETURN_IF_FAILED(WaitIconSetPosition(m_waitIconTask, x, y));
  } else {
    KP_RETURN_IF_FAILED(WaitIconSetDef(m_waitIconTask, icon, textures, x, y));
  }
  if (show) ShowTaskIfAny(m_waitIconTask);
  m_waitIconWindow = window;
  m_waitIconKind = kind;
  return S_OK;
}

// --- tray -----------------------------------------------------------------------------------

HRESULT CTWork_Adventure::RunTray(LONG* command, DWORD) {
  KP_FAIL_IF(command == nullptr, E_INVALIDARG);
  *command = kTrayNone;
  m_trayButtonDown = false;
  if (m_trayTask == nullptr) return S_OK;
  KP_RETURN_IF_FAILED(SystemTrayUpdate(m_trayTask, command, false));
  m_trayButtonDown = *command != kTrayNone;
  return S_OK;
}

HRESULT CTWork_Adventure::UpdateTrayAutoWait() {
  DWORD length = 0;
  if (m_messageWindow[0] != nullptr) AdvWindowGetTextLength(m_messageWindow[0], &length);
  KP_RETURN_IF_FAILED(SystemTraySetAutoWait(m_trayTask, GetAutoModeWaitTime(length)));
  return S_OK;
}

HRESULT CTWork_Adventure::ShowTray() {
  m_trayShown = 1;
  ShowTaskIfAny(m_trayTask);
  return S_OK;
}

HRESULT CTWork_Adventure::HideTray() {
  m_trayShown = 0;
  HideTaskIfAny(m_trayTask);
  return S_OK;
}

INT_PTR AdventureProcedures::OnTrayCommand(CTWork_Adventure* w, LONG command) {
  switch (command) {
    case kTrayAuto:
      SetAutoMode(!IsAutoMode());
      if (IsAutoMode()) {
        SetSkipMode(false);
        w->UpdateTrayAutoWait();
      } else {
        SystemTraySetAutoWait(w->m_trayTask, 0);
      }
      break;
    case kTraySkip:
      SetSkipMode(!IsSkipMode());
      if (IsSkipMode()) SetAutoMode(false);
      break;
    default:
      break;
  }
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
  const bool usable = IsTaskActive(m_trayTask) && IsTaskVisible(m_trayTask);
  LONG command = kTrayNone;
  if (usable) {
    const HRESULT hr = RunTray(&command, inputFlags);
    if (FAILED(hr)) {
      *result = hr;
      return true;
    }
    if (command == kTrayTaken) return true;
  }
  if (usable && command != kTrayNone && command != kTrayIgnored) {
    TaskProcedure screen = nullptr;
    switch (command) {
      case kTrayAuto:
      case kTraySkip:
        return true;
      case kTrayHide:
        screen = &AdventureProcedures::HideBegin;
        break;
      case kTraySave:
      case kTraySaveShortcut:
        if (!m_replayMode) screen = &AdventureProcedures::SaveBegin;
        break;
      case kTrayLoad:
      case kTrayLoadShortcut:
        if (!m_replayMode) screen = &AdventureProcedures::LoadBegin;
        break;
      case kTrayBackLog:
      case kTrayBackLogShortcut:
        screen = &AdventureProcedures::BackLogBegin;
        break;
      case kTrayConfig:
      case kTrayConfigShortcut:
        screen = &AdventureProcedures::ConfigBegin;
        break;
      case kTrayMenuPopup:
      case kTrayMenu: {
        m_shortcutFlag = command == kTrayMenu ? 1 : 0;
        const HRESULT hr = OpenMenu(command == kTrayMenuPopup, resumeStep, value);
        if (FAILED(hr)) *result = hr;
        CancelAutoSkipOnClick();
        return true;
      }
      default:
        return true;
    }
    if (command >= kTraySave) m_shortcutFlag = (command % 2 == 0) ? 1 : 0;
    if (screen != nullptr) {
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

HRESULT AdventureProcedures::ResumeCommand(CTaskInfo* task, CTWork_Adventure* w) {
  HRESULT hr = S_OK;
  if (w->m_scenarioTask != nullptr && w->m_resumeStep != nullptr) {
    hr = ScenarioTaskSetWait(w->m_scenarioTask, &ScenarioTaskResumeStep, w->m_resumeStep);
  }
  SetTaskProcedure(task, &TaskReturnToSaved, &Main);
  w->m_resumeStep = nullptr;
  w->m_resumeValue = 0;
  ResumeScenarioMove(w);
  if (FAILED(hr)) return Fail(hr);
  return S_OK;
}

// --- releasing and hiding -------------------------------------------------------------------

HRESULT CTWork_Adventure::ReleaseResources(bool force) {
  KP_FAIL_IF(m_resourcesReleased && !force, KP_E_NOT_READY_THREAD);
  m_sceneImage.ReleaseVideoPages();
  if (m_messageWindow[0]) AdvWindowReleaseTextures(m_messageWindow[0]);
  if (m_trayTask) SystemTrayReleaseTextures(m_trayTask);
  if (m_menuTexture) m_menuTexture->RequestRelease();
  m_resourcesReleased = 1;
  m_releasedByForce = force ? 1 : 0;
  return S_OK;
}

HRESULT CTWork_Adventure::RestoreResources(bool force) {
  KP_FAIL_IF(!m_resourcesReleased && !force, KP_E_NOT_READY_THREAD);
  if (m_messageWindow[0]) AdvWindowRestoreTextures(m_messageWindow[0]);
  if (m_trayTask) SystemTrayRestoreTextures(m_trayTask);
  if (m_menuTexture) m_menuTexture->RestoreReleased();
  m_sceneImage.RestoreVideoPages();
  m_resourcesReleased = 0;
  m_releasedByForce = 0;
  return S_OK;
}

HRESULT CTWork_Adventure::HideInterface() {
  KP_FAIL_IF(m_interfaceHidden, E_FAIL);
  AdventureProcedures::SuspendScenario(this);
  CTaskInfo* parts[4] = {m_messageWindow[0], m_trayTask, m_waitIconTask,
                         m_taskSlots[ADV_SLOT_CHOICE]};
  for (int i = 0; i < 4; ++i) {
    m_rememberedVisibility[i] = IsTaskVisible(parts[i]) ? 1 : 0;
    if (m_rememberedVisibility[i]) HideTaskIfAny(parts[i]);
  }
  m_interfaceHidden = 1;
  return S_OK;
}

HRESULT CTWork_Adventure::ShowInterface() {
  if (!m_interfaceHidden) {
    LOG_WARNING("warning");
    return E_FAIL;
  }
  CTaskInfo* parts[4] = {m_messageWindow[0], m_trayTask, m_waitIconTask,
                         m_taskSlots[ADV_SLOT_CHOICE]};
  for (int i = 0; i < 4; ++i) {
    if (m_rememberedVisibility[i]) ShowTaskIfAny(parts[i]);
    m_rememberedVisibility[i] = 0;
  }
  m_interfaceHidden = 0;
  return S_OK;
}

// --- wed object ---------------------------------------------------------------------------------

HRESULT CTWork_Adventure::ShowWedObject(LONG, const char*) {
  // The wed object's task comes with the 3D-object commands.
  return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error");
}

HRESULT CTWork_Adventure::SetWedObjectAnimation(const char*, bool) {
  m_wed.animationName[0] = 0;
  return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error");
}

void CTWork_Adventure::EndWedObject() {
  StopTaskIfAny(m_taskSlots[ADV_SLOT_WED_OBJECT]);
  m_taskSlots[ADV_SLOT_WED_OBJECT] = nullptr;
  m_wed.active = 0;
  m_wed.shown = 0;
  m_wed.animationFlag = 0;
}

// --- interrupting screens ---------------------------------------------------------------------

TaskResult AdventureProcedures::SaveBegin(CTaskInfo* task) {
  ClockReset();
  BroadcastTaskMessage14(true, true);  // argument 0
  SetTaskProcedure(task, &SaveOpen, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::SaveOpen(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  HRESULT hr = StartSaveLoadMode(nullptr, w->m_shortcutFlag != 0, true);
  if (SUCCEEDED(hr)) hr = w->ReleaseResources(false);
  if (FAILED(hr)) return Fatal(hr);
  SetTaskProcedure(task, &SaveAfter, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::SaveAfter(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ClockReset();
  HRESULT hr = w->RestoreResources(false);
  BroadcastTaskMessage14(false, true);  // argument 1
  if (SUCCEEDED(hr)) hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr);
  return TaskResult::Repeat;
}

TaskResult AdventureProcedures::LoadBegin(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ClockReset();
  BroadcastTaskMessage14(true, false);  // argument 2
  if (IsTaskActive(w->m_taskSlots[ADV_SLOT_CHOICE])) DestEnable(w->m_taskSlots[ADV_SLOT_CHOICE], false);
  SetTaskProcedure(task, &LoadOpen, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::LoadOpen(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  HRESULT hr = StartSaveLoadModeForResult(nullptr, &w->m_dialogResult, w->m_shortcutFlag != 0);
  if (SUCCEEDED(hr)) hr = w->ReleaseResources(false);
  if (FAILED(hr)) return Fatal(hr);
  SetTaskProcedure(task, &LoadAfter, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::LoadAfter(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ClockReset();
  // The automatic save comes here without having released anything.
  if (w->m_resourcesReleased) w->RestoreResources(false);
  BroadcastTaskMessage14(false, false);  // argument 3
  if (w->m_dialogResult == -1) {
    const HRESULT hr = ResumeCommand(task, w);
    if (IsTaskActive(w->m_taskSlots[ADV_SLOT_CHOICE])) DestEnable(w->m_taskSlots[ADV_SLOT_CHOICE], true);
    if (FAILED(hr)) return Fatal(hr);
    return TaskResult::Continue;
  }
  const HRESULT hr = CreateFadeTask(&w->m_taskSlots[ADV_SLOT_FADE], task, ScreenFadeTime(300), 0, 0,
                                    0, 0, kFadeDrawPriority);
  if (FAILED(hr)) return Fatal(hr);
  w->m_busy = 1;
  SetTaskProcedure(task, &RestartFromSlot, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::ConfigBegin(CTaskInfo* task) {
  ClockReset();
  BroadcastTaskMessage15(true);  // argument 0
  SetTaskProcedure(task, &ConfigOpen, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::ConfigOpen(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ClockReset();
  HRESULT hr = StartConfigMode(&w->m_shortcutFlag);
  if (SUCCEEDED(hr)) hr = w->ReleaseResources(false);
  if (FAILED(hr)) return Fatal(hr);
  SetTaskProcedure(task, &ConfigAfter, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::ConfigAfter(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ClockReset();
  HRESULT hr = w->RestoreResources(false);
  BroadcastTaskMessage15(false);  // argument 1
  if (SUCCEEDED(hr)) hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::BackLogBegin(CTaskInfo* task) {
  ClockReset();
  BroadcastTaskMessage15(true);
  SetTaskProcedure(task, &BackLogOpen, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::BackLogOpen(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  ClockReset();
  HRESULT hr = OpenBackLog(w->m_shortcutFlag != 0);
  if (SUCCEEDED(hr)) hr = w->ReleaseResources(false);
  if (FAILED(hr)) return Fatal(hr);
  SetTaskProcedure(task, &BackLogAfter, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::BackLogAfter(CTaskInfo* task) {
  const TaskResult result = ConfigAfter(task);
  return result == TaskResult::Continue ? TaskResult::Repeat : result;
}

TaskResult AdventureProcedures::HideBegin(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const HRESULT hr = w->HideInterface();
  if (FAILED(hr)) return Fatal(hr);
  SetTaskProcedure(task, &HideWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::HideWait(CTaskInfo* task) {
  if ((g_InputPlus.GetPressedActions() & kHideEndInput) == 0) return TaskResult::Continue;
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  HRESULT hr = w->ShowInterface();
  if (SUCCEEDED(hr)) hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr);
  return TaskResult::Continue;
}

namespace {

DWORD QueryOptions(DWORD autoSelectBit) {
  return 0x101u | (g_GameSystemInf.IsAutoSelectDefault() ? autoSelectBit : 0u);
}

// Opens the question; a kind that is switched off counts as yes at once.
HRESULT AskQuestion(CTWork_Adventure* w, CTaskInfo* task, const char* text, DWORD options,
                    LONG kind) {
  w->SetDialogResult(0);
  const HRESULT hr =
      OpenQueryDialog(&w->QueryDialogSlot(), task, kQueryMovePriority, kQueryDrawPriority,
                      w->DialogResultSlot(), nullptr, text, "はい", "キャンセル", options, kind);
  if (FAILED(hr)) return LOG_HR(hr);
  if (hr == 1) w->SetDialogResult(1);
  return S_OK;
}

}  // namespace

TaskResult AdventureProcedures::TitleAsk(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const bool replay = w->m_replayMode != 0;
  const HRESULT hr = AskQuestion(
      w, task,
      replay ? "シーン選択へ戻ります。よろしいですか？" : "タイトルへ戻ります。よろしいですか？",
      QueryOptions(0x20), replay ? 11 : 7);
  if (FAILED(hr)) return Fatal(hr);
  BroadcastTaskMessage15(true);
  SetTaskProcedure(task, &TitleWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::TitleWait(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (IsTaskActive(w->m_queryDialogTask)) return TaskResult::Continue;
  w->m_queryDialogTask = nullptr;
  if (w->m_dialogResult == 1) {
    w->m_resumeStep = nullptr;
    w->m_resumeValue = 0;
    SetTaskProcedure(task, &EndStart, nullptr);
    return TaskResult::Continue;
  }
  BroadcastTaskMessage15(false);
  const HRESULT hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr);
  return TaskResult::Continue;
}

HRESULT FormatAutoSaveQuestion(const SAutoSaveEntry& entry, char* out, size_t size) {
  KP_FAIL_IF(out == nullptr || size == 0, E_INVALIDARG);
  static const char* const kDigits[] = {"０", "１", "２", "３", "４",
                                        "５", "６", "７", "８", "９"};
  const char* name = AutoSaveSituationName(entry.situation);
  if (name == nullptr) name = "";
  if (entry.situation == AUTOSAVE_START) {
    std::snprintf(out, size, "%sに戻ります。よろしいですか？", name);
  } else {
    const DWORD count = entry.ordinal > 9 ? 9 : entry.ordinal;
    std::snprintf(out, size, "%sつ前の%sに戻ります。よろしいですか？", kDigits[count], name);
  }
  return S_OK;
}

TaskResult AdventureProcedures::AutoSaveAsk(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  SAutoSaveEntry entry{};
  HRESULT hr = GetAutoSaveEntry(static_cast<DWORD>(w->m_autoSaveAge), &entry);
  if (FAILED(hr)) return Fatal(hr);
  char text[100];
  hr = FormatAutoSaveQuestion(entry, text, sizeof text);
  if (SUCCEEDED(hr)) hr = AskQuestion(w, task, text, QueryOptions(0x10), 5);
  if (FAILED(hr)) return Fatal(hr);
  BroadcastTaskMessage15(true);
  SetTaskProcedure(task, &AutoSaveWait, nullptr);
  return TaskResult::Continue;
}

TaskResult AdventureProcedures::AutoSaveWait(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  if (IsTaskActive(w->m_queryDialogTask)) return TaskResult::Continue;
  w->m_queryDialogTask = nullptr;
  SAutoSaveEntry entry{};
  if (w->m_dialogResult == 1 && SUCCEEDED(GetAutoSaveEntry(w->m_autoSaveAge, &entry)) &&
      entry.fileIndex != 0) {
    w->m_dialogResult = static_cast<LONG>(entry.fileIndex);
    SetTaskProcedure(task, &LoadAfter, nullptr);
    return TaskResult::Repeat;
  }
  if (w->m_dialogResult == 1) LOG_ERROR_HERE();  // no file to go back to: the command resumes
  BroadcastTaskMessage15(false);
  const HRESULT hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr);
  return TaskResult::Continue;
}

// --- the menu -------------------------------------------------------------------------------

HRESULT LoadAdvMenuImage(CVTexture** videoTexture, CSTexture* systemTexture) {
  KP_FAIL_IF(videoTexture == nullptr || systemTexture == nullptr, E_INVALIDARG);
  if (*videoTexture != nullptr) {
    g_Graphics.DeleteTexture(*videoTexture);
    *videoTexture = nullptr;
  }
  systemTexture->Release();
  CArchiveReader reader;
  HRESULT hr = OpenArchiveContent(&reader, kMenuImageArchive, kMenuImageName);
  if (FAILED(hr)) return LOG_HR(hr);
  UINT size = 0;
  hr = LoadPngTexture(systemTexture, &size, reader.GetHandle(), kMenuImageName,
                      static_cast<D3DFORMAT>(0), true, nullptr, nullptr);
  reader.Close();
  if (FAILED(hr)) return LOG_HR(hr);
  hr = g_Graphics.CreateTexture(videoTexture, systemTexture->GsGetWidth(), 1,
                                static_cast<D3DFORMAT>(systemTexture->GsGetFifthField()), false,
                                "");
  if (SUCCEEDED(hr)) hr = (*videoTexture)->SetSource(systemTexture);
  if (SUCCEEDED(hr)) hr = (*videoTexture)->Update(true);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT AdventureProcedures::BuildMenuImage(CTWork_Adventure* w) {
  return LoadAdvMenuImage(&w->m_menuTexture, &w->m_menuImage);
}

HRESULT AddAdvMenuItem(GsMenu::CMenu* menu, const SPartMenuEntry* entry, CTWork_Adventure* adventure) {
  KP_FAIL_IF(menu == nullptr || entry == nullptr, E_INVALIDARG);
  GsMenu::SMenuItem item{};
  item.id = entry->commandId;
  item.labelTexture = adventure ? adventure->MenuTextureSlot() : nullptr;
  item.labelWidth = entry->width;
  item.labelHeight = entry->height;
  // The label sits where the part-menu header puts it, clear of the check box.
  item.labelDx = GetPartMenuHeaderValue(PART_MENU_LAYOUT_VALUE_1);
  item.labelDy = GetPartMenuHeaderValue(PART_MENU_LAYOUT_VALUE_2);
  OffsetPartMenuLayout(&item, entry->imageX, entry->imageY);
  if (entry->checkable) item.flags |= GsMenu::MENU_ITEM_CHECKABLE;
  if (entry->commandId == 0 && entry->subTable == nullptr) {
    item = GsMenu::SMenuItem{};
    item.flags = GsMenu::MENU_ITEM_SEPARATOR;
  } else if (entry->commandId == kMenuAutoSave2) {
    item.flags |= GsMenu::MENU_ITEM_GREYED;
  }
  const LONG index = menu->GetItemCount();
  KP_RETURN_IF_FAILED(menu->InsertItem(index, &item));
  // A record with a sub-table (code 0, or the automatic-save item's code)
  // holds a sub-menu.
  if (entry->subTable != nullptr) {
    GsMenu::CMenu* sub = nullptr;
    KP_RETURN_IF_FAILED(menu->CreateSubMenu(index, &sub));
    for (const SPartMenuEntry* e = entry->subTable; e->commandId != kPartMenuEndId; ++e)
      KP_RETURN_IF_FAILED(AddAdvMenuItem(sub, e, adventure));
  }
  return S_OK;
}

// The sub-menu of the item with that id, searched through the sub-menus.
GsMenu::CMenu* FindSubMenu(GsMenu::CMenu* menu, LONG id) {
  for (auto it = menu->ItemsBegin(); it != menu->ItemsEnd(); ++it) {
    if (it->subMenu == nullptr) continue;
    if (it->id == id) return it->subMenu;
    if (GsMenu::CMenu* found = FindSubMenu(it->subMenu, id)) return found;
  }
  return nullptr;
}

// The sub-table of the entry with that command id, searched through the sub-tables.
static const SPartMenuEntry* FindPartMenuSubTable(const SPartMenuEntry* table, LONG id) {
  for (const SPartMenuEntry* e = table; e != nullptr && e->commandId != kPartMenuEndId; ++e) {
    if (e->subTable == nullptr) continue;
    if (e->commandId == id) return e->subTable;
    if (const SPartMenuEntry* found = FindPartMenuSubTable(e->subTable, id)) return found;
  }
  return nullptr;
}

bool AutoSaveItemPicture(const SPartMenuEntry* pictures, const SAutoSaveEntry& entry, POINT* out) {
  if (pictures == nullptr || out == nullptr || entry.ordinal == 0) return false;
  for (DWORD s = 0; s < entry.situation; ++s) {
    if (pictures[s].commandId == kPartMenuEndId) return false;
  }
  const SPartMenuEntry& row = pictures[entry.situation];
  if (row.commandId == kPartMenuEndId) return false;
  const DWORD ordinal = std::min<DWORD>(entry.ordinal, kAutoSaveRingSize);
  out->x = row.imageX + static_cast<LONG>(ordinal - 1) * row.width;
  out->y = row.imageY;
  return true;
}

HRESULT BuildAdvMenu(GsMenu::CMenu* menu, CTWork_Adventure* adventure, bool replay) {
  KP_FAIL_IF(menu == nullptr || adventure == nullptr, E_INVALIDARG);
  menu->DeleteAllItems();
  const SPartMenuEntry* table = GetPartMenuTable(replay ? kMenuTableReplay : kMenuTableNormal);
  KP_FAIL_IF(table == nullptr, E_FAIL);
  for (const SPartMenuEntry* e = table; e->commandId != kPartMenuEndId; ++e)
    KP_RETURN_IF_FAILED(AddAdvMenuItem(menu, e, adventure));
  menu->CheckItem(kMenuBgm, g_GameSystemInf.IsBgmEnabled());
  menu->CheckItem(kMenuSe, g_GameSystemInf.IsSeEnabled());
  menu->CheckItem(kMenuVoice, g_GameSystemInf.IsVoiceEnabled());
  menu->CheckItem(kMenuSystemSound, g_GameSystemInf.IsSystemSoundEnabled());
  menu->EnableItem(kMenuWindowMode, !IsFullScreenOnly());
  if (replay) return S_OK;
  GsMenu::CMenu* autoSaves = FindSubMenu(menu, GetPartMenuHeaderValue(PART_MENU_AUTO_SAVE_ITEM_ID));
  if (autoSaves == nullptr) {
    LOG_INFO("automatic-save menu item not found");
    return S_OK;
  }
  const DWORD n = CountAutoSaves();
  const SPartMenuEntry* pictures = FindPartMenuSubTable(table, GetPartMenuHeaderValue(PART_MENU_AUTO_SAVE_ITEM_ID));
  for (DWORD i = 0; i < n && static_cast<LONG>(i) < autoSaves->GetItemCount(); ++i) {
    const LONG index = static_cast<LONG>(i);
    SAutoSaveEntry entry{};
    GsMenu::SMenuItem item{};
    POINT at{};
    if (SUCCEEDED(GetAutoSaveEntry(i, &entry)) && SUCCEEDED(autoSaves->GetItemAt(index, &item)) &&
        AutoSaveItemPicture(pictures, entry, &at)) {
      OffsetPartMenuLayout(&item, at.x, at.y);
      KP_RETURN_IF_FAILED(autoSaves->SetItemAt(index, &item));
    }
    autoSaves->EnableItemAt(index, true);
  }
  for (DWORD k = n; k < kAutoSaveRingSize; ++k) {
    if (static_cast<LONG>(n) < autoSaves->GetItemCount()) autoSaves->DeleteItemAt(static_cast<LONG>(n));
  }
  return S_OK;
}

HRESULT CTWork_Adventure::OpenMenu(bool popup, ScenarioStepFunc resumeStep, LONG value) {
  m_resumeStep = resumeStep;
  m_resumeValue = value;
  KP_RETURN_IF_FAILED(BuildAdvMenu(&m_menu, this, m_replayMode != 0));
  GsMenu::SPopupMenuOpenInfo info{};
  GetVirtualCursorPos(&info.x, &info.y);
  info.control = &g_UIControl;
  info.rootId = kPopupMenuRootId;
  info.movePriority = kPopupMovePriority;
  info.drawPriority = kPopupDrawPriority;
  info.focusFirst = popup ? 1 : 0;
  info.menu = &m_menu;
  KP_RETURN_IF_FAILED(OpenPopupMenu(&m_popupMenuTask, m_ownTask, &info));
  AdventureProcedures::SuspendScenario(this);
  return S_OK;
}

TaskResult AdventureProcedures::MenuDispatch(CTaskInfo* task) {
  CTWork_Adventure* w = Work(task);
  if (w == nullptr) return TaskResult::Error;
  const LONG code = w->m_dialogResult;
  TaskProcedure screen = nullptr;
  switch (code) {
    case kMenuSave: screen = w->m_replayMode ? nullptr : &SaveBegin; break;
    case kMenuLoad: screen = w->m_replayMode ? nullptr : &LoadBegin; break;
    case kMenuAutoSave0:
    case kMenuAutoSave0 + 1:
    case kMenuAutoSave2:
      w->m_autoSaveAge = code - kMenuAutoSave0;
      screen = &AutoSaveAsk;
      break;
    case kMenuConfig: screen = &ConfigBegin; break;
    case kMenuTitle: screen = &TitleAsk; break;
    case kMenuHide: screen = &HideBegin; break;
    case kMenuBackLog:
      SetTaskProcedure(task, &BackLogBegin, nullptr);
      return TaskResult::Repeat;
    case kMenuBgm:
      g_GameSystemInf.SetBgmEnabled(!g_GameSystemInf.IsBgmEnabled());
      AdvSound::g_SndManager.RefreshPlaying();
      break;
    case kMenuSe:
      g_GameSystemInf.SetSeEnabled(!g_GameSystemInf.IsSeEnabled());
      AdvSound::g_SndManager.RefreshPlaying();
      break;
    case kMenuVoice: g_GameSystemInf.SetVoiceEnabled(!g_GameSystemInf.IsVoiceEnabled()); break;
    case kMenuSystemSound:
      g_GameSystemInf.SetSystemSoundEnabled(!g_GameSystemInf.IsSystemSoundEnabled());
      break;
    case kMenuWindowMode: PostMessageA(GetMainWindow(), WM_APP, 0, 0); break;
    default: break;
  }
  // The pop-up ends itself after its report; one still running goes now.
  StopTaskIfAny(w->m_popupMenuTask);
  w->m_popupMenuTask = nullptr;
  if (screen != nullptr) {
    SetTaskProcedure(task, screen, nullptr);
    return TaskResult::Continue;
  }
  const HRESULT hr = ResumeCommand(task, w);
  if (FAILED(hr)) return Fatal(hr);
  return TaskResult::Continue;
}

}  // namespace AdvPart
