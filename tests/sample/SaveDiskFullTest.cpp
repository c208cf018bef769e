// A save made while one of its files cannot be written because the disk is
// full (the write calls of the game fail for that file, through a library
// loaded ahead of the C library): the player is told what was not saved and
// why, and the files that could not be written stay as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sample/SampleInstall.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;
const char* const kSource = KP_TEST_SOURCE_DIR;

using sampletest::ReadAll;

// Text of the record of message boxes, which is UTF-8 (the sources' plain
// literals are the engine's encoding).
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A file of the save whose writes fail, and what the box then says.
struct SFailingFile {
  const char* name;     // its temporary file's name
  const char8_t* told;  // the box's first line
  const char* kept;     // the file in Savedata that stays as it was ("": none)
};

void PrintTo(const SFailingFile& file, std::ostream* out) { *out << file.name; }

const SFailingFile kFiles[] = {
    {"kp7365-trial-a-0002.bin.tmp", u8"セーブファイルの書き込みに失敗しました。", ""},
    {"kp7365-trial-Sys.bin.tmp",
     u8"No.02 のデータはセーブしましたが、システム設定を保存できませんでした。",
     "kp7365-trial-Sys.bin"},
    {"kp7365-trial-0000.bin.tmp",
     u8"No.02 のデータはセーブしましたが、ゲームの進行状況を保存できませんでした。",
     "kp7365-trial-0000.bin"},
};

class SaveDiskFull : public ::testing::TestWithParam<SFailingFile> {};

TEST_P(SaveDiskFull, TellsThePlayerWhatWasNotSaved) {
  const fs::path bin(kBin);
  if (!sampletest::SampleBuilt(bin))
    GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under a virtual X display";
  const fs::path shipped = bin / "sample_saves";
  ASSERT_TRUE(fs::exists(shipped / "kp7365-trial-a-0001.bin")) << "target sample_saves";
  const SFailingFile file = GetParam();
  kptest::TempDir dir;
  const fs::path root = dir.path();
  sampletest::InstallSample(bin, root);
  fs::copy(shipped, root / "Savedata", fs::copy_options::recursive);
  const std::string kept = file.kept[0] ? ReadAll(root / "Savedata" / file.kept) : "";

  const fs::path script = fs::path(kSource) / "tests" / "sample" / "save_disk_full.script";
  const pid_t child = sampletest::StartProgram(
      (root / "kp7365.zidir").string(), {},
      sampletest::SampleEnvironment(root,
                                    {"SDL_VIDEODRIVER=offscreen", "KP_AUTOPLAY=" + script.string(),
                                     "KP_AUTOPLAY_SCREENSHOTS=" + (root / "shots").string(),
                                     "LD_PRELOAD=" + (bin / "libkp_write_fault.so").string(),
                                     std::string("KP_WRITE_FAULT_NAME=") + file.name,
                                     "KP_WRITE_FAULT_RECORD=" + (root / "faults.txt").string()}));
  ASSERT_GT(child, 0);
  // The play ends on its screenshot "done"; the game is then stopped (its
  // shut-down would write the files again).
  const fs::path done = root / "shots" / "done.png";
  int status = 0;
  while (!fs::exists(done) && waitpid(child, &status, WNOHANG) == 0) usleep(100 * 1000);
  if (fs::exists(done)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(fs::exists(done)) << "the play stopped, status " << status << "\n"
                                << ReadAll(root / "shots" / "message-boxes.txt");
  EXPECT_NE(ReadAll(root / "faults.txt"), "") << "no write failed";

  const std::string boxes = ReadAll(root / "shots" / "message-boxes.txt");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 1) << boxes;
  EXPECT_NE(boxes.find("\t" + Utf8(file.told) + "\\n"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find(Utf8(u8"保存先ディスクの容量が足りません。")), std::string::npos) << boxes;
  EXPECT_NE(boxes.find(Utf8(u8"保存先フォルダ: ") + (root / "Savedata").string() + "/"),
            std::string::npos)
      << boxes;
  if (file.kept[0]) {
    EXPECT_EQ(ReadAll(root / "Savedata" / file.kept), kept) << file.kept;
    EXPECT_TRUE(fs::exists(root / "Savedata" / "kp7365-trial-a-0002.bin"));
  } else {
    EXPECT_FALSE(fs::exists(root / "Savedata" / "kp7365-trial-a-0002.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(SaveFiles, SaveDiskFull, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<SFailingFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '.' || c == '-') c = '_';
                           return name;
                         });

}  // namespace
