// The extras hub frame by frame: the entry as the pending root, the switch
// behind a captured frame with its picture fade, the tabs and tab 4 leaving
// to the previous root, and the shared pictures' checks.
#include <gtest/gtest.h>

#include "Common/EffectControl/Transition/Fade.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/CaptureTask.h"
#include "Game/Extra/ExtrasFixture.h"

namespace {

// Shares the extras fixture but runs real frames, since the order of the hub's steps is what these
// tests check.
class ExtrasHubTest : public extrastest::ExtrasFixture {};

TEST_F(ExtrasHubTest, TheEntryRunsAsTheRootWithTheCaptureTaskAndTheFirstScreenFadingIn) {
  game = controller.GetRoot();
  ASSERT_EQ(StartExtras(7, 3), S_OK);
  // A second start is refused with this code while the first hub is still waiting to become the
  // root.
  EXPECT_EQ(StartExtras(7, 3), static_cast<HRESULT>(0x80040200));
  ASSERT_TRUE(RunFrame());
  ASSERT_NE(Hub(), nullptr);
  EXPECT_EQ(Hub()->music, 7u);
  ASSERT_TRUE(RunFrame());  // the entry step
  EXPECT_NE(Hub()->captureTask, nullptr);
  TWork_CExtraBGM* music = Screen<TWork_CExtraBGM>();
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->fadeIn, 1);
  // The fade task appears only some frames after the screen itself, so the test waits for it
  // before reading its duration.
  ASSERT_TRUE(FramesUntil([&] { return music->fadeTask != nullptr; }));
  // The fade from black lasts 400 ms with interface animation on.
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(music->fadeTask, &fade), S_OK);
  EXPECT_EQ(fade->GetDuration(), 400u);
  ASSERT_TRUE(FramesUntil([&] { return Hub()->screenTask->GetProcedure() == &ExtraBGMInputMove; }));
  EXPECT_TRUE(Hub()->screenTask->IsVisible());
  EXPECT_FALSE(HasExitError());
}

TEST_F(ExtrasHubTest, ASwitchShowsTheCapturedFrameUntilTheNewScreenFadesItOut) {
  for (bool animation : {true, false}) {
    SCOPED_TRACE(animation);
    g_GameSystemInf.SetInterfaceAnimationEnabled(animation);
    ASSERT_NO_FATAL_FAILURE(StartOn(3, &ExtraBGMInputMove));
    TWork_CExtra* hub = Hub();
    CTaskInfo* hubTask = controller.GetRoot();
    // Asking for the screen already shown returns 0 and leaves nextScreen at 0, so no switch
    // begins.
    EXPECT_EQ(RequestExtraScreen(hubTask, 3), 0);  // the current screen: nothing
    EXPECT_EQ(hub->nextScreen, 0u);
    // The music room asks for the memory screen.
    TWork_CExtraBGM* music = Screen<TWork_CExtraBGM>();
    music->pointedTab = 2;
    CTaskInfo* old = hub->screenTask;
    SetTaskProcedure(old, &LeaveExtraScreen, nullptr);
    ASSERT_TRUE(RunFrame());
    // Only the pointer values are compared; the old task has been released and must not be read.
    EXPECT_NE(hub->screenTask, old);  // ended at once (and released: its slot emptied)
    EXPECT_EQ(hub->nextScreen, 2u);
    ASSERT_TRUE(RunFrame());  // the capture requested
    EXPECT_EQ(hubTask->GetProcedure(), &ExtraHubTakeMove);
    ASSERT_TRUE(RunFrame());  // and taken
    EXPECT_TRUE(hubTask->IsVisible());
    EXPECT_EQ(hub->alpha, 255);
    ASSERT_TRUE(RunFrame());  // the next screen, without a fade of its own
    ASSERT_NE(Screen<TWork_CExtraMemory>(), nullptr);
    // The new screen gets no fade-in because the hub's captured frame, still opaque at alpha 255,
    // covers it and fades out instead.
    EXPECT_EQ(Screen<TWork_CExtraMemory>()->fadeIn, 0);
    EXPECT_EQ(hub->currentScreen, 2u);
    ASSERT_TRUE(FramesUntil([&] { return hubTask->GetProcedure() == &ExtraHubFadeMove; }));
    EXPECT_EQ(hub->fadeDuration, animation ? 800u : 50u);
    ASSERT_TRUE(FramesUntil([&] { return !hubTask->IsVisible(); }));
    EXPECT_EQ(hub->alpha, 0);
    // The second pass needs a fresh start: ReleaseAll ends the hub, Init sets the controller up
    // again, and its root gets a procedure before StartOn runs frames.
    controller.ReleaseAll();
    ASSERT_TRUE(controller.Init(&ui, &device));
    SetTaskProcedure(controller.GetRoot(), &frametest::SpendingMove, nullptr);
  }
}

