// The full-screen movie task: its file and volume, a missing file, skipping,
// the end of a movie nobody may skip, and the player's pause and rebuild.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Common/AdvObject/SceneTestSupport.h"
#include "Common/DirectGraphics/MovieRender.h"
#include "Common/DirectGraphics/MovieTask.h"
#include "Common/MainWindow/MainWindow.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/InputPlus.h"
#include "support/MovieFixtures.h"
#include "window/MessageBox.h"

namespace {

BYTE g_keys[256];
BOOL ReadKeys(BYTE* keys) {
  std::memcpy(keys, g_keys, sizeof(g_keys));
  return TRUE;
}

class MovieTaskTest : public scenetest::RecordingScene {
 protected:
  void SetUp() override {
    scenetest::RecordingScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    kp::platform::UseScriptedMessageBoxes();
    kp::platform::TakeRecordedMessageBoxes();
    kp::platform::SetDefaultMovieFreeRunning(false);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    std::filesystem::copy_file(movietest::Silent("mpeg1"), folder.path() / "kp0001.bin",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::memset(g_keys, 0, sizeof(g_keys));
    g_InputPlus.Update(true, false, 16);
    g_InputPlus.SetKeyboardStateSource(nullptr);
    g_InputPlus.ClearAssignments();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    DestroyMoviePlayer();
    kp::platform::UseInteractiveMessageBoxes();
    kp::platform::SetDefaultMovieFreeRunning(false);
    scenetest::RecordingScene::TearDown();
  }
  void Press(DWORD actions) { g_InputPlus.SetActionWords(actions, actions, actions, 0); }
  // A stopped task is released by the controller, which clears its slot.
  bool Ended() const { return task == nullptr || !task->IsActive(); }

  CTaskInfo* task = nullptr;
};

TEST_F(MovieTaskTest, FileNameAndVolume) {
  char path[260];
  ASSERT_TRUE(FormatMoviePath(7, path, sizeof path));
  EXPECT_EQ(std::string(path), folder.enginePath() + "kp0007.bin");
  EXPECT_EQ(MovieVolumeToDecibel(256), 0);
  EXPECT_EQ(MovieVolumeToDecibel(1000), 0);
  EXPECT_EQ(MovieVolumeToDecibel(0), -10000);
  EXPECT_LT(MovieVolumeToDecibel(128), 0);
}

TEST_F(MovieTaskTest, AMissingFileShowsItsBoxAndTheTaskEnds) {
  ASSERT_EQ(CreateMovieTask(&task, parent, 2, 256, true), S_OK);
  ASSERT_TRUE(Frame());  // linked
  ASSERT_TRUE(Frame());  // open fails
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "kp7365-trial");
  // The text, then the movie file as this system writes its path.
  char path[260];
  ASSERT_TRUE(FormatMoviePath(2, path, sizeof path));
  EXPECT_EQ(boxes[0].text,
            "ムービーファイルを開くことができませんでした。スキップします。\nfile=\"" +
                DisplayPath(path) + "\"");
  EXPECT_EQ(DisplayPath(path).find('\\'), std::string::npos);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(Ended());
  EXPECT_EQ(GetMoviePlayer(), nullptr);
}

// The key that skips is the movie's: after the skip nothing sees it pressed,
// held or let go.
TEST_F(MovieTaskTest, ASkipActsOneFrameLaterAndTakesItsKey) {
  std::memset(g_keys, 0, sizeof(g_keys));
  g_InputPlus.SetKeyboardStateSource(&ReadKeys);
  ASSERT_TRUE(g_InputPlus.AddAssignment(kInputDecide, 0, VK_RETURN));
  ASSERT_EQ(CreateMovieTask(&task, parent, 1, 256, true), S_OK);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(IsMoviePlayerRunning());
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  ASSERT_TRUE(Frame());
  g_keys[VK_RETURN] = 0x80;
  g_InputPlus.Update(true, false, 16);
  ASSERT_EQ(g_InputPlus.GetPressedActions(), kInputDecide);
  ASSERT_TRUE(Frame());  // the skip: the player stops
  EXPECT_EQ(g_InputPlus.GetPressedActions() | g_InputPlus.GetHeldActions(), 0u);
  g_InputPlus.EndFrame();
  g_InputPlus.Update(true, false, 16);
  EXPECT_EQ(g_InputPlus.GetHeldActions(), 0u);
  g_keys[VK_RETURN] = 0;
  g_InputPlus.Update(true, false, 16);
  EXPECT_EQ(g_InputPlus.GetReleasedActions(), 0u);
  EXPECT_FALSE(IsMoviePlayerRunning());
  EXPECT_FALSE(Ended());
  ASSERT_TRUE(Frame());  // the step between
  EXPECT_FALSE(Ended());
  ASSERT_TRUE(Frame());  // the end
  EXPECT_TRUE(Ended());
  EXPECT_EQ(GetMoviePlayer(), nullptr);
}

TEST_F(MovieTaskTest, AMovieNobodyMaySkipEndsWhenItHasPlayed) {
  kp::platform::SetDefaultMovieFreeRunning(true);
  ASSERT_EQ(CreateMovieTask(&task, parent, 1, 0, false), S_OK);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(IsMoviePlayerRunning());
  Press(kInputLeftClick | kInputCancel);  // ignored
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  ASSERT_FALSE(Ended());
  for (int i = 0; i < 500 && !Ended(); ++i) {
    ASSERT_TRUE(Frame());
    Sleep(2);
  }
  EXPECT_TRUE(Ended());
}

// The message pump's share: a frame the player hands over is drawn over the
// back buffer and presented; without a player nothing is.
TEST_F(MovieTaskTest, ThePlayersFramesArePresentedOnceEachOverTheBackBuffer) {
  EXPECT_FALSE(PresentMoviePlayerFrame());  // no player
  ASSERT_EQ(CreateMovieTask(&task, parent, 1, 256, true), S_OK);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(IsMoviePlayerRunning());
  ASSERT_TRUE(movietest::WaitFor([] { return PresentMoviePlayerFrame(); }));
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  const std::vector<DWORD> pixels = Pixels(back);
  back->Release();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(desc.Width) * desc.Height);
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * desc.Width + x]; };
  // The frame covers the view, which the virtual screen's rectangle maps
  // into the back buffer: its bars in the bottom half, its index in the top.
  const SViewRect* view = GetVirtualScreenRect();
  ASSERT_LE(view->x + view->width, static_cast<int>(desc.Width));
  ASSERT_LE(view->y + view->height, static_cast<int>(desc.Height));
  const auto in = [&](int x, int y) { return at(view->x + x, view->y + y); };
  const int w = view->width, h = view->height;
  const auto channel = [](DWORD c, int shift) { return static_cast<int>(c >> shift & 0xFF); };
  EXPECT_GT(channel(in(w / 8, h * 3 / 4), 16), 200);  // red
  EXPECT_LT(channel(in(w / 8, h * 3 / 4), 8), 60);
  EXPECT_GT(channel(in(w * 3 / 8, h * 3 / 4), 8), 200);  // green
  EXPECT_LT(channel(in(w * 3 / 8, h * 3 / 4), 16), 60);
  const int index = movgen::ReadIndexFrame(w, h, [&](int x, int y) {
    const DWORD c = in(x, y);
    return (channel(c, 16) + channel(c, 8) + channel(c, 0)) / 3;
  });
  EXPECT_GE(index, 0);
  EXPECT_LT(index, 30);
  DestroyMoviePlayer();
  EXPECT_FALSE(PresentMoviePlayerFrame());
}

