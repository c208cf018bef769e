// The quiz window (made by hand: nothing in the game creates it): its state
// and request tables, the scroll motion, and the question text typed into
// it item by item, with a stored picture of both on the OpenGL device.
#include <gtest/gtest.h>

#include "AdvWindowTestSupport.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/TextControl/QuizText.h"
#include "Common/WindowControl/QuizWindow.h"

namespace {

using namespace advwindow_test;

// Drives a quiz window task, and a text task meant to lie over it, with chosen millisecond steps
// and checks the state, flags, motion and alpha that result. The fixtures build on each other: the
// first makes the window with its procedures, skin and placement, the second adds the text task,
// and the last builds both again under other settings to compare a rendered frame with a stored
// picture. Tests mostly call Update themselves; just one lets the controller run frames. A setup
// step may run only if the one before it succeeded, since later steps use its pointers.
class QuizWindowTest : public AdvWindowFixture {
 protected:
  void SetUp() override {
    Start(true);
    // A failed ASSERT returns only from the function it stands in, so SetUp has to ask whether
    // Start failed before it goes on.
    if (HasFatalFailure()) return;
    // The text fade test relies on this being on: with it off, a fade jumps to its end in a single
    // Update.
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    g_GameSystemInf.SetTextSpeed(0);
    Make();
  }
  // Kept apart from SetUp so the golden fixture can reuse it after a different Start. Its ASSERTs
  // leave only Make, so a caller with more work to do must check HasFatalFailure afterwards.
  void Make() {
    quizTask = CreateTask(KP_HERE, nullptr, "quiz window");
    ASSERT_NE(quizTask, nullptr);
    quiz = AttachTaskWork<CQuizWindowWork>(quizTask, "CQuizWindowWork");
    ASSERT_NE(quiz, nullptr);
    SQuizWindowCreate record;
    record.textPack = &g_AdvTextInfoPacks[0];
    ASSERT_EQ(quiz->Create(quizTask, record), S_OK);
    SetTaskProcedure(quizTask, &QuizWindowMove, nullptr);
    SetTaskDrawProcedure(quizTask, &QuizWindowDraw, nullptr);
    LinkTask(nullptr, quizTask, 1);
    quizTask->Show();
    CSkinDatabase::CSkinData* skin = nullptr;
    ASSERT_GE(db.FindSkin("Default", &skin), 0);
    ASSERT_EQ(quiz->SetSkin(0, *skin, &pictures), S_OK);
    ASSERT_EQ(quiz->SetPlacement({112, 160}, {800, 200}), S_OK);
  }
  void TearDown() override {
    // The task pointer is still null when SetUp stopped early, hence the test before Stop.
    if (quizTask) quizTask->Stop();
    AdvWindowFixture::TearDown();
  }
  CTaskInfo* quizTask = nullptr;
  CQuizWindowWork* quiz = nullptr;
};

TEST_F(QuizWindowTest, StatesStepAsTheMessageWindowsAndStateSixIsRefused) {
  EXPECT_EQ(quiz->GetFlags(), CQuizWindowWork::kFlagFrame);
  // Each row sets a state and gives it one 16 ms update with no motion running. States 0 to 2
  // hold, 3 and 4 both pass to 5, and 5 settles in 1.
  const struct { INT state, next; } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 5}, {5, 1}};
  for (const auto& row : rows) {
    ASSERT_EQ(quiz->SetState(row.state), S_OK) << row.state;
    ASSERT_EQ(quiz->Update(16), S_OK) << row.state;
    EXPECT_EQ(quiz->GetState(), row.next) << row.state;
  }
  // -1 and 6 lie just outside the accepted range 0 to 5.
  for (INT bad : {-1, 6}) EXPECT_EQ(quiz->SetState(bad), E_INVALIDARG) << bad;
}

