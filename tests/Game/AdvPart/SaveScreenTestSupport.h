// The save and load screen over a running adventure: a new game waiting in
// an endless wait, all confirmations off, and the screen once it is idle.
#pragma once

#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/AdvPart/Adventure.h"
#include "support/AdventureFixture.h"

namespace advtest {

class SaveScreenFixture : public AdventureFixture {
 protected:
  void SetUp() override {
    AdventureFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteScenario("main", "label start\ncmd 102 (int 1000000, int 0)\n");
    ASSERT_EQ(g_LocalSceneParam.SetScenarioFileName("main"), S_OK);
    SetResumeSlot(0);
    for (DWORD type : kConfirmTypes) g_GameSystemInf.SetConfirmEnabled(type, false);
    g_GameSystemInf.SetLastSelectedSlot(0);
    SetTaskProcedure(controller.GetRoot(), &AdvPartEntry, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
      CTWork_AdvPart* part = nullptr;
      return SUCCEEDED(FindTaskWork(controller.GetRoot(), &part)) && part != nullptr &&
             part->adventureTask != nullptr &&
             part->adventureTask->GetProcedure() == &AdvPart::AdventureProcedures::Main;
    }));
  }
  void TearDown() override {
    for (DWORD type : kConfirmTypes) g_GameSystemInf.SetConfirmEnabled(type, true);
    AdventureFixture::TearDown();
  }
  // The screen's work once it is the root, after its pages loaded.
  CTWork_SaveLoadInter* OpenedScreen() {
    CTWork_SaveLoadInter* screen = nullptr;
    const bool idle = FramesUntil([&] {
      screen = nullptr;
      return SUCCEEDED(FindTaskWork(controller.GetRoot(), &screen)) && screen != nullptr &&
             screen->GetState() == 9;
    });
    EXPECT_TRUE(idle);
    return idle ? screen : nullptr;
  }

  // Overwrite, load and delete confirmations.
  static constexpr DWORD kConfirmTypes[] = {1, 2, 6};
};

}  // namespace advtest
