// Program start-up: the product names that are kept, the start-up hooks and
// the index of a failing one, the folder limits and the save folder, the
// single instance (a second program ends at once and raises the first), the
// retried writes of shut-down, the shut-down hooks after a pending error box,
// the command-line words and the begin-game procedures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/Initial/Initial.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/main/Datapath.h"
#include "Common/main/Shutdown.h"
#include "Common/main/Startup.h"
#include "Lib/app/DataFileFailure.h"
#include "Platform/WindowTestSupport.h"
#include "productlib/TestProduct.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "win32/Win32.h"
#include "win32/Win32Instance.h"
#include "window/MessageBox.h"
#include "window/Window.h"

namespace {

// The library FolderTest::SetUp loads through g_Datapath. Its folders can be changed between steps
// with Configure.
constexpr char kProduct[] = "kp7365_test_product.dll";

// Looks the entry point up by name in the module g_Datapath holds, so g_Datapath.Load must have
// succeeded first. The ASSERT leaves just this helper when the lookup fails; the calling test goes
// on. The config carries raw pointers into the caller's strings, so the tests keep both the config
// and the strings alive while they use the folders.
void Configure(const TestProductConfig* config) {
  auto configure = reinterpret_cast<TestProductConfigureFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(g_Datapath.GetModule(), TEST_PRODUCT_CONFIGURE)));
  ASSERT_NE(configure, nullptr);
  configure(config);
}

TEST(ProductNames, OnlyUsableNamesReplaceTheDefaults) {
  const SProductNames defaults = DefaultProductNames();
  // The refused folders each break out of the install folder in their own way: a leading "..", a
  // path that goes one level down and two up ("Saves\..\..\"), a leading backslash, a drive
  // letter. The empty name is refused as well.
  struct Case {
    const char* saveSubFolder;
    const char* systemFile;
    const char* globalFile;
    bool kept;  // the library's names are kept
  } cases[] = {
      {"MySaves\\", "my-Sys.bin", "my-0000.bin", true},
      {"Game\\Saves\\", "s.bin", "g.bin", true},
      {"..\\Saves\\", "s.bin", "g.bin", false},
      {"Saves\\..\\..\\", "s.bin", "g.bin", false},
      {"\\abs\\", "s.bin", "g.bin", false},
      {"C:\\Saves\\", "s.bin", "g.bin", false},
      {"", "s.bin", "g.bin", false},
  };
  for (const Case& c : cases) {
    // Starts from the defaults for each case, so the one field under test is the sole difference.
    SProductNames names = defaults;
    names.saveSubFolder = c.saveSubFolder;
    CheckProductNames(&names, defaults);
    EXPECT_STREQ(names.saveSubFolder, c.kept ? c.saveSubFolder : defaults.saveSubFolder)
        << c.saveSubFolder;
  }
  // File names follow a stricter rule than the folder: "sub\Sys.bin" is refused although
  // "Game\Saves\" is a good folder. The same bad name goes into both fields, and each must fall
  // back to its own default.
  for (const char* bad : {"..\\Sys.bin", "sub\\Sys.bin", "a/b.bin", "", "..", "C:x"}) {
    SProductNames names = defaults;
    names.systemFileName = bad;
    names.globalSaveFileName = bad;
    CheckProductNames(&names, defaults);
    EXPECT_STREQ(names.systemFileName, defaults.systemFileName) << bad;
    EXPECT_STREQ(names.globalSaveFileName, defaults.globalSaveFileName) << bad;
  }
  // Fields are judged one by one: the null frameworkName falls back to its default while the good
  // systemFileName beside it stays.
  SProductNames names = defaults;
  names.systemFileName = "other-Sys.bin";
  names.frameworkName = nullptr;
  CheckProductNames(&names, defaults);
  EXPECT_STREQ(names.systemFileName, "other-Sys.bin");
  EXPECT_STREQ(names.frameworkName, defaults.frameworkName);

  EXPECT_TRUE(IsUsableSlotBaseName("kp7365-trial"));
  EXPECT_FALSE(IsUsableSlotBaseName("..\\kp"));
  EXPECT_FALSE(IsUsableSlotBaseName("a/b"));
  EXPECT_FALSE(IsUsableSlotBaseName(""));
  EXPECT_FALSE(IsUsableSlotBaseName(nullptr));
}

