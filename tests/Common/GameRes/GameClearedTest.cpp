// The game-clear mark reaches the adventure work behind a scenario task.
#include <gtest/gtest.h>

#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/ScenarioControl/ScenarioTestSupport.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "support/TaskSlot.h"

namespace {

using scenariotest::CommandTable;
using scenariotest::kTableSize;

// Checks that marking a game as cleared finds the adventure work through the scenario task,
// requests a scene reset there and raises the clear count in the slot header. The task must have
// been created with the adventure work as its host context; without one the mark is refused.
class GameClearedTest : public scenariotest::ScenarioFixture {};

TEST_F(GameClearedTest, MarksTheAdventureWorkOfTheScenarioTask) {
  AdvPart::CTWork_Adventure adventure;
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalScenarioVariables(),
                               GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                               CommandTable(), kTableSize, &ScriptStd_Skip, nullptr, &adventure),
            S_OK);
  SAdvScriptContext context;
  ASSERT_EQ(GetAdvScriptContext(task, &context), S_OK);
  EXPECT_EQ(context.adventure, &adventure);
  EXPECT_NE(context.scenario, nullptr);
  EXPECT_EQ(context.reader, context.scenario->GetReader());

  EXPECT_FALSE(adventure.GetSceneResetRequest());
  // One below the bound: the first mark reaches it and the second shows that it is not passed.
  GetSlotHeader()->clearCount = kMaxClearCount - 1;
  EXPECT_EQ(MarkGameCleared(task), S_OK);
  EXPECT_TRUE(adventure.GetSceneResetRequest());
  EXPECT_EQ(GetSlotHeader()->clearCount, kMaxClearCount);
  EXPECT_EQ(MarkGameCleared(task), S_OK);  // the count stays at its bound
  EXPECT_EQ(GetSlotHeader()->clearCount, kMaxClearCount);
  // The slot header outlives the test, so the count is put back to zero.
  GetSlotHeader()->clearCount = 0;
}

TEST_F(GameClearedTest, ATaskWithoutAnAdventureWorkIsRefused) {
  CTaskInfo* task = Create();  // no host context
  // A task lacking the work and a null task give different codes.
  EXPECT_EQ(MarkGameCleared(task), E_FAIL);
  EXPECT_EQ(MarkGameCleared(nullptr), E_INVALIDARG);
}

}  // namespace
