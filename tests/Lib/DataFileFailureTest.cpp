// The note of a failed data file: whose it is (the thread that made it, or
// the thread that collects the worker job that made it), the fresher one
// winning, taken once and whole, and let pass.
#include "Lib/app/DataFileFailure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "Lib/app/DataFile.h"
#include "Lib/app/ThreadWorker.h"
#include "ThreadWorkerSupport.h"
#include "support/TempDir.h"

namespace {

constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049Cu);

class DataFileFailureTest : public twtest::WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    LetDataFileFailurePass();
  }
  void TearDown() override {
    LetDataFileFailurePass();
    WorkerTest::TearDown();
  }
};

TEST_F(DataFileFailureTest, ANoteIsTakenOnceWholeByTheReportOfItsOwnFailure) {
  NoteDataFileFailure("\\d\\gd.arc", kBroken, "SelectPlace.png");
  EXPECT_EQ(DataFileFailurePath(kBroken), "\\d\\gd.arc");  // a look leaves it
  SDataFileFailure taken = TakeDataFileFailure(kBroken);
  EXPECT_EQ(taken.path, "\\d\\gd.arc");
  EXPECT_EQ(taken.member, "SelectPlace.png");
  EXPECT_EQ(taken.hr, kBroken);
  EXPECT_TRUE(TakeDataFileFailure(kBroken).path.empty());  // once

  // A report of another failure takes the note without naming it: a later
  // failure with the note's code names nothing.
  NoteDataFileFailure("\\d\\bg0000.4ag", kBroken);
  EXPECT_TRUE(TakeDataFileFailure(E_FAIL).path.empty());
  EXPECT_TRUE(TakeDataFileFailure(kBroken).path.empty());

  // Let pass: nothing is left for a later report.
  NoteDataFileFailure("\\d\\bg0000.4ag", kBroken);
  LetDataFileFailurePass();
  EXPECT_TRUE(DataFileFailurePath(kBroken).empty());
  EXPECT_TRUE(TakeDataFileFailure(kBroken).path.empty());

  // Carried on as a code of the caller's own.
  NoteDataFileFailure("\\d\\ev.4ag", kBroken);
  CarryDataFileFailure(E_FAIL);
  EXPECT_EQ(TakeDataFileFailure(E_FAIL).path, "\\d\\ev.4ag");
}

// An archive member that cannot be opened names itself even when an older
// failure with the same code is still noted.
TEST_F(DataFileFailureTest, AFreshFailureWinsOverAnOlderNote) {
  kptest::TempDir root;
  std::filesystem::create_directories(root.path() / "data");
  const std::string folder = root.enginePath() + "data\\";
  ASSERT_TRUE(SetDataFolder(folder.c_str()));
  NoteDataFileFailure("\\old\\bg0000.4ag", E_ACCESSDENIED);
  CArchiveReader reader;
  // A name that climbs out of the data folder is refused with that code.
  EXPECT_EQ(OpenArchiveContentInMode(0, &reader, "..\\x.arc", "a.txt", nullptr), E_ACCESSDENIED);
  const SDataFileFailure taken = TakeDataFileFailure(E_ACCESSDENIED);
  EXPECT_EQ(taken.path, "..\\x.arc");
  EXPECT_EQ(taken.member, "a.txt");
  SetDataFolder("");
}

TEST_F(DataFileFailureTest, ANoteOfAnotherThreadIsNeverTaken) {
  std::thread other([] { NoteDataFileFailure("\\d\\bg0000.4ag", kBroken); });
  other.join();
  EXPECT_TRUE(TakeDataFileFailure(kBroken).path.empty());
}

// A worker job's note goes with its failure to the thread that collects it;
// a job that succeeds lets what it noted pass, and leaves nothing on the
// worker for the next job.
TEST_F(DataFileFailureTest, AWorkerJobsNoteGoesWithItsFailure) {
  CThreadWorker worker;
  ASSERT_EQ(worker.StartWorkerThread(nullptr, 0), TWR_OK);
  auto run = [&](bool fail) {
    twtest::Probe probe;
    DWORD handle = THREAD_JOB_NO_HANDLE;
    EXPECT_EQ(worker.AddJob(&handle,
                            new twtest::TestJob(&probe,
                                                [fail](IThreadJobHandlerInterface* handler) {
                                                  NoteDataFileFailure("\\d\\ev.4ag", kBroken, "3");
                                                  if (!fail) return DWORD{TWR_OK};
                                                  handler->SetResult(kBroken);
                                                  return DWORD{TWR_JOB_FAILED};
                                                }),
                            1000),
              TWR_OK);
    HRESULT result = S_OK;
    EXPECT_EQ(Collect(worker, handle, &result), fail ? TWR_JOB_FAILED : TWR_OK);
  };
  run(false);
  EXPECT_TRUE(TakeDataFileFailure(kBroken).path.empty());
  run(true);
  const SDataFileFailure taken = TakeDataFileFailure(kBroken);
  EXPECT_EQ(taken.path, "\\d\\ev.4ag");
  EXPECT_EQ(taken.member, "3");
  worker.Stop();
}

}  // namespace