// --- start-up hooks ---------------------------------------------------------------------------

std::vector<int>& HookCalls() {
  static std::vector<int> calls;
  return calls;
}
// The number of the hook that is to fail. -1 matches no hook, so all of them succeed.
int& FailingHook() {
  static int failing = -1;
  return failing;
}
// Each N makes a separate plain function, which is how a hook without parameters knows its own
// number. The call is noted before the result is chosen, so a failing hook is in the list too.
template <int N>
HRESULT Hook() {
  HookCalls().push_back(N);
  return FailingHook() == N ? static_cast<HRESULT>(0x8007049C) : S_OK;
}

TEST(StartupHooks, RunInOrderAndTheFirstFailureNamesItsIndex) {
  const StartupHook hooks[kStartupHookCount] = {Hook<0>, Hook<1>, Hook<2>,
                                                Hook<3>, Hook<4>, Hook<5>};
  SetStartupHooks(hooks);
  // The pass with -1 is the run without a failure; the others let each hook fail in turn.
  for (int failing = -1; failing < kStartupHookCount; ++failing) {
    HookCalls().clear();
    FailingHook() = failing;
    kptest::LogCapture log;
    EXPECT_EQ(RunStartupHooks(), failing < 0);
    // The failing hook is counted and those after it must not run: failing = 3 gives 4 calls, 0 to
    // 3. The ASSERT on the size guards the indexing below it.
    const int ran = failing < 0 ? kStartupHookCount : failing + 1;
    ASSERT_EQ(static_cast<int>(HookCalls().size()), ran);
    for (int i = 0; i < ran; ++i) EXPECT_EQ(HookCalls()[i], i);
    if (failing >= 0) {
      char text[64];
      // For hook 3 the log must hold "error : param=0x00000003, (0n3)", the same index in hex and
      // in decimal.
      snprintf(text, sizeof text, "error : param=0x%08X, (0n%d)", failing, failing);
      EXPECT_TRUE(log.Contains(text)) << failing;
    }
  }
  // The registered hooks are program-wide state, so they are taken out again for the tests that
  // follow.
  SetStartupHooks(nullptr);
}

// --- folders ------------------------------------------------------------------------------------

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int index = 0;
    DWORD error = 0;
    ASSERT_TRUE(g_Datapath.Load(&index, &error, kProduct));
    // Empties the record of message boxes, so that a test counts just its own.
    kp::platform::TakeRecordedMessageBoxes();
  }
  // Configure finds its function in the loaded module, so it has to come before Unload. The
  // start-up state and the save folder path are globals and would otherwise reach the next test.
  void TearDown() override {
    Configure(nullptr);
    g_Datapath.Unload();
    GetStartupState() = SStartupState{};
    SetSaveFolderPath("");
  }
  kptest::TempDir dir_;
};

TEST_F(FolderTest, DataFoldersOf210CharactersAreAcceptedAnd211Refused) {
  for (size_t length : {210u, 211u}) {
    std::string folder = dir_.enginePath();
    // Fills up to the exact length, counting the closing backslash: an engine path of 40
    // characters gets 169 times "x" and one "\" for 210. The engine path may have at most 209
    // characters, since the unsigned subtraction would wrap beyond that. The folder is not created
    // on disk; InitDataFolders is expected to accept it all the same.
    folder += std::string(length - folder.size() - 1, 'x') + "\\";
    ASSERT_EQ(folder.size(), length);
    for (int which = 0; which < 3; ++which) {
      TestProductConfig config{};
      // The addresses of the three members let the loop set one folder per pass while the other
      // two stay null. The order must match the tails below, by which the box tells which folder
      // was too long.
      const char** slot[3] = {&config.installFolder, &config.cdDataFolder, &config.hdDataFolder};
      *slot[which] = folder.c_str();
      Configure(&config);
      EXPECT_EQ(InitDataFolders(), length == 210) << length << " " << which;
      auto boxes = kp::platform::TakeRecordedMessageBoxes();
      if (length == 211) {
        ASSERT_EQ(boxes.size(), 1u);
        const char* tails[3] = {"(Install)", "(CD)", "(HD)"};
        EXPECT_NE(boxes[0].text.find(tails[which]), std::string::npos);
      } else {
        EXPECT_TRUE(boxes.empty());
      }
    }
  }
}

