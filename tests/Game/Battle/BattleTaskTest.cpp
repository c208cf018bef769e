// The battle task on the recording device with the test's clock: its steps
// by the game clock, input sampled once a frame, the cursor, casting, the
// gauge and its rounds, time-outs, the ending and its sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "tests/Game/Battle/BattleTestSupport.h"

namespace {

using battletest::kVkDown;
using battletest::kVkLeft;
using battletest::kVkLeftButton;
using battletest::kVkRight;
using battletest::kVkRightButton;
using battletest::kVkUp;
using battletest::Sounds;
using B = TWork_CBattlePux;

class BattleTaskTest : public battletest::RecordingBattleTest {
 protected:
  bool Steps(int n) {
    for (int i = 0; i < n; ++i)
      if (!Frame()) return false;
    return true;
  }
  TWork_CBattlePuxLight* Light() { return BattleLightOf(work->lightTask); }
  // Aims at (x, y) and waits for the circle to open.
  void Aim(INT32 x, INT32 y) {
    ASSERT_EQ(work->state, B::kIdle);
    ASSERT_TRUE(ClickAt(x, y));
    EXPECT_EQ(work->aimX, x);
    EXPECT_EQ(work->aimY, y);
    ASSERT_TRUE(FramesUntil([&] { return work->state == B::kAimed; }, 40));
  }
  // Clicks the points (the star of radius 200 from vertex 0 by default).
  void Trace(const std::vector<std::pair<INT32, INT32>>& points) {
    for (const auto& [x, y] : points) ASSERT_TRUE(ClickAt(x, y));
  }
  // A whole cast at (x, y); back in Idle (or the ending) when it is over.
  void Cast(INT32 x, INT32 y) {
    ASSERT_NO_FATAL_FAILURE(Aim(x, y));
    ASSERT_NO_FATAL_FAILURE(Trace(battletest::StarPoints(0, true)));
    ASSERT_EQ(work->state, B::kCasting);
    ASSERT_TRUE(
        FramesUntil([&] { return work->state == B::kIdle || work->state == B::kFadeWhite; }, 400));
  }
};

TEST_F(BattleTaskTest, StepsRunByTheClockAndInputIsSampledOnAFramesFirstStep) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(3, 4, 1000000, 100));
  // The gauge drains from the first step, during the fade-in too.
  const INT32 before = work->gauge;
  ASSERT_TRUE(Frame(50));  // two steps, 16 ms carried
  EXPECT_EQ(work->gauge, before - 200);
  ASSERT_TRUE(Frame(1));  // 17 ms: one more
  EXPECT_EQ(work->gauge, before - 300);
  ASSERT_TRUE(FramesUntil([&] { return battle->GetProcedure() == &BattleRun; }, 100));
  EXPECT_EQ(fade, nullptr);  // the fade-in ended and left the slot

  ASSERT_NO_FATAL_FAILURE(Aim(700, 150));
  // A press in a frame of two steps adds one point, not two.
  MouseAt(512, 88);
  battletest::g_keys[kVkLeftButton] = 0x80;
  ASSERT_TRUE(Frame(34));
  battletest::g_keys[kVkLeftButton] = 0;
  EXPECT_EQ(Light()->StarPointCount(), 1);
  EXPECT_EQ(work->state, B::kDrawing);
  EXPECT_EQ(Sounds(), (std::vector<INT32>{18, 20}));
}