TEST_F(QuizWindowTest, RequestKindsOpenAndCloseWithAndWithoutTheFade) {
  const DWORD ms = 100;
  // The rows run in order on one window, so flags and state carry over. The two refused requests
  // at the end expect closed and state 4 because the plain close before them left it so. The plain
  // open and close return E_NOTIMPL yet still change the flag and the state.
  const struct {
    DWORD kind;
    const DWORD* duration;
    HRESULT hr;
    bool open;
    INT state;
    bool motion;
  } rows[] = {
      {CQuizWindowWork::kRequestOpenFade, &ms, S_OK, true, 3, true},
      {CQuizWindowWork::kRequestCloseFade, &ms, S_OK, false, 3, true},
      {CQuizWindowWork::kRequestOpen, nullptr, E_NOTIMPL, true, 3, false},
      {CQuizWindowWork::kRequestClose, nullptr, E_NOTIMPL, false, 4, false},
      {CQuizWindowWork::kRequestOpenFade, nullptr, E_INVALIDARG, false, 4, false},
      {4, &ms, E_INVALIDARG, false, 4, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(quiz->Request(row.kind, row.duration), row.hr);
    EXPECT_EQ((quiz->GetFlags() & CQuizWindowWork::kFlagOpen) != 0, row.open);
    EXPECT_EQ(quiz->GetState(), row.state);
    // The plain open has to drop the motion that the close fade before it started, so null here is
    // more than the absence of a new one.
    EXPECT_EQ(quiz->GetMotion() != nullptr, row.motion);
  }
  // A fade runs out through state 5 back to 1 and is dropped.
  ASSERT_EQ(quiz->Request(CQuizWindowWork::kRequestOpenFade, &ms), S_OK);
  // Ten steps of 40 ms are ample for a 100 ms fade; the limit turns a fade that never ends into a
  // failed check instead of an endless loop.
  for (int i = 0; i < 10 && quiz->GetState() != 1; ++i) ASSERT_EQ(quiz->Update(40), S_OK);
  EXPECT_EQ(quiz->GetState(), 1);
  EXPECT_EQ(quiz->GetMotion(), nullptr);
}

TEST_F(QuizWindowTest, TheScrollMotionOpensClosesAndFinishes) {
  CQuizWindowMotion_Scroll open(true, 100, &quiz->Render(), &quiz->Text());
  EXPECT_EQ(open.GetRatio(), 0);
  ASSERT_EQ(open.Update(50), S_OK);
  // The ratio runs from 0 to 256, so 50 of 100 ms gives 128. The next 80 ms bring the total to
  // 130, and the ratio stops at 256.
  EXPECT_EQ(open.GetRatio(), 128);
  EXPECT_FALSE(open.IsFinished());
  ASSERT_EQ(open.Update(80), S_OK);
  EXPECT_EQ(open.GetRatio(), 256);
  EXPECT_TRUE(open.IsFinished());
  ASSERT_EQ(open.Update(10), S_OK);  // nothing once finished
  EXPECT_EQ(open.GetRatio(), 256);

  CQuizWindowMotion_Scroll close(false, 200, &quiz->Render(), &quiz->Text());
  ASSERT_EQ(close.Update(50), S_OK);
  // Closing counts down from 256: 50 of 200 ms takes off 64 and leaves 192.
  EXPECT_EQ(close.GetRatio(), 192);
  ASSERT_EQ(close.Finish(), S_OK);
  EXPECT_EQ(close.GetRatio(), 0);
  EXPECT_TRUE(close.IsFinished());

  CQuizWindowMotion_Scroll early(true, 200, &quiz->Render(), &quiz->Text());
  // Finish without any Update jumps to the end of the motion's own direction, 256 for opening and
  // 0 for closing.
  ASSERT_EQ(early.Finish(), S_OK);
  EXPECT_EQ(early.GetRatio(), 256);

  // As the window's motion it steps through the states.
  ASSERT_EQ(quiz->StartMotion(std::make_unique<CQuizWindowMotion_Scroll>(true, 32, &quiz->Render(),
                                                                         &quiz->Text())),
            S_OK);
  ASSERT_EQ(quiz->Update(16), S_OK);
  EXPECT_EQ(quiz->GetState(), 5);
  // Two 16 ms steps use up the 32 ms of the motion; the third leaves room for the step from state
  // 5 back to 1.
  ASSERT_EQ(quiz->Update(16), S_OK);
  ASSERT_EQ(quiz->Update(16), S_OK);
  EXPECT_EQ(quiz->GetState(), 1);
}

class QuizTextTest : public QuizWindowTest {
 protected:
  void SetUp() override {
    QuizWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The address of textTask is handed over as the owner slot, so the pointer becomes null when
    // the task ends itself. The release test reads it for that.
    textTask = CreateTask(KP_HERE, &textTask, "quiz text");
    ASSERT_NE(textTask, nullptr);
    text = AttachTaskWork<CQuizTextWork>(textTask, "CQuizTextWork");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->Create(&g_AdvTextInfoPacks[0], SAdvTextStyle{}, 140, 190, 760, 160), S_OK);
    SetTaskProcedure(textTask, &QuizTextMove, nullptr);
    SetTaskDrawProcedure(textTask, &QuizTextDraw, nullptr);
    LinkTask(nullptr, textTask, 1);
    textTask->Show();
  }
  CTaskInfo* textTask = nullptr;
  CQuizTextWork* text = nullptr;
};

TEST_F(QuizTextTest, ItemsFollowEachOtherAfterTheirDelays) {
  // In each item the second number is the wait in milliseconds before the next item, and a first
  // number of 1 puts the text on a new line.
  text->Start({{0, 100, "AB"}, {1, 50, "BA"}, {0, 0, "A"}});
  ASSERT_EQ(text->Update(16), S_OK);  // the first item
  // The index already names the next item while the wait of the typed one runs.
  EXPECT_EQ(text->itemIndex, 1u);
  EXPECT_EQ(text->itemState, CQuizTextWork::kItemWaiting);
  EXPECT_TRUE(text->flags & CQuizTextWork::kFlagText);
  // The 16 ms of the update that typed the item do not count towards its wait: 99 more still wait
  // and the 100th ends it.
  ASSERT_EQ(text->Update(99), S_OK);
  EXPECT_EQ(text->itemState, CQuizTextWork::kItemWaiting);
  ASSERT_EQ(text->Update(1), S_OK);
  EXPECT_EQ(text->itemState, CQuizTextWork::kItemNext);
  ASSERT_EQ(text->Update(16), S_OK);  // the second item, on a new line
  EXPECT_EQ(text->itemIndex, 2u);
  ASSERT_EQ(text->Update(50), S_OK);
  ASSERT_EQ(text->Update(16), S_OK);  // the third
  EXPECT_EQ(text->itemIndex, 3u);
  ASSERT_EQ(text->Update(16), S_OK);  // no delay: done
  EXPECT_EQ(text->itemState, CQuizTextWork::kItemIdle);
  EXPECT_EQ(text->itemIndex, 0u);
}

