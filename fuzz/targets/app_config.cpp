// The application configuration ("Application.Config.cd3" of "kp7340.bin"),
// loaded as start-up loads it (the loose table), with the per-character
// arrays of the settings and the global save, then released.
#include "Common/GameRes/ApplicationConfig.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("kp7340\\Application.Config.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  if (SUCCEEDED(LoadApplicationConfig())) {
    const SApplicationConfig& config = GetApplicationConfig();
    for (DWORD i = 0; i < config.characterCount && i < 8; ++i) {
      if (!config.characters[i].name) kpfuzz::Fail("a character without a name");
    }
  }
  ReleaseGameGlobal();
  SetDataFolder("");
  return 0;
}
