/*
 * Runs the tray of command buttons: its GUI items, its fading, its drawing and the choice of one
 * command per frame. ItemProc records which button is hovered or pressed, and RunInputPass
 * consumes that together with keys and wheel, picks a command by priority and asks the parent task
 * about it. The pass may be started by SystemTrayUpdate or by TrayMove; kFrameInputDone keeps the
 * second caller from repeating it. A table of numbered states then drives the fade, and Draw uses
 * the resulting transparency and offsets. SetPosition has to come before Init, which builds the
 * items from the stored position.
 */
#include "Common/WindowControl/SystemTray.h"

#include <algorithm>
#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ScriptFlags.h"

namespace {

constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT kNoTask = static_cast<HRESULT>(0x80040201u);
constexpr DWORD kNoticeTrayInput = 4096;  // the input-switch message of the notify handler

// The commands of the command indices: by the decide key, by a click.
struct SIndexCommands {
  LONG key;
  LONG click;
};
// The row is the button's command index, not its slot on the tray. The same numbers are written
// out elsewhere: 3 and 4 in IsCommandAvailable, 0, 1 and 7 in Draw, so the rows can't be reordered
// alone.
constexpr SIndexCommands kIndexCommands[kTraySlots] = {
    {kTrayAuto, kTrayAuto},
    {kTraySkip, kTraySkip},
    {kTrayHistoryKey, kTrayHistoryClick},
    {kTraySaveKey, kTraySaveClick},
    {kTrayLoadKey, kTrayLoadClick},
    {kTraySettingsKey, kTraySettingsClick},
    {kTrayHideWindow, kTrayHideWindow},
    {kTrayPin, kTrayPin},
};

// The input pass's order: the first whose enable bit is on and whose action
// is pressed (or which the buttons produced) wins.
struct SPriority {
  LONG command;
  // Tested against m_enabledMask, so switching a button off also switches off the key action of
  // the same command.
  DWORD enableBit;
  DWORD action;  // pressed this frame; 0: the buttons only
};
// The key and click rows of a command share their enable bit. kTrayPin has no row because
// RunInputPass deals with it before it reaches this table.
constexpr SPriority kPriorities[] = {
    {kTrayHideWindow, 0x100, 0x10000 | 0x4},
    {kTraySettingsKey, 0x80, 0x80000},
    {kTraySettingsClick, 0x80, 0},
    {kTraySaveKey, 0x8, 0x100000},
    {kTraySaveClick, 0x8, 0},
    {kTrayLoadKey, 0x10, 0x200000},
    {kTrayLoadClick, 0x10, 0},
    {kTrayAuto, 0x1, 0x4000},
    {kTraySkip, 0x2, 0x2000},
    {kTrayHistoryKey, 0x4, 0x8000},
    {kTrayHistoryClick, 0x4, 0},  // also the wheel, see below
};

// The rectangle is left, top, right, bottom. Right and bottom must not lie before left and top,
// since the differences are cast to unsigned sizes.
bool IsPointerIn(const LONG* rect) {
  return IsPointInVirtualRect(
      GetInputLetterboxView(), g_InputPlus.GetMouseX(), g_InputPlus.GetMouseY(), rect[0], rect[1],
      static_cast<UINT>(rect[2] - rect[0]), static_cast<UINT>(rect[3] - rect[1]));
}

// The input pass, then (while shown) the state's step; the frame's command
// is the caller's to ask for.
TaskResult TrayMove(CTaskInfo* task) {
  return MoveTaskWork<CTWork_SystemTray>(task, [task](CTWork_SystemTray& work) {
    const DWORD step = g_GameClock.GetClampedStep();
    LONG command = 0;
    // This runs for a hidden tray too, so the automatic wait goes on counting down. If
    // SystemTrayUpdate already made the pass in this frame, the call returns early without
    // repeating it.
    HRESULT hr = work.UpdateInput(step, task->IsVisible(), false, &command);
    if (SUCCEEDED(hr) && task->IsVisible()) hr = work.RunState(step);
    // Reached after a failure as well, so a failed step still closes the frame.
    work.EndFrame();
    return hr;
  });
}

INT_PTR TrayNotify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_ACTIVE && code != TASK_NOTIFY_VISIBLE && code != kNoticeTrayInput)
    return 0;
  CTWork_SystemTray* work = nullptr;
  if (FAILED(FindTaskWork(task, &work)) || work == nullptr) return 0;
  // Input needs the task to be both active and visible. The notice brings one half in its argument
  // and the other half is read from the task: an active notice with argument 1 for a hidden task
  // still switches input off.
  const bool other = code == TASK_NOTIFY_ACTIVE ? task->IsVisible() : task->IsActive();
  work->SwitchInput(argument != 0 && other);
  return 0;
}

