// The choice window's layout, read once at start-up from
// "SelectionWnd.rcinfo.cd3" in "wnd.arc".
//
// Table values, in order (32-bit): button width, button height, a value not
// used, vertical gap, a value not used, text x offset, text y offset; then
// for the first frame four points (the frame's picture offsets for the looks
// 0 to 3) and its window frame (41 values); then the same for the second
// frame.
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader31;

struct SChoiceFrameLayout {
  POINT looks[4];
  SRcInfoWindowFrame frame;
};

struct SChoiceWindowLayout {
  LONG buttonWidth;
  LONG buttonHeight;
  LONG unused3;
  LONG gap;
  LONG unused5;
  LONG textX;
  LONG textY;
  SChoiceFrameLayout frames[2];
  // Derived: the step from one button to the next.
  LONG StepX() const { return 0; }
  LONG StepY() const { return buttonHeight + gap; }
};

extern SChoiceWindowLayout g_ChoiceWindowLayout;

// Reads a layout from the cursor's data position; 0x8007049C for a table that
// ends early or a button size below 1.
HRESULT ReadChoiceWindowLayout(CCdReader31* cursor, SChoiceWindowLayout* layout);
// The start-up hook: the table's layout into g_ChoiceWindowLayout (left as it
// was on failure).
HRESULT LoadChoiceWindowLayout();
