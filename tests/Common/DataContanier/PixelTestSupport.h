// Small pictures for the pixel-kernel tests: a byte buffer with a pitch and a
// guard margin, filled with deterministic random bytes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "win32/Win32Types.h"

namespace pixeltest {

struct Picture {
  int width = 0, height = 0, bpp = 0, pitch = 0;
  std::vector<BYTE> bytes;  // one guard row above and below, and a guard margin per row

  Picture() = default;
  Picture(int w, int h, int bytesPerPixel, int extraPerRow = 7)
      : width(w),
        height(h),
        bpp(bytesPerPixel),
        pitch(w * bytesPerPixel + extraPerRow),
        bytes(static_cast<size_t>(pitch) * (h + 2)) {}

  BYTE* At(int x, int y) { return bytes.data() + static_cast<ptrdiff_t>(y + 1) * pitch + x * bpp; }
  const BYTE* At(int x, int y) const {
    return bytes.data() + static_cast<ptrdiff_t>(y + 1) * pitch + x * bpp;
  }
  void Randomize(std::mt19937& rng) {
    for (auto& b : bytes) b = static_cast<BYTE>(rng());
  }
  void Fill(BYTE v) {
    for (auto& b : bytes) b = v;
  }
};

}  // namespace pixeltest
