// The four enemy types, stepped one battle step at a time under a battle
// task that does not run, with rand seeded: their procedure chains, hit boxes,
// moves, attacks and defeats.
#include <gtest/gtest.h>

#include <vector>

#include "Game/Battle/BattleEnemies.h"
#include "Game/Battle/BattleParts.h"
#include "Lib/app/Random.h"
#include "tests/Game/Battle/BattleTestSupport.h"

namespace {

using battletest::Sounds;

class BattleEnemyTest : public battletest::RecordingBattleTest {
 protected:
  // A battle task that is not run (its aim and result) and the enemy of the
  // type under it, with a background task to shake.
  template <class Work>
  Work* Make(INT32 type, INT32 param) {
    EXPECT_EQ(CreateBattlePuxTask(&battle, scenario, nullptr, &result, 4, type, param, 1), S_OK);
    work = WorkOf<TWork_CBattlePux>(battle);
    EXPECT_EQ(CreateBattlePuxBgTask(&bg, battle, nullptr, nullptr), S_OK);
    CTexture* textures[3] = {};
    EXPECT_EQ(GetBattleEnemyType(type)->Create(&enemy, battle, param, textures, bg), S_OK);
    EXPECT_EQ(enemy->GetPriority(), kBattleEnemyMovePriority);
    return WorkOf<Work>(enemy);
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(BattleEnemyStep(enemy), TaskResult::Continue);
  }
  // Attack sent every step, as the battle does, until the reaction is over;
  // the steps it took.
  int AttackSteps() {
    int steps = 0;
    INT32 hit = 5;
    BattleEnemyAttack(enemy);
    while (!BattleEnemyPollReaction(enemy, &hit) && steps < 1000) {
      BattleEnemyAttack(enemy);
      Step();
      ++steps;
    }
    return steps;
  }
  // Hit with the aim at (x, y); true when the reaction says it hit.
  bool HitAt(INT32 x, INT32 y) {
    work->aimX = x;
    work->aimY = y;
    BattleEnemyHit(enemy);
    INT32 hit = -1;
    for (int i = 0; i < 100; ++i) {
      Step();
      if (BattleEnemyPollReaction(enemy, &hit)) return hit == 1;
    }
    ADD_FAILURE() << "no reaction";
    return false;
  }
  TWork_CBattlePuxBG* Bg() { return WorkOf<TWork_CBattlePuxBG>(bg); }

