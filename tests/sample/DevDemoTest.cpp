// The developer test screens run by the demo program on the sample's data
// (tools/demo --steady with --wait-screen, --mesh-test, --skin-mesh,
// --quiz-objects, --float-dialog) under their play scripts in sample/: the
// lines they print and their screenshots, compared with
// tests/sample/golden/NAME.png (written anew with KP_UPDATE_GOLDEN=1; look at
// each before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoPlay.h"
#include "SampleInstall.h"

namespace {

namespace fs = std::filesystem;

// Each case launches the demo as its own process and judges it from outside, by exit status,
// output text and saved pictures. A DevRun row supplies the options and script; the fixture's Play
// adds the common option and hands over to DemoPlay, which captures the output and directs
// screenshots into the fixture's dir_. ExpectShot reads them from there, so it has to come after
// Play in the same test.
const char* const kBin = KP_TOOLS_DIR;

struct DevRun {
  const char* name;
  const char* options;
  const char* script;
  // Searched for as a substring of stdout and stderr together, so an empty string would match
  // whatever the demo prints.
  const char* printed;
  // Each name serves twice, for the PNG the run leaves in its shots folder and for the golden; an
  // empty list leaves only status and text checked.
  std::vector<std::string> shots;
};

class DevDemoRuns : public ::testing::TestWithParam<DevRun>, protected sampletest::DemoPlay {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running at all.
    if (!sampletest::SampleBuilt(fs::path(kBin)))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  }
  std::string Play(const DevRun& run, int* status) {
    // The qualified call is needed because this Play hides the base one. For WaitScreen the
    // command becomes "demo --steady --wait-screen 2>&1".
    return DemoPlay::Play(std::string("--steady ") + run.options, run.script, status);
  }
};

TEST_P(DevDemoRuns, PrintTheirLineAndShowTheStoredScreens) {
  const DevRun& run = GetParam();
  int status = -1;
  const std::string out = Play(run, &status);
  // A failed run stops here, before its screenshots are looked for.
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find(run.printed), std::string::npos) << out;
  // An ASSERT failing inside ExpectShot returns only from that call, so the remaining shots are
  // still compared.
  for (const std::string& shot : run.shots) ExpectShot(shot);
}

// A closing newline in the expected text pins the end of the line: "set 1\n" does not match "set
// 10".
INSTANTIATE_TEST_SUITE_P(Screens, DevDemoRuns,
                         ::testing::Values(DevRun{"WaitScreen",
                                                  "--wait-screen",
                                                  "wait_screen.script",
                                                  "wait-screen: ended\n",
                                                  {"wait_screen"}},
                                           DevRun{"MeshTest",
                                                  "--mesh-test",
                                                  "mesh_test.script",
                                                  "mesh-test: playing set 1\n",
                                                  {"mesh_test"}},
                                           DevRun{"SkinMesh",
                                                  "--skin-mesh model.vpak tiny_4anim_.x",
                                                  "skinmesh.script",
                                                  "skin-mesh: playing\n",
                                                  {"skinmesh"}},
                                           DevRun{"QuizObjects",
                                                  "--quiz-objects",
                                                  "quiz_objects.script",
                                                  "demo: 50 frames",
                                                  {"quiz_cube"}},
                                           DevRun{"FloatDialog",
                                                  "--float-dialog",
                                                  "float_dialog.script",
                                                  "float-dialog: 0.000000 result 0\n",
                                                  {}}),
                         [](const ::testing::TestParamInfo<DevRun>& info) {
                           // The name becomes the test's suffix, as in /WaitScreen, so it must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// A model member the archive lacks: the task logs and draws nothing; the run
// goes on to its end.
TEST_F(DevDemoRuns, AMissingModelDrawsNothingAndTheRunGoesOn) {
  int status = -1;
  const std::string out =
      Play(DevRun{"", "--skin-mesh model.vpak none.x", "mesh_test.script", "", {}}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("skin-mesh: playing"), std::string::npos) << out;
}

}  // namespace
