// The system tray's layout, read once at start-up from "TrayWnd.rcinfo.cd3"
// in "kp7340.bin", and the tray picture "SystemTray.4ag" of "Wnd.arc".
//
// Table values, in order (32-bit unless said):
//   slot count N (16-bit, at most 8);
//   N pairs {command index 0..7, command bit (-1: none)}, then -1;
//   tray x, y, inset x, y;
//   zone A left, top, right, bottom (relative to the tray; right and bottom
//   are also the frames' width and height); four deltas giving zone B;
//   the outer and the inner window frame (41 values each);
//   eight button definitions, by command index: x, y, width, height, picture
//   offset x, y, picture width, height, four source points (normal, hovered,
//   pressed, disabled), a flag, and when the flag is set four more source
//   points for the "on" looks (else the "on" looks repeat the first four).
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader31;
class CSTexture;
class CVTexture;

constexpr DWORD kTraySlots = 8;

struct STrayButtonDef {
  LONG x, y, width, height;
  LONG pictureX, pictureY;  // picture offset inside the button
  LONG pictureWidth, pictureHeight;
  POINT sources[8];  // looks 0..3, then the same looks "on"
};

struct STrayLayout {
  DWORD slotCount;
  LONG commandIndex[kTraySlots];
  LONG commandBit[kTraySlots];
  LONG x, y;
  LONG insetX, insetY;
  LONG zoneA[4];       // left, top, right, bottom relative to the tray
  LONG zoneBDelta[4];  // added to zone A's values
  SRcInfoWindowFrame outerFrame;
  SRcInfoWindowFrame innerFrame;
  STrayButtonDef buttons[kTraySlots];
};

// The layout the start-up hook read.
extern STrayLayout g_SystemTrayLayout;

// Reads a layout from the cursor's data position. 0x8007049C for a slot
// count above 8, a list without its end after 8 pairs, a count that differs
// from the pairs, a command index outside 0..7, or a table that ends early.
HRESULT ReadSystemTrayLayout(CCdReader31* cursor, STrayLayout* layout);
// The start-up hook: the table's layout into g_SystemTrayLayout (left as it
// was on failure).
HRESULT LoadSystemTrayLayout();

// The tray picture: nothing when it is loaded already. On failure everything
// loaded so far is released.
HRESULT SystemTrayLoadResources();
void SystemTrayReleaseResources();
// The loaded picture, or null.
CVTexture* GetSystemTrayTexture();
