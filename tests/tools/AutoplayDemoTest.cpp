// A headless run driven by a play script: the demonstration program on SDL's
// offscreen driver, its presented frames read back by the Direct3D layer,
// keys and mouse buttons reaching its input, screenshots written and the
// program ended by the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "autoplay/PlayScript.h"
#include "support/PngFile.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

unsigned PixelOf(const std::filesystem::path& path, int x, int y) {
  kptest::PngPicture frame;
  if (!kptest::ReadPng(path, false, &frame) || frame.width != 1024 || frame.height != 576) {
    ADD_FAILURE() << "not a readable 1024x576 frame: " << path;
    return 0;
  }
  return frame.Rgb(x, y);
}

class AutoplayDemo : public ::testing::Test {
 protected:
  // Runs the demo under the script; its exit status, its output in *out.
  int Play(const std::string& script, std::string* out) {
    const std::string path = dir.write("play.script", script).string();
    kptest::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    kptest::ScopedEnv backend("KP_D3D9_BACKEND", "gl");
    kptest::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    kptest::ScopedEnv autoplay("KP_AUTOPLAY", path.c_str());
    kptest::ScopedEnv folder("KP_AUTOPLAY_SCREENSHOTS", shots().c_str());
    kptest::ScopedEnv boxes("KP_AUTOPLAY_BOXES", nullptr);
    return kptest::RunTool("demo 2>&1", out);
  }
  std::filesystem::path shots() const { return dir.path() / "shots"; }

  kptest::TempDir dir;
};

// The action squares of the demo lie at y 536 of its virtual screen, which a
// screenshot shows as the window does (1024x576); Return is the eighth, the
// left mouse button the first.
constexpr int kReturnX = 16 + 7 * 45 + 16, kLeftButtonX = 16 + 16, kSquaresY = 536;

TEST_F(AutoplayDemo, KeysAndButtonsReachTheProgramAndScreenshotsShowIt) {
  std::string out;
  ASSERT_EQ(Play("screen 1024 576\n"
                 "wait-pixel 100 100 #102040 0\n"
                 "screenshot idle\n"
                 "keydown return\n"
                 "wait-pixel " +
                     std::to_string(kReturnX) +
                     " 536 #40E060 0\n"
                     "screenshot return-held\n"
                     "keyup return\n"
                     "wait-pixel " +
                     std::to_string(kReturnX) +
                     " 536 #303848 0\n"
                     "press 600 100\n"
                     "wait-pixel " +
                     std::to_string(kLeftButtonX) +
                     " 536 #40E060 0\n"
                     "release\n"
                     "wait-pixel " +
                     std::to_string(kLeftButtonX) +
                     " 536 #303848 0\n"
                     "quit\n",
                 &out),
            0)
      << out;
  EXPECT_EQ(PixelOf(shots() / "idle.png", kReturnX, kSquaresY), 0x303848u);
  EXPECT_EQ(PixelOf(shots() / "return-held.png", kReturnX, kSquaresY), 0x40E060u);
  EXPECT_EQ(PixelOf(shots() / "return-held.png", 100, 100), 0x102040u);
  // No message box came up: the record is there, and empty.
  ASSERT_TRUE(std::filesystem::exists(shots() / "message-boxes.txt"));
  EXPECT_EQ(std::filesystem::file_size(shots() / "message-boxes.txt"), 0u);
}

TEST_F(AutoplayDemo, AColourThatNeverComesAndABadScriptFailTheRun) {
  std::string out;
  EXPECT_EQ(Play("wait 2\nwait-pixel 100 100 #FFFFFF 0 300\nquit\n", &out), 3) << out;
  // The limit is the build's: a multiple of the written one under a sanitizer.
  const std::string limit = std::to_string(300 * kp::autoplay::kStepTimeScale);
  EXPECT_NE(out.find("autoplay: line 2: wait-pixel did not finish within " + limit + " ms"),
            std::string::npos)
      << out;
  EXPECT_EQ(Play("wait 2\nwobble\n", &out), 2) << out;
  EXPECT_NE(out.find(":2: unknown step \"wobble\""), std::string::npos) << out;
}

}  // namespace
