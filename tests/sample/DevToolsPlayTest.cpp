// The developer tools in the sample game started with "cheat", under
// sample/devtools.script with the dialogs on the test's virtual X display:
// the log window opens, the jump dialog jumps to the hill with the
// background cleared and the music stopped, and the screen after the jump
// matches tests/sample/golden/devtools_jump.png (KP_UPDATE_GOLDEN=1 writes
// it anew; look at it before committing it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DemoPlay.h"
#include "SampleInstall.h"
#include "support/LogReader.h"

namespace {

namespace fs = std::filesystem;

class DevToolsPlay : public ::testing::Test, protected sampletest::DemoPlay {
 protected:
  void SetUp() override {
    if (!sampletest::SampleBuilt(fs::path(KP_TOOLS_DIR)))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
    sampletest::InstallSample(fs::path(KP_TOOLS_DIR), dir_.path());
  }
  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(DevToolsPlay, TheLogWindowOpensAndTheJumpDialogJumpsToTheHill) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "runs under a virtual X display (tests/CMakeLists.txt)";
  const fs::path root = dir_.path();
  const fs::path script = fs::path(KP_TEST_SOURCE_DIR) / "sample" / "devtools.script";
  const int status = sampletest::WaitProgram(sampletest::StartProgram(
      (root / "kp7365.zidir").string(), {"cheat"},
      sampletest::SampleEnvironment(root,
                                    {"SDL_VIDEODRIVER=offscreen", "KP_AUTOPLAY=" + script.string(),
                                     "KP_AUTOPLAY_SCREENSHOTS=" + (root / "shots").string()})));
  const kptest::LogContents log = kptest::ReadLogFile(root / "kp7365-zidir.log");
  ASSERT_TRUE(log.ok) << log.error;
  std::string lines;
  for (const kptest::LogRecord& r : log.records) lines += r.message + "\n";
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("jump : main / hill (clear 0x00A0)"), std::string::npos) << lines;
  const std::string dialogs = Read(root / "shots" / "dialogs.txt");
  EXPECT_EQ(dialogs.rfind("template=230\t", 0), 0u) << dialogs;
  EXPECT_NE(dialogs.find("\tanswer=1\n"), std::string::npos) << dialogs;
  // The log window kept its placement beside the program.
  EXPECT_TRUE(fs::exists(root / "DebugLog.dblw"));
  ExpectShot("devtools_jump");
}

}  // namespace
