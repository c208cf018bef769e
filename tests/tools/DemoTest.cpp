// The demonstration program run headless (SDL's offscreen driver, OpenGL
// through EGL): 120 paced frames through the window, the loop and the task
// controller, and the last virtual-screen frame read back from its PNG.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  unsigned Pixel(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (unsigned(rgb[at]) << 16) | (unsigned(rgb[at + 1]) << 8) | rgb[at + 2];
  }
};

bool ReadPng(const std::string& path, Image* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* previous = std::getenv(name);
    had_ = previous != nullptr;
    if (previous) previous_ = previous;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, previous_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string previous_;
};

TEST(DemoProgram, RunsHeadlessForAHundredAndTwentyFramesAndDumpsTheLastOne) {
  ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
  ScopedEnv backend("KP_D3D9_BACKEND", "gl");
  kptest::TempDir dir;
  const std::string dump = (dir.path() / "last.png").string();
  std::string out;
  ASSERT_EQ(kptest::RunTool("demo --frames 120 --dump " + dump + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("demo: 120 frames"), std::string::npos) << out;  // no frame more

  Image image;
  ASSERT_TRUE(ReadPng(dump, &image));
  ASSERT_EQ(image.width, 1024);
  ASSERT_EQ(image.height, 576);
  // Frame 120: the square's left edge at 32 + (120 * 6) mod 896 = 752.
  EXPECT_EQ(image.Pixel(752, 240), 0xF0C020u);
  EXPECT_EQ(image.Pixel(815, 303), 0xF0C020u);
  EXPECT_EQ(image.Pixel(751, 270), 0x102040u);
  EXPECT_EQ(image.Pixel(816, 270), 0x102040u);
  EXPECT_EQ(image.Pixel(100, 100), 0x102040u);
  // No action is held: every action square is dark.
  for (int i = 0; i < 22; ++i) EXPECT_EQ(image.Pixel(16 + i * 45 + 16, 536), 0x303848u) << i;
  EXPECT_EQ(image.Pixel(16 + 32, 536), 0x102040u);  // the gap between two squares
}

TEST(DemoProgram, RefusesBadArguments) {
  std::string out;
  EXPECT_EQ(kptest::RunTool("demo --frames 0 2>&1", &out), 2);
  EXPECT_EQ(kptest::RunTool("demo --dump x.png 2>&1", &out), 2);  // a dump needs --frames
}

}  // namespace
