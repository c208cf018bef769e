/*
 * Exercises the logging functions against a real file in a temporary folder, checking both the
 * bytes that reach the disk and the text handed to the two hooks. The fixture initialises the log
 * and installs capture hooks before each test, then removes them and shuts the log down. It does
 * not create the log file: tests that need one call CreateLog first, because some check what
 * happens without it. Records are read back with kptest::ReadLogFile, while captured hook lines
 * collect in globals, since the hooks are plain function pointers with no access to the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lib/app/Log.h"
#include "support/LogReader.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

struct HookLine {
  DWORD level;
  std::string text;
};

// Guards both vectors while the hooks append, which ThreadsWriteWholeRecords makes happen from
// four threads. The tests read the vectors without the lock, so they must do so only when no other
// thread is logging.
std::mutex g_hookLock;
std::vector<HookLine> g_lineHookLines;
std::vector<HookLine> g_messageHookLines;

// SetUp installs this hook with the function alone, and the context it then receives must be 0.
// The text is copied into a std::string, so an entry stays valid after the call returns.
int CaptureLine(DWORD level, const char* text, uintptr_t context) {
  EXPECT_EQ(context, 0u);
  std::lock_guard<std::mutex> guard(g_hookLock);
  g_lineHookLines.push_back({level, text});
  return 0;
}

int CaptureMessage(DWORD level, const char* text, uintptr_t) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  g_messageHookLines.push_back({level, text});
  return 0;
}

// Builds the thread part of an expected hook line, for example [0x1a4] for thread id 420. It uses
// the calling thread's id, so call it on the thread that logged.
std::string ThreadTag() {
  char tag[32];
  snprintf(tag, sizeof tag, "[0x%x]", static_cast<unsigned>(GetCurrentThreadId()));
  return tag;
}

// A fixed location instead of the real one, so expected texts containing Where.cpp(42) do not
// change when this file is edited.
constexpr SourceLocation kWhere{"Game\\Sample\\Where.cpp", 42};

class LogFileTest : public ::testing::Test {
 protected:
  // The captured lines are globals and outlive the fixture object, so they are cleared here;
  // otherwise the counts in one test would include lines of the test before it.
  void SetUp() override {
    g_lineHookLines.clear();
    g_messageHookLines.clear();
    LogInit();
    SetLogLineHook(&CaptureLine);
    SetLogMessageHook(&CaptureMessage);
  }
  // LogShutdown must tolerate a second call, because
  // ShutdownStopsTheFileAndNullHooksRestoreTheDefault has already called it in its body.
  void TearDown() override {
    SetLogLineHook(nullptr);
    SetLogMessageHook(nullptr);
    LogShutdown();
  }
  // Names the same file as HostLogPath, in the form given to the log and Win32 calls; streams and
  // std::filesystem get the host form. The name is appended directly, so enginePath has to end
  // with a separator.
  std::string LogPath() const { return dir.enginePath() + "kp.log"; }
  std::filesystem::path HostLogPath() const { return dir.path() / "kp.log"; }
  // A failed ASSERT in a helper returns only from the helper, so the test body would still run on
  // after a failed create.
  void CreateLog() { ASSERT_TRUE(LogFileCreate(LogPath().c_str())); }
  kptest::LogContents Read() const { return kptest::ReadLogFile(HostLogPath()); }

  kptest::TempDir dir;
};

TEST_F(LogFileTest, HeaderAndRecordsReadBackWithMatchingCrcs) {
  CreateLog();
  // The header is written on creation, so a log without records already has 26 bytes. The size
  // limit test builds its padding on this number.
  EXPECT_EQ(std::filesystem::file_size(HostLogPath()), 26u);

  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "value %d, name %s", -5, "abc");
  LogPrintf(&kWhere, LOG_LEVEL_INFO, "info");
  LogPrintf(&kWhere, LOG_LEVEL_WARNING, "warn %u", 7u);

  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  EXPECT_GE(log.header.time.wYear, 2020);
  EXPECT_GE(log.header.time.wMonth, 1);
  ASSERT_EQ(log.records.size(), 3u);
  // Expected level fields in the order of the three calls: error is stored as 0, info as 0x10000
  // and warning as 0x20000. The hook receives the LOG_LEVEL_ value itself.
  const DWORD levelFields[3] = {0, 0x10000, 0x20000};
  const char* messages[3] = {"value -5, name abc", "info", "warn 7"};
  for (size_t i = 0; i < 3; ++i) {
    const kptest::LogRecord& r = log.records[i];
    EXPECT_TRUE(r.crcOk);
    EXPECT_EQ(r.levelField, levelFields[i]);
    EXPECT_EQ(r.path, kWhere.path);
    EXPECT_EQ(r.line, 42u);
    EXPECT_EQ(r.threadId, GetCurrentThreadId());
    EXPECT_EQ(r.message, messages[i]);
    EXPECT_GE(r.time.wYear, 2020);
  }

  // The hook gets one assembled line with location, thread id and a closing newline. The record
  // keeps those parts in separate fields, and its message has no newline.
  ASSERT_EQ(g_lineHookLines.size(), 3u);
  EXPECT_EQ(g_lineHookLines[0].level, LOG_LEVEL_ERROR);
  EXPECT_EQ(g_lineHookLines[0].text,
            "Game\\Sample\\Where.cpp(42) : " + ThreadTag() + " : value -5, name abc\n");
  EXPECT_EQ(g_lineHookLines[2].level, LOG_LEVEL_WARNING);
}

TEST_F(LogFileTest, TextsAreScrambledOnDisk) {
  CreateLog();
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "plainly visible");
  std::ifstream f(HostLogPath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The raw bytes are searched because ReadLogFile returns readable texts and could not show this.
  EXPECT_EQ(bytes.find("plainly visible"), std::string::npos);
  EXPECT_EQ(bytes.find("Where.cpp"), std::string::npos);
}

TEST_F(LogFileTest, PercentSignsReachTheFileUnchanged) {
  CreateLog();
  // "表" is 0x95 0x5C in CP932: a double-byte character is stepped over as a unit.
  const std::string texts[] = {"100% a %d %% b %s %", "表%表%%", std::string(1000, '%')};
  // Each text goes in as an argument, so it must not be used as a format again further on. The
  // 1000 percent signs stay below the 1023-byte limit of a formatted line, so a shorter result
  // would mean signs were merged, not cut.
  for (const std::string& text : texts) LogPrintf(&kWhere, LOG_LEVEL_ERROR, "%s", text.c_str());
  LogPrintfDebug(&kWhere, "debug %s", "50% %x");

  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.records[i].message, texts[i]);
    // Compares only the end of the hook line, skipping location and thread id. The extra 1 is the
    // newline: for the 1000-byte text the last 1001 bytes are taken.
    EXPECT_EQ(g_lineHookLines[i].text.substr(g_lineHookLines[i].text.size() - texts[i].size() - 1),
              texts[i] + "\n");
  }
  EXPECT_EQ(log.records[3].message, "debug 50% %x");
}

TEST_F(LogFileTest, LongTextsAreCutTo1024Bytes) {
  CreateLog();
  const std::string longPath(1500, 'p');
  const std::string longMessage(1500, 'm');
  LogFileWrite(longPath.c_str(), 9, LOG_LEVEL_ERROR, "%s", longMessage.c_str());
  // A formatted line carries at most 1023 message bytes (the wvsprintf limit).
  const SourceLocation longWhere{longPath.c_str(), 10};
  LogPrintf(&longWhere, LOG_LEVEL_ERROR, "%s", longMessage.c_str());
  // Exactly 1024 bytes stay whole.
  LogFileWrite(kWhere.path, 11, LOG_LEVEL_ERROR, "%s", std::string(1024, 'x').c_str());

  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), 3u);
  // Path and message are cut separately, each from 1500 to 1024 bytes. Record 1 differs only in
  // its message, which went through LogPrintf and lost one byte more.
  EXPECT_EQ(log.records[0].path, std::string(1024, 'p'));
  EXPECT_EQ(log.records[0].message, std::string(1024, 'm'));
  EXPECT_EQ(log.records[0].line, 9u);
  EXPECT_EQ(log.records[1].path, std::string(1024, 'p'));
  EXPECT_EQ(log.records[1].message, std::string(1023, 'm'));
  EXPECT_EQ(log.records[2].message, std::string(1024, 'x'));
}

TEST_F(LogFileTest, TraceLinesReachOnlyTheHook) {
  CreateLog();
  LogPrintf(&kWhere, LOG_LEVEL_TRACE, "per frame %d", 1);
  LOG_TRACE("per frame %d", 2);
  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  EXPECT_TRUE(log.records.empty());
  ASSERT_EQ(g_lineHookLines.size(), 2u);
  EXPECT_EQ(g_lineHookLines[0].level, LOG_LEVEL_TRACE);
  // LOG_TRACE is given no location here, so only the end of its line is known in advance.
  EXPECT_NE(g_lineHookLines[1].text.find("per frame 2\n"), std::string::npos);
}

TEST_F(LogFileTest, HResultPrefixAndReturnValues) {
  CreateLog();
  EXPECT_EQ(LogHResult(E_FAIL, &kWhere, LOG_LEVEL_ERROR, "failed %s", "x"), E_FAIL);
  EXPECT_EQ(LogHResult(S_OK, &kWhere, LOG_LEVEL_INFO, "zero"), S_OK);
  EXPECT_EQ(LogReturn(-77, &kWhere, LOG_LEVEL_WARNING, "returned"), -77);
  // The value -1 is passed through like the others but gets no hr= prefix in the line, whereas
  // S_OK does get one.
  EXPECT_EQ(LogHResult(-1, &kWhere, LOG_LEVEL_ERROR, "minus one"), -1);

  const std::string head = "Game\\Sample\\Where.cpp(42) : " + ThreadTag() + " : ";
  ASSERT_EQ(g_lineHookLines.size(), 4u);
  EXPECT_EQ(g_lineHookLines[0].text, head + "hr=0x80004005 : failed x\n");
  EXPECT_EQ(g_lineHookLines[1].text, head + "hr=0x00000000 : zero\n");
  EXPECT_EQ(g_lineHookLines[2].text, head + "returned\n");
  EXPECT_EQ(g_lineHookLines[3].text, head + "minus one\n");

  // The HRESULT is part of the line only; the record holds the message.
  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), 4u);
  EXPECT_EQ(log.records[0].message, "failed x");
}

TEST_F(LogFileTest, LogHResultErrorNamesTheCode) {
  CreateLog();
  // No level or format is passed: the message is built from the code itself. That is why the
  // HRESULT appears in the record here, unlike with LogHResult.
  EXPECT_EQ(LogHResultError(&kWhere, E_OUTOFMEMORY), E_OUTOFMEMORY);
  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), 1u);
  const std::string& m = log.records[0].message;
  EXPECT_EQ(m, "error : hr=0x8007000e [E_OUTOFMEMORY]");
}

TEST_F(LogFileTest, RecordsStopAtTheTenMegabyteLimit) {
  CreateLog();
  const uintmax_t limit = 0xA00000;
  {
    // The log does not keep its file open between records, so the test can grow it from outside.
    // The 26 header bytes plus 10485733 filler bytes give 10485759, one below the limit of
    // 10485760.
    std::ofstream pad(HostLogPath(), std::ios::binary | std::ios::app);
    const std::string filler(limit - 1 - 26, '\0');
    pad.write(filler.data(), static_cast<std::streamsize>(filler.size()));
  }
  ASSERT_EQ(std::filesystem::file_size(HostLogPath()), limit - 1);

  // One byte below the limit: the record goes in and carries the file past it.
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "last one");
  const uintmax_t afterLast = std::filesystem::file_size(HostLogPath());
  ASSERT_GT(afterLast, limit);
  {
    std::ifstream f(HostLogPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    kptest::LogRecord r;
    // The filler holds no records, so parsing starts at the offset where the new one must begin.
    // The end check below shows that it is complete and that nothing follows it.
    ASSERT_TRUE(kptest::ParseLogRecord(bytes, limit - 1, &r));
    EXPECT_TRUE(r.crcOk);
    EXPECT_EQ(r.message, "last one");
    EXPECT_EQ(r.offset + r.size, afterLast);
  }

  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "dropped");
  EXPECT_EQ(std::filesystem::file_size(HostLogPath()), afterLast);
  ASSERT_EQ(g_lineHookLines.size(), 2u);  // the line still reaches the hook
}

TEST_F(LogFileTest, FileExactlyAtTheLimitTakesNoRecord) {
  CreateLog();
  // The limit itself already counts as full: a file of 10485759 bytes takes one more record, one
  // of 10485760 takes none.
  std::filesystem::resize_file(HostLogPath(), 0xA00000);
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "dropped");
  EXPECT_EQ(std::filesystem::file_size(HostLogPath()), 0xA00000u);
}

TEST_F(LogFileTest, NothingIsWrittenBeforeOrWithoutALogFile) {
  // LogInit alone creates no file, yet the line hook already works.
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "before create");
  EXPECT_FALSE(std::filesystem::exists(HostLogPath()));
  EXPECT_EQ(g_lineHookLines.size(), 1u);

  // A folder that does not exist: the file cannot be created; nothing is written later.
  const std::string missing = dir.enginePath() + "missing\\kp.log";
  EXPECT_FALSE(LogFileCreate(missing.c_str()));
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "after failed create");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  EXPECT_FALSE(LogFileCreate(nullptr));
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "no path");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(g_lineHookLines.size(), 3u);
}

TEST_F(LogFileTest, CreateReplacesAnExistingFile) {
  dir.write("kp.log", std::string(5000, 'z'));
  CreateLog();
  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  EXPECT_TRUE(log.records.empty());
  EXPECT_EQ(std::filesystem::file_size(HostLogPath()), 26u);
}

TEST_F(LogFileTest, RecordIsDroppedWhileTheFileIsHeld) {
  CreateLog();
  // Share mode 0 keeps others from opening the file while this handle exists. That the open
  // succeeds at all shows that the log holds no handle between records.
  HANDLE held = CreateFileA(LogPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "while held");
  CloseHandle(held);
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "after release");

  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  // The refused record is not queued for later; after the release only the new one is in the file,
  // though both lines reached the hook.
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].message, "after release");
  EXPECT_EQ(g_lineHookLines.size(), 2u);
}

TEST_F(LogFileTest, ThreadsWriteWholeRecords) {
  CreateLog();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them.
  std::vector<DWORD> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      ids[t] = GetCurrentThreadId();
      for (int i = 0; i < kPerThread; ++i)
        LogPrintf(&kWhere, LOG_LEVEL_INFO, "thread %d line %d", t, i);
    });
  }
  for (std::thread& th : threads) th.join();

  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), size_t(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const kptest::LogRecord& r : log.records) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(r.message.c_str(), "thread %d line %d", &t, &i), 2);
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(r.threadId, ids[t]);
    // Threads may interleave in the file, but within one thread i must count up from 0. Together
    // with the total of 400 this shows that no record was lost or doubled.
    EXPECT_EQ(i, next[t]++);  // each thread's records stay in order
  }
}

TEST_F(LogFileTest, PrintfDebugGoesToFileDebuggerAndMessageHook) {
  CreateLog();
  // With KP_DEBUG_OUTPUT set, the debugger text is expected on stderr, where gtest can capture it.
  const kptest::ScopedEnv debuggerOutput("KP_DEBUG_OUTPUT", "1");
  ::testing::internal::CaptureStderr();
  LogPrintfDebug(&kWhere, "def %s at %d, ratio %.2f", "Skin", 3, 0.5);
  const std::string debugger = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(debugger.find("Game\\Sample\\Where.cpp(42) : def Skin at 3, ratio 0.50\n"),
            std::string::npos)
      << debugger;

  ASSERT_EQ(g_messageHookLines.size(), 1u);
  EXPECT_EQ(g_messageHookLines[0].level, 0u);
  EXPECT_EQ(g_messageHookLines[0].text, "def Skin at 3, ratio 0.50\n");
  EXPECT_TRUE(g_lineHookLines.empty());

  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].levelField, 0u);
  EXPECT_EQ(log.records[0].message, "def Skin at 3, ratio 0.50");
}

TEST_F(LogFileTest, ShutdownStopsTheFileAndNullHooksRestoreTheDefault) {
  CreateLog();
  // Removing the line hook affects only the captured lines; the record "kept" is still written to
  // the file.
  SetLogLineHook(nullptr);
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "kept");
  EXPECT_TRUE(g_lineHookLines.empty());
  LogShutdown();
  LogPrintf(&kWhere, LOG_LEVEL_ERROR, "after shutdown");
  const kptest::LogContents log = Read();
  ASSERT_TRUE(log.ok) << log.error;
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].message, "kept");
}

}  // namespace
