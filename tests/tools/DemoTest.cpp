// The demonstration program run headless (SDL's offscreen driver, OpenGL
// through EGL): 120 paced frames through the window, the loop and the task
// controller, and the last virtual-screen frame read back from its PNG.
#include <gtest/gtest.h>

#include <string>

#include "support/PngFile.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

TEST(DemoProgram, RunsHeadlessForAHundredAndTwentyFramesAndDumpsTheLastOne) {
  kptest::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
  kptest::ScopedEnv backend("KP_D3D9_BACKEND", "gl");
  kptest::TempDir dir;
  const std::string dump = (dir.path() / "last.png").string();
  std::string out;
  ASSERT_EQ(kptest::RunTool("demo --frames 120 --dump " + dump + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("demo: 120 frames"), std::string::npos) << out;  // no frame more

  kptest::PngPicture image;
  ASSERT_TRUE(kptest::ReadPng(dump, false, &image));
  ASSERT_EQ(image.width, 1024);
  ASSERT_EQ(image.height, 576);
  // Frame 120: the square's left edge at 32 + (120 * 6) mod 896 = 752.
  EXPECT_EQ(image.Rgb(752, 240), 0xF0C020u);
  EXPECT_EQ(image.Rgb(815, 303), 0xF0C020u);
  EXPECT_EQ(image.Rgb(751, 270), 0x102040u);
  EXPECT_EQ(image.Rgb(816, 270), 0x102040u);
  EXPECT_EQ(image.Rgb(100, 100), 0x102040u);
  // No action is held: every action square is dark.
  for (int i = 0; i < 22; ++i) EXPECT_EQ(image.Rgb(16 + i * 45 + 16, 536), 0x303848u) << i;
  EXPECT_EQ(image.Rgb(16 + 32, 536), 0x102040u);  // the gap between two squares
}

TEST(DemoProgram, RefusesBadArguments) {
  std::string out;
  EXPECT_EQ(kptest::RunTool("demo --frames 0 2>&1", &out), 2);
  EXPECT_EQ(kptest::RunTool("demo --dump x.png 2>&1", &out), 2);  // a dump needs --frames
}

}  // namespace
