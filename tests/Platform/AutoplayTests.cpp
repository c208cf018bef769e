// The play script of headless runs: the reader's steps and refusals, and the
// runner stepping through frames on an offscreen window (input as window
// messages at the frames they are due, screenshots, time limits).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/WindowTestSupport.h"
#include "autoplay/Autoplay.h"
#include "autoplay/PlayScript.h"
#include "autoplay/ReadRecord.h"
#include "support/PngFile.h"
#include "support/TempDir.h"
#include "win32/Win32.h"
#include "window/Window.h"

namespace {

using kp::autoplay::PlayScript;
using kp::autoplay::PlayStep;
using kp::autoplay::ReadPlayScript;

TEST(PlayScriptReader, ReadsEveryStepWithItsValuesAndLimits) {
  PlayScript script;
  std::string error;
  // The second wait-pixel line ends in CR LF, so its last argument, 250, is read correctly only if
  // the carriage return is dropped.
  ASSERT_TRUE(
      ReadPlayScript("# a comment\n"
                     "screenshots shots\n"
                     "screen 1024 576\n"
                     "wait 3\n"
                     "timeout 5000\n"
                     "wait-pixel 10 20 #FF8001 8   # the title's colour\n"
                     "wait-pixel 1 2 #000000 0 250\r\n"
                     "click 100 -5\n"
                     "press 7 8 right\n"
                     "release right\n"
                     "key Return\n"
                     "keydown F12\n"
                     "keyup ctrl\n"
                     "screenshot title-1.a\n"
                     "move 3 4\n"
                     "wait-pixel-not 3 4 #FFFFFF 16\n"
                     "quit\n",
                     &script, &error))
      << error;
  EXPECT_EQ(script.screenshotDir, "shots");
  EXPECT_EQ(script.screenWidth, 1024);
  EXPECT_EQ(script.screenHeight, 576);
  const auto& s = script.steps;
  ASSERT_EQ(s.size(), 13u);
  EXPECT_EQ(s[0].kind, PlayStep::kWait);
  EXPECT_EQ(s[0].frames, 3u);
  EXPECT_EQ(s[0].line, 4);
  // The timeout line comes after this step and does not reach back to it, so the default holds.
  EXPECT_EQ(s[0].timeoutMs, kp::autoplay::kDefaultStepTimeoutMs);
  EXPECT_EQ(s[1].kind, PlayStep::kWaitPixel);
  EXPECT_EQ(s[1].x, 10);
  EXPECT_EQ(s[1].y, 20);
  // Colours are stored red first: #FF8001 gives 0xFF, 0x80, 0x01.
  EXPECT_EQ(s[1].colour[0], 0xFF);
  EXPECT_EQ(s[1].colour[1], 0x80);
  EXPECT_EQ(s[1].colour[2], 0x01);
  EXPECT_EQ(s[1].tolerance, 8);
  EXPECT_EQ(s[1].timeoutMs, 5000u);  // the script's limit from its line on
  EXPECT_EQ(s[2].timeoutMs, 250u);   // the step's own
  EXPECT_EQ(s[3].kind, PlayStep::kClick);
  EXPECT_EQ(s[3].y, -5);
  // A click without a button name means the left one. The numbers are SDL's: 1 is left, 3 is
  // right.
  EXPECT_EQ(s[3].button, 1);
  EXPECT_EQ(s[4].kind, PlayStep::kPress);
  EXPECT_EQ(s[4].button, 3);
  EXPECT_EQ(s[5].kind, PlayStep::kRelease);
  EXPECT_EQ(s[5].button, 3);
  EXPECT_EQ(s[6].kind, PlayStep::kKey);
  EXPECT_EQ(s[6].scancode, SDL_SCANCODE_RETURN);
  EXPECT_EQ(s[7].scancode, SDL_SCANCODE_F12);
  EXPECT_EQ(s[8].kind, PlayStep::kKeyUp);
  // The plain name ctrl stands for the left control key.
  EXPECT_EQ(s[8].scancode, SDL_SCANCODE_LCTRL);
  EXPECT_EQ(s[9].name, "title-1.a");
  EXPECT_EQ(s[10].kind, PlayStep::kMove);
  // Both pixel waits share one kind; unlike alone tells whether the step waits for the colour to
  // come or to go.
  EXPECT_FALSE(s[1].unlike);
  EXPECT_EQ(s[11].kind, PlayStep::kWaitPixel);
  EXPECT_TRUE(s[11].unlike);
  EXPECT_EQ(s[11].colour[0], 0xFF);
  EXPECT_EQ(s[11].tolerance, 16);
  EXPECT_EQ(s[12].kind, PlayStep::kQuit);
  EXPECT_EQ(s[12].line, 17);
}

TEST(PlayScriptReader, RefusesBadStepsNamingTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"wait 0\n", "1: wait takes a frame count"},
      {"wait\n", "1: wrong number of arguments to wait"},
      {"\nwait-pixel 1 2 #12345G 3\n", "2: bad colour"},
      {"wait-pixel 1 2 #123456 256\n", "1: tolerance is 0..255"},
      {"wait-pixel -1 2 #123456 2\n", "1: the pixel lies outside the frame"},
      {"wait-pixel 1 2 #123456 2 0\n", "1: timeout is"},
      {"click 1\n", "1: wrong number of arguments to click"},
      {"click 1 y\n", "1: click needs X Y"},
      {"click 1 2 thumb\n", "1: button is left, right or middle"},
      {"move 1 999999\n", "1: move needs X Y"},
      {"key hyper\n", "1: unknown key \"hyper\""},
      {"screenshot ../x\n", "1: bad screenshot name"},
      {"screenshot a b\n", "1: wrong number of arguments"},
      {"timeout 0\n", "1: timeout takes milliseconds"},
      {"screen 1024\n", "1: screen takes a width and a height"},
      {"jump 1 2\n", "1: unknown step \"jump\""},
      {"quit now\n", "1: wrong number of arguments to quit"},
      {"stage\n", "1: wrong number of arguments to stage"},
      {"stage ../opening\n", "1: bad stage name"},
      {"wait-window\n", "1: wrong number of arguments to wait-window"},
      {"wait-window maximised\n", "1: wait-window waits for full-screen or windowed"},
      {"wait 1\0\n", "1: NUL byte"},
  };
  for (const auto& c : cases) {
    PlayScript script;
    std::string error;
    // strlen stops at the NUL inside the last case. Adding 2 brings back that NUL and the newline
    // after it, so the reader gets all 8 bytes; the other cases are passed at their plain length.
    const std::string text(c.text, std::strlen(c.text) + (std::strstr(c.error, "NUL") ? 2 : 0));
    EXPECT_FALSE(ReadPlayScript(text, &script, &error)) << c.text;
    // Only the start of the message is compared, so a case may leave out the details that follow.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
}

