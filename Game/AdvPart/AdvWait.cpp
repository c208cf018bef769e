/*
 * Runs one frame of a command's wait for the player and works out where the wait icon goes. Poll
 * first applies the wait mode through ShowWait and enables the requested tray buttons, then takes
 * one of two paths. With a resume step the adventure handles the frame's input and Poll passes its
 * answer on; without one Poll runs the tray itself and reports skip and advance input. A failed
 * tray call comes back as taken with its result, so a caller has to test taken before the other
 * fields.
 */
#include "Game/AdvPart/AdvWait.h"

#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace AdvPart {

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
  // Only bits 4 to 11 of the options are looked at, and each group must equal one of its three
  // known values; out stays unwritten otherwise.
  KP_FAIL_IF(!knownVertical || !knownHorizontal, E_INVALIDARG);
  // With an area from 100 to 500 the left, centre and right points are 100, 100 + 400 / 2 = 300
  // and 500.
  const LONG px = horizontal == AdvWindow::kWaitIconHLeft ? area.left
                  : horizontal == AdvWindow::kWaitIconHCenter
                      ? area.left + (area.right - area.left) / 2
                      : area.right;
  const LONG py = vertical == AdvWindow::kWaitIconVTop ? area.top
                  : vertical == AdvWindow::kWaitIconVCenter
                      ? area.top + (area.bottom - area.top) / 2
                      : area.bottom;
  // The anchor's origin sets the icon's start, centre or end at the point:
  // resolved on the span from the point back over the icon's size.
  out->x = AdvWindow::ResolveSkinAnchor(px, px - icon.width, icon.x);
  out->y = AdvWindow::ResolveSkinAnchor(py, py - icon.height, icon.y);
  return S_OK;
}

HRESULT ShowWait(const SAdvFaces* faces, bool textWait, EWaitMode mode, bool icon) {
  CTWork_Adventure* adventure = faces->WaitWork();
  adventure->SetTextWaitFlag(textWait);
  adventure->SetWaitMode(mode);
  // The flag and mode are already stored here, so a caller without icon changes the state but
  // leaves the icon as it was.
  if (!icon) return S_OK;
  return adventure->UpdateWaitIcon(IsAutoMode(), IsSkipMode(),
                                   g_InputPlus.IsHeld(kActionFastForwardHeld) != 0);
}

SWaitInput Poll(const SAdvScriptContext& context, const SPageWait& wait) {
  SWaitInput in;
  CTWork_Adventure* adventure = context.adventure;
  if (wait.show) ShowWait(&context.faces, wait.textWait, wait.mode, wait.icon);
  CTaskInfo* tray = adventure->GetTrayTask();
  if (wait.trayButtons != 0 && tray != nullptr) {
    const HRESULT hr = SystemTrayEnableButtons(tray, wait.trayButtons);
    if (FAILED(hr)) {
      in.taken = true;
      in.result = LOG_HR(hr);
      return in;
    }
  }
  // This path returns before the tray path, so pressed, skip and advance keep their false
  // defaults.
  if (wait.resume != nullptr) {
    in.taken =
        adventure->HandleSystemInput(&in.result, context.scenario, wait.inputFlags, wait.resume, 0);
    if (in.taken && FAILED(in.result)) LOG_HR(in.result);
    return in;
  }
  if (IsTaskActive(tray) && IsTaskVisible(tray)) {
    LONG command = 0;
    const HRESULT hr = adventure->RunTray(&command, wait.inputFlags);
    if (FAILED(hr)) {
      in.taken = true;
      in.result = LOG_HR(hr);
      return in;
    }
    in.pressed = adventure->IsTrayButtonDown();
  }
  // A press on a tray button must not count as a click on the page as well, so it masks both
  // inputs.
  in.skip = IsSkipInput() && !in.pressed;
  in.advance = IsTextAdvanceInput() && !in.pressed;
  // Skip mode is tested first; when both modes are on, a click can end only skip mode in this
  // frame.
  if (IsSkipMode()) {
    if (in.skip && g_GameSystemInf.IsSkipCancelOnClick()) SetSkipMode(false);
  } else if (IsAutoMode()) {
    if (in.skip && g_GameSystemInf.IsAutoCancelOnClick()) SetAutoMode(false);
  }
  return in;
}

}  // namespace AdvPart
