// The movie texture and movie mosaic sections of a slot save: read as a
// load reads them (two slots). A refused section leaves no record behind; a
// kept record holds names that are safe to open.
#include <cstring>
#include <string>

#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/GameRes/GameGlobal.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string path = kpfuzz::WriteFile("sections.bin", data, size);
  HANDLE file = kpfuzz::OpenRead(path);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  const HRESULT textures = LoadMovieTextureSection(2, file);
  auto* record = dynamic_cast<CGW_MovieTexture*>(FindGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE));
  if (FAILED(textures) && record != nullptr) kpfuzz::Fail("a refused section keeps its record");
  if (record != nullptr) {
    for (const CGW_MovieTexture::Entry& entry : record->entries) {
      if (std::memchr(entry.name, 0, sizeof entry.name) == nullptr)
        kpfuzz::Fail("a name without its terminator");
      if (entry.name[0] != 0 && !IsMovieTextureNameAllowed(entry.name))
        kpfuzz::Fail("a kept name leaves the data folder");
    }
  }
  delete EraseGlobalWork(GLOBAL_WORK_MOVIE_TEXTURE);
  if (SUCCEEDED(textures)) {
    const HRESULT mosaic = LoadMovieMosaicSection(2, file);
    auto* source = dynamic_cast<CGW_MovieMosaic*>(FindGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC));
    if (FAILED(mosaic) && source != nullptr)
      kpfuzz::Fail("a refused mosaic section keeps its record");
    if (source != nullptr && (source->index < 1 || source->index > 2))
      kpfuzz::Fail("a kept source outside the slots");
    delete EraseGlobalWork(GLOBAL_WORK_MOVIE_MOSAIC);
  }
  CloseHandle(file);
  return 0;
}