// A frame of a fixed size filled by the test.
class TestFrame final : public kp::autoplay::FrameSource {
 public:
  // Four bytes a pixel, all zero at first, so a pixel no test has set reads as black. The size_t
  // cast keeps the product out of int arithmetic.
  TestFrame(int width, int height)
      : width_(width), height_(height), pixels_(size_t(width) * height * 4) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Copies row by row into a tightly packed buffer, with no padding between rows. The rectangle is
  // not checked here, so the caller must have compared it with Width and Height.
  bool Read(int x, int y, int width, int height, uint8_t* bgrx) override {
    for (int row = 0; row < height; ++row)
      std::memcpy(bgrx + size_t(row) * width * 4, &pixels_[(size_t(y + row) * width_ + x) * 4],
                  size_t(width) * 4);
    ++reads;
    return true;
  }
  // Takes red first but stores blue first, the order Read hands out. The fourth byte stays 0.
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
    p[0] = b, p[1] = g, p[2] = r;
  }
  int reads = 0;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

// Global because a window procedure is a plain function with no way to reach the fixture. It
// outlives each test, so SetUp and Frame clear it.
std::vector<MSG> g_messages;

// Records only mouse, key and close messages, so that painting or activation cannot disturb the
// exact lists the tests compare. WM_CLOSE stops here because DefWindowProc would destroy the
// window, and later frames still need it.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
      message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_KEYDOWN ||
      message == WM_KEYUP || message == WM_CLOSE)
    g_messages.push_back(MSG{window, message, wParam, lParam, 0, {}});
  if (message == WM_CLOSE) return 0;  // the test keeps its window
  return DefWindowProcA(window, message, wParam, lParam);
}

class AutoplayRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterWindowClass(RecordingProc, "KpAutoplayTest"));
    // A client area of half the frame's size: input is scaled to it.
    RECT r{0, 0, 512, 288};
    // CreateWindowEx wants the outer size, so the rectangle is grown by the frame and title bar.
    // Its left and top may turn negative, which is why the size is taken as differences.
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window =
        CreateWindowExA(0, "KpAutoplayTest", "autoplay", WS_OVERLAPPEDWINDOW, 0, 0,
                        r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // Showing the window may bring messages of its own; they are drained and forgotten so that the
    // first frame starts with an empty list.
    windowtest::DrainMessages();
    g_messages.clear();
  }
  void TearDown() override {
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA("KpAutoplayTest", nullptr);
  }
  // Failures are collected in the fixture instead of ending the run, so a test can check their
  // text. The callback holds this, so a runner must not outlive the fixture.
  std::unique_ptr<kp::autoplay::Runner> Make(const std::string& text) {
    PlayScript script;
    std::string error;
    EXPECT_TRUE(ReadPlayScript(text, &script, &error)) << error;
    kp::autoplay::RunnerOptions options;
    options.screenshotDir = dir.path().string();
    options.onFailure = [this](const std::string& message) { failures.push_back(message); };
    return std::make_unique<kp::autoplay::Runner>(script, options);
  }
  // One frame, then the messages it brought.
  std::vector<UINT> Frame(kp::autoplay::Runner& runner, TestFrame& frame) {
    runner.OnFrame(kp::platform::GetSdlWindow(window), frame);
    // Cleared after OnFrame and before the queue is drained, so only messages dispatched by the
    // drain count. They stay in g_messages until the next call, which lets a test look at their
    // parameters.
    g_messages.clear();
    windowtest::DrainMessages();
    std::vector<UINT> out;
    for (const MSG& m : g_messages) out.push_back(m.message);
    return out;
  }

  // A member, so it is in place before SetUp makes the window; declared first, it is also
  // destroyed last.
  windowtest::OffscreenVideo video;
  kptest::TempDir dir;
  HWND window = nullptr;
  std::vector<std::string> failures;
};

TEST_F(AutoplayRunner, InputArrivesAtTheFramesItIsDueScaledToTheWindow) {
  // The whole run: frames 1 and 2 wait, 3 presses the button, 4 holds it, 5 releases it, 6 to 8 do
  // the same for the key, 9 asks to close, and 10 brings nothing.
  auto runner = Make("wait 2\nclick 100 50\nkey Return\nquit\n");
  TestFrame frame(1024, 576);
  EXPECT_TRUE(Frame(*runner, frame).empty());  // frame 1: the wait begins
  EXPECT_TRUE(Frame(*runner, frame).empty());
  // Frame 3: the wait is over; the click moves and presses.
  EXPECT_EQ(Frame(*runner, frame), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN}));
  // The script speaks in frame pixels. The client area is half the frame's size, so 100, 50
  // arrives as 50, 25.
  EXPECT_EQ(g_messages[1].lParam, MAKELPARAM(50, 25));
  EXPECT_TRUE(Frame(*runner, frame).empty());  // held for two frames
  EXPECT_EQ(Frame(*runner, frame), (std::vector<UINT>{WM_LBUTTONUP}));
  EXPECT_EQ(Frame(*runner, frame), (std::vector<UINT>{WM_KEYDOWN}));
  EXPECT_EQ(g_messages[0].wParam, static_cast<WPARAM>(VK_RETURN));
  EXPECT_TRUE(Frame(*runner, frame).empty());
  EXPECT_EQ(Frame(*runner, frame), (std::vector<UINT>{WM_KEYUP}));
  EXPECT_EQ(runner->CurrentLine(), 3);
  EXPECT_EQ(Frame(*runner, frame), (std::vector<UINT>{WM_CLOSE}));  // quit asks to close
  EXPECT_TRUE(Frame(*runner, frame).empty());                       // once
  EXPECT_FALSE(runner->Finished());  // a quit is done when the program ends
  EXPECT_TRUE(failures.empty());
}

