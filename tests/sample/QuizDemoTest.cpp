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

#include "DemoPlay.h"
#include "SampleInstall.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;

class QuizDemo : public ::testing::Test, protected sampletest::DemoPlay {
 protected:
  void SetUp() override {
    if (!sampletest::SampleBuilt(fs::path(kBin)))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  }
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
    ::testing::Values(DemoRun{"--quiz 0 0x3F",
                              "quiz.script",
                              "quiz: character 2 question 1\n",
                              {"quiz_chara", "quiz_question"}},
                      DemoRun{"--assort", "assort.script", "assort: 1\n", {"assort_zoom"}}),
    [](const ::testing::TestParamInfo<DemoRun>& info) {
      return info.index == 0 ? std::string("Quiz") : std::string("Assort");
    });

}  // namespace
