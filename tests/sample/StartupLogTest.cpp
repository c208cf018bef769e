// The sample game's start-up as its log tells it: SDL's video and the GL
// driver come up on a thread of their own while the main thread reads the
// data, and the display adapter is named from the device's own context (the
// "video spec." line follows the device, with the renderer the device names).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample/SampleInstall.h"
#include "support/LogReader.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;
const char* const kSource = KP_TEST_SOURCE_DIR;

// The index of the first record whose message starts with `prefix`; -1 when none.
int FindRecord(const kptest::LogContents& log, const std::string& prefix) {
  for (size_t i = 0; i < log.records.size(); ++i)
    if (log.records[i].message.rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

int CountRecords(const kptest::LogContents& log, const std::string& prefix) {
  int count = 0;
  for (const kptest::LogRecord& r : log.records) count += r.message.rfind(prefix, 0) == 0;
  return count;
}

TEST(StartupLog, NamesTheAdapterFromTheDevicesOwnContext) {
  const fs::path bin(kBin);
  if (!sampletest::SampleBuilt(bin))
    GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  kptest::TempDir dir;
  sampletest::InstallSample(bin, dir.path());
  const fs::path script = fs::path(kSource) / "tests" / "sample" / "title.script";
  ASSERT_EQ(sampletest::WaitProgram(sampletest::StartProgram(
                (dir.path() / "kp7365.zidir").string(), {},
                sampletest::SampleEnvironment(
                    dir.path(), {"SDL_VIDEODRIVER=offscreen", "KP_AUTOPLAY=" + script.string(),
                                 "KP_AUTOPLAY_SCREENSHOTS=" + (dir.path() / "shots").string()}))),
            0);
  const kptest::LogContents log = kptest::ReadLogFile(dir.path() / "kp7365-zidir.log");
  ASSERT_TRUE(log.ok) << log.error;

  // Once, after the device is made ("BootMode" comes just before it) and
  // before the frame loop.
  ASSERT_EQ(CountRecords(log, "video spec.\n"), 1);
  const int spec = FindRecord(log, "video spec.\n");
  EXPECT_GT(spec, FindRecord(log, "BootMode : "));
  EXPECT_LT(spec, FindRecord(log, "main massage loop - enter"));
  EXPECT_GT(spec, FindRecord(log, "pc spec.\n"));

  // The renderer it names is the one of the device's adapter identifier.
  const std::string& text = log.records[spec].message;
  const std::string description = text.substr(12, text.find('\t') - 12);
  EXPECT_NE(description, "");
  EXPECT_EQ(text.find("取得できませんでした"), std::string::npos) << text;
  const int identifier = FindRecord(log, "AdapterIdentifier :\n");
  ASSERT_GE(identifier, 0);
  EXPECT_NE(log.records[identifier].message.find("Description=\"" + description + "\""),
            std::string::npos)
      << log.records[identifier].message;
  // The device takes dialog boxes over its window (its back buffer lockable).
  EXPECT_GE(FindRecord(log, "SetDialogBoxMode : hr=0x00000000\n"), 0);
}

}  // namespace
