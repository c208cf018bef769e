// Sprite definitions ("<name>.SpritePuy.cd3"): the table is loaded as a
// member is, examined as CSequencePuy::Load examines it, and a definition it
// accepts has every cell and part read and its timeline played.
#include "Game/SpritePuy/SequencePuy.h"
#include "support/Cd3Input.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  CSequencePuy definition;
  if (!kpfuzz::LoadCd3(&definition.Table(),
                       std::string_view(reinterpret_cast<const char*>(data), size)))
    return 0;
  if (FAILED(definition.Parse("fuzz.SpritePuy.cd3"))) return 0;
  if (definition.GetImageCount() == 0 || definition.GetEntryCount() == 0)
    kpfuzz::Fail("an accepted definition without images or timeline");
  for (DWORD c = 1; c <= definition.GetCellCount(); ++c)
    for (const SSpritePart& part : definition.GetCell(c)) {
      if (part.image == 0 || part.image > definition.GetImageCount())
        kpfuzz::Fail("a part names no image");
    }
  CSequencePuyPlayer player;
  player.SetDefinition(&definition);
  player.Start(0);
  for (DWORD now = 0; now < 100000; now += 997) {
    player.Run(now);
    const DWORD cell = player.GetCell();
    if (cell == 0 || cell > definition.GetCellCount())
      kpfuzz::Fail("a cell outside the definition");
  }
  return 0;
}