// Both lookups end in null on failure, so callers have to test the result.
CTWork_SystemTray* TrayOf(CTaskInfo* task, bool checked) {
  CTWork_SystemTray* work = nullptr;
  KP_FAIL_IF_FAILED(checked ? GetTaskWork(task, &work) : FindTaskWork(task, &work), nullptr);
  return work;
}

}  // namespace

// m_state is the index into this table, and the state methods assign it as bare numbers, so the
// order is fixed. Showing runs 1, 2, 3, 4 and hiding runs 5, 6, 7, 8; state 4 leads to 5 and state
// 8 leads back to 1.
const CTWork_SystemTray::StateHandler CTWork_SystemTray::kStates[kTrayStateCount] = {
    &CTWork_SystemTray::StateNothing,    &CTWork_SystemTray::StateStartShow,
    &CTWork_SystemTray::StateShowing,    &CTWork_SystemTray::StateShown,
    &CTWork_SystemTray::StateShownIdle,  &CTWork_SystemTray::StateStartHide,
    &CTWork_SystemTray::StateHiding,     &CTWork_SystemTray::StateHidden,
    &CTWork_SystemTray::StateHiddenIdle,
};

// Begins fully transparent and in state 0, which does nothing; Init moves it on to state 7.
CTWork_SystemTray::CTWork_SystemTray()
    : m_task(nullptr),
      m_x(0),
      m_y(0),
      m_control(nullptr),
      m_itemId(0),
      m_item(nullptr),
      m_hovered(-1),
      m_pressed(-1),
      m_secondCode(0),
      m_frameCommand(0),
      m_frameFlags(0),
      m_enabledMask(kTrayAllButtons),
      m_offsetX(0),
      m_offsetY(0),
      m_targetX(0),
      m_targetY(0),
      m_transparency(255),
      m_targetTransparency(255),
      m_duration(1000),
      m_elapsed(0),
      m_level(0),
      m_zoneA{},
      m_zoneB{},
      m_autoWait(0),
      m_state(0),
      m_texture(nullptr),
      m_disabledByCaller(0),
      m_saveLoadBits(0) {}

CTWork_SystemTray::~CTWork_SystemTray() { ReleaseItem(); }

// Deletes the parent item alone and just clears the pointers to the buttons created under it. The
// control is called here, also from the destructor, so it must still exist while the tray has an
// item.
void CTWork_SystemTray::ReleaseItem() {
  if (m_item != nullptr && m_control != nullptr) m_control->DeleteItem(m_item);
  m_item = nullptr;
  for (Button& button : m_buttons) button.item = nullptr;
}

// Stores the position and shifts both zones by it; an item that already exists is not moved.
void CTWork_SystemTray::SetPosition(LONG x, LONG y) {
  const STrayLayout& layout = g_SystemTrayLayout;
  m_x = x;
  m_y = y;
  for (int i = 0; i < 4; ++i) {
    // Even entries are left and right and take x, odd ones are top and bottom and take y. With x =
    // 40 a layout edge of 10 becomes 50, and a zone B delta of -8 then gives 42.
    m_zoneA[i] = layout.zoneA[i] + ((i & 1) ? y : x);
    m_zoneB[i] = m_zoneA[i] + layout.zoneBDelta[i];
  }
}

HRESULT CTWork_SystemTray::Init(CTaskInfo* task, GsUIF::CControl* control, WORD itemId,
                                DWORD saveLoadBits) {
  KP_FAIL_IF(task == nullptr || control == nullptr, E_INVALIDARG);
  // Has to run while m_control is still the old control, because that one must delete the old
  // item.
  ReleaseItem();
  m_saveLoadBits = saveLoadBits;
  m_task = task;
  task->SetNotifyHandler(&TrayNotify);
  m_texture = GetSystemTrayTexture();
  // The texture is fetched, not created, so it must exist before a tray can be initialised.
  KP_FAIL_IF(m_texture == nullptr, kNotReady);
  m_control = control;
  m_itemId = itemId;
  KP_RETURN_IF_FAILED(CreateItems());
  // The frames are set up from copies, so storing the texture doesn't change the global layout.
  SPolyWindowLayout outer = g_SystemTrayLayout.outerFrame;
  SPolyWindowLayout inner = g_SystemTrayLayout.innerFrame;
  outer.texture = m_texture;
  inner.texture = m_texture;
  KP_RETURN_IF_FAILED(m_outerFrame.SetLayout(&outer));
  KP_RETURN_IF_FAILED(m_innerFrame.SetLayout(&inner));
  KP_RETURN_IF_FAILED(m_sprites.Create(100));
  m_elapsed = 0;
  m_duration = 1000;
  m_level = 0;
  m_targetX = m_targetY = 0;
  m_targetTransparency = 255;
  m_offsetX = m_offsetY = 0;
  m_transparency = 255;
  m_pressed = -1;
  m_secondCode = 0;
  m_disabledByCaller = 0;
  // The first step runs StateHidden, which sets the hidden values and then lets the pointer bring
  // the tray up.
  m_state = 7;
  return S_OK;
}

