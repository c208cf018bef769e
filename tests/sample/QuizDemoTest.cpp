// The quiz selection and the assort select played by the demo program on the
// sample's data (tools/demo --quiz, --assort) under the play scripts
// sample/quiz.script and sample/assort.script: the results it prints and
// its screenshots, compared with tests/sample/golden/NAME.png (written anew
// with KP_UPDATE_GOLDEN=1; look at each before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "SampleInstall.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBin[] = KP_TOOLS_DIR;
constexpr char kSource[] = KP_TEST_SOURCE_DIR;
// A screenshot may differ from its golden in this share of its pixels (by
// more than the golden tolerance x 8 in a channel): glyph edges of another
// font build.
constexpr double kDifferingShare = 0.002;

class QuizDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sampletest::SampleBuilt(fs::path(kBin)))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  }
  // Runs the demo with the options under the play script; its output.
  std::string Play(const std::string& options, const char* script, int* status) {
    kptest::ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    kptest::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    const std::string scriptPath = (fs::path(kSource) / "sample" / script).string();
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
    ASSERT_TRUE(golden::ReadPng(golden::SourceRoot() / relative, &stored, &storedWidth,
                                &storedHeight))
        << relative;
    ASSERT_EQ(stored.size(), shot.size()) << relative;
    const size_t differing = golden::CountDifferingPixels(stored, shot, golden::kTolerance * 8);
    EXPECT_LE(double(differing) / double(stored.size()), kDifferingShare)
        << name << ": " << differing << " pixels differ from " << relative;
  }
  kptest::TempDir dir_;
};

struct DemoRun {
  const char* options;
  const char* script;
  const char* printed;
  std::vector<std::string> shots;
};

class QuizDemoRuns : public QuizDemo, public ::testing::WithParamInterface<DemoRun> {};

TEST_P(QuizDemoRuns, PrintTheResultAndShowTheStoredScreens) {
  const DemoRun& run = GetParam();
  int status = -1;
  const std::string out = Play(run.options, run.script, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find(run.printed), std::string::npos) << out;
  for (const std::string& shot : run.shots) ExpectShot(shot);
}

// The quiz: Ren, then the one-question set after the first set's second
// information page. The assort select: Dorna's large picture, confirmed.
INSTANTIATE_TEST_SUITE_P(
    Screens, QuizDemoRuns,
    ::testing::Values(DemoRun{"--quiz 0 0x3F", "quiz.script", "quiz: character 2 question 1\n",
                              {"quiz_chara", "quiz_question"}},
                      DemoRun{"--assort", "assort.script", "assort: 1\n", {"assort_zoom"}}),
    [](const ::testing::TestParamInfo<DemoRun>& info) {
      return info.index == 0 ? std::string("Quiz") : std::string("Assort");
    });

}  // namespace
