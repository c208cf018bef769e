// Runs the demo program on the sample's data under a play script of sample/
// and compares its screenshots with tests/sample/golden/NAME.png (written
// anew with KP_UPDATE_GOLDEN=1; look at each before committing it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace sampletest {

class DemoPlay {
 protected:
  // A screenshot may differ from its golden in this share of its pixels (by
  // more than the golden tolerance x 8 in a channel): edges of another build.
  static constexpr double kDifferingShare = 0.002;

  // Runs the demo with the options under the play script; its output.
  std::string Play(const std::string& options, const char* script, int* status) {
    namespace fs = std::filesystem;
    kptest::ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    kptest::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    const std::string scriptPath = (fs::path(KP_TEST_SOURCE_DIR) / "sample" / script).string();
    kptest::ScopedEnv play("KP_AUTOPLAY", scriptPath.c_str());
    const std::string shots = (dir_.path() / "shots").string();
    kptest::ScopedEnv folder("KP_AUTOPLAY_SCREENSHOTS", shots.c_str());
    std::string out;
    *status = kptest::RunTool("demo " + options + " 2>&1", &out);
    return out;
  }

  void ExpectShot(const std::string& name) {
    const std::string relative = "tests/sample/golden/" + name + ".png";
    std::vector<DWORD> shot, stored;
    UINT width = 0, height = 0, storedWidth = 0, storedHeight = 0;
    ASSERT_TRUE(golden::ReadPng(dir_.path() / "shots" / (name + ".png"), &shot, &width, &height))
        << name;
    ASSERT_EQ(width, 1024u);
    ASSERT_EQ(height, 576u);
    if (const char* u = std::getenv("KP_UPDATE_GOLDEN"); u && *u == '1') {
      ASSERT_TRUE(golden::WritePng(golden::SourceRoot() / relative, shot, width, height));
      return;
    }
    ASSERT_TRUE(
        golden::ReadPng(golden::SourceRoot() / relative, &stored, &storedWidth, &storedHeight))
        << relative;
    ASSERT_EQ(stored.size(), shot.size()) << relative;
    const size_t differing = golden::CountDifferingPixels(stored, shot, golden::kTolerance * 8);
    EXPECT_LE(double(differing) / double(stored.size()), kDifferingShare)
        << name << ": " << differing << " pixels differ from " << relative;
  }

  kptest::TempDir dir_;
};

}  // namespace sampletest
