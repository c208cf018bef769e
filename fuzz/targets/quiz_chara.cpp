// The quiz's character table ("QuizChara.cd3" of "QG.vpak"), loaded as the
// quiz task loads it (the loose table), then released.
#include "Game/Quiz/QuizCharaTable.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("QG\\QuizChara.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  if (SUCCEEDED(LoadGameCharacterTable())) {
    if (GameCharacterTable() == nullptr || GameCharacterEntry(6) == nullptr)
      kpfuzz::Fail("a loaded table without its six entries");
  } else if (GameCharacterTable() != nullptr) {
    kpfuzz::Fail("a refused table left loaded");
  }
  ReleaseGameCharacterTable();
  SetDataFolder("");
  return 0;
}
