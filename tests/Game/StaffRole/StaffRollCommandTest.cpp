// The staff-roll command of the adventure: the scene, sounds, windows and
// tray go, the adventure lets its resources go, the roll runs alone as the
// root, and the command ends in the frame after the adventure is back.
#include <gtest/gtest.h>

#include "Common/MainWindow/FrameServices.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Game/AdvPart/AdvCommandTestSupport.h"
#include "Game/StaffRole/StaffResources.h"
#include "Game/StaffRole/StaffRole.h"
#include "Lib/app/VpakWriter.h"
#include "support/TaskSlot.h"

namespace {

class StepClock : public IFrameServices {
 public:
  DWORD now = 5000;
  DWORD Now() override { return now; }
};

const SStaffRoleLine kLines[] = {{40, 1, 0, 0, 60, 16}};
const SStaffRoleKey kKeys[] = {{0, 102, 0, 0, 255, 102, 0, 0, 255}};
const SStaffRoleDef kDef = {kLines, 1, kKeys, 1, 512, 1, 500, 0, 500, 600, 100, 2, 1};
const SStaffRoleResource kEntry = {1, 1, {0, -1, -1, -1}, &kDef};
const SStaffRoleResourceTable kTable = {1, &kEntry, 100, 0, -1};

class StaffRollCommandTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::vector<BYTE> pictures =
        pictest::Build4ag("StaffRole.4ag", {pictest::Picture(64, 64), pictest::Picture(64, 32)});
    CVpakWriter writer;
    ASSERT_EQ(writer.AddBytes("StaffRole.4ag", pictures.data(), pictures.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + "gd.arc").c_str()), S_OK);
    SetStaffRoleResources(&kTable);
    SetFrameServices(&clock);
    advtest::LabelledScenario s;
    s.Add("roll", "cmd 166 (int 1)\n");
    StartAdventure(s.str());
  }
  void TearDown() override {
    SetFrameServices(nullptr);
    SetStaffRoleResources(nullptr);
    AdvCommandFixture::TearDown();
  }
  StepClock clock;
};

TEST_F(StaffRollCommandTest, TheRollRunsAloneAndTheCommandEndsAfterItWithoutContinuing) {
  CTaskInfo* game = controller.GetRoot();
  ASSERT_EQ(adventure->ShowWindows(false), S_OK);
  ASSERT_EQ(adventure->ShowTray(), S_OK);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(AdvWindowIsOpen(adventure->MessageWindowSlot()));
  ASSERT_TRUE(IsTaskVisible(adventure->GetTrayTask()));
  ASSERT_TRUE(Run("roll"));
  // The scene is cleared and the adventure's resources are let go.
  EXPECT_EQ(adventure->AreResourcesReleased(), 1);
  EXPECT_FALSE(AdvWindowIsOpen(adventure->MessageWindowSlot()));
  EXPECT_FALSE(IsTaskVisible(adventure->GetTrayTask()));
  EXPECT_NE(controller.GetRoot(), game);  // the roll is the root
  int frames = 0;
  ASSERT_TRUE(FramesUntil([&] {
    clock.now += 50;
    ++frames;
    EXPECT_EQ(X(), 0);  // the scenario does not run under the roll
    return controller.GetRoot() == game;
  }));
  EXPECT_GT(frames, 10);
  EXPECT_EQ(adventure->AreResourcesReleased(), 1);
  ASSERT_TRUE(Frame());  // the return step: resources back, the command ends
  EXPECT_EQ(adventure->AreResourcesReleased(), 0);
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());  // the next command in the next frame
  EXPECT_EQ(X(), 1);
}

TEST_F(StaffRollCommandTest, AFailedStartGivesTheResourcesBack) {
  // A root change already pends: the roll is refused and the command fails.
  CTaskInfo*& other = kptest::TaskSlot();
  ASSERT_NE(CreateWorkTask<CTWork_StaffRoleInter>(nullptr, "CTWork_StaffRoleInter", &other),
            nullptr);
  SetTaskProcedure(other, &TaskNullMove, nullptr);
  SetPendingRootTask(other);
  ClearLog();
  Run("roll");
  EXPECT_EQ(adventure->AreResourcesReleased(), 0);
  EXPECT_TRUE(LogHas("80040200"));
  EXPECT_NE(X(), 1);
}

}  // namespace
