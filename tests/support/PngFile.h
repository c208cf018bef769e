// A PNG file decoded to 8-bit RGB or RGBA samples, for tests that look at the
// pictures a program wrote.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kptest {

struct PngPicture {
  int width = 0;
  int height = 0;
  int storedChannels = 0;  // as stored in the file
  int channels = 0;        // of samples: 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> samples;

  const uint8_t* At(int x, int y) const {
    return &samples[(static_cast<size_t>(y) * width + x) * channels];
  }
  // 0xRRGGBB of a pixel.
  unsigned Rgb(int x, int y) const {
    const uint8_t* p = At(x, y);
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  }
};

// Finishes decoding an image whose header was read, with alpha (RGBA) or
// without (RGB, over black).
inline bool FinishPngRead(png_image* image, bool alpha, PngPicture* out) {
  out->storedChannels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image->format));
  image->format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  out->channels = alpha ? 4 : 3;
  out->width = static_cast<int>(image->width);
  out->height = static_cast<int>(image->height);
  out->samples.resize(PNG_IMAGE_SIZE(*image));
  return png_image_finish_read(image, nullptr, out->samples.data(), 0, nullptr) != 0;
}

// Decodes the file with alpha (RGBA) or without (RGB, over black); false when
// it cannot be read.
inline bool ReadPng(const std::filesystem::path& path, bool alpha, PngPicture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  return FinishPngRead(&image, alpha, out);
}

// Decodes PNG bytes held in memory, as ReadPng does a file.
inline bool DecodePng(const void* bytes, size_t size, bool alpha, PngPicture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
  return FinishPngRead(&image, alpha, out);
}

}  // namespace kptest
