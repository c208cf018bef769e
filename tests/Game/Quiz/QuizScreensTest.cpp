// The quiz screens made by their creators on the recording device, frame by
// frame: the assort select with given textures (its spare texture shows the
// large picture and gets its own source back, also when the player goes
// back), overlapping character panels, the control without its fade, and
// animations finishing at once when they are switched off.
#include "Game/Quiz/QuizTestSupport.h"
#include "support/TaskSlot.h"

namespace {

using quiztest::QuizFixture;

class QuizScreensTest : public QuizFixture {
 protected:
  void TearDown() override {
    controller.ReleaseAll();
    for (CVTexture*& t : given)
      if (t != nullptr) g_Graphics.DeleteTexture(t);
    spareSource.Release();
    QuizFixture::TearDown();
  }
  void MakeGiven() {
    for (CVTexture*& t : given)
      ASSERT_EQ(g_Graphics.CreateTexture(&t, 1024, 1, static_cast<D3DFORMAT>(0), false, "given"),
                S_OK);
    ASSERT_EQ(spareSource.Create(&g_Graphics, 1024, static_cast<D3DFORMAT>(0)), S_OK);
    ASSERT_EQ(given[kAssortTexSpare]->SetSource(&spareSource), S_OK);
  }
  template <class F>
  bool Steps(F condition, int limit = 400) {
    return Until(condition, limit);
  }
  CVTexture* given[kAssortTexCount] = {};
  CSTexture spareSource;
};

TEST_F(QuizScreensTest, GivenTexturesLoadOnlyTheLargePictureAndTheSpareGetsItsSourceBack) {
  ASSERT_NO_FATAL_FAILURE(MakeGiven());
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateAssortSelectTask(&task, nullptr, kAssortMovePriority, kAssortDrawPriority, given),
            S_OK);
  CTWork_AssortSelect* w = nullptr;
  ASSERT_EQ(GetTaskWork(task, &w), S_OK);
  ASSERT_TRUE(Steps([&] { return task->GetProcedure() == &AssortSteps::Choice; }));
  EXPECT_EQ(w->textures.GetEntryCount(), 0u);  // nothing of its own loaded
  EXPECT_EQ(w->background.GetTexture(), given[kAssortTexBackground]);
  EXPECT_EQ(w->windows[2].GetTexture(), given[3]);
  // Window 1 (Dorna): the spare shows her large picture while zoomed in.
  ClickAt(400, 300);
  ASSERT_TRUE(Steps([&] { return task->GetProcedure() == &AssortSteps::Confirm; }));
  EXPECT_EQ(w->large.GetTexture(), given[kAssortTexSpare]);
  EXPECT_NE(given[kAssortTexSpare]->GetSource(), &spareSource);
  EXPECT_EQ(given[kAssortTexSpare]->GetSource(), w->largeTextures.GetTextureEntry(0)->pair.system);
  // Going back gives the spare its own source again.
  ClickAt(10, 10, kInputRightClick);
  ASSERT_TRUE(Steps([&] { return task->GetProcedure() == &AssortSteps::Choice; }));
  EXPECT_EQ(given[kAssortTexSpare]->GetSource(), &spareSource);
  // Confirmed: the result waits for the fade, and the spare is its own again.
  ClickAt(400, 480);
  ASSERT_TRUE(Steps([&] { return task->GetProcedure() == &AssortSteps::Confirm; }));
  g_InputPlus.SetActionWords(kInputDecide, kInputDecide, 0, 0);
  ASSERT_TRUE(Frame());
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_EQ(w->result, -1);
  ASSERT_TRUE(Steps([&] { return w->result != -1; }));
  EXPECT_EQ(w->result, 2);
  EXPECT_EQ(given[kAssortTexSpare]->GetSource(), &spareSource);
  EXPECT_EQ(GetAssortSelectResult(task), 2);
}

TEST_F(QuizScreensTest, OverlappingPanelsGiveTheLowerIndexAndABadgeDoesNotMatter) {
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  ASSERT_EQ(LoadGameCharacterTable(), S_OK);
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  SQuizSelectParam param;
  param.screens = SQuizSelectParam::kScreenCharacter;
  param.characters = 0x20;  // only character 6 has its badge
  CTaskInfo*& ctrl = kptest::TaskSlot();
  ASSERT_EQ(CreateCharaSelectCtrlTask(&ctrl, nullptr, &param), S_OK);
  CCharaSelectCtrlWork* c = nullptr;
  ASSERT_EQ(GetTaskWork(ctrl, &c), S_OK);
  // With the animations off the intro takes a frame or two after loading.
  ASSERT_TRUE(Steps([&] { return c->charaSelectTask != nullptr; }));
  CCharaSelectWork* w = nullptr;
  ASSERT_EQ(GetTaskWork(c->charaSelectTask, &w), S_OK);
  ASSERT_TRUE(
      Steps([&] { return c->charaSelectTask->GetProcedure() == &CharaSelectSteps::Choice; }, 5));
  EXPECT_FALSE(w->panels[0].badge.IsVisible());
  EXPECT_TRUE(w->panels[5].badge.IsVisible());
  // Panel 2 moved onto panel 1: the pointer over both takes panel 1.
  w->panels[2].header.x = w->panels[1].header.x;
  w->panels[2].header.y = w->panels[1].header.y;
  Pointer(400, 200);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(w->panels[1].state, SCharaPanel::kStatePointed);
  EXPECT_EQ(w->panels[2].state, SCharaPanel::kStateNormal);
  ClickAt(400, 200);
  EXPECT_EQ(w->chosen, 1);
}

TEST_F(QuizScreensTest, WithoutItsFadeTheControlEndsOnTheNextFrame) {
  ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  SQuizSelectParam param;
  param.screens = 0;  // no screen: the control waits for a result
  CTaskInfo*& ctrl = kptest::TaskSlot();
  ASSERT_EQ(CreateCharaSelectCtrlTask(&ctrl, nullptr, &param), S_OK);
  CCharaSelectCtrlWork* c = nullptr;
  ASSERT_EQ(GetTaskWork(ctrl, &c), S_OK);
  ASSERT_TRUE(Steps([&] { return ctrl->GetProcedure() == &QuizCtrlSteps::Main; }));
  // State 3 with no fade task: the check finds none running.
  c->state = 3;
  c->fadeTask = nullptr;
  ASSERT_TRUE(Frame());
  EXPECT_EQ(c->state, -1);
  // Then the main procedure hands over to the end, which shuts it down.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(IsCharaSelectCtrlRunning(ctrl));
}

}  // namespace
