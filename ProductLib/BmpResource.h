// Resource pictures made when compiling: a 32-bit BMP file (rows bottom up, as
// icons and bitmaps of a resource table are stored) from a pixel function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kpres {

constexpr void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A BMP file of W x H pixels, 32 bits (0xAARRGGBB), from pixel(x, y) (top row first).
template <int W, int H, class F>
constexpr std::array<unsigned char, 54 + static_cast<size_t>(W) * H * 4> MakeBmp(F pixel) {
  std::array<unsigned char, 54 + static_cast<size_t>(W) * H * 4> b{};
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b[2], static_cast<uint32_t>(b.size()));
  Put32(&b[10], 54);
  Put32(&b[14], 40);
  Put32(&b[18], W);
  Put32(&b[22], H);
  b[26] = 1;
  b[28] = 32;
  Put32(&b[34], static_cast<uint32_t>(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      Put32(&b[54 + (static_cast<size_t>(H - 1 - y) * W + x) * 4], pixel(x, y));
  return b;
}

}  // namespace kpres
