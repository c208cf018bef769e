// The battle command (341) on the adventure: its precondition (a fade-out),
// its parameters, the battle run to a win and to a loss through the input
// the battle reads, the tray and the scene's backgrounds.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/AdvObject/Manager.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/main/MainLoop.h"
#include "Game/AdvPart/AdvBattleCommands.h"
#include "Game/Battle/BattlePux.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"
#include "tests/Game/Battle/BattleTestSupport.h"

namespace {

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("bg", "cmd 97 (int 0, int 1, int 0)\n");
  s.Add("fade_out", "cmd 337 (int 100)\n");
  // The parameters are the lives (0 gives 4), the enemy type, one not looked at here and the time
  // in milliseconds. The time is long enough that it cannot run out during the three casts.
  s.Add("won", "cmd 341 (int 0, int 3, int 0, int 600000)\n");
  s.Add("lost", "cmd 341 (int 1, int 3, int 0, int 9)\n");
  s.Add("time_100", "cmd 341 (int 0, int 1, int 0, int 100)\n");
  s.Add("bad_type", "cmd 341 (int 0, int 4, int 0, int 1000)\n");
  return s.str();
}

// Runs the battle inside a real adventure. The battle reads its keys from g_keys through
// TestKeyboard, and the one assignment turns kVkLeftButton into the left click, so a test plays by
// writing that array and the mouse position.
class AdvBattleCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(battletest::BattleData::Get().ok());
    namespace fs = std::filesystem;
    // The copy must replace files of the same name, since copy_file fails on an existing target
    // without overwrite_existing. The files have to be there before the folder is set and the
    // scenario starts.
    for (const char* name : {"kp7360.bin", "bg0000.4ag", "bu0000.4ag"})
      fs::copy_file(battletest::BattleData::Get().dir().path() / name, dir.path() / name,
                    fs::copy_options::overwrite_existing);
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    // The key array is global and outlives a test, so it is cleared before the battle can read it.
    std::fill(std::begin(battletest::g_keys), std::end(battletest::g_keys), 0);
    SetBattleKeyboardSource(&battletest::TestKeyboard);
    g_InputPlus.ClearAssignments();
    g_InputPlus.AddAssignment(kInputLeftClick, 0, battletest::kVkLeftButton);
    StartWithTransitions(Scenario());
  }
  // The keyboard source and the assignments are global too. They are undone here so that the next
  // test does not inherit them.
  void TearDown() override {
    SetBattleKeyboardSource(nullptr);
    g_InputPlus.ClearAssignments();
    AdvTransitionFixture::TearDown();
  }
  // Hides the fixture's Frame so that the frame rate clock is ticked to the frame's time before
  // the frame runs. Until and ClickAt both go through this one.
  bool Frame(DWORD milliseconds = 17) {
    FrameRateTickAt(now + milliseconds);
    return AdvTransitionFixture::Frame(milliseconds);
  }
  // Tests the condition before each frame, so one that already holds costs no frame, and once more
  // after the last. The default limit is 1000 frames of 17 ms, 17 seconds of game time. A failed
  // frame gives false at once.
  template <class F>
  bool Until(F condition, int limit = 1000) {
    for (int i = 0; i < limit; ++i) {
      if (condition()) return true;
      if (!Frame()) return false;
      // Game time is simulated, so other threads get some real time here.
      Sleep(1);
    }
    return condition();
  }
  // Returns the slot itself by reference, so each call sees its present content, null once the
  // battle has been removed.
  CTaskInfo*& Battle() { return adventure->TaskSlot(AdvPart::ADV_SLOT_EXTRA_EFFECT); }
  CTaskInfo*& Fade() { return adventure->TaskSlot(AdvPart::ADV_SLOT_GAME_LEVEL_1); }
  TWork_CBattlePux* Work() {
    TWork_CBattlePux* work = nullptr;
    return Battle() != nullptr && SUCCEEDED(GetTaskWork(Battle(), &work)) ? work : nullptr;
  }
  // The scene's background, then a finished fade-out.
  void Prepare() {
    // An ASSERT leaves just this function, which is why callers wrap Prepare in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Run("bg"));
    ASSERT_TRUE(Until([&] { return X() == 1; }));
    ASSERT_NE(AdvObject::g_AdvObjectManager.FindObject(1), nullptr);
    ASSERT_TRUE(Run("fade_out"));
    ASSERT_TRUE(Until([&] { return X() == 1; }));
  }
  // A click is one frame with the button down and one with it up. The position packs x in the low
  // word and y in the high one: (320, 300) becomes 0x012C0140. The key is released even if the
  // first frame failed.
  bool ClickAt(INT32 x, INT32 y) {
    g_InputPlus.SetMousePos((static_cast<DWORD>(x) & 0xFFFF) | (static_cast<DWORD>(y) << 16));
    battletest::g_keys[battletest::kVkLeftButton] = 0x80;
    const bool ok = Frame();
    battletest::g_keys[battletest::kVkLeftButton] = 0;
    return ok && Frame();
  }
};

