// The quiz selection played by the demo program on a copy of the sample's
// data whose quiz archive lacks the chosen character's picture: the question
// select cannot be made, the quiz ends and the program goes on to its quit
// with status 0 and no box, the failure only in the log, where an error
// names the missing picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DemoPlay.h"
#include "SampleInstall.h"
#include "support/LogReader.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;

class QuizDamaged : public ::testing::Test, protected sampletest::DemoPlay {
 protected:
  void SetUp() override {
    if (!sampletest::SampleBuilt(fs::path(kBin)))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  }
};

TEST_F(QuizDamaged, AQuestionSelectWhosePictureIsMissingEndsTheQuizAndTheRunEndsWell) {
  const fs::path data = dir_.path() / "data";
  fs::copy(fs::path(kBin) / "data", data, fs::copy_options::recursive);
  // The archive again, without Ren's first picture (the bar of her question
  // select).
  const std::string archive = (data / "QG.vpak").string();
  std::string listed;
  ASSERT_EQ(kptest::RunTool("vpak list " + archive, &listed), 0) << listed;
  std::istringstream lines(listed);
  std::string members;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, size, name;
    fields >> number >> size >> name;
    if (name.empty() || name == "QC002_01.png") continue;
    const std::string file = (dir_.path() / name).string();
    std::string out;
    ASSERT_EQ(kptest::RunTool("vpak extract " + archive + " " + name + " " + file, &out), 0) << out;
    members += " " + name + "=" + file;
  }
  ASSERT_NE(members.find("QC002_02.png"), std::string::npos) << listed;
  std::string out;
  ASSERT_EQ(kptest::RunTool("vpak create " + archive + members, &out), 0) << out;

  int status = -1;
  const fs::path logFile = dir_.path() / "demo.log";
  const std::string printed =
      Play("--quiz 0 0x3F --data " + data.string() + " --log " + logFile.string(), "quiz.script",
           &status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("quiz: character 0 question 0\n"), std::string::npos) << printed;
  const fs::path boxes = dir_.path() / "shots" / "message-boxes.txt";
  EXPECT_EQ(fs::exists(boxes) ? sampletest::ReadAll(boxes) : std::string(), "");
  // The quiz ended for the missing picture: an error record names it.
  const kptest::LogContents log = kptest::ReadLogFile(logFile);
  ASSERT_TRUE(log.ok) << log.error;
  std::string errors;
  bool named = false;
  for (const kptest::LogRecord& r : log.records) {
    if (r.levelField != 0) continue;
    errors += r.path + "(" + std::to_string(r.line) + "): " + r.message + "\n";
    named = named || r.message.find("QC002_01.png") != std::string::npos;
  }
  EXPECT_TRUE(named) << "no error names QC002_01.png:\n" << errors;
}

}  // namespace
