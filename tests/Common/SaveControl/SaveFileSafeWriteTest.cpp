// Replacing a save file safely: a failure at any stage (open, write, flush,
// rename), injected or real, leaves the old file whole and no temporary file;
// success leaves exactly the new file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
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

// A save of several files: the old files stay in place until its end, which
// flushes them all, renames them and syncs the folder; a folder that cannot
// be synced then makes the end fail instead of passing for durable.
TEST_F(SafeWriteTest, ASaveOfSeveralFilesReplacesThemAtItsEnd) {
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
    EXPECT_EQ(Content(), "old content");
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "other.bin"));
    // The same file written again within the save: the later bytes win.
    ASSERT_EQ(WriteFileSafely(other.c_str(), Writes("second, again")), S_OK);
    HRESULT lead = E_FAIL;
    EXPECT_EQ(durable.Finish(&lead), S_OK);
    EXPECT_EQ(lead, S_OK);
    EXPECT_EQ(Content(), "first");
    EXPECT_EQ(m_dir.read("other.bin"), "second, again");
    EXPECT_FALSE(TempLeft());
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "other.bin.tmp"));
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

const char* g_failingFile = nullptr;
HRESULT FailFileAtStage(SafeSaveStage stage, const char* path) {
  const std::string p = path;
  const bool named =
      p.size() >= std::strlen(g_failingFile) &&
      p.compare(p.size() - std::strlen(g_failingFile), std::string::npos, g_failingFile) == 0;
  return named && stage == g_failAt ? g_failWith : S_OK;
}

// The first file of a save carries the rest: when its flush or rename fails
// nothing is replaced or deleted; a later file's failure costs only that file.
TEST_F(SafeWriteTest, TheFirstFileOfASaveCarriesTheRest) {
  SetSafeSaveFaultHook(&FailFileAtStage);
  g_failWith = kSaveErrorDiskFull;
  const std::string second = m_dir.enginePath() + "second.bin";
  const std::string doomed = m_dir.enginePath() + "doomed.bin";
  struct SCase {
    const char* failingFile;
    SafeSaveStage stage;
    bool leadReplaced;
  };
  const SCase cases[] = {{"save.bin", SafeSaveStage::kFlush, false},
                         {"save.bin", SafeSaveStage::kRename, false},
                         {"second.bin", SafeSaveStage::kFlush, true},
                         {"second.bin", SafeSaveStage::kRename, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.failingFile) + " " + std::to_string(static_cast<int>(c.stage)));
    m_dir.write("save.bin", "old content");
    m_dir.write("second.bin", "old second");
    m_dir.write("doomed.bin", "old doomed");
    g_failingFile = c.failingFile;
    g_failAt = c.stage;
    HRESULT lead = S_OK;
    bool deleted = false;
    {
      CSaveFolderSync durable;
      ASSERT_EQ(WriteFileSafely(m_path.c_str(), Writes("new content")), S_OK);
      ASSERT_EQ(WriteFileSafely(second.c_str(), Writes("new second")), S_OK);
      durable.Defer(
          [&] {
            deleted = true;
            return DeleteFileA(doomed.c_str()) ? S_OK : E_FAIL;
          },
          doomed.c_str());
      EXPECT_EQ(durable.Finish(&lead), kSaveErrorDiskFull);
    }
    EXPECT_EQ(lead, c.leadReplaced ? S_OK : kSaveErrorDiskFull);
    EXPECT_EQ(Content(), c.leadReplaced ? "new content" : "old content");
    EXPECT_EQ(m_dir.read("second.bin"), "old second");
    EXPECT_EQ(deleted, c.leadReplaced);
    EXPECT_EQ(std::filesystem::exists(m_dir.path() / "doomed.bin"), !c.leadReplaced);
    EXPECT_FALSE(TempLeft());
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "second.bin.tmp"));
  }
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
