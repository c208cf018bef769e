// What every command that waits for the player shares: the wait modes and the
// wait-icon kinds they select.
#pragma once

#include "win32/Win32Types.h"

namespace AdvPart {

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

}  // namespace AdvPart
