// Golden pictures: a drawn frame compared pixel by pixel with a picture stored
// under tests/Common/data, found in the source folder the build was configured from.
// With KP_UPDATE_GOLDEN=1 the stored picture is written anew and the test is
// skipped: look at the new picture, and commit it.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "win32/Win32Types.h"

namespace golden {

namespace fs = std::filesystem;

constexpr int kTolerance = 3;  // per channel, for rounding differences between GL drivers

// The stored file under the source folder the build was configured from
// (KP_TEST_SOURCE_DIR), or under KP_SOURCE_DIR when that is set.
inline fs::path SourceRoot() {
  if (const char* root = std::getenv("KP_SOURCE_DIR")) return fs::path(root);
  return fs::path(KP_TEST_SOURCE_DIR);
}

inline fs::path GoldenPath(const char* relative) {
  const fs::path path = SourceRoot() / relative;
  return fs::exists(path) ? path : fs::path();
}

// Opaque RGB rows as 0x00RRGGBB.
inline bool ReadPng(const fs::path& path, std::vector<DWORD>* pixels, UINT* width, UINT* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  pixels->assign(size_t(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) return false;
  for (DWORD& p : *pixels) p &= 0xFFFFFFu;
  *width = image.width;
  *height = image.height;
  return true;
}

inline bool WritePng(const fs::path& path, const std::vector<DWORD>& pixels, UINT width,
                     UINT height) {
  std::vector<DWORD> opaque(pixels);
  for (DWORD& p : opaque) p |= 0xFF000000u;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  fs::create_directories(path.parent_path());
  return png_image_write_to_file(&image, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
}

// The top-left width x height pixels of rows rowWidth pixels long (the
// virtual screen in the corner of a larger surface).
inline std::vector<DWORD> TopLeft(const std::vector<DWORD>& all, UINT rowWidth, UINT width,
                                  UINT height) {
  std::vector<DWORD> out;
  out.reserve(size_t(width) * height);
  for (UINT y = 0; y < height; ++y)
    out.insert(out.end(), all.begin() + size_t(y) * rowWidth,
               all.begin() + size_t(y) * rowWidth + width);
  return out;
}

// Compares width x height pixels (0x??RRGGBB) with the stored picture at
// relative; with KP_UPDATE_GOLDEN=1 stores them instead and skips the test.
// How many pixels of two pictures of one size differ by more than the
// tolerance in a channel.
inline size_t CountDifferingPixels(const std::vector<DWORD>& a, const std::vector<DWORD>& b,
                                   int tolerance) {
  size_t differing = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > tolerance) {
        ++differing;
        break;
      }
  return differing;
}

inline void ExpectStoredPicture(std::vector<DWORD> pixels, UINT width, UINT height,
                                const char* relative) {
  ASSERT_EQ(pixels.size(), size_t(width) * height);
  for (DWORD& p : pixels) p &= 0xFFFFFFu;
  if (const char* update = std::getenv("KP_UPDATE_GOLDEN"); update && *update == '1') {
    fs::path path = GoldenPath(relative);
    if (path.empty()) path = SourceRoot() / relative;
    ASSERT_TRUE(WritePng(path, pixels, width, height)) << path;
    GTEST_SKIP() << "wrote " << path;
  }
  const fs::path path = GoldenPath(relative);
  ASSERT_FALSE(path.empty()) << "cannot find " << relative << " under " << SourceRoot();
  std::vector<DWORD> stored;
  UINT storedWidth = 0, storedHeight = 0;
  ASSERT_TRUE(ReadPng(path, &stored, &storedWidth, &storedHeight)) << path;
  ASSERT_EQ(storedWidth, width);
  ASSERT_EQ(storedHeight, height);

  size_t bad = 0;
  int worst = 0;
  size_t firstBad = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    int diff = 0;
    for (int shift : {0, 8, 16})
      diff = std::max(
          diff, std::abs(int((pixels[i] >> shift) & 0xFF) - int((stored[i] >> shift) & 0xFF)));
    if (diff > kTolerance) {
      if (bad == 0) firstBad = i;
      ++bad;
    }
    worst = std::max(worst, diff);
  }
  EXPECT_EQ(bad, 0u) << "first at (" << firstBad % width << ", " << firstBad / width << "): got 0x"
                     << std::hex << pixels[firstBad] << ", stored 0x" << stored[firstBad]
                     << std::dec << "; largest difference " << worst;
}

}  // namespace golden
