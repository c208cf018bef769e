// Replacing a save file safely: a failure at any stage (open, write, flush,
// rename), injected or real, leaves the old file whole and no temporary file;
// success leaves exactly the new file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

constexpr SafeSaveStage kStages[] = {SafeSaveStage::kOpen, SafeSaveStage::kWrite,
                                     SafeSaveStage::kFlush, SafeSaveStage::kRename};

SafeSaveStage g_failAt = SafeSaveStage::kOpen;
HRESULT g_failWith = S_OK;
int g_stagesSeen = 0;

HRESULT FailAtStage(SafeSaveStage stage, const char*) {
  ++g_stagesSeen;
  return stage == g_failAt ? g_failWith : S_OK;
}

class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir.enginePath() + "save.bin";
    m_dir.write("save.bin", "old content");
  }
  void TearDown() override { SetSafeSaveFaultHook(nullptr); }

  static SafeSaveWriter Writes(const std::string& text) {
    return [text](HANDLE file) { return WriteSaveBytes(file, text.data(), text.size()); };
  }
  std::string Content() const { return m_dir.read("save.bin"); }
  bool TempLeft() const { return std::filesystem::exists(m_dir.path() / "save.bin.tmp"); }

  kptest::TempDir m_dir;
  std::string m_path;
};

TEST_F(SafeWriteTest, ReplacesTheFileWhole) {
  ASSERT_EQ(WriteFileSafely(m_path.c_str(), Writes("new, longer content")), S_OK);
  EXPECT_EQ(Content(), "new, longer content");
  EXPECT_FALSE(TempLeft());
  // A shorter file replaces a longer one without a tail of the old bytes.
  ASSERT_EQ(WriteFileSafely(m_path.c_str(), Writes("s")), S_OK);
  EXPECT_EQ(Content(), "s");
  // A file that did not exist is created.
  const std::string fresh = m_dir.enginePath() + "fresh.bin";
  ASSERT_EQ(WriteFileSafely(fresh.c_str(), Writes("x")), S_OK);
  EXPECT_EQ(m_dir.read("fresh.bin"), "x");
}

// A save of several files: each is in place when its write returns; the
// folder is synced at the end, and a folder that cannot be synced then makes
// the end fail instead of passing for durable.
TEST_F(SafeWriteTest, ASaveOfSeveralFilesSyncsItsFolderAtTheEnd) {
  const std::string other = m_dir.enginePath() + "other.bin";
  {
    CSaveFolderSync durable;
    EXPECT_EQ(CSaveFolderSync::Current(), &durable);
    {
      CSaveFolderSync inner;  // joins the outer one
      EXPECT_EQ(CSaveFolderSync::Current(), &durable);
      ASSERT_EQ(WriteFileSafely(m_path.c_str(), Writes("first")), S_OK);
      EXPECT_EQ(inner.Finish(), S_OK);
    }
    ASSERT_EQ(WriteFileSafely(other.c_str(), Writes("second")), S_OK);
    EXPECT_EQ(Content(), "first");
    EXPECT_EQ(m_dir.read("other.bin"), "second");
    EXPECT_FALSE(TempLeft());
    EXPECT_EQ(durable.Finish(), S_OK);
    EXPECT_EQ(durable.Finish(), S_OK);  // nothing left to sync
  }
  EXPECT_EQ(CSaveFolderSync::Current(), nullptr);

  kptest::TempDir gone;
  const std::string lost = gone.enginePath() + "lost.bin";
  CSaveFolderSync durable;
  ASSERT_EQ(WriteFileSafely(lost.c_str(), Writes("x")), S_OK);
  std::filesystem::remove_all(gone.path());
  EXPECT_TRUE(FAILED(durable.Finish()));
}

TEST_F(SafeWriteTest, AFailureAtAnyStageKeepsTheOldFile) {
  SetSafeSaveFaultHook(&FailAtStage);
  for (SafeSaveStage stage : kStages) {
    g_failAt = stage;
    g_failWith = kSaveErrorDiskFull;
    g_stagesSeen = 0;
    EXPECT_EQ(WriteFileSafely(m_path.c_str(), Writes("new content")), kSaveErrorDiskFull)
        << static_cast<int>(stage);
    EXPECT_EQ(g_stagesSeen, static_cast<int>(stage) + 1) << "later stages do not run";
    EXPECT_EQ(Content(), "old content") << static_cast<int>(stage);
    EXPECT_FALSE(TempLeft()) << static_cast<int>(stage);
  }
  // With the fault gone the same call succeeds.
  g_failWith = S_OK;
  ASSERT_EQ(WriteFileSafely(m_path.c_str(), Writes("new content")), S_OK);
  EXPECT_EQ(Content(), "new content");
}

TEST_F(SafeWriteTest, AWriterThatStopsHalfwayLeavesNothingBehind) {
  const SafeSaveWriter half = [](HANDLE file) {
    const HRESULT hr = WriteSaveBytes(file, "new c", 5);
    return FAILED(hr) ? hr : kSaveErrorWriteFault;
  };
  EXPECT_EQ(WriteFileSafely(m_path.c_str(), half), kSaveErrorWriteFault);
  EXPECT_EQ(Content(), "old content");
  EXPECT_FALSE(TempLeft());
}

TEST_F(SafeWriteTest, ARealFullDiskMidWriteKeepsTheOldFile) {
  // A file-size limit makes the write fail part-way, as a full disk does.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(4096, 'n');
  const HRESULT hr = WriteFileSafely(m_path.c_str(), Writes(big));
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(hr == kSaveErrorDiskFull || hr == kSaveErrorWriteFault) << std::hex << hr;
  EXPECT_EQ(Content(), "old content");
  EXPECT_FALSE(TempLeft());
}

TEST_F(SafeWriteTest, AFileHeldOpenByAnotherUserIsNotReplaced) {
  HANDLE reader = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteFileSafely(m_path.c_str(), Writes("new content")), kSaveErrorSharing);
  CloseHandle(reader);
  EXPECT_EQ(Content(), "old content");
  EXPECT_FALSE(TempLeft());
}

TEST_F(SafeWriteTest, ALeftoverTemporaryFileOfACrashDoesNotMatter) {
  m_dir.write("save.bin.tmp", "half of a new fi");  // an interrupted earlier run
  EXPECT_EQ(Content(), "old content");
  ASSERT_EQ(WriteFileSafely(m_path.c_str(), Writes("new content")), S_OK);
  EXPECT_EQ(Content(), "new content");
  EXPECT_FALSE(TempLeft());
}

TEST(SafeWritePlatformTest, ReplacingRenameAndItsRefusals) {
  kptest::TempDir dir;
  dir.write("a", "A");
  dir.write("b", "B");
  std::filesystem::create_directory(dir.path() / "folder");
  const std::string a = dir.enginePath() + "a";
  const std::string b = dir.enginePath() + "b";
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));  // the plain rename refuses to replace
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(
      MoveFileExA(a.c_str(), (dir.enginePath() + "folder").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(
      MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(dir.read("b"), "A");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
  // Without the flag it is the plain rename.
  EXPECT_TRUE(MoveFileExA(b.c_str(), a.c_str(), 0));
  EXPECT_EQ(dir.read("a"), "A");
}

}  // namespace
