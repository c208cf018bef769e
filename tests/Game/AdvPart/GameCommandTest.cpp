// Game-level command runners and the sub-part boot on a running adventure:
// RunGameCommand ending at once or waiting, BootExample (fade, wait for a
// key, fade back, pop), BootWaitStep ending a frame after the adventure is no
// longer busy, and Boot's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Common/ScenarioControl/StandardCommands.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "support/AdventureFixture.h"

namespace {

using AdvPart::AdventureProcedures;
using AdvPart::CTWork_Adventure;

int g_actCalls = 0;
bool g_sawNullParams = false;
int g_waitFrames = 0;

HRESULT WaitTwoFrames(CTaskInfo* task, CTWork_Scenario*, BYTE* flag) {
  if (++g_waitFrames < 2) return S_OK;
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (SUCCEEDED(hr)) *flag = 1;
  return hr;
}
HRESULT ActAtOnce(CTaskInfo*, CParamCtrl3* params, DWORD, ScenarioStepFunc*) {
  ++g_actCalls;
  g_sawNullParams = params == nullptr;
  return S_OK;
}
HRESULT ActWait(CTaskInfo*, CParamCtrl3*, DWORD, ScenarioStepFunc* wait) {
  ++g_actCalls;
  *wait = &WaitTwoFrames;
  return S_OK;
}
HRESULT GameAtOnce(CTaskInfo* t, CTWork_Scenario* w, BYTE* f) {
  return RunGameCommand(t, w, f, &ActAtOnce, nullptr);
}
HRESULT GameWait(CTaskInfo* t, CTWork_Scenario* w, BYTE* f) {
  return RunGameCommand(t, w, f, &ActWait, nullptr);
}

const ScenarioStepFunc* TestTable() {
  static std::array<ScenarioStepFunc, kAdvScriptCommandCount> table{};
  std::copy(GetAdvScriptCommandTable(), GetAdvScriptCommandTable() + kAdvScriptCommandCount,
            table.begin());
  table[173] = &GameAtOnce;
  table[174] = &GameWait;
  return table.data();
}

BYTE g_keys[256];
BOOL TestKeys(BYTE* keys) {
  std::memcpy(keys, g_keys, sizeof g_keys);
  return TRUE;
}

class GameCommandTest : public advtest::AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteScenario("main", R"(label start
cmd 102 (int 1000000, int 0)
label game
cmd 173 ()
cmd 34 (var 0x8001, int 1)
cmd 174 ()
cmd 34 (var 0x8001, int 2)
cmd 102 (int 1000000, int 0)
label boot
cmd 334 ()
cmd 34 (var 0x8001, int 5)
cmd 102 (int 1000000, int 0)
)");
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
    SetResumeSlot(0);
    g_actCalls = 0;
    g_waitFrames = 0;
    std::memset(g_keys, 0, sizeof g_keys);
    g_InputPlus.SetKeyboardStateSource(&TestKeys);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
      CTWork_AdvPart* part = nullptr;
      return SUCCEEDED(FindTaskWork(controller.GetRoot(), &part)) && part != nullptr &&
             part->adventureTask != nullptr &&
             part->adventureTask->GetProcedure() == &AdventureProcedures::Main &&
             SUCCEEDED(GetTaskWork(part->adventureTask, &adventure));
    }));
    CTWork_Scenario* scenario = nullptr;
    ASSERT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenario), S_OK);
    scenario->SetCommandTable(TestTable(), kAdvScriptCommandCount, &ScriptStd_Skip);
  }
  void TearDown() override {
    g_InputPlus.SetKeyboardStateSource(nullptr);
    AdventureFixture::TearDown();
  }
  void JumpTo(const char* label) {
    ASSERT_EQ(ScenarioTaskJumpToLabel(adventure->GetScenarioTask(), "main", label, false), S_OK);
    ASSERT_EQ(ScenarioTaskDispatch(adventure->GetScenarioTask()), S_OK);
  }
  LONG X() { return GetLocalScenarioVariables()->GetValues()[1]; }
  CTWork_Adventure* adventure = nullptr;
};

