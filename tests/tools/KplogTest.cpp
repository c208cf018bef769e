/*
 * Writes a log with the engine's own logging calls, then runs the kplog program on the file and
 * searches its output. The log has to be shut down before the program reads it. After one byte is
 * changed the same file is dumped again, and the last test covers help, wrong usage and a file
 * that does not exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Lib/app/Log.h"
#include "support/TempDir.h"

namespace {

TEST(Kplog, DumpsEveryRecordAndReportsDamage) {
  kptest::TempDir dir;
  LogInit();
  ASSERT_TRUE(LogFileCreate((dir.enginePath() + "kp.log").c_str()));
  const SourceLocation where{"Game\\Title.cpp", 31};
  LogPrintf(&where, LOG_LEVEL_ERROR, "first %d%%", 10);
  LogPrintf(&where, LOG_LEVEL_WARNING, "二番目");
  LogShutdown();

  const std::string file = (dir.path() / "kp.log").string();
  std::string out;
  EXPECT_EQ(kptest::RunTool("kplog dump '" + file + "'", &out), 0);
  EXPECT_NE(out.find("log created "), std::string::npos) << out;
  EXPECT_NE(out.find("#0 error "), std::string::npos) << out;
  EXPECT_NE(out.find("Game\\Title.cpp(31) : first 10%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("#1 warning "), std::string::npos) << out;
  EXPECT_NE(out.find(reinterpret_cast<const char*>(u8"(31) : 二番目\n")), std::string::npos)
      << out;  // shown as UTF-8

  // Flip one byte of the last record's message: its CRC no longer matches.
  {
    // Opened for both reading and writing, the file keeps its contents, and put replaces one byte
    // in place without changing the length.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-3, std::ios::end);
    f.put('\x01');
  }
  // Damage gives status 1, but the mark still appears in the normal output, since stderr is thrown
  // away here.
  EXPECT_EQ(kptest::RunTool("kplog dump '" + file + "' 2>/dev/null", &out), 1);
  EXPECT_NE(out.find("(CRC mismatch)"), std::string::npos) << out;
}

TEST(Kplog, HelpAndUsage) {
  std::string out;
  EXPECT_EQ(kptest::RunTool("kplog --help", &out), 0);
  EXPECT_NE(out.find("usage: kplog dump FILE"), std::string::npos);
  EXPECT_EQ(kptest::RunTool("kplog 2>/dev/null"), 2);
  EXPECT_EQ(kptest::RunTool("kplog dump /nonexistent/kp.log 2>/dev/null"), 1);
}

}  // namespace