TEST_F(FolderTest, TheSaveFolderIsCreatedAndAFileInItsPlaceIsRefused) {
  // enginePath() already ends in a separator, so the name is appended directly. The result is the
  // same directory as dir_.path() / "game".
  const std::string install = dir_.enginePath() + "game\\";
  std::filesystem::create_directories(dir_.path() / "game");
  TestProductConfig config{};
  config.installFolder = install.c_str();
  Configure(&config);
  ASSERT_TRUE(InitDataFolders());
  // Sets the path; the directories are made by CheckFolders, here two levels in one call.
  ASSERT_TRUE(InitSaveFolderPath(install.c_str(), "Savedata\\deeper\\"));
  EXPECT_TRUE(CheckFolders());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "game" / "Savedata" / "deeper"));
  EXPECT_TRUE(CheckFolders());  // exists now

  dir_.write("game/Saved", "not a folder");
  ASSERT_TRUE(InitSaveFolderPath(install.c_str(), "Saved\\"));
  // Drops earlier boxes, so the one counted below comes from the refused folder.
  kp::platform::TakeRecordedMessageBoxes();
  EXPECT_FALSE(CheckFolders());
  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("path="), std::string::npos);

  // A missing install folder is refused before anything is created.
  const std::string missing = dir_.enginePath() + "nowhere\\";
  config.installFolder = missing.c_str();
  Configure(&config);
  // The install folder is read again after each Configure. A folder that does not exist passes
  // here and is refused by CheckFolders.
  ASSERT_TRUE(InitDataFolders());
  EXPECT_FALSE(CheckFolders());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "nowhere"));
}

