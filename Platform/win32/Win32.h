// The engine's Win32-shaped platform layer: everything below win32/.
#pragma once

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Mapping.h"
#include "win32/Win32Module.h"
#include "win32/Win32Profile.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"
