// The extras reached from the title's third item: the hub becomes the root
// with the title music and the gallery first; when it ends the title is back,
// asks for its music again and takes input.
#include <gtest/gtest.h>

#include "Common/GameRes/ApplicationConfig.h"
#include "Game/Extra/ExtraCommon.h"
#include "Game/TitlePart/TitleTestSupport.h"

namespace {

CTaskInfo* g_hub = nullptr;
DWORD g_fadeIn = 99;

// A gallery that leaves at once through tab 4.
TaskResult LeaveAtOnce(CTaskInfo* task) {
  EndTask(task);
  RequestExtraScreen(g_hub, kExtraTabLeave);
  return TaskResult::Continue;
}
HRESULT LeavingGallery(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn) {
  g_hub = hub;
  g_fadeIn = fadeIn;
  CTaskInfo* task = CreateTask(KP_HERE, out, "");
  if (!task) return E_FAIL;
  SetTaskProcedure(task, &LeaveAtOnce, nullptr);
  task->Start();
  LinkTask(nullptr, task, 1);
  return S_OK;
}

class ExtrasEntryTest : public titletest::TitleFixture {
 protected:
  void TearDown() override {
    SetExtraScreenCreator(1, nullptr);
    TitleFixture::TearDown();
  }
};

TEST_F(ExtrasEntryTest, TheThirdItemOpensTheExtrasAndTheTitleComesBackWithItsMusic) {
  SetExtraScreenCreator(1, &LeavingGallery);
  SetModeFlags(1);  // the third item shows
  ASSERT_NO_FATAL_FAILURE(StartTitle());
  MenuNow();
  ASSERT_NO_FATAL_FAILURE(KeyMode());
  Menu()->hovered = 3;
  titletest::Record().music.clear();
  ASSERT_EQ(StepMenu(0, kInputDecide), TaskResult::Continue);
  EXPECT_EQ(MenuTask()->GetProcedure(), &TitleMenuExtrasMove);
  CTaskInfo* title = controller.GetRoot();
  ASSERT_TRUE(RunFrame());
  TWork_CExtra* hub = nullptr;
  ASSERT_EQ(GetTaskWork(controller.GetRoot(), &hub), S_OK);
  EXPECT_EQ(hub->music, GetApplicationConfig().titleMusic);
  EXPECT_EQ(hub->currentScreen, 1u);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRoot() == title; }));
  EXPECT_EQ(g_fadeIn, 1u);  // entered from outside: with a fade
  ASSERT_TRUE(FramesUntil([&] { return MenuTask()->GetProcedure() == &TitleMenuInputMove; }));
  ASSERT_EQ(titletest::Record().music.size(), 1u);
  EXPECT_EQ(titletest::Record().music[0][0], 1);  // play
  EXPECT_EQ(titletest::Record().music[0][1], static_cast<INT32>(GetApplicationConfig().titleMusic));
  EXPECT_EQ(titletest::Record().music[0][2], 1);  // in a loop
}

}  // namespace
