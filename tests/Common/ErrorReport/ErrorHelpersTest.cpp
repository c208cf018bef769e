/*
 * Checks the helpers that format a text and send it to a message box, the log or the debugger,
 * along with the error code conversions and the checked pointer cast. Nothing reaches a user:
 * boxes go to a recording list, log lines through a hook into g_lines, and boxes handed to an
 * installed sender into g_sent. The fixture sets the log hook before each test and removes hook
 * and sender afterwards, as both are global. Taking the recorded boxes also empties their list, so
 * each take sees only what was shown since the last one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "support/ScopedEnv.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

// The expected log prefixes below spell out this path and line as text, so they have to change
// together.
constexpr SourceLocation kWhere{"Game\\Adv\\Sound.cpp", 77};

struct Line {
  DWORD level;
  std::string text;
};
std::vector<Line> g_lines;
// Copies the text, so a line stays readable after the caller's buffer is gone.
int CaptureLine(DWORD level, const char* text, uintptr_t) {
  g_lines.push_back({level, text});
  return 0;
}

class ErrorHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Throws away boxes left by an earlier test, which would upset the counts.
    kp::platform::TakeRecordedMessageBoxes();
    g_lines.clear();
    SetLogLineHook(&CaptureLine);
  }
  void TearDown() override {
    SetLogLineHook(nullptr);
    SetErrorBoxSender(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
  }
  // Log lines carry a varying number such as the thread id in the middle, so tests compare their
  // start and end. The size is checked first because the subtraction would wrap for a shorter s.
  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(ErrorHelpersTest, ShowMessageBoxShowsAndLogsTheTextUnchanged) {
  kp::platform::QueueMessageBoxAnswer(IDYES);
  // The argument itself holds percent signs. They must come out as they are, so the finished text
  // may not be used as a format again on its way to the box or the log.
  EXPECT_EQ(ShowMessageBox(nullptr, MB_YESNO, nullptr, "%s %d", "50% off %d", 3), IDYES);
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "50% off %d 3");
  EXPECT_EQ(boxes[0].caption, "クオルン・フレームワーク");
  // ShowMessageBox adds MB_SETFOREGROUND to the caller's flags; ReportErrorBox below passes its
  // type on unchanged.
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_SETFOREGROUND);

  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].level, LOG_LEVEL_INFO);
  // rfind with position 0 matches only at the start of the line.
  EXPECT_EQ(g_lines[0].text.rfind("MsgBox(0) : [0x", 0), 0u) << g_lines[0].text;
  EXPECT_TRUE(EndsWith(g_lines[0].text, " : 50% off %d 3\n")) << g_lines[0].text;

  // 2.25 is exact in binary and lies halfway, so it rounds to the even digit: 2.2 and not 2.3.
  ShowMessageBox(reinterpret_cast<HWND>(0x10), MB_OK, "Own caption", "%.1f", 2.25);
  boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Own caption");
  EXPECT_EQ(boxes[0].text, "2.2");
  EXPECT_EQ(boxes[0].owner, reinterpret_cast<HWND>(0x10));
}

TEST_F(ErrorHelpersTest, ShowMessageBoxCutsLongTextsAndLogsTheCut) {
  const std::string longText(3000, 'a');
  ShowMessageBox(nullptr, MB_OK, nullptr, "%s", longText.c_str());
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // 2047 characters and the terminator fill 2048.
  EXPECT_EQ(boxes[0].text, std::string(2047, 'a'));
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].level, LOG_LEVEL_ERROR);
  // 0x8007007A is ERROR_INSUFFICIENT_BUFFER, 122, as an HRESULT. The cut is logged before the line
  // of the box itself.
  EXPECT_NE(g_lines[0].text.find("hr=0x8007007A : "), std::string::npos) << g_lines[0].text;
}

TEST_F(ErrorHelpersTest, LogErrorMessagesLogAndShowNothing) {
  // Owner, type and caption are taken but no box comes of them; the call only logs and returns 1.
  EXPECT_EQ(LogErrorMessage(&kWhere, nullptr, MB_OK, "cap", "%s / %d", "100%", 4), 1);
  EXPECT_EQ(LogErrorMessageWithFrameworkCaption(&kWhere, "framework %s", "x"), 1);
  EXPECT_EQ(LogErrorMessageOnMainWindow(&kWhere, MB_ICONWARNING, "main %u", 9u), 1);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  ASSERT_EQ(g_lines.size(), 3u);
  for (const Line& l : g_lines) {
    EXPECT_EQ(l.level, LOG_LEVEL_ERROR);
    EXPECT_EQ(l.text.rfind("Game\\Adv\\Sound.cpp(77) : ", 0), 0u);
  }
  EXPECT_TRUE(EndsWith(g_lines[0].text, " : 100% / 4\n"));
  EXPECT_TRUE(EndsWith(g_lines[1].text, " : framework x\n"));
  EXPECT_TRUE(EndsWith(g_lines[2].text, " : main 9\n"));
}

TEST_F(ErrorHelpersTest, ReportErrorBoxWithoutSenderShowsTheBoxDirectly) {
  // No sender is installed, so the box is shown directly, and each report is logged as an error
  // too. The %s in the caption has to survive.
  ReportErrorBox(&kWhere, nullptr, MB_ICONERROR, "%s : adv sound", "%s rate %d%%", "50%", 7);
  // The caption argument is a plain text.
  ReportErrorBox(&kWhere, reinterpret_cast<HWND>(0x20), MB_OK, nullptr, "second");
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "50% rate 7%");
  EXPECT_EQ(boxes[0].caption, "%s : adv sound");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
  EXPECT_EQ(boxes[1].caption, "クオルン・フレームワーク");
  EXPECT_EQ(boxes[1].owner, reinterpret_cast<HWND>(0x20));
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0].level, LOG_LEVEL_ERROR);
  EXPECT_TRUE(EndsWith(g_lines[0].text, " : 50% rate 7%\n"));
}

// Holds copies, since the record's pointers need not outlive the send.
struct SentBox {
  HWND window;
  std::string path, caption, text;
  unsigned line;
  UINT type;
  DWORD thread;
};
std::vector<SentBox> g_sent;
int RecordSend(HWND window, const SErrorBoxRecord* r) {
  // A null caption is replaced, because a std::string may not be built from a null pointer.
  g_sent.push_back({window, r->path, r->caption ? r->caption : "(null)", r->text, r->line, r->type,
                    GetCurrentThreadId()});
  return IDOK;
}

TEST_F(ErrorHelpersTest, ReportErrorBoxHandsTheRecordToTheInstalledSender) {
  // SetUp does not clear this list.
  g_sent.clear();
  SetErrorBoxSender(&RecordSend);
  std::thread worker(
      [] { ReportErrorBox(&kWhere, nullptr, MB_ICONWARNING, "Cap", "worker %d", 2); });
  // The sender writes g_sent on the worker thread; after the join it can be read here without a
  // lock.
  worker.join();
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].window, nullptr);
  EXPECT_EQ(g_sent[0].path, "Game\\Adv\\Sound.cpp");
  EXPECT_EQ(g_sent[0].line, 77u);
  EXPECT_EQ(g_sent[0].type, MB_ICONWARNING);
  EXPECT_EQ(g_sent[0].caption, "Cap");
  EXPECT_EQ(g_sent[0].text, "worker 2");
}

TEST_F(ErrorHelpersTest, DebugTraceGoesToTheDebuggerOnly) {
  // With this variable set, debugger output goes to stderr, where the test can capture it.
  const kptest::ScopedEnv debugger("KP_DEBUG_OUTPUT", "1");
  ::testing::internal::CaptureStderr();
  // A null string prints as nothing, hence "a= b=5", and no newline is added at the end.
  DebugTrace(&kWhere, "a=%s b=%d c=%s", static_cast<const char*>(nullptr), 5, "50%");
  const std::string out = ::testing::internal::GetCapturedStderr();
  char expected[128];
  snprintf(expected, sizeof expected, "Game\\Adv\\Sound.cpp(77) : [0x%x] : a= b=5 c=50%%",
           static_cast<unsigned>(GetCurrentThreadId()));
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ErrorHelpersTest, LogSystemErrorTextWritesALineToTheDebugger) {
  const kptest::ScopedEnv debugger("KP_DEBUG_OUTPUT", "1");
  ::testing::internal::CaptureStderr();
  LogSystemErrorText(ERROR_FILE_NOT_FOUND);
  // A code without a known text is given in decimal and as eight hex digits: 0xDEAD is 57005.
  LogSystemErrorText(0xDEAD);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "The file was not found.\nUnknown error 57005 (0x0000dead).\n");
}

TEST_F(ErrorHelpersTest, FormatTextNullSafe) {
  // The variadic lambda is there to make a va_list. The buffer starts full of 0xCC, so a missing
  // terminator would leave those bytes in the result.
  auto format = [](size_t size, const char* f, ...) {
    std::string out(size, '\xCC');
    va_list args;
    va_start(args, f);
    const bool fits = FormatTextNullSafeV(out.data(), size, f, args);
    va_end(args);
    return std::make_pair(fits, std::string(out.c_str()));
  };
  // The null string still takes its width of 5, as blanks.
  EXPECT_EQ(format(64, "[%5s|%-4d|%04x|%c]", static_cast<const char*>(nullptr), 7, 0xAB, 'q'),
            std::make_pair(true, std::string("[     |7   |00ab|q]")));
  EXPECT_EQ(format(64, "%lld %llu %zu %I64d", -5LL, 18446744073709551615ULL, size_t(9), 1LL << 40),
            std::make_pair(true, std::string("-5 18446744073709551615 9 1099511627776")));
  // Each star uses up an argument of its own: 4 is the width for 3, and 2 the precision that cuts
  // "abcdef" to "ab".
  EXPECT_EQ(format(64, "%*d|%.*s|%.3f|%%|%ld", 4, 3, 2, "abcdef", 1.5, -2L),
            std::make_pair(true, std::string("   3|ab|1.500|%|-2")));
  // The short sizes cut the value: 70000 - 65536 = 4464 and 300 - 256 = 44. The unknown %w is
  // copied as it stands and takes no argument.
  EXPECT_EQ(format(64, "%hd %hhu %w", 70000, 300), std::make_pair(true, std::string("4464 44 %w")));
  // The size counts the terminator: 6 leaves room for five characters, even in the middle of an
  // argument, and the result is false.
  EXPECT_EQ(format(6, "abc%s", "defgh"), std::make_pair(false, std::string("abcde")));
  EXPECT_EQ(format(4, "abcdef"), std::make_pair(false, std::string("abc")));
}

TEST_F(ErrorHelpersTest, CodeConversions) {
  struct Case {
    DWORD lastError;
    DWORD hr;
  } const cases[] = {
      {0, 0},
      {ERROR_ACCESS_DENIED, 0x80070005},
      {ERROR_SHARING_VIOLATION, 0x80070020},
      {0x12345, 0x80072345},
      {0x80004005, 0x80004005},  // negative values pass unchanged
  };
  for (const Case& c : cases) {
    // Set right before the call, so nothing in between can change the thread's last error.
    SetLastError(c.lastError);
    EXPECT_EQ(static_cast<DWORD>(HResultFromLastError()), c.hr) << c.lastError;
  }
  EXPECT_EQ(ErrorCodeToHResult(0), S_OK);
  // The codes tried here, 1 and 13, both end as plain E_FAIL; the number itself is lost.
  EXPECT_EQ(ErrorCodeToHResult(1), E_FAIL);
  EXPECT_EQ(ErrorCodeToHResult(13), E_FAIL);
  EXPECT_STREQ(YesNoText(true), "yes");
  EXPECT_STREQ(YesNoText(false), "no");
  EXPECT_STREQ(EnableDisableText(true), "enable");
  EXPECT_STREQ(EnableDisableText(false), "disable");
}

// The virtual destructor makes the type polymorphic, which a cast checked at run time needs.
struct IBase {
  virtual ~IBase() = default;
};
struct CContext : IBase {};
struct COther : IBase {};

TEST_F(ErrorHelpersTest, CheckInterfacePointer) {
  CContext context;
  COther other;
  // A valid address that differs from the context, so a write to base on failure would show.
  IBase* sentinel = &other;

  IBase* base = sentinel;
  EXPECT_EQ(CheckInterfacePointer(&base, static_cast<CContext*>(nullptr)), E_POINTER);
  EXPECT_EQ(base, sentinel);  // left unchanged

  EXPECT_EQ(CheckInterfacePointer(&base, &context), S_OK);
  EXPECT_EQ(base, static_cast<IBase*>(&context));

  CContext* typed = nullptr;
  // The static type is only IBase; the cast succeeds because the object really is a CContext.
  EXPECT_EQ(CheckInterfacePointer(&typed, static_cast<IBase*>(&context)), S_OK);
  EXPECT_EQ(typed, &context);

  // Leaves only what the failing cast logs, whatever the calls above wrote.
  g_lines.clear();
  // The object is a COther, so the cast fails, typed keeps its old value and one error line is
  // written.
  EXPECT_EQ(CheckInterfacePointer(&typed, static_cast<IBase*>(&other)), KP_E_BAD_CAST);
  EXPECT_EQ(typed, &context);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].level, LOG_LEVEL_ERROR);
  EXPECT_NE(g_lines[0].text.find("bad_cast"), std::string::npos) << g_lines[0].text;
}

}  // namespace
