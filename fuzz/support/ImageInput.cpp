/*
 * Feeds the PNG and JPEG loaders from a caller's SMemorySource, whose position moves on with each
 * read until RewindMemory resets it, and builds pixel destinations whose masks follow the pixel
 * size.
 */
#include "support/ImageInput.h"

#include <cstring>

namespace kpfuzz {

UINT ReadPngMemory(void* buffer, UINT length, UINT, void* source) {
  auto* s = static_cast<SMemorySource*>(source);
  // A request beyond the end fails whole and leaves position unchanged.
  if (length > s->size - s->position) return 1;
  std::memcpy(buffer, s->data + s->position, length);
  s->position += length;
  return 0;
}

// A short read succeeds: with 10 bytes left and 4096 asked for, it copies 10 and sets length to
// 10, then to 0 next time.
UINT ReadJpegMemory(void* buffer, UINT* length, UINT, void* source) {
  auto* s = static_cast<SMemorySource*>(source);
  const size_t left = s->size - s->position;
  const UINT n = *length < left ? *length : static_cast<UINT>(left);
  std::memcpy(buffer, s->data + s->position, n);
  s->position += n;
  *length = n;
  return 0;
}

UINT RewindMemory(void* source) {
  static_cast<SMemorySource*>(source)->position = 0;
  return 0;
}

SImageDestination MakeDestination(UINT kind, UINT bytesPerPixel, UINT width, UINT height,
                                  std::vector<BYTE>* bits) {
  SImageDestination d =
      BufferDestination<SImageDestination>(kind, bytesPerPixel, width, height, bits);
  if (bytesPerPixel == 4) {
    d.alphaMask = 0xFF000000u;
    d.redMask = 0xFF0000u;
    d.greenMask = 0xFF00u;
    d.blueMask = 0xFFu;
  } else if (bytesPerPixel == 2) {
    d.redMask = 0xF800u;
    d.greenMask = 0x7E0u;
    d.blueMask = 0x1Fu;
  } else {
    d.redMask = d.greenMask = d.blueMask = 0xFFu;
  }
  d.channel = -1;
  return d;
}

}  // namespace kpfuzz
