#include "Common/main/ProgramVersion.h"

#include "Common/Utilitys/WindowsHelpers.h"

// The program's version record. Reading the version links this file, and so
// the record, into the program.
KP_DEFINE_VERSION_RECORD(kProgramVersionRecord,
                         "Translation=0411,04b0\n"
                         "FileVersion=1, 0, 0, 0\n"
                         "ProductVersion=1, 0, 0, 0\n"
                         "ProductName=kp7365\n");

DWORD ReadProgramVersion() {
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return 0xFFFFFFFFu;
  return GetFileVersionNumber(path);
}
