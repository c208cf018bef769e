// The definition table of a full-screen picture sequence ("Anm%03d.cd3"): a
// ".cd3" table whose four records give the counts and whose data block holds
// the mode, the sound, the picture numbers and the frames. A definition that
// is taken must lie inside the data block and name only pictures it has.
#include "Common/EffectControl/Effect/EffectFullAnm.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "support/Cd3Input.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  CCdReader3Factor table;
  if (!kpfuzz::LoadCd3(&table, std::string_view(reinterpret_cast<const char*>(data), size)))
    return 0;
  SFullAnmDefinition d;
  if (FAILED(ParseFullAnmDefinition(table, &d))) return 0;
  if (d.mode < 0 || d.mode > 1 || d.pictures.empty() || d.frames.empty())
    kpfuzz::Fail("a definition without a mode, pictures or frames was taken");
  const size_t words = 3 + d.pictures.size() + 3 * d.frames.size();
  if (words * 4 > table.GetDataSize()) kpfuzz::Fail("a definition reads past its data block");
  const INT32 divisor = d.mode == 1 ? 3 : 1;
  for (const SFullAnmFrame& f : d.frames)
    if (f.picture < 0 || static_cast<size_t>(f.picture / divisor) >= d.pictures.size())
      kpfuzz::Fail("a frame names a picture the definition does not have");
  // The sequence steps through every frame to its end.
  TWork_CFullAnm anm;
  anm.SetDefinition(d);
  for (int i = 0; i < 4096 && !(anm.GetFlags() & TWork_CFullAnm::kFinished); ++i) anm.Step();
  anm.GetFinalPicture();
  return 0;
}
