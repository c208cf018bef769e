// ".4ag" picture containers as the engine uses them, on the recording device:
// the first byte names the container (odd: the character container
// "bu0000.4ag", even: the background container "bg0000.4ag", which key it),
// the rest is the container. Every query (size, origin, tag search, mosaic
// information) and every load (into an existing or a created texture, as a
// background or character picture, as a texture array, as a worker job run
// in place) is made on its first pictures.
#include <cstring>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Lib/app/File.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "support/FuzzSupport.h"
#include "support/ImageInput.h"
#include "win32/Win32.h"

namespace {

constexpr UINT kMostPictures = 4;

// Loads that create a texture are made for small pictures and for those
// beyond the device's largest texture (refused before anything is made).
bool MayCreate(const UINT size[2]) {
  const D3DCAPS9& caps = g_Graphics.GetCaps();
  return kpfuzz::IsSmallPicture(size[0], size[1]) || size[0] > caps.MaxTextureWidth ||
         size[1] > caps.MaxTextureHeight;
}

void QueryPicture(const char* name, const std::string& path, UINT index, bool character) {
  LONG origin[2];
  Read4agOrigin(origin, name, index, nullptr, 0);
  CEsMosaicArea area;
  area.Create(4, 1024, 576);
  Read4agMosaicInfoFromFile(path.c_str(), index, nullptr, 0, &area);
  UINT size[2] = {0, 0};
  if (character) {
    GetBustupImageSize(index + 1, true, size);
  } else {
    GetBgImageSize(index + 1, size);
  }
}

void LoadPicture(const char* name, const std::string& path, UINT index, bool character) {
  UINT size[2] = {0, 0};
  if (FAILED(Read4agImageSize(name, index, size))) return;
  CSTexture existing;
  if (SUCCEEDED(existing.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8)))
    Load4agTextureFromFile(&existing, size, name, index, false, 3, 5, D3DFMT_UNKNOWN, nullptr, 0);
  if (!MayCreate(size)) return;
  CSTexture texture;
  Load4agTextureFromFile(&texture, size, name, index, true, 0, 0, D3DFMT_R5G6B5, nullptr, 0);
  CEsMosaicArea area;
  area.Create(4, 1024, 576);
  if (character) {
    LoadBustupTexture(&texture, index, true, size, &area, nullptr);
  } else {
    LoadBgTexture(&texture, index, true, size, &area, nullptr);
  }
  // The worker job's loading, run on this thread.
  CSTexture jobTexture;
  CThreadJob_Load4agForSTexture job;
  job.SetPicture(&jobTexture, size, index, true, 0, 0, D3DFMT_UNKNOWN);
  job.SetContainerName(name);
  job.AttachHandle(kpfuzz::OpenRead(path), true);
  job.Run(nullptr);
}

void LoadArray(const char* name, const std::string& path) {
  for (UINT index = 0;; ++index) {
    UINT size[2] = {0, 0};
    if (FAILED(Read4agImageSize(name, index, size))) break;
    if (index >= kMostPictures || !MayCreate(size)) return;
  }
  CRWFile file;
  if (FAILED(file.Open(path.c_str(), true, false, false))) return;
  CSTextureArray array;
  array.LoadFromFile(&file, name, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  if (!kpfuzz::UseRecordingDevice()) kpfuzz::Fail("no recording device");
  const bool character = data[0] & 1;
  const char* name = character ? "bu0000.4ag" : "bg0000.4ag";
  const std::string path = kpfuzz::WriteFile(name, data + 1, size - 1);
  SetHdDataFolder(kpfuzz::Folder().c_str());

  UINT found = 0;
  Find4agPicture(&found, name, "face01.png", false, nullptr, 0);
  Find4agPicture(&found, name, "D:\\work\\face01.PNG", true, nullptr, 0);
  for (UINT index = 0; index < kMostPictures; ++index) {
    QueryPicture(name, path, index, character);
    LoadPicture(name, path, index, character);
  }
  LoadArray(name, path);
  SetHdDataFolder("");
  return 0;
}
