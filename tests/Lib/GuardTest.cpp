/*
 * Checks the guard macros through small wrapper functions, since a guard that fires returns from
 * the function it stands in. The fixture hooks Capture into the log, so each test calls a wrapper
 * and then compares its return value, the captured lines and how often the guarded expression was
 * evaluated.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Lib/app/Guard.h"

namespace {

std::vector<std::string> g_lines;

int Capture(DWORD, const char* text, uintptr_t) {
  g_lines.push_back(text);
  return 0;
}

unsigned g_guardLine = 0;
int g_evaluations = 0;

HRESULT Counted(HRESULT hr) {
  ++g_evaluations;
  return hr;
}

HRESULT FailIf(bool cond) {
  // Records the line of the guard for the line number test, so the guard must stay on the very
  // next line, with nothing put between.
  g_guardLine = __LINE__ + 1;
  KP_FAIL_IF(cond, E_INVALIDARG);
  return S_OK;
}

bool g_reachedEnd = false;
void FailIfVoid(bool cond) {
  g_reachedEnd = false;
  KP_FAIL_IF(cond);
  g_reachedEnd = true;
}

int FailIfMsg(unsigned size) {
  KP_FAIL_IF_MSG(size > 4, -1, "error : size %u", size);
  return 0;
}

HRESULT ReturnIfFailed(HRESULT hr) {
  KP_RETURN_IF_FAILED(Counted(hr));
  // Differs from the S_OK that the test passes in, so falling through can be told from returning
  // hr.
  return S_FALSE;
}

bool FailIfFailed(HRESULT hr) {
  KP_FAIL_IF_FAILED(Counted(hr), false);
  return true;
}

// Goes on past a failure: returns 1 whatever hr was.
int LogIfFailed(HRESULT hr) {
  KP_LOG_IF_FAILED(Counted(hr));
  return 1;
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    g_evaluations = 0;
    LogInit();
    SetLogLineHook(&Capture);
  }
  void TearDown() override {
    SetLogLineHook(nullptr);
    LogShutdown();
  }
  // The text of the only line logged, after "path(line) : [thread] : ".
  static std::string OnlyMessage() {
    if (g_lines.size() != 1) return "(not one line)";
    const std::string& line = g_lines[0];
    const size_t at = line.rfind(" : ");
    return line.substr(at + 3);
  }
};

TEST_F(GuardTest, AGuardThatHoldsLogsNothingAndFallsThrough) {
  EXPECT_EQ(FailIf(false), S_OK);
  FailIfVoid(false);
  EXPECT_TRUE(g_reachedEnd);
  EXPECT_EQ(FailIfMsg(4), 0);
  EXPECT_EQ(ReturnIfFailed(S_OK), S_FALSE);
  // S_FALSE is a success code, so the guard must hold.
  EXPECT_TRUE(FailIfFailed(S_FALSE));
  EXPECT_EQ(LogIfFailed(S_FALSE), 1);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(g_evaluations, 3);
}

TEST_F(GuardTest, FailIfLogsErrorAtTheGuardsLineAndReturnsTheValue) {
  EXPECT_EQ(FailIf(true), E_INVALIDARG);
  EXPECT_EQ(OnlyMessage(), "error\n");
  char where[32];
  snprintf(where, sizeof where, "(%u) : ", g_guardLine);
  EXPECT_NE(g_lines[0].find(where), std::string::npos) << g_lines[0];

  g_lines.clear();
  FailIfVoid(true);
  EXPECT_FALSE(g_reachedEnd);
  EXPECT_EQ(OnlyMessage(), "error\n");
}

TEST_F(GuardTest, FailIfMsgLogsItsOwnText) {
  EXPECT_EQ(FailIfMsg(9), -1);
  EXPECT_EQ(OnlyMessage(), "size 9\n");
  EXPECT_NE(g_lines[0].find(" : error : size 9\n"), std::string::npos);
}

TEST_F(GuardTest, FailedResultsAreLoggedByNameAndEvaluatedOnce) {
  EXPECT_EQ(ReturnIfFailed(E_OUTOFMEMORY), E_OUTOFMEMORY);
  EXPECT_EQ(OnlyMessage(), "hr=0x8007000e [E_OUTOFMEMORY]\n");
  g_lines.clear();
  EXPECT_FALSE(FailIfFailed(E_FAIL));
  EXPECT_EQ(OnlyMessage(), "hr=0x80004005 [E_FAIL]\n");
  g_lines.clear();
  EXPECT_EQ(LogIfFailed(E_OUTOFMEMORY), 1);
  EXPECT_EQ(OnlyMessage(), "hr=0x8007000e [E_OUTOFMEMORY]\n");
  // One evaluation for each of the three calls; clearing g_lines leaves this count alone.
  EXPECT_EQ(g_evaluations, 3);
}

}  // namespace