TEST_F(BattleTaskTest, TheCursorFollowsTheMouseOrMovesThreeAStepByKeys) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(3));
  MouseAt(300, 200);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(work->inputMode, 1);
  EXPECT_EQ(work->cursorX, 300);
  EXPECT_EQ(work->cursorY, 200);
  // Keys: key mode, 3 a step; left wins over right, up over down.
  battletest::g_keys[kVkLeft] = battletest::g_keys[kVkRight] = 0x80;
  battletest::g_keys[kVkUp] = battletest::g_keys[kVkDown] = 0x80;
  ASSERT_TRUE(Steps(2));
  EXPECT_EQ(work->inputMode, 0);
  EXPECT_EQ(work->cursorX, 294);
  EXPECT_EQ(work->cursorY, 194);
  // Stops at the edges: 0, 1023 and 575.
  battletest::g_keys[kVkRight] = battletest::g_keys[kVkDown] = 0;
  ASSERT_TRUE(Steps(120));
  EXPECT_EQ(work->cursorX, 0);
  EXPECT_EQ(work->cursorY, 0);
  battletest::g_keys[kVkLeft] = battletest::g_keys[kVkUp] = 0;
  battletest::g_keys[kVkRight] = battletest::g_keys[kVkDown] = 0x80;
  ASSERT_TRUE(Steps(400));
  EXPECT_EQ(work->cursorX, 1023);
  EXPECT_EQ(work->cursorY, 575);
  // A held key with the mouse still keeps key mode; the cursor still.
  battletest::g_keys[kVkRight] = battletest::g_keys[kVkDown] = 0;
  ASSERT_TRUE(Steps(40));
  EXPECT_EQ(work->inputMode, 0);
  EXPECT_EQ(work->cursorX, 1023);

  // Each move asks for a sparkle; the light starts one every 8 steps.
  int alive = 0;
  for (const auto& s : Light()->sparkles) alive += s.alive;
  EXPECT_EQ(alive, 0);  // 40 steps of rest: all gone
  battletest::g_keys[kVkLeft] = 0x80;
  ASSERT_TRUE(Steps(16));
  battletest::g_keys[kVkLeft] = 0;
  for (const auto& s : Light()->sparkles) alive += s.alive;
  EXPECT_EQ(alive, 2);
}

TEST_F(BattleTaskTest, CancelClosesTheCircleAndABadStarReturnsToIdleSilently) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(3));
  // Cancel while aimed: the aim stays drawn while the circle closes.
  ASSERT_NO_FATAL_FAILURE(Aim(300, 300));
  MouseAt(300, 300);
  ASSERT_TRUE(Press(kVkRightButton));
  EXPECT_EQ(work->state, B::kClosing);
  EXPECT_EQ(work->drawSet, B::kDrawAiming);
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kIdle; }, 40));
  EXPECT_EQ(work->drawSet, B::kDrawIdle);
  // Cancel while drawing: the points go and the aim is hidden at once.
  ASSERT_NO_FATAL_FAILURE(Aim(300, 300));
  ASSERT_TRUE(ClickAt(512, 88));
  ASSERT_TRUE(ClickAt(394, 450));
  ASSERT_TRUE(Press(kVkRightButton));
  EXPECT_EQ(work->drawSet, B::kDrawClosing);
  EXPECT_EQ(Light()->StarPointCount(), 0);
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kIdle; }, 40));
  // Six points in circle order: straight back to Idle, no sound.
  ASSERT_NO_FATAL_FAILURE(Aim(300, 300));
  Sounds().clear();
  auto star = battletest::StarPoints(0, true);
  std::swap(star[1], star[2]);
  ASSERT_NO_FATAL_FAILURE(Trace(star));
  EXPECT_EQ(work->state, B::kIdle);
  EXPECT_EQ(work->drawSet, B::kDrawIdle);
  EXPECT_EQ(Light()->StarPointCount(), 0);
  EXPECT_EQ(Sounds(), (std::vector<INT32>{20, 20, 20, 20, 20}));
}

TEST_F(BattleTaskTest, AValidStarLaunchesFiveShotsAndAHitRefillsTheGauge) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(3, 4, 1000000, 20));
  ASSERT_NO_FATAL_FAILURE(Aim(480, 300));  // on target 1
  Sounds().clear();
  ASSERT_NO_FATAL_FAILURE(Trace(battletest::StarPoints(2, false)));
  EXPECT_EQ(work->state, B::kCasting);
  EXPECT_EQ(work->drawSet, B::kDrawCasting);
  EXPECT_EQ(Sounds(), (std::vector<INT32>{20, 20, 20, 20, 20, 14}));
  const INT32 drained = work->gauge;
  // The gauge stands while the shots fly; the flash fades by 8.
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kReaction; }, 200));
  EXPECT_EQ(work->gauge, drained);
  EXPECT_EQ(work->flash, 0);
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kIdle; }, 100));
  EXPECT_EQ(work->gauge, 72000 - 20);  // refilled, then one step drained
  EXPECT_EQ(std::count(Sounds().begin(), Sounds().end(), 13), 1);
  EXPECT_EQ(std::count(Sounds().begin(), Sounds().end(), 21), 1);  // the hit

  // A miss leaves the gauge as it was.
  ASSERT_NO_FATAL_FAILURE(Aim(20, 20));
  ASSERT_NO_FATAL_FAILURE(Trace(battletest::StarPoints(0, true)));
  const INT32 before = work->gauge;
  ASSERT_TRUE(FramesUntil([&] { return work->state == B::kIdle; }, 200));
  EXPECT_EQ(work->gauge, before - 20);
}

