// What every command that waits for the player shares: the wait modes, the
// wait-icon kinds they select, and one frame of a page wait (the wait icon,
// the tray and the system input).
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/WindowControl/SkinInfo.h"
#include "win32/Win32Types.h"

struct SAdvScriptContext;

namespace AdvPart {

class CTWork_Adventure;
class SAdvFaces;

// The adventure's wait mode, set by the text and wait commands; it selects
// the wait icon shown when no auto, skip or fast-forward icon applies.
enum EWaitMode : DWORD {
  WAIT_MODE_NONE = 0,      // no icon (the push icon with the text-wait flag)
  WAIT_MODE_VOICE = 1,     // the voice icon
  WAIT_MODE_TYPING = 2,    // the text is still being typed: no icon
  WAIT_MODE_BREAK = 3,     // the line-break icon
  WAIT_MODE_PAGE_END = 4,  // the page-end icon
  WAIT_MODE_COUNT = 5,
};

// The wait icon's kinds, as the skin's icon tables are indexed.
enum EWaitIconKind : LONG {
  WAIT_ICON_PUSH = 0,
  WAIT_ICON_BREAK = 1,
  WAIT_ICON_PAGE_END = 2,
  WAIT_ICON_AUTO = 3,
  WAIT_ICON_SKIP = 4,
  WAIT_ICON_FAST = 5,
  WAIT_ICON_VOICE = 6,
  WAIT_ICON_HIDDEN = 8,
};

// The wait icon's top-left corner on its reference area (the screen, the
// window's rectangle or the text end): the point the option bits choose
// (top, middle or bottom; left, centre or right), where the skin's anchors
// set the icon's start, centre or end, moved by their offsets. Other anchor
// bits: "error", E_INVALIDARG.
HRESULT PlaceWaitIcon(const RECT& area, const AdvWindow::SSkinWaitIcon& icon, POINT* out);

// Sets the text-wait flag and the wait mode and, with icon, brings the wait
// icon up to date with the auto, skip and fast-forward states (its result).
HRESULT ShowWait(const SAdvFaces* adventure, bool textWait, EWaitMode mode, bool icon = true);

// What a waiting command asks of one frame of its wait.
struct SPageWait {
  bool show = false;  // ShowWait with the three values below first
  bool textWait = false;
  EWaitMode mode = WAIT_MODE_NONE;
  bool icon = true;
  DWORD trayButtons = 0;  // the tray buttons enabled next (0: left as they are)
  // With a resume step the frame's input is offered to the system (tray
  // screens, the menu, the auto wait), which resumes the command there after
  // a screen; without one only the tray runs, and a click outside it ends
  // skip or auto mode where the settings ask for it.
  ScenarioStepFunc resume = nullptr;
  DWORD inputFlags = 0;
};

// What the frame's input gave.
struct SWaitInput {
  bool taken = false;     // the system took it (or a step failed): return result
  HRESULT result = S_OK;  // logged when it is a failure
  bool pressed = false;   // a tray button was pressed (tray alone)
  bool skip = false;      // a skip input outside the tray (tray alone)
  bool advance = false;   // a text-advance input outside the tray (tray alone)
};

SWaitInput Poll(const SAdvScriptContext& context, const SPageWait& wait);

}  // namespace AdvPart