HRESULT CTWork_SystemTray::CreateItems() {
  const STrayLayout& layout = g_SystemTrayLayout;
  m_enabledMask = kTrayAllButtons;
  GsUIF::SItemCreateInfo info{};
  info.id = m_itemId;
  info.style = 0;
  info.x = m_x;
  info.y = m_y;
  // The right and bottom edges of the layout's zone A serve as width and height here and in Draw,
  // which is correct as long as that zone starts at 0, 0.
  info.width = layout.zoneA[2];
  info.height = layout.zoneA[3];
  info.linkUp = 0x20001;
  info.linkDown = 0x20000;
  info.linkLeft = 0x20001;
  info.linkRight = 0x20000;
  // ItemProc reads the tray back from this word. On the button items the same word holds the
  // Button and the tray goes into user1, so the two kinds of item must not be mixed up.
  info.user0 = reinterpret_cast<DWORD_PTR>(this);
  m_item = m_control->CreateItem(nullptr, "Item", &info, nullptr);
  KP_FAIL_IF(m_item == nullptr, E_FAIL);
  m_item->SetProc(&ItemProc);
  m_item->SetLayer(0);
  for (DWORD i = 0; i < kTraySlots; ++i) {
    Button& button = m_buttons[i];
    // Slots past slotCount still get an item, but index and bit are -1: EnableButtons passes over
    // them, and a press on them stores -1, which counts as no press.
    button.commandIndex = i < layout.slotCount ? layout.commandIndex[i] : -1;
    button.commandBit = i < layout.slotCount ? layout.commandBit[i] : -1;
    button.def = layout.buttons[button.commandIndex >= 0 ? button.commandIndex : i];
    button.look = 0;
    button.tray = this;
    GsUIF::SItemCreateInfo b = info;
    // The id is the slot number, and ItemProc stores it in m_hovered, so -1 is free to mean that
    // nothing is hovered.
    b.id = static_cast<WORD>(i);
    b.style = 5;
    b.x = button.def.x;
    b.y = button.def.y;
    b.width = button.def.width;
    b.height = button.def.height;
    b.user0 = reinterpret_cast<DWORD_PTR>(&button);
    b.user1 = reinterpret_cast<DWORD_PTR>(this);
    button.item = m_control->CreateItem(m_item, "Button", &b, nullptr);
    KP_FAIL_IF(button.item == nullptr, E_FAIL);
    // With eight slots, i + 7 is one step back with wrap-around: slot 0 links left to 7 and slot 7
    // links right to 0.
    button.item->SetLinkLeft((i + 7) % kTraySlots);
    button.item->SetLinkRight((i + 1) % kTraySlots);
    button.item->SetLinkUp(GsUIF::kLinkSelf);
    button.item->SetLinkDown(GsUIF::kLinkSelf);
  }
  // Save and load stay off without their availability bits.
  EnableButtons(kTrayAllButtons, kTrayAllButtons);
  return S_OK;
}

// With saveLoadBits 2, load is available and save is not. Other indices, the -1 of an unused slot
// included, count as available.
bool CTWork_SystemTray::IsCommandAvailable(LONG commandIndex) const {
  if (commandIndex == 3) return (m_saveLoadBits & 1) != 0;
  if (commandIndex == 4) return (m_saveLoadBits & 2) != 0;
  return true;
}

// changeMask selects the buttons to touch and values gives their new state: values 0 with mask 2
// turns off the button with bit 2 and leaves the rest alone. A command that has no slot keeps the
// bit CreateItems gave it.
void CTWork_SystemTray::EnableButtons(DWORD values, DWORD changeMask) {
  for (Button& button : m_buttons) {
    if (button.commandBit == -1 || (static_cast<DWORD>(button.commandBit) & changeMask) == 0)
      continue;
    const DWORD bit = static_cast<DWORD>(button.commandBit);
    const bool enable = (values & bit) != 0 && IsCommandAvailable(button.commandIndex);
    if (enable) {
      m_enabledMask |= bit;
    } else {
      m_enabledMask &= ~bit;
    }
    if (button.item != nullptr) button.item->Enable(enable);
  }
}