TEST_F(BattleTaskTest, TheGaugeRunsOutAfterCeilStepsAndTheStepGrowsByTheTimeScale) {
  const struct {
    INT32 step;
    int steps;
  } cases[] = {{7000, 11}, {7200, 10}, {72000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    B gaugeWork;
    gaugeWork.gaugeStep = c.step;
    gaugeWork.state = B::kDone;  // only the step effect runs
    int n = 0;
    while (gaugeWork.gauge > 0 && n < 100) {
      gaugeWork.Step();
      ++n;
    }
    EXPECT_EQ(n, c.steps);
  }
  // The scroll wraps from 1 to 620.
  B scroll;
  scroll.state = B::kDone;
  scroll.gaugeScroll = 3;
  scroll.Step();
  EXPECT_EQ(scroll.gaugeScroll, 1);
  scroll.Step();
  EXPECT_EQ(scroll.gaugeScroll, 620);

  // Type 2 multiplies the step by 1.25 after every reaction: 10, 12, 15, 18.
  ASSERT_NO_FATAL_FAILURE(StartBattle(2, 4, 1000000, 10));
  std::vector<INT32> stepsSeen{work->gaugeStep};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(Cast(20, 20));
    stepsSeen.push_back(work->gaugeStep);
  }
  EXPECT_EQ(stepsSeen, (std::vector<INT32>{10, 12, 15, 18}));
}

TEST_F(BattleTaskTest, TimeOutsCostLivesTintTheBackgroundAndTheLastOneLoses) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(3, 4, 1000000, 72000));
  TWork_CBattlePuxBG* bg = nullptr;
  ASSERT_EQ(GetTaskWork(work->bgTask, &bg), S_OK);
  std::vector<INT32> tints{bg->tint};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      // A star half drawn when the time runs out is cleared.
      ASSERT_EQ(work->state, B::kIdle);
      work->gaugeStep = 100;
      work->gauge = 72000;
      ASSERT_NO_FATAL_FAILURE(Aim(300, 300));
      ASSERT_TRUE(ClickAt(512, 88));
      ASSERT_TRUE(ClickAt(394, 450));
      ASSERT_EQ(Light()->StarPointCount(), 2);
      work->gauge = 1;
    }
    ASSERT_TRUE(FramesUntil([&] { return work->state == B::kTimeOut; }, 10));
    EXPECT_EQ(work->drawSet, B::kDrawTimeOut);
    EXPECT_EQ(Light()->StarPointCount(), 0);
    // The attack (type 3: 60 shaking steps) plays out, then a life goes.
    int steps = 0;
    while (work->stepEffect == B::kTimeOutStart || work->stepEffect == B::kTimeOutWait) {
      ASSERT_TRUE(Frame());
      ++steps;
    }
    EXPECT_GE(steps, 60);
    EXPECT_LE(steps, 63);
    EXPECT_EQ(work->lives, 4 - round);  // not yet taken
    ASSERT_TRUE(FramesUntil([&] { return work->state != B::kTimeOut; }, 20));
    tints.push_back(bg->tint);
    work->gaugeStep = 72000;
  }
  EXPECT_EQ(tints, (std::vector<INT32>{255, 128, 64, 0, 0}));
  EXPECT_EQ(work->lives, 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(work->state, B::kFadeWhite);
  EXPECT_EQ(work->drawSet, B::kDrawEnding);
}

TEST_F(BattleTaskTest, TheEndingFlashesStopsThePartsFadesAndReveals) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(3, 4, 1000000, 1));
  for (INT32 x : {320, 480, 660}) ASSERT_NO_FATAL_FAILURE(Cast(x, 300));
  EXPECT_EQ(result, 1);
  ASSERT_EQ(work->state, B::kFadeWhite);
  EXPECT_EQ(work->drawSet, B::kDrawEnding);
  std::vector<INT32> flashes;
  while (!IsBattlePuxFinished(battle)) {
    flashes.push_back(work->flash);
    ASSERT_TRUE(Frame());
  }
  EXPECT_EQ(flashes.size(), 32u);
  EXPECT_EQ(flashes[0], 255);
  EXPECT_EQ(flashes[1], 247);
  // The parts stop in the same step as Finished and are released with it
  // (their slots emptied): none of them draws again.
  EXPECT_EQ(work->enemyTask, nullptr);
  EXPECT_EQ(work->lightTask, nullptr);
  EXPECT_EQ(work->bgTask, nullptr);
  EXPECT_FALSE(IsBattlePuxClosed(battle));
  int black = 0;
  while (work->drawSet != B::kDrawBlack) {
    ASSERT_TRUE(Frame());
    ++black;
  }
  EXPECT_EQ(work->grey, 0);
  EXPECT_EQ(black, 65);  // one step of StopParts, 64 of grey - 4
  int reveal = 0;
  while (!IsBattlePuxClosed(battle)) {
    ASSERT_TRUE(Frame());
    ++reveal;
  }
  EXPECT_EQ(reveal, 64);
  EXPECT_EQ(work->flash, 255);
  EXPECT_EQ(battle->GetProcedure(), &TaskNullMove);
  EXPECT_EQ(result, 1);
  const std::vector<INT32> want{18, 20, 20, 20, 20, 20, 14, 13, 21};
  EXPECT_TRUE(std::equal(want.begin(), want.end(), Sounds().begin()));
}