TEST_F(QuizTextTest, AFadeOutMayReleaseTheTaskOnceItHasEnded) {
  // Skipped: a fade finishes at once with the animations off.
  text->StartFade(true, 400, false);
  // Switched off only after the fade has started, which shows that a running fade looks at the
  // setting in Update.
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  ASSERT_EQ(text->Update(1), S_OK);
  EXPECT_EQ(text->alpha, 255);
  g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  text->StartFade(true, 100, false);
  EXPECT_EQ(text->alpha, 0);
  ASSERT_EQ(text->Update(50), S_OK);
  // Half of 255 is 127.5, cut down to 127.
  EXPECT_EQ(text->alpha, 127);
  ASSERT_EQ(text->Update(50), S_OK);
  EXPECT_EQ(text->alpha, 255);
  EXPECT_EQ(text->fadeState, CQuizTextWork::kFadeIdle);
  text->StartFade(false, 100, true);
  // The last argument of StartFade asks for the release. After 60 of 100 ms the flag must still be
  // clear; only the second step passes the end.
  ASSERT_EQ(text->Update(60), S_OK);
  EXPECT_FALSE(text->flags & CQuizTextWork::kFlagRelease);
  ASSERT_EQ(text->Update(60), S_OK);
  EXPECT_TRUE(text->flags & CQuizTextWork::kFlagRelease);
  // The task ends itself (its owner slot is cleared) within three frames.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(controller.Frame());
  EXPECT_EQ(textTask, nullptr);
}

// Does not call the SetUp of its parents, since it needs another Start and the animations off. Its
// text task has no owner slot, no procedures and is never linked, so the test updates and draws it
// by hand and TearDown must release it.
class GoldenQuizWindowTest : public QuizTextTest {
 protected:
  void SetUp() override {
    // Cleared ahead of Start so that a value from the shell or an earlier test cannot carry into
    // it.
    unsetenv("KP_D3D9_BACKEND");
    g_GameSystemInf.ResetToDefaults();
    Start(false);
    if (HasFatalFailure()) return;
    g_GameSystemInf.SetTextSpeed(0);
    g_GameSystemInf.SetInterfaceAnimationEnabled(false);
    Make();
    if (HasFatalFailure()) return;
    textTask = CreateTask(KP_HERE, nullptr, "quiz text");
    text = AttachTaskWork<CQuizTextWork>(textTask, "CQuizTextWork");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->Create(&g_AdvTextInfoPacks[0], SAdvTextStyle{}, 150, 190, 740, 160), S_OK);
  }
  void TearDown() override {
    if (textTask) ReleaseTask(textTask, __FILE__, __LINE__);
    textTask = nullptr;
    // The render target was created on the fixture's device, so it goes before the base TearDown.
    g_VFS.ReleaseTarget();
    QuizTextTest::TearDown();
  }
};

TEST_F(GoldenQuizWindowTest, AQuizWindowWithItsQuestionText) {
  const DWORD ms = 100;
  ASSERT_EQ(quiz->Request(CQuizWindowWork::kRequestOpenFade, &ms), S_OK);
  ASSERT_EQ(quiz->Update(16), S_OK);
  // Together 216 ms against a fade of 100 ms, so the window is past its fade when it is drawn.
  ASSERT_EQ(quiz->Update(200), S_OK);
  text->Start({{0, 0, "ABBA"}, {1, 0, "BAAB"}});
  // Two items without a wait get two updates each, enough to type both.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(text->Update(16), S_OK);

  ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  ASSERT_EQ(g_VFS.BeginRender(), S_OK);
  const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
  ASSERT_EQ(device->SetViewport(&viewport), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0), S_OK);
  {
    // The inner braces end the life of the scope object before EndRender is called.
    SceneScope scene(&g_Graphics);
    ASSERT_EQ(scene.Begin(), S_OK);
    ASSERT_EQ(quiz->Draw(), S_OK);
    ASSERT_EQ(text->text.Draw(), S_OK);
  }
  ASSERT_EQ(g_VFS.EndRender(), S_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&surface), S_OK);
  const std::vector<DWORD> pixels = Pixels(surface);
  // Pixels has already copied the picture into a vector, so the surface reference can go before
  // the comparison.
  surface->Release();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_quiz_window.png");
}

}  // namespace
