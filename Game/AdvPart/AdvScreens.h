// The screens the adventure opens over itself and the part procedures it
// hands over to, as one small seam each: the back-log screen, the
// configuration screen, and the title and start-of-game entries that their
// parts register.
#pragma once

#include "Common/TaskSystem/TaskResult.h"
#include "win32/Win32Types.h"

namespace AdvPart {

// Opens the back-log screen as the pending root (shortcut: opened by the
// even tray command).
HRESULT OpenAdvBackLog(bool shortcut);
// Opens the configuration screen the same way; the byte seeds its
// pointer-mode flag.
HRESULT OpenAdvConfigMode(BYTE* shortcut);

}  // namespace AdvPart
