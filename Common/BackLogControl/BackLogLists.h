// The decoration lists of the back-log screen, read at start-up from the
// layout table "BackLog.rcinfo.cd3" of "wnd.arc": exactly three code records
// with codes 101, 102 and 900 whose operands are rising offsets into the data
// block; the back decorations lie from record 101's offset to record 102's,
// the front decorations from record 102's to record 900's, 24 bytes each.
#pragma once

#include "Common/SystemOption/RcInfo.h"
#include "win32/Win32Types.h"

class CCdReader3Factor;

// Start-up hook: loads and reads the table. A table that cannot be loaded
// gives its HRESULT; a fourth record (with the format message), another code
// or offsets that do not rise inside the data block give 0x8007049C; nothing
// is kept on failure.
HRESULT LoadBackLogLists();
// Reads a loaded table as LoadBackLogLists does.
HRESULT ReadBackLogLists(const CCdReader3Factor& table);
// Shut-down hook: frees the lists; safe to call again.
void FreeBackLogLists();

// Start-up hook 5: LoadBackLogLists.
HRESULT BackLogStartup();
// Shut-down hook 0: FreeBackLogLists; safe to call again.
void BackLogShutdown();

const SRcInfoSprite* GetBackLogBackDecorations();
DWORD GetBackLogBackDecorationCount();
const SRcInfoSprite* GetBackLogFrontDecorations();
DWORD GetBackLogFrontDecorationCount();