TEST_F(AutoplayRunner, WaitsForAColourAndWritesScreenshots) {
  auto runner = Make("screenshot before\nwait-pixel 10 10 #FF0000 4\nscreenshot after\n");
  TestFrame frame(64, 32);
  // The pixel at 10, 10 is still black, so the run stays at the wait however many frames pass.
  Frame(*runner, frame);
  Frame(*runner, frame);
  EXPECT_FALSE(runner->Finished());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "after.png"));
  // The channels are off by 3, 3 and 2. Each is compared on its own: added up they would come to 8
  // and miss the tolerance of 4.
  frame.Set(10, 10, 0xFC, 0x03, 0x02);  // within 4 of the colour
  frame.Set(63, 31, 0x12, 0x34, 0x56);
  // One frame is enough for both steps: the wait ends and the screenshot is taken from the same
  // picture.
  Frame(*runner, frame);
  EXPECT_TRUE(runner->Finished());
  EXPECT_TRUE(failures.empty());

  for (const char* name : {"before", "after"}) {
    kptest::PngPicture shot;
    ASSERT_TRUE(kptest::ReadPng(dir.path() / (std::string(name) + ".png"), false, &shot)) << name;
    const std::vector<uint8_t>& rgb = shot.samples;
    // The window's picture: the 64 x 32 frame stretched over its 512 x 288
    // client area.
    EXPECT_EQ(shot.width, 512);
    EXPECT_EQ(shot.height, 288);
    // Three samples a pixel, so this is the red sample of the bottom right corner: 512 x 288 x 3 -
    // 3 = 442365.
    const size_t last = rgb.size() - 3;
    if (std::string(name) == "after") {
      // A frame pixel covers 8 x 9 pixels of the picture, so 10, 10 fills columns 80 to 87 and
      // rows 90 to 98, and 84, 94 is near the middle. The margin leaves room for blending with the
      // black pixels around it.
      EXPECT_NEAR(rgb[(94 * 512 + 84) * 3], 0xFC, 0x20);
      EXPECT_EQ(rgb[last], 0x12);
      EXPECT_EQ(rgb[last + 2], 0x56);
    } else {
      // This picture was taken before the corner was set, so it must still be black there.
      EXPECT_EQ(rgb[last], 0);
    }
  }
}

TEST_F(AutoplayRunner, WaitsForAColourToGo) {
  auto runner = Make("wait-pixel-not 2 2 #FFFFFF 8\nscreenshot gone\n");
  TestFrame frame(8, 8);
  // The channels are 5, 0 and 6 away from 0xFF, so every one is within 8 and the wait goes on. It
  // ends once the colour has left that range.
  frame.Set(2, 2, 0xFA, 0xFF, 0xF9);  // within 8 of white: still there
  Frame(*runner, frame);
  Frame(*runner, frame);
  EXPECT_FALSE(runner->Finished());
  frame.Set(2, 2, 0x5B, 0x5E, 0x61);
  Frame(*runner, frame);
  EXPECT_TRUE(runner->Finished());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "gone.png"));
  EXPECT_TRUE(failures.empty());
}