// Sets the two item flags as a pair: off means 100 set and 200 clear, which is exactly what
// IsInputOff tests.
void CTWork_SystemTray::SwitchInput(bool on) {
  if (m_item == nullptr) return;
  if (on) {
    // With auto-hide on, flag 100 is left to the states, which clear it when the tray comes up and
    // set it when it goes.
    if (!g_GameSystemInf.IsTrayAutoHide()) m_item->SetFlag100(false);
    m_item->SetFlag200(true);
  } else {
    m_item->SetFlag100(true);
    m_item->SetFlag200(false);
  }
  // A caller's SystemTrayEnable(false) outlasts any change of activity or visibility, because it
  // is checked again here.
  m_item->Enable(on && !m_disabledByCaller);
}

// Flag 100 alone is not enough: a tray that has merely faded out has it set too, but keeps flag
// 200 and can come back.
bool CTWork_SystemTray::IsInputOff() const {
  return m_item != nullptr && m_item->GetFlag100() && !m_item->GetFlag200();
}

HRESULT CTWork_SystemTray::NotifyCommand(LONG command, INT_PTR* answer) {
  // The request lives on the stack, so the parent must be finished with it when the call returns.
  STaskRequest request{m_task, static_cast<DWORD>(command), 0};
  const INT_PTR result =
      m_task->NotifyParent(TASK_NOTIFY_REQUEST, reinterpret_cast<INT_PTR>(&request));
  if (answer != nullptr) *answer = result;
  return S_OK;
}

// Makes the frame's single input pass: it counts down the automatic wait, takes over the recorded
// button press, picks the winning command and lets the parent answer it. The out value ends as a
// command, kTrayClick for input that needs no further action, or kTrayNone.
HRESULT CTWork_SystemTray::RunInputPass(DWORD step, bool visible, LONG* out) {
  LONG command = kTrayNone;
  if (visible && g_InputPlus.IsPressed(0x1) && IsPointerIn(m_zoneA)) command = kTrayClick;
  if (m_autoWait != 0) {
    // The strict comparison keeps the unsigned subtraction from wrapping. A wait of 30 with steps
    // of 16 leaves 14 and notifies the parent; the next pass sets 0 without a notice.
    if (m_autoWait > step) {
      m_autoWait -= step;
      NotifyCommand(kTrayAutoWaiting, nullptr);
    } else {
      m_autoWait = 0;
    }
  }
  // The press is taken and cleared at once, so it counts for one pass, and one that arrives while
  // nothing is hovered is dropped.
  const LONG pressed = m_pressed;
  const BYTE second = m_secondCode;
  m_pressed = -1;
  m_secondCode = 0;
  if (m_hovered != -1) {
    if (m_control != nullptr && m_control->IsCaptured()) command = kTrayClick;
    if (pressed >= 0 && pressed < static_cast<LONG>(kTraySlots)) {
      command = second ? kIndexCommands[pressed].click : kIndexCommands[pressed].key;
      if (!second) {
        // After a decision by key, focus and hover are given up; otherwise m_hovered would keep an
        // auto-hiding tray on screen.
        if (m_control != nullptr) m_control->SetFocus(nullptr, 0);
        m_hovered = -1;
      }
    }
  }
  // Result and flag are stored before the early returns below, so those passes count as done too.
  m_frameCommand = command;
  m_frameFlags |= kFrameInputDone;
  *out = command;
  // With input off the command is discarded, but the wait has been counted and the press cleared
  // by now.
  if (IsInputOff() || (m_item != nullptr && m_item->IsDisabled())) {
    m_frameCommand = *out = kTrayNone;
    return S_OK;
  }
  // The pin is handled right here: it flips auto-hide and informs the parent, whose answer is not
  // used.
  if (command == kTrayPin) {
    g_GameSystemInf.SetTrayAutoHide(!g_GameSystemInf.IsTrayAutoHide());
    NotifyCommand(kTrayPin, nullptr);
    return S_OK;
  }
  LONG winner = kTrayNone;
  for (const SPriority& p : kPriorities) {
    if ((m_enabledMask & p.enableBit) == 0) continue;
    // A row wins through the command its button produced or through its own key action; the loop
    // stops at the first hit, so earlier rows beat later ones.
    bool hit = command == p.command || (p.action != 0 && g_InputPlus.IsPressed(p.action));
    if (p.command == kTrayHistoryClick && !hit)
      hit = g_GameSystemInf.IsWheelOpensBackLog() && GetMouseWheelNotches() > 0 &&
            !m_item->IsDisabled();
    if (hit) {
      winner = p.command;
      break;
    }
  }
  // The menu and right-button commands have no enable bit and are tried only when no row matched.
  if (winner == kTrayNone) {
    if (g_InputPlus.IsPressed(0x200)) {
      winner = kTrayMenu;
    } else if (g_InputPlus.IsJustReleased(0x2)) {
      winner = kTrayRightButton;
    }
  }
  // A plain click on the tray leaves here: the out value stays kTrayClick and the parent is not
  // asked.
  if (winner == kTrayNone) return S_OK;
  INT_PTR answer = 0;
  NotifyCommand(winner, &answer);
  // The parent's answer has three meanings: negative is a failure code, 0 leaves the command to
  // the caller, and a positive value turns it into kTrayClick, so the caller sees input but has no
  // command to carry out.
  if (answer < 0) {
    const HRESULT hr = static_cast<HRESULT>(answer);
    return LOG_HR(hr);
  }
  m_frameCommand = *out = answer != 0 ? kTrayClick : winner;
  return S_OK;
}

