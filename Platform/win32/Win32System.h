// System information, the timer resolution and the run-time library's locale.
#pragma once

#include <clocale>

#include "win32/Win32Types.h"

// --- timer resolution --------------------------------------------------------------

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

// Requests of a timer resolution in milliseconds (1 .. 1000), counted per
// period: the system's sleeps and timers are already that fine, so a request
// is only recorded. Each timeEndPeriod matches one timeBeginPeriod of the
// same period; TIMERR_NOCANDO for a period out of range or not requested.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);

// --- system information ---------------------------------------------------------------

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

// The processor architecture of the machine, the page size, the processors
// this process may run on (mask of the first 64, and their count), and on
// x86 the processor family as level and model << 8 | stepping as revision.
void GetSystemInfo(SYSTEM_INFO* info);

// --- run-time library locale ---------------------------------------------------------------

namespace kp::platform {
// The program's run-time locale as it names it ("Japanese"): recorded for
// GetRuntimeLocaleName, while the C library's own locale is left as it is,
// so that number formatting and parsing keep the '.' decimal point. Text
// conversion uses the program's code page (CP932) whatever is recorded.
// Returns the recorded name, or null (nothing changed) for a null name or a
// category out of range. An empty name records the environment's choice, "C".
const char* SetRuntimeLocale(int category, const char* name);
// The last recorded name ("C" at start).
const char* GetRuntimeLocaleName();
// How many timeBeginPeriod requests of the period are outstanding (tests).
UINT GetTimerPeriodRequests(UINT period);
}  // namespace kp::platform
