// The scenario variable definition file ("VAR"): read into the variable
// database directly, then as start-up reads it (the loose member of
// "CDFiles.arc"), creating and naming both variable stores.
#include <string>

#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string path = kpfuzz::WriteFile("CDFiles\\variable.bin", data, size);
  {
    CRWFile file;
    if (SUCCEEDED(file.Open(path.c_str(), true, false, false))) {
      CKymVariableDataBase database;
      if (SUCCEEDED(ReadVariableDefinitions(&file, &database))) {
        SKymVariableEntry entry;
        for (bool more = database.First(&entry); more; more = database.Next(&entry))
          database.FindByName(entry.name);
      }
    }
  }
  SetDataFolder(kpfuzz::Folder().c_str());
  if (SUCCEEDED(InitScenarioVariables())) {
    DWORD count = 0;
    const SKymVariableEntry* entries = GetScenarioVariableDefinitions(&count);
    for (DWORD i = 0; i < count && i < 16; ++i) FindScenarioVariable(entries[i].name);
  }
  ReleaseScenarioVariables();
  SetDataFolder("");
  return 0;
}