TEST_F(AutoplayRunner, AStepOverItsTimeLimitOrOffTheFrameFailsTheRun) {
  // The failure says how many frames the step saw and what it read last.
  auto runner = Make("wait-pixel 1 1 #FFFFFF 0 1000\n");
  TestFrame frame(8, 8);
  Frame(*runner, frame);
  // Changed between the two frames, so the message shows whether it reports the last reading or
  // the first, which was black.
  frame.Set(1, 1, 0x12, 0xAB, 0x0C);
  Frame(*runner, frame);
  runner->CheckDeadline(GetTickCount());
  EXPECT_TRUE(failures.empty());
  // A sanitizer build allows a multiple of the written limit.
  const uint32_t scale = kp::autoplay::kStepTimeScale;
  // The time is an argument, so the test passes a later moment instead of sleeping. 5000 is well
  // past the limit of 1000 under the same scale.
  runner->CheckDeadline(GetTickCount() + 5000 * scale);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "line 1: wait-pixel did not finish within " +
                             std::to_string(1000 * scale) + " ms (2 frames, last read #12AB0C)");

  failures.clear();
  // A wait that counts frames has a time limit as well, here the script's 100. It reads no pixel,
  // so its message ends with the frame count.
  auto waiting = Make("timeout 100\nwait 50\n");
  Frame(*waiting, frame);
  waiting->CheckDeadline(GetTickCount() + 5000 * scale);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0],
            "line 2: wait did not finish within " + std::to_string(100 * scale) + " ms (1 frames)");

  failures.clear();
  // Columns of an 8 pixel wide frame run from 0 to 7, so 8 is the first one outside. The reader
  // accepts it because it does not know the frame's size; the runner refuses it when the step
  // comes, in the second frame.
  auto outside = Make("wait 1\nwait-pixel 8 0 #FFFFFF 0\n");
  Frame(*outside, frame);
  Frame(*outside, frame);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "line 2: the pixel lies outside the 8x8 screen");

  failures.clear();
  auto unwritable = Make("screenshot x\n");
  std::filesystem::create_directory(dir.path() / "x.png");  // a folder in the way
  Frame(*unwritable, frame);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("line 1: cannot write the screenshot"), std::string::npos);

  // A wait for the window's mode (windowed plays' step) is read, and refused
  // where it comes: a headless play has no window manager.
  failures.clear();
  auto windowMode = Make("wait 1\nwait-window full-screen\nwait-window windowed\n");
  Frame(*windowMode, frame);
  Frame(*windowMode, frame);
  Frame(*windowMode, frame);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("line 2: wait-window is a step of windowed plays", 0), 0u)
      << failures[0];
}

}  // namespace

namespace {

// A stage step takes no frame and names the stage of every read after it:
// files opened for reading, once each per stage; a file written is no read.
TEST_F(AutoplayRunner, StagesNameTheReadsThatFollowThemInTheRecord) {
  const std::filesystem::path record = dir.path() / "reads.txt";
  const std::filesystem::path file = dir.path() / "a.bin";
  // Made before the variable is set, so creating the file cannot show up in the record.
  CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  setenv("KP_DATA_READ_RECORD", record.c_str(), 1);
  const auto read = [&] {
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  };
  // Recorded with an empty stage name, which gives the first expected line its leading tab.
  read();  // before any stage
  auto runner = Make("stage title\nwait 1\nstage page.1\nscreenshot x\n");
  TestFrame frame(8, 8);
  // The stage step and the start of the wait share this frame, so the name is already set when it
  // returns.
  Frame(*runner, frame);
  EXPECT_EQ(kp::autoplay::CurrentStage(), "title");
  read();
  // The same file in the same stage again: no second line.
  read();
  // The same file and stage once more, but with a name for the part read inside it, so it gets a
  // line of its own.
  kp::autoplay::RecordRead(file.string(), "bg\\one.png");
  CloseHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // The wait is over, so the new stage and the screenshot both run in this frame. Writing the
  // screenshot leaves no line in the record.
  Frame(*runner, frame);
  EXPECT_TRUE(runner->Finished());
  EXPECT_EQ(kp::autoplay::CurrentStage(), "page.1");
  // The file was recorded before, but under another stage, so it is written down again.
  read();
  unsetenv("KP_DATA_READ_RECORD");
  read();  // no record without the variable
  // The current stage lives outside the runner and would otherwise carry over into later tests.
  kp::autoplay::SetCurrentStage("");
  EXPECT_TRUE(failures.empty());

  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  const std::string f = file.string();
  // Each line is the stage, the file and the part read, separated by tabs; the last is empty for a
  // plain open. Of the seven opens and calls after the variable was set, the repeat, the write and
  // the read after unsetenv are absent, which leaves four.
  EXPECT_EQ(text.str(), "\t" + f + "\t\n" + "title\t" + f + "\t\n" + "title\t" + f +
                            "\tbg\\one.png\n" + "page.1\t" + f + "\t\n");
}

}  // namespace
