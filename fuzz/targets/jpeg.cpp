// JPEG pictures through our loader: the header, then decoding into memory in
// two pixel layouts, into nothing, and through the pixel callback.
#include <vector>

#include "Lib/user/gaf004/JpegLoader.h"
#include "support/FuzzSupport.h"
#include "support/ImageInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::SMemorySource source = {data, size, 0};
  CJpegLoader loader;
  if (loader.Setup(kpfuzz::ReadJpegMemory, kpfuzz::RewindMemory, 0, 0, &source) != IMAGE_OK)
    kpfuzz::Fail("the loader refuses its callbacks");
  if (loader.ReadInfo() != IMAGE_OK) return 0;
  const UINT width = loader.GetWidth();
  const UINT height = loader.GetHeight();
  if (!kpfuzz::IsSmallPicture(width, height)) return 0;
  std::vector<BYTE> argb, rgb565, none;
  SImageDestination d[3] = {
      kpfuzz::MakeDestination(IMAGE_DEST_PIXELS, 4, width, height, &argb),
      kpfuzz::MakeDestination(IMAGE_DEST_PIXELS, 2, width, height, &rgb565),
      kpfuzz::MakeDestination(IMAGE_DEST_NONE, 4, 1, 1, &none),
  };
  loader.Decode(d, 3, nullptr, nullptr);
  // A lone destination in the screen's byte order, as pictures are loaded:
  // read straight into it in bands, through the row buffer when a progress
  // function polls every row, and with its fourth byte kept (X8R8G8B8).
  const auto goOn = [](void*) -> UINT { return 0; };
  for (const int way : {0, 1, 2}) {
    std::vector<BYTE> lone;
    SImageDestination one = kpfuzz::MakeDestination(IMAGE_DEST_PIXELS, 4, width, height, &lone);
    if (way == 2) one.alphaMask = 0;
    loader.Decode(&one, 1, way == 1 ? +goOn : nullptr, nullptr);
  }
  kpfuzz::CheckPixelCallback(&loader, width, height);
  return 0;
}