TEST_F(GameCommandTest, ACommandWithoutAWaitStepContinuesAndOneWithAWaitStepEndsTheFrame) {
  JumpTo("game");
  ASSERT_TRUE(Frame());
  // 173 ended at once, the assignment ran in the same frame, 174 waits.
  EXPECT_EQ(g_actCalls, 2);
  EXPECT_TRUE(g_sawNullParams);
  EXPECT_EQ(X(), 1);
  ASSERT_TRUE(Frame());  // the wait step's first frame
  EXPECT_EQ(X(), 1);
  ASSERT_TRUE(Frame());  // it ends and the next command (an addition) runs at once
  EXPECT_EQ(X(), 3);
}

TEST_F(GameCommandTest, BootExampleFadesWaitsForAKeyAndComesBack) {
  JumpTo("boot");
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(adventure->IsBusy());
  EXPECT_NE(adventure->GetBootedSubPart(), nullptr);
  EXPECT_EQ(adventure->GetOwnTask()->GetProcedure(), &AdventureProcedures::BootFade);
  // The fade to black, then the boot: the example becomes the root.
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 1; }));
  EXPECT_EQ(adventure->GetBootedSubPart(), nullptr);  // deleted after Boot
  TWork_CSuspendAdventure* example = nullptr;
  ASSERT_EQ(GetTaskWork(controller.GetRoot(), &example), S_OK);
  // A key during the fade-in has no effect; after it, Enter ends the example.
  g_keys[13] = 0x80;
  g_InputPlus.Update(false, false, 16);
  ASSERT_TRUE(Frame());
  g_keys[13] = 0;
  g_InputPlus.Update(false, false, 16);
  ASSERT_TRUE(FramesUntil([&] { return example->fadeTask == nullptr; }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(controller.GetRootStackDepth(), 1);  // still waiting for the key
  g_keys[13] = 0x80;
  g_InputPlus.Update(false, false, 16);
  ASSERT_TRUE(Frame());
  g_keys[13] = 0;
  g_InputPlus.Update(false, false, 16);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
  // The adventure rebuilds; BootWaitStep ends the command a frame after.
  ASSERT_TRUE(FramesUntil([&] { return !adventure->IsBusy(); }));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 5);
}

TEST_F(GameCommandTest, ASecondBootWhileARootIsPendingIsRefused) {
  JumpTo("start");
  CX first;
  ASSERT_EQ(first.Boot(), S_OK);
  CX second;
  EXPECT_EQ(second.Boot(), MAKE_HRESULT_VALUE(0x80040200));
  ASSERT_TRUE(Frame());  // the example becomes the root
  // A booter that makes no task.
  struct CNoTask : IBootInter {
    HRESULT CreateTask(CTaskInfo** out) override {
      *out = nullptr;
      return S_OK;
    }
  };
  EXPECT_EQ(CNoTask().Boot(), MAKE_HRESULT_VALUE(0x80040201));
}

TEST_F(GameCommandTest, TheBooterIsDeletedEvenWhenBootFails) {
  JumpTo("start");
  static bool deleted = false;
  deleted = false;
  struct CFailing : IBootInter {
    ~CFailing() override { deleted = true; }
    HRESULT CreateTask(CTaskInfo** out) override {
      *out = nullptr;
      return S_OK;
    }
  };
  adventure->SetBootedSubPart(new CFailing);
  ASSERT_EQ(adventure->BootSubPart(), S_OK);
  EXPECT_TRUE(adventure->IsBusy());
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) failed = !Frame();
  EXPECT_TRUE(failed);  // the failed boot is the exit error
  EXPECT_TRUE(deleted);
  EXPECT_EQ(adventure->GetBootedSubPart(), nullptr);
  EXPECT_TRUE(HasExitError());
}

}  // namespace