TEST_F(MovieTaskTest, FocusPauseAndModeSwitchKeepThePlayer) {
  EXPECT_EQ(PauseMoviePlayer(), S_OK);  // no player
  EXPECT_EQ(ResumeMoviePlayer(), S_OK);
  EXPECT_EQ(RestoreMoviePlayer(nullptr), S_OK);
  ASSERT_EQ(CreateMovieTask(&task, parent, 1, 256, true), S_OK);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(IsMoviePlayerRunning());
  EXPECT_EQ(PauseMoviePlayer(), S_OK);
  EXPECT_FALSE(IsMoviePlayerRunning());
  EXPECT_EQ(ResumeMoviePlayer(), S_OK);
  EXPECT_TRUE(IsMoviePlayerRunning());
  EXPECT_EQ(ResumeMoviePlayer(), S_FALSE);
  SaveMoviePlayerState();
  EXPECT_FALSE(IsMoviePlayerRunning());
  const LONG rect[4] = {10, 20, 640, 360};
  ASSERT_EQ(RestoreMoviePlayer(rect), S_OK);
  EXPECT_TRUE(IsMoviePlayerRunning());
  EXPECT_EQ(GetMoviePlayer()->GetWindowRect()[2], 640);
  DestroyMoviePlayer();
  EXPECT_FALSE(IsMoviePlayerRunning());
  ASSERT_TRUE(Frame());  // the player is gone: the task ends
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(Ended());
}

}  // namespace
