// The system settings file ("SYSM"): the header, the settings body sized by
// the configuration's characters, and the key-assignment chunk, read into
// the program's settings record and key assignment as start-up reads it.
#include "Common/SaveControl/SystemFile.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (!kpfuzz::UseApplicationConfig(5)) kpfuzz::Fail("no configuration");
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("system.bin", data, size));
  ReadSystemData(file, &g_GameSystemInf, &g_KeyAssignInfo);
  CloseHandle(file);
  return 0;
}
