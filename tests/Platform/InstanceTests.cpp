// Named single-instance mutexes, activation requests between instances, the
// timer resolution, system information, the recorded locale and module cursors.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "Platform/WindowTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Instance.h"
#include "win32/Win32Module.h"
#include "win32/Win32Sync.h"
#include "win32/Win32System.h"
#include "window/Window.h"

namespace {

using kp::platform::InstanceActivationRequest;

// Every test keeps its lock files and sockets in a folder of its own.
class InstanceTest : public ::testing::Test {
 protected:
  // Must stay declared before runtime_, whose initialiser reads this folder's path. Members are
  // destroyed in reverse order, so the variable's guard also goes before the folder does.
  kptest::TempDir dir_;
  kptest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string().c_str()};
};

TEST_F(InstanceTest, ASecondClaimOfTheSameNameIsRefusedUntilTheFirstEnds) {
  const char* name = "QornCorp|kp7365-trial|{test}";
  HANDLE first = CreateMutexA(nullptr, TRUE, name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // lock path starts with the test's own folder.
  EXPECT_EQ(kp::platform::InstanceLockPath(name).rfind(dir_.path().string(), 0), 0u);

  // A refused claim still returns a handle. Only the last error tells the two outcomes apart, so
  // it has to be read straight after the call, and the handle has to be closed like the other one.
  HANDLE second = CreateMutexA(nullptr, TRUE, name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE other = CreateMutexA(nullptr, TRUE, "another name");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // Another process is refused as well.
  pid_t child = fork();
  // The child reports through its exit code, as a failed expectation in it would not reach the
  // parent. _exit skips the destructors and exit handlers, which would otherwise run a second time
  // on the parent's folder and test state.
  if (child == 0) {
    HANDLE h = CreateMutexA(nullptr, TRUE, name);
    _exit(h && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The name is claimed afresh below only after both handles to it are closed, the refused one and
  // the holder's.
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(first));
  HANDLE again = CreateMutexA(nullptr, TRUE, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
  CloseHandle(other);

  EXPECT_EQ(CreateMutexA(nullptr, TRUE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A child forked without exec (a helper process the program starts) does not
// keep the claim: once the program lets go, a new start gets it, though the
// child still runs.
TEST_F(InstanceTest, AForkedChildDoesNotKeepTheClaim) {
  const char* name = "QornCorp|kp7365-trial|{fork}";
  HANDLE first = CreateMutexA(nullptr, TRUE, name);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  // Two pipes set the order: the child sends a byte through ready once it runs, then blocks on
  // release until the parent closes the writing end.
  int release[2], ready[2];
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child has to drop its own copy of the writing end. While that copy is open the read
    // below could never reach end of file, and the child would not exit.
    close(release[1]);
    char byte = 1;
    // Running: what the fork did in the child is done.
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Nothing is ever written to this pipe. The read returns 0 when the parent closes its end,
    // which ends the loop, and a read that fails, as when a signal interrupts it, is tried again.
    while (read(release[0], &byte, 1) < 0) {
    }
    _exit(0);
  }
  close(release[0]);
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // The child is still blocked on release here, so the new claim below is made while a forked copy
  // of the process is alive.
  EXPECT_TRUE(CloseHandle(first));
  HANDLE again = CreateMutexA(nullptr, TRUE, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Lets the child exit. This has to come before waitpid, or parent and child would wait for each
  // other.
  close(release[1]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  CloseHandle(again);
}

TEST_F(InstanceTest, TheHolderBringsTheAskedWindowForward) {
  windowtest::OffscreenVideo video;
  // One string serves as the mutex name and as the window class, so the calls below pass it twice:
  // first to find the holder, then to choose the window.
  const char* name = "kp-instance-activation-test";
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);

  WNDCLASSEXA cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcA;
  cls.lpszClassName = name;
  ASSERT_NE(RegisterClassExA(&cls), 0);
  HWND game = CreateWindowExA(0, name, "game", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                              nullptr, nullptr);
  HWND other = CreateWindowExA(0, name, "other", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(game, nullptr);
  ShowWindow(game, SW_SHOW);
  ShowWindow(other, SW_SHOW);
  ShowWindow(game, SW_MINIMIZE);
  SetForegroundWindow(other);
  // The asked window starts minimised and behind the other one, so the activation has to change
  // both states to pass.
  ASSERT_TRUE(IsIconic(game));

  // No window of that title, no holder of that name: nothing found.
  EXPECT_FALSE(kp::platform::ActivateInstanceWindow(name, "#32770", "no such sheet"));
  EXPECT_FALSE(kp::platform::ActivateInstanceWindow("nobody holds this", name, nullptr));

  EXPECT_TRUE(kp::platform::ActivateInstanceWindow(name, name, "game"));
  // The window is brought forward on its own thread, by its message loop.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_FALSE(IsIconic(game));
  EXPECT_EQ(GetForegroundWindow(), game);

  // Minimised mostly off its display, it comes back whole on it.
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // Only the top left 20 by 10 pixels of the 64 by 64 window stay inside the work area: it reaches
  // 44 pixels past the right edge and 54 past the bottom.
  ASSERT_TRUE(SetWindowPos(game, nullptr, work.right - 20, work.bottom - 10, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER));
  ShowWindow(game, SW_MINIMIZE);
  SetForegroundWindow(other);
  EXPECT_TRUE(kp::platform::ActivateInstanceWindow(name, name, "game"));
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_FALSE(IsIconic(game));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(game, &r));
  // The window is moved just far enough to fit, 44 pixels left and 54 up, so its right and bottom
  // edges meet those of the work area. The width check below shows that it was moved and not
  // shrunk.
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  EXPECT_EQ(r.right - r.left, 64);

  DestroyWindow(game);
  DestroyWindow(other);
  UnregisterClassA(name, nullptr);
  CloseHandle(mutex);
  // With the mutex closed nobody holds the name, so the request finds no instance to go to.
  EXPECT_FALSE(kp::platform::ActivateInstanceWindow(name, name, nullptr));
}

TEST(InstanceRequest, RequestsReadBackAndMalformedOnesAreRefused) {
  InstanceActivationRequest request;
  request.hasClassName = true;
  request.className = "#32770";
  request.hasWindowName = true;
  // Bytes above 0x7F have to come back unchanged, so the text must be carried as raw bytes.
  request.windowName = "\x8a\xc2\x8b\xab\x90\xdd\x92\xe8";
  std::vector<uint8_t> bytes = kp::platform::WriteInstanceActivationRequest(request);
  InstanceActivationRequest read;
  ASSERT_TRUE(kp::platform::ReadInstanceActivationRequest(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.className, request.className);
  EXPECT_EQ(read.windowName, request.windowName);

  InstanceActivationRequest classOnly;
  classOnly.hasClassName = true;
  classOnly.className = "Game";
  std::vector<uint8_t> b2 = kp::platform::WriteInstanceActivationRequest(classOnly);
  ASSERT_TRUE(kp::platform::ReadInstanceActivationRequest(b2.data(), b2.size(), &read));
  EXPECT_TRUE(read.hasClassName);
  // The same object still holds the first request, which had a window name, so the reader has to
  // reset the flag and not merely leave it alone.
  EXPECT_FALSE(read.hasWindowName);

  // Each case spoils one thing in the valid bytes of the first request. The edits show the layout:
  // the magic starts at byte 0, the version is byte 4, the flags are byte 5 and the text begins at
  // byte 10, so 9 bytes are too few even for what precedes the text. Setting the flags to 0x2
  // drops the flag of one text while its bytes remain.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short", {bytes.begin(), bytes.begin() + 9}},
      {"truncated text", {bytes.begin(), bytes.end() - 1}},
      {"trailing byte",
       [&] {
         auto b = bytes;
         b.push_back(0);
         return b;
       }()},
      {"bad magic",
       [&] {
         auto b = bytes;
         b[0] = 'X';
         return b;
       }()},
      {"bad version",
       [&] {
         auto b = bytes;
         b[4] = 2;
         return b;
       }()},
      {"unknown flag",
       [&] {
         auto b = bytes;
         b[5] |= 0x4;
         return b;
       }()},
      {"absent text with bytes",
       [&] {
         auto b = bytes;
         b[5] = 0x2;
         return b;
       }()},
      {"too long",
       [&] {
         auto b = bytes;
         b[7] = 0x10;
         return b;
       }()},
      {"NUL in text",
       [&] {
         auto b = bytes;
         b[10] = 0;
         return b;
       }()},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(kp::platform::ReadInstanceActivationRequest(c.bytes.data(), c.bytes.size(), &read))
        << c.what;
}

TEST(SystemInfo, TimerPeriodsProcessorsAndLocale) {
  // Counts are compared with the value found here and not with zero, so requests that are already
  // open do not disturb the test.
  const UINT before = kp::platform::GetTimerPeriodRequests(1);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(kp::platform::GetTimerPeriodRequests(1), before + 1);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(kp::platform::GetTimerPeriodRequests(1), before);
  // A period of 0 cannot be requested, and 777 cannot be ended, as this test never began it.
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeEndPeriod(777), TIMERR_NOCANDO);

  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_NE(info.dwActiveProcessorMask, 0u);
  EXPECT_GE(info.dwPageSize, 4096u);
#if defined(__x86_64__)
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(info.dwProcessorType, static_cast<DWORD>(PROCESSOR_AMD_X8664));
#endif

  // The name is recorded; the C library still formats numbers with '.'.
  EXPECT_STREQ(kp::platform::SetRuntimeLocale(LC_ALL, "Japanese"), "Japanese");
  EXPECT_STREQ(kp::platform::GetRuntimeLocaleName(), "Japanese");
  char text[16];
  snprintf(text, sizeof text, "%.1f", 1.5);
  EXPECT_STREQ(text, "1.5");
  // Unlike the C library's setlocale, where a null name asks for the current locale, null gives
  // null here even though a name is recorded.
  EXPECT_EQ(kp::platform::SetRuntimeLocale(LC_ALL, nullptr), nullptr);
  EXPECT_STREQ(kp::platform::SetRuntimeLocale(LC_ALL, ""), "C");
}

TEST(ModuleCursor, CursorResourcesLoadFromAnyModuleOnce) {
  HMODULE product = LoadLibraryA("kp7365_test_product.dll");
  ASSERT_NE(product, nullptr);
  HCURSOR cursor = LoadCursorA(product, MAKEINTRESOURCEA(221));
  ASSERT_NE(cursor, nullptr);
  // Loading the same number again gives the same handle and not a new copy, so handles can be
  // compared to tell cursors apart.
  EXPECT_EQ(LoadCursorA(product, MAKEINTRESOURCEA(221)), cursor);
  EXPECT_NE(cursor, LoadCursorA(nullptr, IDC_ARROW));
  // SetCursor returns the cursor it replaces. It is put back below so that later tests do not
  // start with this one.
  HCURSOR previous = SetCursor(cursor);
  EXPECT_EQ(GetCursor(), cursor);
  SetCursor(previous);
  // The program's own cursor 221 is another one; a missing number is refused.
  HCURSOR own = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(221));
  EXPECT_NE(own, nullptr);
  EXPECT_NE(own, cursor);
  EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(222)), nullptr);
  EXPECT_EQ(LoadCursorA(product, MAKEINTRESOURCEA(222)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Freed last, because the lookups above still search this module.
  FreeLibrary(product);
}

}  // namespace
