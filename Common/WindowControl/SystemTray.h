// The system tray: the row of eight buttons the adventure screen shows while
// the player reads (auto, skip, history, save, load, settings, hide the
// window, pin). It fades in when the pointer comes near and, with auto-hide
// on, out when it leaves; it turns its buttons, their keys and a few mouse
// gestures into commands for its parent (notify 13 {task, command, 0}) and
// counts the auto-mode wait down.
#pragma once

#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "win32/Win32Types.h"

class CVTexture;

// Commands exchanged with the adventure part.
enum : LONG {
  kTrayNone = 0,
  kTrayClick = 1,
  kTrayAuto = 4,
  kTraySkip = 5,
  kTrayHideWindow = 6,
  kTrayPin = 8,
  kTraySaveKey = 9,
  kTraySaveClick = 10,
  kTrayLoadKey = 11,
  kTrayLoadClick = 12,
  kTrayHistoryKey = 13,
  kTrayHistoryClick = 14,
  kTrayMenu = 15,
  kTrayRightButton = 16,
  kTraySettingsKey = 17,
  kTraySettingsClick = 18,
  kTrayAutoWaiting = 19,
  kTrayFocusLeaving = 20,
};

constexpr DWORD kTrayAllButtons = 511;
constexpr DWORD kTrayStateCount = 9;

struct STrayCreateInfo {
  DWORD movePriority;
  DWORD drawPriority;
  GsUIF::CControl* control;
  WORD itemId;
  DWORD saveLoadBits;  // 1: save available, 2: load available
};

class CTWork_SystemTray : public ITaskWork {
 public:
  struct Button {
    GsUIF::CItem* item = nullptr;
    DWORD look = 0;  // low two bits: normal, hovered, pressed, disabled; 0x4 "on"
    STrayButtonDef def{};
    LONG commandIndex = -1;
    LONG commandBit = -1;
    CTWork_SystemTray* tray = nullptr;
  };

  CTWork_SystemTray();
  ~CTWork_SystemTray() override;
  const char* GetName() const override { return "CTWork_SystemTray"; }

  HRESULT Init(CTaskInfo* task, GsUIF::CControl* control, WORD itemId, DWORD saveLoadBits);
  void EnableButtons(DWORD values, DWORD changeMask);
  // The input pass (once per frame): the command it produced.
  HRESULT RunInputPass(DWORD step, bool visible, LONG* command);
  // RunInputPass unless it ran this frame, then the ends of skip and auto mode
  // by a skip input (unless noCancel).
  HRESULT UpdateInput(DWORD step, bool visible, bool noCancel, LONG* command);
  HRESULT SetState(LONG state);
  HRESULT RunState(DWORD step);
  void SwitchInput(bool on);
  HRESULT Draw();
  GsUIF::CItem* GetEdgeButton(bool first) const;
  void EndFrame() { m_frameFlags &= ~kFrameInputDone; }
  void SetPosition(LONG x, LONG y);

  // State for callers and tests.
  LONG GetState() const { return m_state; }
  LONG GetTransparency() const { return m_transparency; }
  DWORD GetEnabledMask() const { return m_enabledMask; }
  DWORD GetAutoWait() const { return m_autoWait; }
  void SetAutoWait(DWORD ms) { m_autoWait = ms; }
  void SetDisabledByCaller(bool off) { m_disabledByCaller = off ? 1 : 0; }
  LONG GetHovered() const { return m_hovered; }
  GsUIF::CItem* GetItem() const { return m_item; }
  const Button& GetButton(DWORD slot) const { return m_buttons[slot]; }
  CTaskInfo* GetTask() const { return m_task; }

  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

 private:
  static constexpr DWORD kFrameInputDone = 0x10000;
  typedef HRESULT (CTWork_SystemTray::*StateHandler)(DWORD step);

  HRESULT StateNothing(DWORD step);
  HRESULT StateStartShow(DWORD step);
  HRESULT StateShowing(DWORD step);
  HRESULT StateShown(DWORD step);
  HRESULT StateShownIdle(DWORD step);
  HRESULT StateStartHide(DWORD step);
  HRESULT StateHiding(DWORD step);
  HRESULT StateHidden(DWORD step);
  HRESULT StateHiddenIdle(DWORD step);
  static const StateHandler kStates[kTrayStateCount];

  HRESULT CreateItems();
  void ReleaseItem();
  bool IsInputOff() const;
  bool IsPointerNear() const;
  bool IsCommandAvailable(LONG commandIndex) const;
  HRESULT NotifyCommand(LONG command, INT_PTR* answer);

  CTaskInfo* m_task;
  LONG m_x, m_y;
  Button m_buttons[kTraySlots];
  GsUIF::CControl* m_control;
  WORD m_itemId;
  GsUIF::CItem* m_item;
  LONG m_hovered;
  LONG m_pressed;
  BYTE m_secondCode;
  LONG m_frameCommand;
  DWORD m_frameFlags;
  DWORD m_enabledMask;
  LONG m_offsetX, m_offsetY;
  LONG m_targetX, m_targetY;
  LONG m_transparency;
  LONG m_targetTransparency;
  DWORD m_duration;
  LONG m_elapsed;
  LONG m_level;
  LONG m_zoneA[4];
  LONG m_zoneB[4];
  DWORD m_autoWait;
  LONG m_state;
  CVTexture* m_texture;
  CGsSprite m_sprites;
  CPolyWindow m_outerFrame;
  CPolyWindow m_innerFrame;
  BYTE m_disabledByCaller;
  DWORD m_saveLoadBits;
};

HRESULT CreateSystemTray(CTaskInfo** out, CTaskInfo* parent, const STrayCreateInfo* info);
HRESULT SystemTrayUpdate(CTaskInfo* task, LONG* command, bool noCancel);
HRESULT SystemTraySetAutoWait(CTaskInfo* task, DWORD milliseconds);
bool SystemTrayIsAutoWaiting(CTaskInfo* task);
bool SystemTrayIsShown(CTaskInfo* task);
HRESULT SystemTrayEnable(CTaskInfo* task, bool on);
HRESULT SystemTrayEnableButtons(CTaskInfo* task, DWORD mask);
HRESULT SystemTrayEnableSkip(CTaskInfo* task, bool on);
GsUIF::CItem* SystemTrayGetEdgeButton(CTaskInfo* task, bool first);
HRESULT SystemTrayReleaseTextures(CTaskInfo* task);
HRESULT SystemTrayRestoreTextures(CTaskInfo* task);