TEST_F(BattleTaskTest, ABattleEndedEarlyLeavesTheResultAtMinusOne) {
  ASSERT_NO_FATAL_FAILURE(StartBattle(0));
  EndTask(battle);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(battle, nullptr);
  EXPECT_EQ(result, -1);
}

TEST_F(BattleTaskTest, AnEnemyTypeOutsideTheTableIsRefusedBeforeAnythingIsMade) {
  for (INT32 type : {-1, 4, 0x7FFFFFFF}) {
    SCOPED_TRACE(type);
    CTaskInfo* slot = nullptr;
    result = 7;
    EXPECT_EQ(CreateBattlePuxTask(&slot, scenario, &fade, &result, 4, type, 1, 1), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(result, 7);
  }
}

}  // namespace

namespace {

class BattleFailureTest : public battletest::RecordingBattleTest {
 protected:
  // Frames until the battle's procedures fail (false) or it runs.
  bool RunsUntilFadeIn() {
    for (int i = 0; i < 3000; ++i) {
      if (!Frame(1)) return false;
      if (battle->GetProcedure() == &BattleFadeIn) return true;
      Sleep(1);
    }
    return true;
  }
};

TEST_F(BattleFailureTest, WithoutASceneBackgroundTheBuildFailsAndNothingIsShown) {
  DeleteBgObjects(&AdvObject::g_AdvObjectManager);
  CTexture* texture = nullptr;
  RECT area{};
  scenetest::LogLines().clear();
  EXPECT_EQ(GetSceneObjectTexture(&texture, &area, 1, 1, nullptr, nullptr), E_FAIL);
  EXPECT_TRUE(scenetest::Logged("error"));
  ASSERT_EQ(CreateFadeTask(&fade, adventure, 16, 0, 0, 0, 40, 0x600270F), S_OK);
  ASSERT_EQ(CreateBattlePuxTask(&battle, scenario, &fade, &result, 4, 3, 1, 1), S_OK);
  EXPECT_FALSE(RunsUntilFadeIn());
  TWork_CBattlePux* w = WorkOf<TWork_CBattlePux>(battle);
  EXPECT_FALSE(battle->IsVisible());
  EXPECT_EQ(w->bgTask, nullptr);
  EXPECT_EQ(result, -1);
}

TEST_F(BattleFailureTest, AMissingSpriteSheetFailsTheLoad) {
  kptest::TempDir empty;
  empty.write(".keep", "");
  ASSERT_TRUE(SetDataFolder(empty.enginePath().c_str()));
  ASSERT_EQ(CreateFadeTask(&fade, adventure, 16, 0, 0, 0, 40, 0x600270F), S_OK);
  ASSERT_EQ(CreateBattlePuxTask(&battle, scenario, &fade, &result, 4, 3, 1, 1), S_OK);
  EXPECT_FALSE(RunsUntilFadeIn());
  EXPECT_FALSE(battle->IsVisible());
}

TEST_F(BattleFailureTest, TheSceneBackgroundGivesItsTextureAndArea) {
  CTexture* texture = nullptr;
  RECT area{};
  DWORD colour = 0;
  POINT position{-1, -1};
  ASSERT_EQ(GetSceneObjectTexture(&texture, &area, 1, 1, &colour, &position), S_OK);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(area.right - area.left, 1024);
  EXPECT_EQ(area.bottom - area.top, 576);
  EXPECT_EQ(colour, 0xFFFFFFu);
  EXPECT_EQ(GetSceneObjectTexture(&texture, &area, 1, 2, nullptr, nullptr), E_FAIL);
}

}  // namespace
