// The sprite section of a slot save (ReadSpriteSection): a section it reads
// becomes the game-global record, whose sprites must write again.
#include <memory>

#include "Game/SpritePuy/SpritePuy.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

// Reads one section, takes the record it left out of the global store, and then holds the outcome
// against it: success must leave a CGW_SpritePuyMg, failure must leave nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  // A record left in the store would be taken for this input's result. The store gives up
  // ownership on erase, so the pointer is deleted here.
  delete EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG);
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("sprites.bin", data, size));
  const HRESULT read = ReadSpriteSection(file);
  CloseHandle(file);
  // Taken out before the checks, so the record is freed on return.
  std::unique_ptr<IGlobalWork> held(EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG));
  if (SUCCEEDED(read)) {
    auto* sprites = dynamic_cast<CGW_SpritePuyMg*>(held.get());
    if (sprites == nullptr) kpfuzz::Fail("a section read without its record");
    for (const SSpriteSaveRecord& r : sprites->records)
      if (r.name.size() > kSpriteNameMax || r.definitionName.size() > kSpriteNameMax)
        kpfuzz::Fail("a name longer than a sprite holds");
    HANDLE saved = kpfuzz::CreateScratch("saved.bin");
    if (FAILED(WriteSpriteRecords(sprites->records, saved)))
      kpfuzz::Fail("a section read cannot be written");
    CloseHandle(saved);
  } else if (held != nullptr) {
    kpfuzz::Fail("a refused section left its record");
  }
  return 0;
}