// The same label starts a battle in the winning test, where Prepare has run first.
TEST_F(AdvBattleCommandsTest, WithoutAFadeOutTheCommandFails) {
  ClearLog();
  EXPECT_FALSE(Run("won"));
  EXPECT_TRUE(LogHas("error"));
  EXPECT_EQ(Battle(), nullptr);
}

TEST_F(AdvBattleCommandsTest, AnEnemyTypeOutsideTheTableIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ClearLog();
  EXPECT_FALSE(Run("bad_type"));
  EXPECT_TRUE(LogHas("error : param=0x00000004, (0n4)"));
  EXPECT_EQ(Battle(), nullptr);
}

TEST_F(AdvBattleCommandsTest, ThreeCastsAtTypeThreeWinAndTheSceneComesBack) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  CTaskInfo* tray = adventure->GetTrayTask();
  ASSERT_TRUE(Run("won"));
  ASSERT_NE(Battle(), nullptr);
  EXPECT_EQ(X(), 0);
  EXPECT_FALSE(IsTaskVisible(tray));
  TWork_CBattlePux* work = Work();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->lives, 4);  // 0 means 4
  EXPECT_EQ(work->enemyParam, 1000000);
  // 72000 spread over 36000 steps of a sixtieth of a second gives 2 a step.
  EXPECT_EQ(work->gaugeStep, 2);  // 600000 ms: k 36000
  ASSERT_TRUE(Until([&] { return Battle()->GetProcedure() == &BattleRun; }));
  EXPECT_EQ(Fade(), nullptr);
  // Each cast is one click to aim and then the clicks on the star's points. The first two must
  // lead back to idle, as the next round asserts; the third may end in the white fade, because it
  // wins.
  for (INT32 x : {320, 480, 660}) {
    ASSERT_EQ(work->state, TWork_CBattlePux::kIdle);
    ASSERT_TRUE(ClickAt(x, 300));
    ASSERT_TRUE(Until([&] { return work->state == TWork_CBattlePux::kAimed; }));
    for (const auto& [px, py] : battletest::StarPoints(0, true)) ASSERT_TRUE(ClickAt(px, py));
    ASSERT_TRUE(Until([&] {
      return work->state == TWork_CBattlePux::kIdle || work->state == TWork_CBattlePux::kFadeWhite;
    }));
  }
  // The backgrounds go once the battle is over, after its parts stopped.
  ASSERT_TRUE(Until([&] { return AdvObject::g_AdvObjectManager.FindObject(1) == nullptr; }));
  EXPECT_TRUE(IsBattlePuxFinished(Battle()));
  // The work is read before the wait for x below, because the slot is empty by the time the
  // command has ended.
  EXPECT_TRUE(work->bgTask == nullptr || !work->bgTask->IsActive());
  ASSERT_TRUE(Until([&] { return X() == 1; }));
  EXPECT_EQ(Rv(), 1);
  EXPECT_EQ(Battle(), nullptr);
  EXPECT_TRUE(IsTaskVisible(tray));
}

// No click is made, so the loss comes from the time alone.
TEST_F(AdvBattleCommandsTest, OneLifeAndTheShortestTimeLose) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Run("lost"));
  TWork_CBattlePux* work = Work();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->lives, 1);
  EXPECT_EQ(work->gaugeStep, 72000);  // 9 ms: one step
  ASSERT_TRUE(Until([&] { return X() == 1; }));
  EXPECT_EQ(Rv(), 0);
  EXPECT_EQ(Battle(), nullptr);
}

TEST_F(AdvBattleCommandsTest, WithoutAVariableRvTheResultIsLoggedAndTheScenarioGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // The local store again, naming only "x".
  GetLocalScenarioVariables()->Destroy();
  ASSERT_EQ(GetLocalScenarioVariables()->Create(kLocalScenarioVariableCount), S_OK);
  ASSERT_EQ(GetLocalScenarioVariables()->AddName("x", 1), S_OK);
  // The scenario holds the values of the stores it was given: it takes the
  // new one.
  ASSERT_EQ(scenario->AttachVariables(GetGlobalScenarioVariables(), GetLocalScenarioVariables(),
                                      kLocalScenarioVariableBase),
            S_OK);
  // A marker: if the result were written in spite of the missing name, the 7 would be replaced by
  // 0.
  Rv() = 7;
  ClearLog();
  ASSERT_TRUE(Run("lost"));
  ASSERT_TRUE(Until([&] { return X() == 1; }));
  EXPECT_TRUE(LogHas("no variable \"rv\""));
  EXPECT_EQ(Rv(), 7);
  EXPECT_EQ(Battle(), nullptr);
}

// 100 ms are 6 steps of a sixtieth of a second, and 72000 / 6 = 12000.
TEST_F(AdvBattleCommandsTest, TimeValue100DrainsTwelveThousandAStep) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(Run("time_100"));
  ASSERT_NE(Work(), nullptr);
  EXPECT_EQ(Work()->gaugeStep, 12000);
  EXPECT_EQ(Work()->enemyType, GetBattleEnemyType(1));
}

}  // namespace