HRESULT CTWork_SystemTray::UpdateInput(DWORD step, bool visible, bool noCancel, LONG* out) {
  // A repeated call in the same frame learns only whether there was a command, as 1 or 0, not
  // which one.
  if (m_frameFlags & kFrameInputDone) {
    *out = m_frameCommand != kTrayNone ? 1 : 0;
    return S_OK;
  }
  KP_RETURN_IF_FAILED(RunInputPass(step, visible, out));
  // Input that gave the tray no command may end skip or auto mode. Skip is looked at first and one
  // input ends one mode; noCancel turns this off.
  if (!noCancel && *out == kTrayNone && IsSkipInput()) {
    if (IsSkipMode() && g_GameSystemInf.IsSkipCancelOnClick()) {
      SetSkipMode(false);
      *out = kTrayClick;
    } else if (IsAutoMode() && g_GameSystemInf.IsAutoCancelOnClick()) {
      SetAutoMode(false);
      *out = kTrayClick;
    }
  }
  return S_OK;
}

HRESULT CTWork_SystemTray::SetState(LONG state) { return SetTableState(&m_state, state, kStates); }

HRESULT CTWork_SystemTray::RunState(DWORD step) {
  return RunTableState(this, m_state, kStates, step);
}

HRESULT CTWork_SystemTray::StateNothing(DWORD) { return S_OK; }

// Goes straight on into StateShowing, so the fade moves in the same frame.
HRESULT CTWork_SystemTray::StateStartShow(DWORD step) {
  m_duration = 100;
  // A hide stopped after 50 of its 200 ms has level 256 - 64 = 192, so the show starts at 192 *
  // 100 / 256 = 75 of 100 ms. Both give transparency 63, so there is no jump. After a finished
  // hide the level is 0 and the fade runs in full.
  m_elapsed = m_level * 100 / 256;  // continues an interrupted hide
  if (m_item != nullptr) m_item->SetFlag100(false);
  m_state = 2;
  return StateShowing(step);
}

// Halfway, at 50 of 100 ms, c is 128 and the transparency 255 * 128 / 256 = 127. Elapsed time is
// capped at the duration, so c ends at exactly 256 with transparency and level 0.
HRESULT CTWork_SystemTray::StateShowing(DWORD step) {
  m_elapsed += static_cast<LONG>(step);
  if (m_elapsed >= static_cast<LONG>(m_duration)) {
    m_elapsed = static_cast<LONG>(m_duration);
    m_state = 3;
  }
  const LONG c = m_elapsed * 256 / static_cast<LONG>(m_duration);
  m_transparency = 255 * (256 - c) / 256;
  m_level = 256 - c;
  return S_OK;
}

// Sets the exact end values, whatever the fade left behind, and checks for hiding in the same
// step.
HRESULT CTWork_SystemTray::StateShown(DWORD step) {
  m_duration = 1000;
  m_elapsed = 0;
  m_transparency = 0;
  m_offsetX = m_offsetY = 0;
  if (m_item != nullptr) m_item->SetFlag100(false);
  m_state = 4;
  return StateShownIdle(step);
}