  CTaskInfo* bg = nullptr;
  CTaskInfo* enemy = nullptr;
};

TEST_F(BattleEnemyTest, TheTableNamesFourTypes) {
  const struct {
    INT32 picture;
    INT32 pictures;
    float scale;
    bool spare;
  } rows[] = {{0, 2, 1.0f, true}, {1, 0, 1.0f, true}, {2, 0, 1.25f, true}, {3, 0, 1.0f, false}};
  for (INT32 i = 0; i < 4; ++i) {
    const SBattleEnemyType* t = GetBattleEnemyType(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pictureNumber, rows[i].picture);
    EXPECT_EQ(t->sheetCount, 1);
    EXPECT_EQ(t->pictureCount, rows[i].pictures);
    EXPECT_FLOAT_EQ(t->timeScale, rows[i].scale);
    EXPECT_EQ(t->Spare != nullptr, rows[i].spare);
  }
  EXPECT_STREQ(GetBattleEnemyType(0)->pictureNames[0], "m_enemy011b.png");
  EXPECT_STREQ(GetBattleEnemyType(0)->pictureNames[1], "m_enemy012b.png");
  EXPECT_EQ(GetBattleEnemyType(4), nullptr);
  EXPECT_EQ(GetBattleEnemyType(-1), nullptr);
}

TEST_F(BattleEnemyTest, TypeZeroHopsWithinItsAreaStandsWhileAimedAndLeavesUpwardsToAttack) {
  using P = EEnemy01Proc;
  auto* e = Make<TWork_CBattlePuxEnemy01>(0, 2);
  Step();
  EXPECT_TRUE(enemy->IsVisible());
  EXPECT_EQ(e->procedure, P::kIdle);
  // Jumps land anywhere in x 25..774, y 300..487.
  for (DWORD seed = 1; seed <= 20; ++seed) {
    SeedRandomInt(seed);
    int steps = 0;
    while (e->procedure != P::kJump && steps++ < 2000) Step();
    ASSERT_EQ(e->procedure, P::kJump);
    EXPECT_EQ(e->countdown, 32);
    Step(32);
    EXPECT_EQ(e->procedure, P::kLand);
    EXPECT_GE(e->x, 24.5f);
    EXPECT_LT(e->x, 775.5f);
    EXPECT_GE(e->y, 299.5f);
    EXPECT_LT(e->y, 488.5f);
    Step(16);
    EXPECT_EQ(e->procedure, P::kIdle);
  }
  EXPECT_NE(std::count(Sounds().begin(), Sounds().end(), 23), 0);
  // Aimed at, it keeps its waiting animation and never hops.
  BattleEnemySetAiming(enemy, 1);
  const float x = e->x, y = e->y;
  Step(400);
  EXPECT_EQ(e->procedure, P::kIdle);
  EXPECT_EQ(e->x, x);
  EXPECT_EQ(e->y, y);
  BattleEnemySetAiming(enemy, 0);

  // The hit box (x - 40, y - 80, 80, 80), half open.
  const INT32 ix = static_cast<INT32>(e->x), iy = static_cast<INT32>(e->y);
  EXPECT_FALSE(HitAt(ix + 40, iy - 1));
  EXPECT_FALSE(HitAt(ix - 40, iy));
  EXPECT_FALSE(HitAt(ix - 41, iy - 80));
  // The attack: 10 rising, 30 away, 60 quaking with the picture, 10 falling.
  while (e->procedure != P::kIdle) Step();
  const int steps = AttackSteps();
  EXPECT_GE(steps, 110);
  EXPECT_LE(steps, 112);
  EXPECT_EQ(e->shadowHidden, 0);
  EXPECT_FALSE(e->IsAttackPictureShown());
  EXPECT_EQ(Bg()->shakeX, 0);
  // Two hits defeat it (hit points 2).
  while (e->procedure != P::kIdle) Step();
  const INT32 hx = static_cast<INT32>(e->x), hy = static_cast<INT32>(e->y);
  EXPECT_TRUE(HitAt(hx - 40, hy - 80));
  EXPECT_EQ(result, -1);
  while (e->procedure != P::kIdle) Step();
  EXPECT_TRUE(HitAt(static_cast<INT32>(e->x) + 39, static_cast<INT32>(e->y) - 1));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(e->procedure, P::kDead);
  EXPECT_EQ(Sounds().back(), 25);
}

TEST_F(BattleEnemyTest, TypeOneFloatsWithin188PixelsAndStandsStillWhileAimed) {
  using P = EEnemy02Proc;
  SeedRandomInt(3);
  auto* e = Make<TWork_CBattlePuxEnemy02>(1, 1);
  Step();
  EXPECT_EQ(e->procedure, P::kIdle);
  for (int move = 0; move < 15; ++move) {
    int steps = 0;
    while (e->procedure != P::kMove && steps++ < 1000) Step();
    ASSERT_EQ(e->procedure, P::kMove);
    const float x = e->x, y = e->y;
    const int length = e->countdown;
    while (e->procedure == P::kMove) Step();
    const float dx = e->x - x, dy = e->y - y;
    EXPECT_LE(std::sqrt(dx * dx + dy * dy), 188.0f + 2.0f) << move;
    EXPECT_LE(length, 94);
  }
  // While aimed at, the rest countdown stands.
  BattleEnemySetAiming(enemy, 1);
  const INT32 countdown = e->countdown;
  Step(500);
  EXPECT_EQ(e->countdown, countdown);
  EXPECT_EQ(e->procedure, P::kIdle);
  BattleEnemySetAiming(enemy, 0);
  const int steps = AttackSteps();
  EXPECT_GE(steps, 110);
  EXPECT_LE(steps, 112);
  // The hit box (x - 48, y - 160, 120, 160); one hit point.
  while (e->procedure != P::kIdle) Step();
  const INT32 ix = static_cast<INT32>(e->x), iy = static_cast<INT32>(e->y);
  EXPECT_FALSE(HitAt(ix + 72, iy - 1));
  EXPECT_FALSE(HitAt(ix - 48, iy));
  EXPECT_TRUE(HitAt(ix + 71, iy - 160));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Sounds().back(), 26);
}

