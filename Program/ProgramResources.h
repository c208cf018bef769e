// The program's resource table: cursor 221 (the game's pointer), the settings
// sheet's dialog templates and the start-up settings dialog's (205, 217). The
// test programs link the same table.
#pragma once

#include "win32/Win32Module.h"

extern "C" const KP_RESOURCE_ENTRY KpResourceTable[];
