// The title select, reached from its creator only: its pictures from
// "QG.vpak", the appearing logos, choosing a game mode, and going back.
#include <gtest/gtest.h>

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Game/TitlePart/TitleSelect.h"
#include "Lib/app/VpakWriter.h"
#include "support/TempDir.h"

namespace {

// Builds a small picture archive, starts the title select task on it and runs frames until the
// task takes input, so a test begins with the logos already in place. From there a test sets the
// pointer, calls the input procedure directly and reads the picture indexes and the result from
// the task's work. Whole frames then let the leaving step or the fade run out. The work has to be
// read before that, while the task still exists, and the game mode is checked after it. Input,
// settings and game mode are global, so they are set both before and after each test.
class TitleSelectTest : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so it has to be asked for here
    // before going on.
    if (HasFatalFailure()) return;
    g_GameSystemInf.ResetToDefaults();
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    Pointer(0, 0);
    CVpakWriter writer;
    const std::string bg = pictest::MakePng(1024, 576);
    const std::string logos = pictest::MakePng(784, 960);
    ASSERT_EQ(writer.AddBytes("titleselectbg.png", bg.data(), bg.size()), S_OK);
    ASSERT_EQ(writer.AddBytes("titleselectlogo.png", logos.data(), logos.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + "QG.vpak").c_str()), S_OK);
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    SetGameMode(GAME_MODE_NONE);
    ASSERT_EQ(CreateTitleSelectTask(&task, nullptr, 100, 0x17000010), S_OK);
    ASSERT_TRUE(RunFrame());  // the pictures are queued
    ASSERT_TRUE(RunFrame());
    ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), static_cast<DWORD>(TWR_OK));
    ASSERT_TRUE(FramesUntil([&] { return task->GetProcedure() == &TitleSelectInputMove; }));
  }
  void TearDown() override {
    controller.ReleaseAll();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_GameSystemInf.ResetToDefaults();
    SetGameMode(GAME_MODE_NONE);
    FrameFixture::TearDown();
    SetDataFolder("");
  }
  template <class Condition>
  bool FramesUntil(Condition done, int limit = 300) {
    // The condition is tested before each frame, so a state already reached costs no frame, and
    // once more when the limit or a stopped loop ends the wait.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      if (!RunFrame()) return done();
    }
    return done();
  }
  CTWork_TitleSelect* Work() {
    CTWork_TitleSelect* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }
  static void Pointer(LONG x, LONG y) {
    // x goes into the low word and y into the high word; the mask keeps a negative x from running
    // into y. (200, 300) gives 0x012C00C8.
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
  }
  TaskResult Input(DWORD pressed) {
    g_InputPlus.SetActionWords(0, pressed, 0, 0);
    const TaskResult r = TitleSelectInputMove(task);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return r;
  }
  // Logo 1 slid left by 256 and logo 2 right by 323 / 2 - 55 once appeared.
  void ChooseMode(LONG x, DWORD expectedMode) {
    Pointer(x, 300);
    // Empties the pending sound request, so the one read below comes from the highlight.
    PlayRequestedSystemSe();
    Input(0);
    const DWORD logo = expectedMode == GAME_MODE_MAIN ? 0 : 1;
    EXPECT_EQ(Work()->logos[logo].GetIndex(), 1u);  // highlighted
    EXPECT_EQ(GetRequestedSystemSe(), 0);
    Input(kInputLeftClick);
    EXPECT_EQ(Work()->logos[logo].GetIndex(), 2u);
    EXPECT_EQ(Work()->result, static_cast<LONG>(logo));
    ASSERT_EQ(task->GetProcedure(), &TitleSelectLeaveMove);
    // The null test comes first because the pointer may already be cleared when the task ends.
    ASSERT_TRUE(FramesUntil([&] { return task == nullptr || !task->IsActive(); }));
    EXPECT_EQ(GetGameMode(), expectedMode);
  }

  kptest::TempDir dir;
  CTaskInfo* task = nullptr;
};

TEST_F(TitleSelectTest, AppearsWithLogosInPlace) {
  CTWork_TitleSelect* work = Work();
  EXPECT_EQ(work->background.GetAlpha(), 255);
  for (const CTitleSelectLogo& logo : work->logos) EXPECT_EQ(logo.GetAlpha(), 255);
  EXPECT_EQ(work->logos[0].GetX(), 512 - 391 / 2 - 256);
  // 323 / 2 is 161, so this is 512 - 161 + 106 = 457, while logo 0 starts at 512 - 195 - 256 = 61.
  // The pointer x of 200 and 700 used below therefore fall on different logos.
  EXPECT_EQ(work->logos[1].GetX(), 512 - 323 / 2 + (323 / 2 - 55));
  EXPECT_EQ(work->logos[2].GetX(), 512 - 418 / 2);
  EXPECT_EQ(work->logos[2].GetY(), 18);
  EXPECT_EQ(work->logos[3].GetX(), 258);
  EXPECT_EQ(work->logos[3].GetY(), 478);
  EXPECT_TRUE(task->IsVisible());
}

TEST_F(TitleSelectTest, FirstLogoChoosesTheMainGame) { ChooseMode(200, GAME_MODE_MAIN); }

TEST_F(TitleSelectTest, SecondLogoChoosesTheQuizGame) { ChooseMode(700, GAME_MODE_QUIZ); }

TEST_F(TitleSelectTest, BackFadesToBlackAndLeavesTheGameMode) {
  // SetUp leaves GAME_MODE_NONE, so another mode is set first; otherwise the last check would hold
  // even if going back changed nothing.
  SetGameMode(GAME_MODE_MAIN);
  PlayRequestedSystemSe();
  Input(kInputCancel);
  EXPECT_EQ(Work()->result, CTWork_TitleSelect::RESULT_BACK);
  EXPECT_EQ(GetRequestedSystemSe(), 1);
  ASSERT_EQ(task->GetProcedure(), &TitleSelectFadeBackMove);
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(Work()->fadeTask, &fade), S_OK);
  EXPECT_EQ(fade->GetDuration(), 600u);
  ASSERT_TRUE(FramesUntil([&] { return task == nullptr || !task->IsActive(); }));
  EXPECT_EQ(GetGameMode(), static_cast<DWORD>(GAME_MODE_NONE));
}

TEST_F(TitleSelectTest, BackLogoIsHighlightedAndTakenOnClick) {
  // This point is 42 right of and 12 below the back logo's corner at (258, 478).
  Pointer(300, 490);
  Input(0);
  EXPECT_EQ(Work()->logos[3].GetIndex(), 1u);
  EXPECT_EQ(task->GetProcedure(), &TitleSelectInputMove);
  Input(kInputLeftClick);
  EXPECT_EQ(Work()->logos[3].GetIndex(), 2u);
  EXPECT_EQ(task->GetProcedure(), &TitleSelectFadeBackMove);
}

}  // namespace
