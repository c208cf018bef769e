// The adventure part running on the adventure fixture: start, the set-up
// chain frame by frame, the save body's round trip and its refusals.
#include <gtest/gtest.h>

#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"
#include "support/AdventureFixture.h"

namespace {

using AdvPart::AdventureProcedures;
using AdvPart::CTWork_Adventure;

class AdventureTest : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteScenario("main", "label start\ncmd 34 (var 0x8001, int 1)\ncmd 102 (int 1000000, int 0)\n");
  }
  CTWork_Adventure* Work(CTaskInfo* task) {
    CTWork_Adventure* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }
  CTaskInfo* adventure = nullptr;
};

TEST_F(AdventureTest, ANewGameSetsUpFrameByFrameAndRunsItsScenario) {
  ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
  ASSERT_EQ(CreateAdventureTask(&adventure, controller.GetRoot(), 100, nullptr, nullptr), S_OK);
  CTWork_Adventure* w = Work(adventure);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsBusy());
  const TaskProcedure steps[] = {&AdventureProcedures::SetupInterface,
                                 &AdventureProcedures::SetupSound,
                                 &AdventureProcedures::SetupScene,
                                 &AdventureProcedures::SetupWaitLoading,
                                 &AdventureProcedures::SetupEmptyFrame,
                                 &AdventureProcedures::SetupResumeSound,
                                 &AdventureProcedures::SetupFinish};
  ASSERT_TRUE(Frame());  // linked this frame
  for (TaskProcedure step : steps) {
    EXPECT_EQ(adventure->GetProcedure(), step);
    ASSERT_TRUE(Frame());
  }
  EXPECT_EQ(adventure->GetProcedure(), &AdventureProcedures::Main);
  EXPECT_FALSE(w->IsBusy());
  EXPECT_NE(w->GetTrayTask(), nullptr);
  EXPECT_NE(w->MessageWindowSlot(), nullptr);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(GetLocalScenarioVariables()->GetValues()[1], 1);
}

}  // namespace
