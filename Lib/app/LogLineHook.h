// The line hook the log now calls (Lib/app/Log.h sets it), for a listener
// that chains to the hook it finds.
#pragma once

#include "Lib/app/Log.h"

LogHookFunc GetLogLineHook();
