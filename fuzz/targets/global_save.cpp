// The global save ("gLBL"): the record, the two read-text flag sets and the
// global scenario variables, read as start-up reads the file. What reads must
// write again so that reading that gives the same bytes once more.
#include <string>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

std::string WriteAll() {
  HANDLE out = kpfuzz::CreateScratch("written.bin");
  if (FAILED(WriteGlobalSaveData(out))) kpfuzz::Fail("a read global save cannot be written");
  const std::string bytes = kpfuzz::ReadAll(out);
  CloseHandle(out);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  static bool ready = false;
  if (!ready) {
    ready = true;
    if (!kpfuzz::UseApplicationConfig(5) ||
        FAILED(CreateGlobalScenarioVariables(kGlobalScenarioVariableCount))) {
      kpfuzz::Fail("no configuration");
    }
    AddGlobalScenarioVariable("g", 0);
    AddGlobalScenarioVariable("nEnding", 3);
  }
  ResetGlobalSave();
  GetReadTextFlags()->Clear();
  GetSecondReadTextFlags()->Clear();
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("global.bin", data, size));
  const HRESULT hr = ReadGlobalSaveData(file);
  CloseHandle(file);
  if (FAILED(hr)) return 0;

  const std::string first = WriteAll();
  const std::string path = kpfuzz::WriteFile("again.bin", first);
  ResetGlobalSave();
  if (FAILED(ReadGlobalSaveFile(path.c_str()))) kpfuzz::Fail("a written global save does not read");
  if (WriteAll() != first) kpfuzz::Fail("a global save reads back changed");
  return 0;
}