TEST_F(ExtrasHubTest, TabFourFadesToBlackAndEndsTheHubWithItsCaptureTask) {
  ASSERT_NO_FATAL_FAILURE(StartOn(2, &ExtraMemoryInputMove));
  TWork_CExtraMemory* memory = Screen<TWork_CExtraMemory>();
  memory->pointedTab = 4;
  SetTaskProcedure(Hub()->screenTask, &LeaveExtraScreen, nullptr);
  ASSERT_TRUE(RunFrame());
  ASSERT_NE(memory->fadeTask, nullptr);
  CTWrok_Fade* fade = nullptr;
  ASSERT_EQ(GetTaskWork(memory->fadeTask, &fade), S_OK);
  EXPECT_EQ(fade->GetDuration(), 400u);
  // StartOn saved the previous root in game before starting the extras; it has to be the root
  // again once the hub has ended.
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRoot() == game; }));
  EXPECT_FALSE(HasExitError());
}

TEST_F(ExtrasHubTest, TabsStepOverTheScreensOwnTabAndHitTheirBoxes) {
  // A step that lands on the screen's own tab goes one further: left from 2 with own tab 1 gives
  // 4. From 0, with no tab pointed, the step counts from the own tab, so 3 leads right to 4.
  const struct {
    DWORD from;
    bool right;
    DWORD own, to;
  } steps[] = {{1, true, 1, 2},  {4, true, 1, 2}, {2, false, 1, 4}, {1, true, 2, 3},
               {3, false, 2, 1}, {4, true, 3, 1}, {2, true, 3, 4},  {0, true, 3, 4}};
  for (const auto& s : steps)
    EXPECT_EQ(StepExtraTab(s.from, s.right, s.own), s.to) << s.from << " " << s.own;
  // Tab 2 lies at (286, 558), 109 x 27.
  const auto pointer = [](LONG x, LONG y) {
    // The position is packed with x in the low word and y in the high word; the mask keeps x out
    // of y's half.
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
  };
  pointer(300, 570);
  // The hit tests count from 0, so index 1 is tab 2. It spans x 286 to 395, which contains 300,
  // while 420 already falls on the next tab.
  EXPECT_TRUE(IsPointerOnExtraTab(1));
  EXPECT_FALSE(IsPointerOnExtraTab(0));
  pointer(420, 570);
  EXPECT_FALSE(IsPointerOnExtraTab(1));
  EXPECT_TRUE(IsPointerOnExtraTab(2));
  pointer(60, 150);  // group button 2
  EXPECT_TRUE(IsPointerOnExtraButton(1));
  EXPECT_FALSE(IsPointerOnExtraButton(5));
}

TEST_F(ExtrasHubTest, AMissingPictureIsLoggedWithItsCode) {
  CHob4agMTTextureLoader* loader = nullptr;
  ASSERT_EQ(PrepareExtrasLoader(&loader), S_OK);
  ASSERT_EQ(loader->AddTexture("ExtraBGM.4ag", 0, 1), S_OK);
  ASSERT_EQ(loader->StartLoading(), S_OK);
  ASSERT_TRUE(pictest::WaitUntil([&] { return loader->IsLoadingFinished() != 0; }, 5000));
  CVTexture* found = nullptr;
  EXPECT_EQ(FindExtrasPicture(&found, 2, loader, "ExtraBGM.4ag", 0), S_OK);
  EXPECT_NE(found, nullptr);
  // Emptied so that the following checks can only match lines logged by the failed lookups.
  frametest::LogLines().clear();
  // The container was built with two pictures, so index 5 cannot be found, and the code passed as
  // second argument, 3, shows up in the log. The next lookup fails because ExtraCG.4ag was never
  // added to this loader.
  EXPECT_TRUE(FAILED(FindExtrasPicture(&found, 3, loader, "ExtraBGM.4ag", 5)));
  EXPECT_TRUE(LogHas("(0n3)"));
  EXPECT_TRUE(FAILED(FindExtrasPicture(&found, 12, loader, "ExtraCG.4ag", 1)));
  EXPECT_TRUE(LogHas("(0n12)"));
  delete loader;
}

}  // namespace