HRESULT CTWork_SystemTray::StateShownIdle(DWORD) {
  // Hiding needs auto-hide on, the pointer outside zone B and no hovered button, so a button
  // reached by keyboard also holds the tray open.
  if (g_GameSystemInf.IsTrayAutoHide() && !IsPointerIn(m_zoneB) && m_hovered == -1) m_state = 5;
  return S_OK;
}

HRESULT CTWork_SystemTray::StateStartHide(DWORD step) {
  m_duration = 200;
  m_elapsed = 0;  // the level is 0 whenever the tray is fully shown
  // Flag 200 stays as it is, so IsInputOff remains false and the pointer can still call the tray
  // back.
  if (m_item != nullptr) m_item->SetFlag100(true);
  m_state = 6;
  return StateHiding(step);
}

// The level falls from 256 to 0 as the tray fades and is what StateStartShow resumes from.
HRESULT CTWork_SystemTray::StateHiding(DWORD step) {
  m_elapsed += static_cast<LONG>(step);
  if (m_elapsed >= static_cast<LONG>(m_duration)) {
    m_elapsed = static_cast<LONG>(m_duration);
    m_state = 7;
  }
  const LONG d = m_elapsed * 256 / static_cast<LONG>(m_duration);
  m_transparency = 255 * d / 256;
  m_level = 256 - d;
  // Checked on each step of the fade, so a returning pointer sets state 1 at once, even over the 7
  // set just above on the last step.
  return StateHiddenIdle(step);
}

// Settles on the target transparency and offsets, which Init sets to 255 and 0.
HRESULT CTWork_SystemTray::StateHidden(DWORD step) {
  m_duration = 1000;
  m_elapsed = 0;
  m_transparency = m_targetTransparency;
  m_offsetX = m_targetX;
  m_offsetY = m_targetY;
  if (m_item != nullptr) m_item->SetFlag100(true);
  m_state = 8;
  return StateHiddenIdle(step);
}

HRESULT CTWork_SystemTray::StateHiddenIdle(DWORD) {
  // Keeps a tray whose task is inactive from appearing just because the pointer passes over it.
  if (IsInputOff()) return S_OK;
  if (IsPointerIn(m_zoneB) || m_hovered != -1) m_state = 1;
  return S_OK;
}

// Draws the inner frame first, then the outer frame over it, then the buttons as one sprite batch
// with a single texture.
HRESULT CTWork_SystemTray::Draw() {
  KP_FAIL_IF(m_texture == nullptr, kNotReady);
  const STrayLayout& layout = g_SystemTrayLayout;
  const LONG x = m_x + m_offsetX;
  const LONG y = m_y + m_offsetY;
  const LONG visible = 255 - m_transparency;
  const LONG opacity = std::min<LONG>(g_GameSystemInf.GetWindowOpacity(), 255);
  // The inset is taken off the size and added to the position, so the inner frame ends at the same
  // right and bottom edges as the outer one.
  m_innerFrame.SetSize(layout.zoneA[2] - layout.insetX, layout.zoneA[3] - layout.insetY);
  // The player's window opacity affects only the inner frame: opacity 128 at visibility 127 gives
  // 128 * 127 / 255 = 63, while the outer frame and buttons use 127.
  m_innerFrame.SetAlpha(opacity * visible / 255);
  m_innerFrame.SetPosition(x + layout.insetX, y + layout.insetY);
  KP_RETURN_IF_FAILED(m_innerFrame.Draw(&g_Graphics, nullptr));
  m_outerFrame.SetSize(layout.zoneA[2], layout.zoneA[3]);
  m_outerFrame.SetAlpha(visible);
  m_outerFrame.SetPosition(x, y);
  KP_RETURN_IF_FAILED(m_outerFrame.Draw(&g_Graphics, nullptr));

  m_sprites.Clear();
  m_sprites.SetBlendMode(0);
  m_sprites.SetTexture(m_texture);
  for (Button& button : m_buttons) {
    bool on = false;
    switch (button.commandIndex) {
      case 0: on = IsAutoMode(); break;
      case 1: on = IsSkipMode(); break;
      case 7: on = !g_GameSystemInf.IsTrayAutoHide(); break;
      default: break;
    }
    // Bit 4 of the look is refreshed from the game's modes on each draw, so it follows a mode that
    // was changed elsewhere.
    button.look = on ? (button.look | 4) : (button.look & ~4u);
    if (button.item == nullptr || !IsCommandAvailable(button.commandIndex)) continue;
    DWORD look = button.look & 3;
    // The disabled look goes into the local copy, so the button's own look is still there when it
    // is enabled again.
    if (button.item->IsDisabled() || !m_control->IsLayerActive(button.item->GetLayer())) look = 3;
    // Pictures 0 to 3 are for a mode that is off, 4 to 7 for one that is on: a hovered button of a
    // running mode takes 4 + 1 = 5.
    const POINT source = button.def.sources[(on ? 4 : 0) + look];
    const RECT rect{source.x, source.y, source.x + button.def.pictureWidth,
                    source.y + button.def.pictureHeight};
    // The offsets are not part of the item's position, so they have to be added here.
    m_sprites.AddSprite(button.item->GetAbsoluteX() + m_offsetX + button.def.pictureX,
                        button.item->GetAbsoluteY() + m_offsetY + button.def.pictureY, &rect,
                        static_cast<WORD>(visible));
  }
  return m_sprites.Draw(&g_Graphics, nullptr);
}

