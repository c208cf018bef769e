// The demonstration program with sound: start-up on the demo window with the
// system sound effects of a data folder, and a clear error without one.
#include <gtest/gtest.h>

#include <string>

#include "support/ScopedEnv.h"
#include "support/SoundTestSupport.h"
#include "support/TempDir.h"

namespace {

TEST(DemoProgram, StartsSoundWithTheSystemEffectsOfADataFolder) {
  kptest::ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
  kptest::ScopedEnv device("KP_D3D9_BACKEND", "gl");
  kptest::ScopedEnv sound("KP_DSOUND_BACKEND", "null");
  kptest::TempDir dir;
  std::vector<std::string> effects;
  for (int i = 0; i < 6; ++i)
    effects.push_back(
        kptest::MakeTone(dir, "se" + std::to_string(i) + ".ogg", 0.2, 22050, 1, 300 + 50 * i));
  ASSERT_FALSE(kptest::MakeBank(dir, "k0000.bin", effects).empty());
  ASSERT_FALSE(kptest::MakeBank(dir, "silent.bin", {effects[0]}).empty());
  std::string out;
  ASSERT_EQ(kptest::RunTool("demo --frames 30 --sound '" + dir.path().string() + "' 2>&1", &out), 0)
      << out;
  EXPECT_NE(out.find("demo: sound on"), std::string::npos) << out;
  EXPECT_EQ(kptest::RunTool(
                "demo --frames 30 --sound '" + (dir.path() / "none").string() + "' 2>&1", &out),
            1);
  EXPECT_EQ(kptest::RunTool("demo --sound 2>&1", &out), 2);
}

}  // namespace
