// A play script stepping an SDL window on the offscreen driver while GTK
// shows a modal dialog on the X display (under a virtual X display): the
// dialog is answered with its default button and recorded, and the stepping
// goes on once its loop has ended.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/WindowTestSupport.h"
#include "autoplay/Autoplay.h"
#include "autoplay/PlayScript.h"
#include "dialogs/Dialog.h"
#include "dialogs/DialogDriver.h"
#include "support/TempDir.h"

namespace {

constexpr int kCommentTemplate = 163;  // the save-comment dialog: "決定" is its default

// A frame of one colour.
class FlatFrame final : public kp::autoplay::FrameSource {
 public:
  int Width() const override { return 64; }
  int Height() const override { return 36; }
  bool Read(int, int, int width, int height, uint8_t* bgrx) override {
    std::fill(bgrx, bgrx + static_cast<size_t>(width) * height * 4, uint8_t{0x40});
    return true;
  }
};

int g_defaultAnswer = -1;  // the dialog's DM_GETDEFID answer (-1: the template's)
std::vector<INT_PTR> g_results;
std::vector<WPARAM> g_keys;

INT_PTR EndingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == DM_GETDEFID && g_defaultAnswer >= 0) {
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, g_defaultAnswer);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// Return opens the dialog, as a game's key handler does.
LRESULT GameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) {
    g_keys.push_back(wParam);
    if (wParam == VK_RETURN)
      g_results.push_back(
          DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kCommentTemplate), window, &EndingProc, 0));
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class AutoplayDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under a virtual X display";
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GameProc;
    wc.lpszClassName = "KpAutoplayDialogGame";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    window = CreateWindowExA(0, "KpAutoplayDialogGame", "game", WS_OVERLAPPEDWINDOW, 0, 0, 640, 360,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    windowtest::DrainMessages();
    g_results.clear();
    g_keys.clear();
    g_defaultAnswer = -1;
    kp::platform::ClearDialogActions();
  }
  void TearDown() override {
    kp::platform::ClearDialogActions();
    if (window) DestroyWindow(window);
    UnregisterClassA("KpAutoplayDialogGame", nullptr);
  }

  std::string Record() const {
    std::ifstream in(dir.path() / "dialogs.txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  windowtest::OffscreenVideo video;  // the game window stays off the X display
  kptest::TempDir dir;
  HWND window = nullptr;
};

TEST_F(AutoplayDialogs, AShownDialogIsAnsweredWithItsDefaultAndTheSteppingGoesOn) {
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  struct Case {
    const char* name;
    int defaultAnswer;
    INT_PTR result;
  } cases[] = {
      {"the template's default push button", -1, IDOK},
      {"the default the dialog names", MAKELONG(IDCANCEL, 0x534B), IDCANCEL},
      {"no default: OK", 0, IDOK},
  };
  std::string expected;
  kp::autoplay::PlayScript script;
  std::string error;
  ASSERT_TRUE(kp::autoplay::ReadPlayScript("key Return\nkey Return\nkey Return\nkey Escape\n",
                                           &script, &error))
      << error;
  kp::autoplay::RunnerOptions options;
  options.screenshotDir = dir.path().string();
  options.dialogRecord = (dir.path() / "dialogs.txt").string();
  std::vector<std::string> failures;
  options.onFailure = [&](const std::string& message) { failures.push_back(message); };
  kp::autoplay::Runner runner(script, options);

  FlatFrame frame;
  SDL_Window* sdl = kp::platform::GetSdlWindow(window);
  size_t next = 0;
  for (int n = 0; n < 40 && !runner.Finished(); ++n) {
    if (next < std::size(cases) && g_results.size() == next) {
      // Each key press shows the dialog once; the play script answers it.
      g_defaultAnswer = cases[next].defaultAnswer;
      kp::platform::OnDialogShown(kCommentTemplate,
                                  [&runner](HWND d) { runner.AnswerDialog(d, kCommentTemplate); });
      ++next;
    }
    runner.OnFrame(sdl, frame);
    windowtest::DrainMessages();
  }
  EXPECT_TRUE(runner.Finished());
  EXPECT_TRUE(failures.empty());
  ASSERT_EQ(g_results.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(g_results[i], cases[i].result) << cases[i].name;
    // The record is UTF-8 (narrow literals here are CP932).
    expected += "template=163\t" + std::string(reinterpret_cast<const char*>(u8"コメント")) +
                "\tanswer=" + std::to_string(cases[i].result) + "\n";
  }
  // The window's input came back after each dialog: the last key arrived.
  EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_RETURN, VK_RETURN, VK_RETURN, VK_ESCAPE}));
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(Record(), expected);
}

TEST_F(AutoplayDialogs, ADialogWithoutItsDefaultButtonFailsTheRun) {
  kp::autoplay::PlayScript script;
  std::string error;
  ASSERT_TRUE(kp::autoplay::ReadPlayScript("wait 1\n", &script, &error)) << error;
  kp::autoplay::RunnerOptions options;
  options.screenshotDir = dir.path().string();
  std::vector<std::string> failures;
  options.onFailure = [&](const std::string& message) { failures.push_back(message); };
  kp::autoplay::Runner runner(script, options);
  g_defaultAnswer = MAKELONG(4711, 0x534B);  // names a button the dialog lacks
  kp::platform::OnDialogShown(kCommentTemplate, [&](HWND d) {
    runner.AnswerDialog(d, kCommentTemplate);
    EndDialog(d, -2);  // the run's failure ends it here
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kCommentTemplate), window, &EndingProc, 0),
            -2);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "dialog 163 has no button 4711 to click");
}

}  // namespace