// For the last button the loop runs through and keeps the latest match. Null means that no button
// accepts input.
GsUIF::CItem* CTWork_SystemTray::GetEdgeButton(bool first) const {
  GsUIF::CItem* found = nullptr;
  for (const Button& button : m_buttons) {
    if (button.item == nullptr || !button.item->IsInputTarget()) continue;
    if (first) return button.item;
    found = button.item;
  }
  return found;
}

// Handles the messages of the tray's parent item, including the notices of its buttons. It records
// states for RunInputPass and Draw and carries out no command itself.
DWORD CTWork_SystemTray::ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  CTWork_SystemTray* tray = reinterpret_cast<CTWork_SystemTray*>(item->GetUserWord0());
  switch (message) {
    case GsUIF::kMsgNotify: {
      const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
      if (notice == nullptr || notice->item == nullptr || tray == nullptr) return 0;
      Button* button = reinterpret_cast<Button*>(notice->item->GetUserWord0());
      if (button == nullptr) return 0;
      const LONG id = notice->item->GetId();
      // Kept aside so that changes of the hover look don't lose the mode bit.
      const DWORD on = button->look & 4;
      switch (notice->code) {
        case 1: tray->m_hovered = -1; break;
        case 2:
        case 3:
          button->look = on | 1;
          tray->m_hovered = id;
          break;
        case 4: button->look = on | 2; break;
        case 5: button->look = on; break;
        case 6:
          button->look = on;
          tray->m_hovered = -1;
          break;
        case 7: RequestSystemSe(0); break;
        case 9:
          // Shows the button as switched on at once; the next Draw corrects bit 4 from the real
          // mode.
          button->look = 4 | 1;
          tray->m_pressed = button->commandIndex;
          // 1 makes RunInputPass take the click column of kIndexCommands, 0 the key column.
          tray->m_secondCode = 1;
          break;
        case 10:
          button->look = 4;
          tray->m_pressed = button->commandIndex;
          tray->m_secondCode = 0;
          break;
        case 14: RequestSystemSe(2); return 1;
        default: break;
      }
      return 0;
    }
    case GsUIF::kMsgFocusEntered: {
      GsUIF::SFocusEnteredRecord* record = static_cast<GsUIF::SFocusEnteredRecord*>(param);
      if (record != nullptr && tray != nullptr)
        record->item = tray->GetEdgeButton(!record->fromEnd);
      return 0;
    }
    case GsUIF::kMsgFocusMoveRequest: {
      GsUIF::SFocusMoveRequest* request = static_cast<GsUIF::SFocusMoveRequest*>(param);
      // A candidate that is already set is respected; the parent task is asked only when there is
      // none.
      if (request == nullptr || request->candidate != nullptr || tray == nullptr ||
          tray->m_task == nullptr)
        return 0;
      request->candidate = AskParentForFocus(tray->m_task, kTrayFocusLeaving, request->direction);
      return 0;
    }
    case GsUIF::kMsgFocusLeaving:
    case GsUIF::kMsgFocusArriving: return 0;
    default: return GsUIF::DefItemProc(item, message, param, formData);
  }
}