TEST_F(BattleEnemyTest, TypeTwoChangesFormWhenHitAndIsUnbeatableWithThreeHitPoints) {
  using P = EEnemy03Proc;
  for (INT32 hp : {2, 3}) {
    SCOPED_TRACE(hp);
    auto* e = Make<TWork_CBattlePuxEnemy03>(2, hp);
    Step();
    EXPECT_FALSE(HitAt(269, 200));  // outside form 0's box (270, 160, 80, 140)
    EXPECT_FALSE(HitAt(150, 400));  // form 1's box does not count yet
    EXPECT_TRUE(HitAt(349, 299));
    EXPECT_EQ(e->form, 1);
    EXPECT_FALSE(HitAt(300, 200));
    EXPECT_TRUE(HitAt(90, 320));
    EXPECT_EQ(e->form, 2);
    EXPECT_EQ(result, hp == 2 ? 1 : -1);
    if (hp == 3) {
      // Form 2 takes no hit anywhere.
      EXPECT_FALSE(HitAt(300, 200));
      EXPECT_FALSE(HitAt(150, 400));
      EXPECT_EQ(AttackSteps(), 61);
      EXPECT_EQ(Bg()->shakeX, 0);
      EXPECT_EQ(e->procedure, P::kIdle);
    } else {
      EXPECT_EQ(e->procedure, P::kDead);
      EXPECT_EQ(Sounds().back(), 27);
    }
    EndTask(battle);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(battle, nullptr);
    bg = enemy = nullptr;
  }
}

TEST_F(BattleEnemyTest, TypeThreeTakesOneCastPerTargetAndDestroyedTargetsStayDown) {
  auto* e = Make<TWork_CBattlePuxEnemy04>(3, 0);
  Step();
  EXPECT_FALSE(HitAt(283, 300));  // left of target 0
  EXPECT_TRUE(HitAt(284, 201));   // target 0's corner
  EXPECT_EQ(e->destroyed[0], 1);
  EXPECT_FALSE(HitAt(300, 300));  // destroyed: no hit again
  EXPECT_TRUE(HitAt(549, 560));   // target 1's far corner
  EXPECT_EQ(result, -1);
  EXPECT_EQ(AttackSteps(), 61);
  EXPECT_TRUE(HitAt(650, 300));
  EXPECT_EQ(e->destroyedCount, 3);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(e->procedure, EEnemy04Proc::kDead);
  EXPECT_EQ(std::count(Sounds().begin(), Sounds().end(), 21), 3);
}

TEST_F(BattleEnemyTest, ACrumblingTargetFadesOverThirtyTwoStepsAndShakes) {
  auto* e = Make<TWork_CBattlePuxEnemy04>(3, 0);
  Step();
  work->aimX = 420;
  work->aimY = 140;
  BattleEnemyHit(enemy);
  Step(2);
  ASSERT_EQ(e->targetBeingHit, 1);
  EXPECT_EQ(e->countdown, 32);
  Step(31);
  EXPECT_EQ(e->countdown, 1);
  EXPECT_EQ((e->countdown * 255) >> 5, 7);
  Step();
  EXPECT_EQ(e->targetBeingHit, -1);
  EXPECT_EQ(e->shakeX, 0);
  EXPECT_EQ(e->destroyed[1], 1);
}

}  // namespace
