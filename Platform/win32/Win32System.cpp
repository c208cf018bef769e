/*
 * Describes the machine to its callers and keeps two process-wide records: counts of requested
 * timer periods and a locale name. GetSystemInfo builds its answer afresh on each call from uname,
 * sysconf, the affinity mask and, on x86, /proc/cpuinfo, without touching those records. The timer
 * and locale functions share one mutex, and each takes it once for its whole lookup or change.
 */
#include "win32/Win32System.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Allocated on first use and never deleted, like the two records it guards, so calls made from
// static destructors at exit still find them alive.
std::mutex& StateMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Holds no zero counts: an entry appears with its first request and is erased with its last.
std::map<UINT, UINT>& PeriodRequests() {
  static std::map<UINT, UINT>* requests = new std::map<UINT, UINT>;
  return *requests;
}

std::string& LocaleName() {
  static std::string* name = new std::string("C");
  return *name;
}

// "cpu family", "model" and "stepping" of the first processor in
// /proc/cpuinfo; false when they cannot be read.
bool ReadX86Signature(unsigned* family, unsigned* model, unsigned* stepping) {
  FILE* file = fopen("/proc/cpuinfo", "r");
  if (!file) return false;
  char line[512];
  int found = 0;
  // One bit per field; reading stops once all three are set, so later processors are not looked
  // at. A "model name" line does not match "model : %u", because the format wants a colon where
  // "name" begins.
  while (found != 0x7 && fgets(line, sizeof line, file)) {
    unsigned value = 0;
    if (sscanf(line, "cpu family : %u", &value) == 1) {
      *family = value;
      found |= 0x1;
    } else if (sscanf(line, "model : %u", &value) == 1) {
      *model = value;
      found |= 0x2;
    } else if (sscanf(line, "stepping : %u", &value) == 1) {
      *stepping = value;
      found |= 0x4;
    }
  }
  fclose(file);
  return found == 0x7;
}

}  // namespace

UINT timeBeginPeriod(UINT period) {
  if (period < 1 || period > 1000) return TIMERR_NOCANDO;
  std::lock_guard<std::mutex> lock(StateMutex());
  ++PeriodRequests()[period];
  return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
  std::lock_guard<std::mutex> lock(StateMutex());
  // Periods out of range never enter the map, so this lookup rejects them too.
  auto it = PeriodRequests().find(period);
  if (it == PeriodRequests().end()) return TIMERR_NOCANDO;
  if (--it->second == 0) PeriodRequests().erase(it);
  return TIMERR_NOERROR;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  memset(info, 0, sizeof *info);
  utsname machine{};
  uname(&machine);
  const bool x64 = strcmp(machine.machine, "x86_64") == 0;
  // Matches names such as "i686".
  const bool x86 = machine.machine[0] == 'i' && strstr(machine.machine, "86") != nullptr;
  if (x64) {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
  } else if (x86) {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
  } else if (strcmp(machine.machine, "aarch64") == 0) {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
  } else if (strncmp(machine.machine, "arm", 3) == 0) {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
  } else {
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  }
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = info->dwPageSize;
  info->lpMinimumApplicationAddress =
      reinterpret_cast<LPVOID>(static_cast<uintptr_t>(info->dwPageSize));
  info->lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(x64 ? uintptr_t{0x7FFFFFFEFFFF} : uintptr_t{0x7FFEFFFF});

  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &set)) continue;
      ++info->dwNumberOfProcessors;
      // A processor beyond the mask's width is still counted but gets no bit, since shifting that
      // far would be undefined.
      if (cpu < static_cast<int>(sizeof(DWORD_PTR) * 8))
        info->dwActiveProcessorMask |= DWORD_PTR{1} << cpu;
    }
  }
  // Reached when the affinity call fails; the caller still sees at least one processor.
  if (info->dwNumberOfProcessors == 0) {
    info->dwNumberOfProcessors = 1;
    info->dwActiveProcessorMask = 1;
  }
  unsigned family = 0, model = 0, stepping = 0;
  if ((x64 || x86) && ReadX86Signature(&family, &model, &stepping)) {
    info->wProcessorLevel = static_cast<WORD>(family);
    // Model 158 (0x9E) with stepping 10 gives 0x9E0A.
    info->wProcessorRevision = static_cast<WORD>(((model & 0xFF) << 8) | (stepping & 0xFF));
  }
}

namespace kp::platform {

const char* SetRuntimeLocale(int category, const char* name) {
  if (!name) return nullptr;
  if (category != LC_ALL && category != LC_COLLATE && category != LC_CTYPE &&
      category != LC_MONETARY && category != LC_NUMERIC && category != LC_TIME)
    return nullptr;
  std::lock_guard<std::mutex> lock(StateMutex());
  // The string keeps its own copy, so the caller's buffer may go away; the returned pointer holds
  // only until the next name is recorded.
  LocaleName() = *name ? name : "C";
  return LocaleName().c_str();
}

const char* GetRuntimeLocaleName() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return LocaleName().c_str();
}

UINT GetTimerPeriodRequests(UINT period) {
  std::lock_guard<std::mutex> lock(StateMutex());
  // Uses find, as indexing would insert a zero count that timeEndPeriod would then accept and wrap
  // below zero.
  auto it = PeriodRequests().find(period);
  return it == PeriodRequests().end() ? 0 : it->second;
}

}  // namespace kp::platform