HRESULT CreateSystemTray(CTaskInfo** out, CTaskInfo* parent, const STrayCreateInfo* info) {
  KP_FAIL_IF(info == nullptr || info->itemId == 0, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_SystemTray* work = CreateWorkTask<CTWork_SystemTray>(out, "CTWork_SystemTray", &task);
  if (work == nullptr) return E_FAIL;
  SetupWindowTask(task, info->movePriority, info->drawPriority, &TrayMove,
                  &DrawTaskWork<CTWork_SystemTray>);
  LinkTask(parent, task, 1);
  // Must precede Init, which copies the position into the new item.
  work->SetPosition(g_SystemTrayLayout.x, g_SystemTrayLayout.y);
  const HRESULT hr = work->Init(task, info->control, info->itemId, info->saveLoadBits);
  if (FAILED(hr)) {
    LOG_HR(hr);
    // The task is already linked to the parent at this point, so a failed Init has to end it.
    EndTask(task);
    return hr;
  }
  return S_OK;
}

HRESULT SystemTrayUpdate(CTaskInfo* task, LONG* command, bool noCancel) {
  KP_FAIL_IF(task == nullptr, kNoTask);
  KP_FAIL_IF(command == nullptr, E_INVALIDARG);
  CTWork_SystemTray* work = TrayOf(task, true);
  if (work == nullptr) return kNotReady;
  KP_RETURN_IF_FAILED(
      work->UpdateInput(g_GameClock.GetClampedStep(), task->IsVisible(), noCancel, command));
  const LONG c = *command;
  // A real command ends the other modes if the player's options say so: choosing skip can end auto
  // but leaves skip running, and choosing save can end both. Plain clicks and the wait notice
  // change nothing.
  if (c != kTrayNone && c != kTrayClick && c != kTrayAutoWaiting) {
    if (c != kTrayAuto && g_GameSystemInf.IsAutoCancelOnClick()) SetAutoMode(false);
    if (c != kTraySkip && g_GameSystemInf.IsSkipCancelOnClick()) SetSkipMode(false);
  }
  return S_OK;
}

HRESULT SystemTraySetAutoWait(CTaskInfo* task, DWORD milliseconds) {
  KP_FAIL_IF(task == nullptr, kNoTask);
  CTWork_SystemTray* work = TrayOf(task, true);
  if (work == nullptr) return kNotReady;
  work->SetAutoWait(milliseconds);
  return S_OK;
}

bool SystemTrayIsAutoWaiting(CTaskInfo* task) {
  KP_FAIL_IF(task == nullptr, false);
  CTWork_SystemTray* work = TrayOf(task, true);
  return work != nullptr && work->GetAutoWait() != 0;
}

bool SystemTrayIsShown(CTaskInfo* task) {
  return task != nullptr && task->IsActive() && task->IsVisible();
}

HRESULT SystemTrayEnable(CTaskInfo* task, bool on) {
  // 1 is a success code, so calling this without a tray is not an error.
  if (task == nullptr) return 1;
  CTWork_SystemTray* work = TrayOf(task, true);
  if (work == nullptr) return kNotReady;
  work->SetDisabledByCaller(!on);
  // Recomputed from the task's state, so enabling a hidden tray leaves its item off until the task
  // is shown.
  work->SwitchInput(task->IsActive() && task->IsVisible());
  return S_OK;
}

HRESULT SystemTrayEnableButtons(CTaskInfo* task, DWORD mask) {
  if (task == nullptr) return 1;
  CTWork_SystemTray* work = TrayOf(task, false);
  if (work == nullptr) return kNotReady;
  // The mask is the complete new state: buttons whose bit is missing are switched off, and save
  // and load still need their availability bits.
  work->EnableButtons(mask, kTrayAllButtons);
  return S_OK;
}

HRESULT SystemTrayEnableSkip(CTaskInfo* task, bool on) {
  if (task == nullptr) return 1;
  CTWork_SystemTray* work = TrayOf(task, false);
  if (work == nullptr) return kNotReady;
  // 2 is the enable bit of the skip row in kPriorities, so this stops the skip key as well as the
  // button.
  work->EnableButtons(on ? 2 : 0, 2);
  return S_OK;
}

GsUIF::CItem* SystemTrayGetEdgeButton(CTaskInfo* task, bool first) {
  if (task == nullptr) return nullptr;
  CTWork_SystemTray* work = TrayOf(task, false);
  return work != nullptr ? work->GetEdgeButton(first) : nullptr;
}

HRESULT SystemTrayReleaseTextures(CTaskInfo* task) {
  KP_FAIL_IF(task == nullptr, kNoTask);
  // The texture is the shared one and the task is only tested for null, so the release affects
  // whatever else draws with it. Having no texture counts as success.
  CVTexture* texture = GetSystemTrayTexture();
  return texture != nullptr ? texture->RequestRelease() : S_OK;
}

HRESULT SystemTrayRestoreTextures(CTaskInfo* task) {
  KP_FAIL_IF(task == nullptr, kNoTask);
  CVTexture* texture = GetSystemTrayTexture();
  return texture != nullptr ? texture->RestoreReleased() : S_OK;
}
