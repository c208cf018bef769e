// The program's resource table: cursor 221 (the game's pointer).
#pragma once

#include "win32/Win32Module.h"

extern "C" const KP_RESOURCE_ENTRY KpResourceTable[];