// A failing start-up hook ends start-up with the general exit-error box (class 1),
// before any window exists.
TEST_F(FolderTest, AFailingHookEndsStartUpWithTheGeneralErrorBox) {
  kptest::ScopedEnv backend("KP_D3D9_BACKEND", "recording");
  const std::string install = dir_.enginePath() + "game\\";
  std::filesystem::create_directories(dir_.path() / "game");
  TestProductConfig config{};
  config.installFolder = install.c_str();
  Configure(&config);
  const StartupHook hooks[kStartupHookCount] = {Hook<0>, Hook<1>, Hook<2>,
                                                Hook<3>, Hook<4>, Hook<5>};
  SetStartupHooks(hooks);
  HookCalls().clear();
  // Hook 3 fails, so hooks 0 to 3 are noted and 4 and 5 do not run. The save folder must exist
  // even though start-up stopped there.
  FailingHook() = 3;
  EXPECT_FALSE(AppInit(nullptr, "", SW_SHOW));
  SetStartupHooks(nullptr);
  FailingHook() = -1;
  EXPECT_EQ(HookCalls(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "game" / "Savedata"));
  // The check on the text uses rfind with position 0, which can match at the very start alone: it
  // tests a prefix, and the rest of the message is left open.
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The general error with the hook's own code, never code 0.
  EXPECT_EQ(boxes[0].text.rfind("エラーが発生しました。 [ hr8007049c ]", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST(CommandLine, OnlyTheFirstWordCountsBootForcesTheDialogCheatSetsTheFlag) {
  // Words are matched whole and by case, so "Boot" does nothing. Blanks and quotes around the word
  // are dropped, and a second word has no effect: "cheat boot" sets the cheat flag without forcing
  // the dialog.
  struct Case {
    const char* line;
    bool force, cheat;
  } cases[] = {
      {"boot", true, false},       {"cheat", false, true},      {"  \"boot\"  ", true, false},
      {"boot cheat", true, false}, {"cheat boot", false, true}, {"other boot", false, false},
      {"", false, false},          {"Boot", false, false},
  };
  for (const Case& c : cases) {
    // Reset for each line, or the flags set by one case would still stand in the next.
    GetStartupState() = SStartupState{};
    EXPECT_FALSE(ApplyCommandLine(c.line)) << c.line;
    EXPECT_EQ(GetStartupState().forceBootDialog, c.force) << c.line;
    EXPECT_EQ(IsCheatMode(), c.cheat) << c.line;
  }
  GetStartupState() = SStartupState{};
}

// --- single instance -------------------------------------------------------------------------------

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetStartupState().names = DefaultProductNames();
    // Shortens the retries for calls made in this process. A program started by RunProgram is a
    // process of its own and keeps its own waiting time.
    SetInstanceRetryWait(1, 3);
  }
  void TearDown() override {
    SetInstanceRetryWait(500, 3000);
    GetStartupState() = SStartupState{};
  }
  // Brings forward on the owning thread: runs its posted messages.
  static void Pump() {
    // Takes messages until the queue is empty and does not block when there are none.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // Runs the game program to its end: its exit status (-1 when it did not
  // end by itself).
  static int RunProgram() {
    const std::string program = std::string(KP_TOOLS_DIR) + "/kp7365.zidir";
    // The child does nothing but exec or _exit. _exit skips the exit handlers and output buffers
    // copied from the test process, and its 127 makes a failed exec differ from the 0 the tests
    // expect.
    pid_t child = fork();
    if (child == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = -1;
    // Blocks the calling thread until the program has ended, so messages posted to this thread
    // meanwhile wait for Pump.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  // Registers the class along with the window. The caller destroys the window first and then
  // unregisters the class, as a class with a living window cannot be unregistered.
  HWND MakeWindow(const char* cls, const char* title) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = cls;
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(w, SW_SHOW);
    return w;
  }
  kptest::TempDir dir_;
  // Uses dir_, so it must be declared after it. execl hands the environment on, so a program
  // started by RunProgram gets the same private runtime directory as the test.
  kptest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string().c_str()};
  windowtest::OffscreenVideo video_;
};

TEST_F(InstanceTest, TheSecondInstanceRaisesTheSheetBeforeTheMainWindow) {
  const char* name = GetStartupState().names.instanceName;
  HANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(CreateInstanceMutex(&first, name), 0);
  EXPECT_EQ(CreateInstanceMutex(&second, name), -1);
  EXPECT_EQ(second, nullptr);

  // Nothing to raise yet: gives up after its tries.
  EXPECT_FALSE(FindRunningInstance(name, "Framework"));

  HWND game = MakeWindow(name, "Framework");
  HWND other = MakeWindow("OtherClass", "other");
  // Another window is put in front first, so that the check on the foreground window can pass by
  // the raise alone.
  SetForegroundWindow(other);
  EXPECT_TRUE(FindRunningInstance(name, "Framework"));
  // The window comes forward through messages posted to this thread, so the foreground is checked
  // after they have run.
  Pump();
  EXPECT_EQ(GetForegroundWindow(), game);

  // "#32770" is the window class of Windows dialogs. The game's window is still there, so this
  // shows which of the two is preferred.
  HWND sheet = MakeWindow("#32770", "環境設定／Framework");
  SetForegroundWindow(other);
  EXPECT_TRUE(FindRunningInstance(name, "Framework"));
  Pump();
  EXPECT_EQ(GetForegroundWindow(), sheet);

  DestroyWindow(sheet);
  DestroyWindow(other);
  DestroyWindow(game);
  UnregisterClassA("#32770", nullptr);
  UnregisterClassA("OtherClass", nullptr);
  UnregisterClassA(name, nullptr);
  // Gives the instance name up again, so the next test can take it.
  CloseHandle(first);
}

// A holder that no longer answers (a process left behind that keeps the lock
// and its socket but serves nobody): the second start gives up when its
// 3000 ms have passed instead of waiting for every answer in turn.
TEST_F(InstanceTest, ASecondProgramGivesUpOnAHolderThatDoesNotAnswer) {
  const char* name = GetStartupState().names.instanceName;
  const std::string lockPath = kp::platform::InstanceLockPath(name);
  // The flock belongs to this open file and lasts until it is closed at the end of the test.
  // O_CLOEXEC keeps the started program from inheriting it; that program must meet the lock as a
  // stranger.
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  // The socket lies beside the lock file: the same path with its last five characters replaced by
  // ".sock".
  const std::string socketPath = lockPath.substr(0, lockPath.size() - 5) + ".sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array and the copy includes the closing zero, hence strictly less.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing calls accept: connections are taken into the queue of 64 and succeed, but no answer
  // follows.
  ASSERT_EQ(listen(listener, 64), 0);

  // The difference of two unsigned tick counts stays right even if the counter wraps in between.
  const DWORD started = GetTickCount();
  EXPECT_EQ(RunProgram(), 0);
  const double seconds = (GetTickCount() - started) / 1000.0;
  // 3000 ms and a start-up (over 2 s of it under a sanitizer); each
  // unanswered try used to wait a second, about 15 s in all.
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 9.0);
  close(listener);
  // Closing a bound Unix socket leaves its file behind, so the file is removed by hand.
  unlink(socketPath.c_str());
  close(lock);
}

TEST_F(InstanceTest, ASecondProgramEndsAtOnceAndRaisesTheFirst) {
  const char* name = GetStartupState().names.instanceName;
  HANDLE first = nullptr;
  ASSERT_EQ(CreateInstanceMutex(&first, name), 0);
  HWND game = MakeWindow(name, "game");
  // Minimised, so the raise has to restore the window as well as bring it to the front.
  ShowWindow(game, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(game));

  EXPECT_EQ(RunProgram(), 0);
  // This thread was blocked while the second program ran; what was posted to the window is handled
  // now.
  Pump();
  EXPECT_FALSE(IsIconic(game));
  EXPECT_EQ(GetForegroundWindow(), game);
  // The second program made no log beside itself: it ended before start-up.
  DestroyWindow(game);
  UnregisterClassA(name, nullptr);
  CloseHandle(first);
}

// --- shut-down writes ---------------------------------------------------------------------------------

int& SaveCalls() {
  static int calls = 0;
  return calls;
}
int& SaveFailures() {
  static int failures = 0;
  return failures;
}
// The code a failing save returns. A test that changes it puts E_ACCESSDENIED back at its end.
HRESULT& SaveFailure() {
  static HRESULT code = E_ACCESSDENIED;
  return code;
}
// Counts first and compares then: with 2 failures, calls 1 and 2 fail and call 3 succeeds. It is
// passed as a plain function, so its settings live in the statics above.
HRESULT FlakySave() {
  ++SaveCalls();
  return SaveCalls() <= SaveFailures() ? SaveFailure() : S_OK;
}

TEST(ShutdownWrites, AFailedWriteIsRetriedWhileThePlayerAnswersYes) {
  // With 5 failures and the answers yes, no: the first write fails, yes writes again, the second
  // fails, no ends it. That makes 2 calls and nothing written.
  struct Case {
    int failures;
    std::vector<int> answers;
    int calls;
    bool written;
  } cases[] = {
      {0, {}, 1, true},
      {2, {IDYES, IDYES}, 3, true},
      {5, {IDYES, IDNO}, 2, false},
      {1, {IDNO}, 1, false},
  };
  for (const Case& c : cases) {
    SaveCalls() = 0;
    SaveFailures() = c.failures;
    // Answers left in the queue would be taken for the next question, so it is emptied before this
    // case's answers go in.
    kp::platform::ClearMessageBoxAnswers();
    for (int answer : c.answers) kp::platform::QueueMessageBoxAnswer(answer);
    kp::platform::TakeRecordedMessageBoxes();
    const HRESULT hr = WriteFileWithRetry(nullptr, FlakySave, "retry?");
    EXPECT_EQ(SUCCEEDED(hr), c.written);
    EXPECT_EQ(SaveCalls(), c.calls);
    auto boxes = kp::platform::TakeRecordedMessageBoxes();
    // One question for each failed write that was answered, and none after a success.
    ASSERT_EQ(boxes.size(), c.answers.size());
    for (const auto& box : boxes) {
      EXPECT_EQ(box.text.rfind("retry?\n", 0), 0u) << box.text;
      EXPECT_EQ(box.type & MB_YESNO, static_cast<UINT>(MB_YESNO));
      EXPECT_EQ(box.type & MB_ICONQUESTION, static_cast<UINT>(MB_ICONQUESTION));
    }
  }
  kp::platform::ClearMessageBoxAnswers();
}

// The question says why the write failed and where, and when writing again
// is bound to fail the same way (a folder without the right to write, a
// read-only medium or file), it says that too.
TEST(ShutdownWrites, TheRetryQuestionNamesTheReasonAndTheFolder) {
  const std::string folder = DisplayPath(GetSaveFolderPath());
  const std::string lasting =
      "保存先に書き込めるようにするまで、再度書き込んでも同じく失敗します。\n";
  // The first two reasons carry the line that a new try will fail too; a full disk gives its
  // reason without it, as space can be freed. The last code has no reason of its own.
  const struct {
    DWORD code;
    std::string reason;
  } cases[] = {
      {0x80070005u, "\n保存先ファイルのアクセス権がありませんでした。\n" + lasting},
      {0x80071779u, "\n保存先ファイルは読み取り専用になっていました。\n" + lasting},
      {0x80070070u, "\n保存先ディスクの容量が足りませんでした。\n"},
      {0x80004005u, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SaveCalls() = 0;
    // One failure answered with no gives exactly one box, and the write's own code must come back
    // unchanged.
    SaveFailures() = 1;
    SaveFailure() = static_cast<HRESULT>(c.code);
    kp::platform::ClearMessageBoxAnswers();
    kp::platform::QueueMessageBoxAnswer(IDNO);
    kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(
        WriteFileWithRetry(nullptr, FlakySave, "システム設定ファイルに書き込めませんでした。"),
        static_cast<HRESULT>(c.code));
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", c.code);
    // The whole text is compared. A reason begins with its own line break, which makes a blank
    // line after the code; with an empty reason the folder line follows the code directly.
    EXPECT_EQ(boxes[0].text, std::string("システム設定ファイルに書き込めませんでした。\nhr=") +
                                 hex + "\n" + c.reason + "保存先フォルダ: " + folder +
                                 "\n\n［はい］で再度、書き込み。［いいえ］で終了。");
  }
  SaveFailure() = E_ACCESSDENIED;
  kp::platform::ClearMessageBoxAnswers();
}

}  // namespace

namespace {

// --- the tail after the message loop ---------------------------------------------------------------

std::vector<std::string>& ShutdownEvents() {
  static std::vector<std::string> events;
  return events;
}
template <int N>
void ShutdownHookN() {
  // Each hook notes whether a box had been shown before it ran.
  const size_t boxes = kp::platform::TakeRecordedMessageBoxes().size();
  // Taking the boxes also empties the record, so a box is noted once, by the first hook to run
  // after it.
  if (boxes) ShutdownEvents().push_back("box");
  ShutdownEvents().push_back("hook" + std::to_string(N));
}

TEST(ShutdownHooks, APendingErrorBoxComesFirstThenTheFourHooksInOrder) {
  const ShutdownHook hooks[kShutdownHookCount] = {ShutdownHookN<0>, ShutdownHookN<1>,
                                                  ShutdownHookN<2>, ShutdownHookN<3>};
  SetShutdownHooks(hooks);
  kp::platform::TakeRecordedMessageBoxes();
  // A failed screen-mode switch left its error pending when the window went.
  ExitErrorReprot(KP_HERE, EXIT_ERROR_D3D_MODE, EXIT_ERROR_TYPE_HR, 0x8876086Au);
  ShutdownEvents().clear();
  // Returns true even with an error pending; showing the box also clears that error, as the next
  // check expects.
  EXPECT_TRUE(RunShutdownHooks());
  EXPECT_EQ(ShutdownEvents(),
            (std::vector<std::string>{"box", "hook0", "hook1", "hook2", "hook3"}));
  EXPECT_FALSE(HasExitError());
  // A normal close: no box.
  ShutdownEvents().clear();
  // The hooks stay registered after a run, so the same four run again, this time without a box
  // before them.
  EXPECT_TRUE(RunShutdownHooks());
  EXPECT_EQ(ShutdownEvents(), (std::vector<std::string>{"hook0", "hook1", "hook2", "hook3"}));
  SetShutdownHooks(nullptr);
}

}  // namespace
