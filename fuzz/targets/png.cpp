// PNG pictures through our loaders: the loader's header and decoding into
// memory (pixels in two layouts, the palette, the palette indices, a pixel
// callback), the whole-picture CPng, and the loads into system-memory
// textures and surfaces on the recording device (created to fit, and into an
// existing texture).
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PngTexture.h"
#include "Lib/user/gaf004/Png.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "support/FuzzSupport.h"
#include "support/ImageInput.h"
#include "win32/Win32.h"

namespace {

void DecodeInMemory(const uint8_t* data, size_t size, UINT width, UINT height) {
  kpfuzz::SMemorySource source = {data, size, 0};
  CPngLoader loader;
  if (loader.Setup(kpfuzz::ReadPngMemory, kpfuzz::RewindMemory, 0, 0, &source) != IMAGE_OK ||
      loader.ReadInfo() != IMAGE_OK) {
    return;
  }
  std::vector<BYTE> argb, rgb565, palette, indices;
  SImageDestination d[4] = {
      kpfuzz::MakeDestination(IMAGE_DEST_PIXELS, 4, width, height, &argb),
      kpfuzz::MakeDestination(IMAGE_DEST_PIXELS, 2, width, height, &rgb565),
      kpfuzz::MakeDestination(IMAGE_DEST_PALETTE, 4, 256, 1, &palette),
      kpfuzz::MakeDestination(IMAGE_DEST_INDICES, 1, width, height, &indices),
  };
  const bool hasPalette = loader.GetColorType() == PNG_KIND_PALETTE;
  loader.Decode(d, hasPalette ? 4 : 2, nullptr, nullptr);
  kpfuzz::CheckPixelCallback(&loader, width, height);
}

// The texture and surface loads read the picture from a file handle. Loads
// that create are made for small pictures and for those beyond the device's
// largest texture (refused before anything is made); others would only
// exercise the allocator.
void LoadIntoDevice(const std::string& path, bool known, UINT width, UINT height) {
  if (!kpfuzz::UseRecordingDevice()) kpfuzz::Fail("no recording device");
  const D3DCAPS9& caps = g_Graphics.GetCaps();
  const bool create = !known || kpfuzz::IsSmallPicture(width, height) ||
                      width > caps.MaxTextureWidth || height > caps.MaxTextureHeight;
  HANDLE file = kpfuzz::OpenRead(path);
  UINT size[2] = {0, 0};
  CSTexture existing;
  if (SUCCEEDED(existing.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8))) {
    LoadPngIntoTexture(&existing, size, file, D3DFMT_UNKNOWN, false, nullptr, nullptr, nullptr);
  }
  if (create) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CSTexture created;
    LoadPngTexture(&created, size, file, "p.png", D3DFMT_R5G6B5, true, nullptr, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CSSurface surface;
    LoadPngSurface(&surface, size, file, "p.png", D3DFMT_UNKNOWN, true, nullptr, nullptr);
  }
  CloseHandle(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::SMemorySource source = {data, size, 0};
  CPngLoader header;
  if (header.Setup(kpfuzz::ReadPngMemory, kpfuzz::RewindMemory, 0, 0, &source) != IMAGE_OK)
    kpfuzz::Fail("the loader refuses its callbacks");
  const bool known = header.ReadInfo() == IMAGE_OK;
  const bool small = known && kpfuzz::IsSmallPicture(header.GetWidth(), header.GetHeight());
  if (small) DecodeInMemory(data, size, header.GetWidth(), header.GetHeight());

  const std::string path = kpfuzz::WriteFile("p.png", data, size);
  if (small) {
    CPng picture;
    picture.LoadFromFile(path.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  LoadIntoDevice(path, known, header.GetWidth(), header.GetHeight());
  return 0;
}
