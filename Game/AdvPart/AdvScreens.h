// The screens that interrupt the game (save, load, configuration, back-log)
// and the notices the adventure sends every top-level task around them.
#pragma once

#include "win32/Win32Types.h"

namespace AdvPart {

// Message 14 goes out around the save and load screens (its argument: 0 save
// opening, 1 save closed, 2 load opening, 3 load closed); message 15 around
// every other interruption (0 opening, 1 closed).
enum class EScreenNotice : BYTE {
  SaveOpening,
  SaveClosed,
  LoadOpening,
  LoadClosed,
  Opening,
  Closed,
};
void SendScreenNotice(EScreenNotice notice);

// The sub-screens that share one round trip: the notice and the clock reset,
// the screen opened over the released resources, then the resources back,
// the closing notice and the waiting command resumed (or, after a load, the
// restart from the chosen slot).
enum EScreen : BYTE {
  SCREEN_SAVE,
  SCREEN_LOAD,
  SCREEN_CONFIG,
  SCREEN_BACK_LOG,
  SCREEN_COUNT,
};

}  // namespace AdvPart
