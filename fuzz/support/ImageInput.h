// Pictures decoded from fuzz input held in memory: the read and rewind
// callbacks of the PNG and JPEG loaders over the input bytes, and pixel
// destinations in plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Lib/user/gaf004/ImageLoader.h"
#include "support/FuzzSupport.h"

namespace kpfuzz {

struct SMemorySource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

UINT ReadPngMemory(void* buffer, UINT length, UINT phase, void* source);
UINT ReadJpegMemory(void* buffer, UINT* length, UINT phase, void* source);
UINT RewindMemory(void* source);

// Pictures larger than this are not decoded into memory by the targets (the
// loaders' own size handling is what they exercise, not the allocator).
inline constexpr uint64_t kMostDecodedPixels = 1u << 20;
inline bool IsSmallPicture(UINT width, UINT height) {
  return width <= 4096 && height <= 4096 && uint64_t(width) * height <= kMostDecodedPixels;
}

// Decodes through the loader's pixel callback: every pixel of the picture
// must come once (else the target fails).
template <class Loader>
void CheckPixelCallback(Loader* loader, UINT width, UINT height) {
  size_t pixels = 0;
  auto count = [](const SDecodedPixel*, void* n) { ++*static_cast<size_t*>(n); };
  if (loader->DecodeToCallback(count, &pixels) == IMAGE_OK &&
      pixels != static_cast<size_t>(width) * height) {
    Fail("the pixel callback missed pixels");
  }
}

// A record (SImageDestination or SGaf4Destination) of the kind over a zeroed
// buffer of width x height pixels (at least one each) of bytesPerPixel bytes;
// no masks set.
template <class Record>
Record BufferDestination(UINT kind, UINT bytesPerPixel, UINT width, UINT height,
                         std::vector<BYTE>* bits) {
  const UINT pitch = (width ? width : 1) * bytesPerPixel;
  bits->assign(static_cast<size_t>(pitch) * (height ? height : 1), 0);
  Record d;
  std::memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.bits = bits->data();
  d.pitch = static_cast<INT>(pitch);
  d.kind = kind;
  d.bytesPerPixel = bytesPerPixel;
  return d;
}

// A destination of the kind over pixels of bytesPerPixel bytes (masks of
// A8R8G8B8 for 4 bytes, R5G6B5 for 2, a gray byte for 1), backed by bits.
SImageDestination MakeDestination(UINT kind, UINT bytesPerPixel, UINT width, UINT height,
                                  std::vector<BYTE>* bits);

}  // namespace kpfuzz
