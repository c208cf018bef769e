// The pictures and sound of movgen's movies, shared with the tests that read
// them back: a frame shows its index as 16 blocks across the top half (block
// k white when bit k of the index is set, else black) over four bars in the
// bottom half (red, green, blue, grey 128); the sound is silence with 1 kHz
// bursts of 100 ms at half scale starting at the given frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace movgen {

constexpr int kIndexBits = 16;
constexpr int kToneRate = 44100;
constexpr int kBurstSamples = kToneRate / 10;

// RGB24 rows, top-down, width * 3 bytes each.
inline void DrawIndexFrame(int index, int width, int height, std::vector<uint8_t>* rgb) {
  rgb->assign(static_cast<size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &(*rgb)[(static_cast<size_t>(y) * width + x) * 3];
      if (y < height / 2) {
        const int bit = x * kIndexBits / width;
        const uint8_t v = ((index >> bit) & 1) != 0 ? 255 : 0;
        p[0] = p[1] = p[2] = v;
      } else {
        const int bar = x * 4 / width;
        const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
        p[0] = colours[bar][0];
        p[1] = colours[bar][1];
        p[2] = colours[bar][2];
      }
    }
  }
}

// Reads the index back through a sampler of the frame's brightness (0..255)
// at a point; the centre of each block is looked at.
template <class Brightness>
int ReadIndexFrame(int width, int height, Brightness brightness) {
  int index = 0;
  for (int bit = 0; bit < kIndexBits; ++bit) {
    const int x = (2 * bit + 1) * width / (2 * kIndexBits);
    if (brightness(x, height / 4) >= 128) index |= 1 << bit;
  }
  return index;
}

// The first sample of the burst at a frame.
inline int64_t BurstStart(int frame, int fps) {
  return static_cast<int64_t>(std::llround(static_cast<double>(frame) * kToneRate / fps));
}

// The sound at sample t (-1..1).
inline float ToneSample(int64_t t, int fps, const std::vector<int>& bursts) {
  for (int frame : bursts) {
    const int64_t start = BurstStart(frame, fps);
    if (t >= start && t < start + kBurstSamples)
      return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 1000.0 *
                                                static_cast<double>(t - start) / kToneRate));
  }
  return 0.0f;
}

}  // namespace movgen
