// The slot rules of the extra-effect and game-level fade commands, at the
// module level: the kind table, starting and fading out by kind, the other
// effect in the slot, restoring after a load, and the game-level fade slot.
#include <gtest/gtest.h>

#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectCommands.h"
#include "Common/EffectControl/Effect/EffectMoment.h"
#include "Common/EffectControl/Effect/EffectWeather.h"
#include "Common/EffectControl/Transition/Fade.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"

namespace {

using effecttest::RecordingEffectTest;

class EffectCommandsTest : public RecordingEffectTest {
 protected:
  CTaskInfo* slot = nullptr;
  LONG kind = 0;
};

TEST_F(EffectCommandsTest, StartMakesTheKindOnceAndRefusesKindsWithoutACreator) {
  ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, EFFECT_KIND_SNOW), S_OK);
  EXPECT_EQ(kind, EFFECT_KIND_SNOW);
  EXPECT_NE(dynamic_cast<TWork_CEffectSnow*>(slot->GetWork()), nullptr);
  EXPECT_EQ(slot->GetProcedure() != &EffectIdleProcedure, true);  // switched on
  // A second start changes nothing.
  CTaskInfo* first = slot;
  ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, EFFECT_KIND_RAIN), S_OK);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(kind, EFFECT_KIND_SNOW);
  EndTask(slot);

  // Kinds 3 to 7 make their effects and start them.
  struct KindCase {
    LONG kind;
    const char* work;
  };
  for (const KindCase& c : {KindCase{3, "TWork_CEffectCherry"}, KindCase{4, "TWork_CEffectSpark"},
                            KindCase{5, "TWork_CEffectCandle"}, KindCase{6, "TWork_CEffectLamp"},
                            KindCase{7, "TWork_CEffectLamp"}}) {
    kind = 0;
    ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, static_cast<DWORD>(c.kind)), S_OK);
    EXPECT_EQ(kind, c.kind);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->GetWork()->GetName(), c.work);
    EXPECT_NE(GetEffectKindFadeRow(c.kind), nullptr);
    EndTask(slot);
  }
  // No creator (their own commands), or no row.
  for (DWORD subMode : {0u, 8u, 10u, 11u}) {
    kind = 0;
    EXPECT_EQ(ExtraEffectStart(&slot, &kind, scenario, subMode), kEffectKindInvalid) << subMode;
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(kind, 0);
  }
  // Kind 9 is the raster, started at once.
  ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, EFFECT_KIND_RASTER), S_OK);
  EXPECT_EQ(kind, EFFECT_KIND_RASTER);
  EXPECT_EQ(WorkOf<TWork_CEffectRaster>(slot)->IsStarted(), 1);
}

TEST_F(EffectCommandsTest, FadeOutBelowOneStepOrWhileSkippingEndsAtOnce) {
  struct Case {
    DWORD ms;
    bool skipping;
    bool endsAtOnce;
  };
  for (const Case& c : {Case{16, false, true}, Case{17, false, false}, Case{5000, true, true},
                        Case{0, false, true}}) {
    ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, EFFECT_KIND_RAIN), S_OK);
    ASSERT_EQ(ExtraEffectFadeOut(&slot, &kind, c.ms, c.skipping), S_OK);
    EXPECT_EQ(slot == nullptr, c.endsAtOnce) << c.ms;
    EXPECT_EQ(kind == 0, c.endsAtOnce) << c.ms;
    if (slot == nullptr) continue;
    // 17 ms is one step: the wait is done after one.
    Move(slot);
    bool done = true;
    ExtraEffectFadeOutWait(&slot, &kind, false, &done);
    EXPECT_FALSE(done);
    Advance(17);
    Move(slot);
    ExtraEffectFadeOutWait(&slot, &kind, false, &done);
    EXPECT_TRUE(done);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(kind, 0);
  }
  // Without an effect both do nothing.
  kind = 5;
  EXPECT_EQ(ExtraEffectFadeOut(&slot, &kind, 1000, false), S_OK);
  bool done = false;
  ExtraEffectFadeOutWait(&slot, &kind, false, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(kind, 5);
}

TEST_F(EffectCommandsTest, FadeCommandsEndAnotherEffectAtOnce) {
  // A raster under kind 9, or a light ball under a weather kind: ended, kind 0.
  ASSERT_EQ(ExtraEffectStart(&slot, &kind, scenario, EFFECT_KIND_RASTER), S_OK);
  ASSERT_EQ(ExtraEffectFadeOut(&slot, &kind, 1000, false), S_OK);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(kind, 0);
  ASSERT_EQ(CreateLightBall1Effect(&slot, scenario), S_OK);
  kind = EFFECT_KIND_SNOW;
  bool done = false;
  ExtraEffectFadeOutWait(&slot, &kind, false, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(kind, 0);

  // Wave and raster ends on another effect leave it alone.
  ASSERT_EQ(CreateSnowEffect(&slot, scenario), S_OK);
  bool started = true;
  WaveEndCommand(&slot, &started);
  EXPECT_FALSE(started);
  RasterEndCommand(&slot, &started);
  EXPECT_FALSE(started);
  EXPECT_NE(slot, nullptr);
  EXPECT_TRUE(slot->IsActive());

  // End keeps the kind; halt stops the task, released after the draw pass.
  kind = EFFECT_KIND_SNOW;
  ExtraEffectHalt(&slot);
  EXPECT_FALSE(slot->IsActive());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(kind, EFFECT_KIND_SNOW);
}

TEST_F(EffectCommandsTest, RasterStartTakesTheEmptySlotOnly) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground(false));
  bool started = false;
  ASSERT_EQ(RasterStartCommand(&slot, &kind, scenario, &started), S_OK);
  EXPECT_TRUE(started);
  EXPECT_EQ(kind, EFFECT_KIND_RASTER);
  ASSERT_EQ(RasterStartCommand(&slot, &kind, scenario, &started), S_OK);
  EXPECT_FALSE(started);  // the next frame's run finds the slot taken and ends
  Move(slot);
  Move(slot);
  RasterEndCommand(&slot, &started);
  EXPECT_TRUE(started);
  bool done = false;
  int steps = 0;
  for (; steps < 50 && !done; ++steps) {
    Advance(17);
    Move(slot);
    RasterEndWait(&slot, &kind, &done);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(steps, 2);  // grown by one step: back at 0, then below it
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(slot, nullptr);

  const INT32 values[6] = {10, 2, 3, 3, 8, 8};
  ASSERT_EQ(WaveStartCommand(&slot, &kind, scenario, values, &started), S_OK);
  EXPECT_EQ(kind, EFFECT_KIND_WAVE);
  EXPECT_EQ(WorkOf<TWork_CEffectWave>(slot)->IsStarted(), 1);
}

TEST_F(EffectCommandsTest, RestoreRebuildsEachSavedKind) {
  ASSERT_NO_FATAL_FAILURE(MakeBackground(false));
  for (LONG k : {EFFECT_KIND_RAIN, EFFECT_KIND_SNOW, EFFECT_KIND_RASTER}) {
    ASSERT_EQ(RestoreExtraEffect(&slot, k, scenario), S_OK) << k;
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    if (k == EFFECT_KIND_RASTER) {
      ASSERT_EQ(Move(slot), TaskResult::Continue);
    }
    EXPECT_TRUE(slot->IsVisible()) << k;
    EndTask(slot);
  }
  // Kinds 3 to 7 are made again and started.
  for (LONG k : {3, 4, 5, 6, 7}) {
    ASSERT_EQ(RestoreExtraEffect(&slot, k, scenario), S_OK) << k;
    EndTask(slot);
  }
  for (LONG k : {0, 11}) EXPECT_EQ(RestoreExtraEffect(&slot, k, scenario), kEffectKindInvalid) << k;
  // Kinds 8 and 10 without their loaded records.
  EXPECT_EQ(RestoreExtraEffect(&slot, EFFECT_KIND_WAVE, scenario), E_FAIL);
  EXPECT_EQ(RestoreExtraEffect(&slot, EFFECT_KIND_ANIME, scenario), E_FAIL);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(EffectCommandsTest, GameLevelFadesReuseTheirTaskAndClear) {
  // FadeOut: black from clear, at the normal level; it stays when run.
  ASSERT_EQ(StartGameLevelFade(&slot, scenario, 100, false, false), S_OK);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(IsFadeTask(slot));
  EXPECT_EQ(slot->GetDrawPriority(), 0x0600270Fu);
  EXPECT_EQ(slot->GetPriority(), 40u);
  EXPECT_EQ(slot->GetParent(), scenario);
  bool done = true;
  GameLevelFadeOutWait(&slot, &done);
  EXPECT_FALSE(done);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(50));
  GameLevelFadeOutWait(&slot, &done);
  EXPECT_TRUE(done);
  CTWrok_Fade* fade = WorkOf<CTWrok_Fade>(slot);
  EXPECT_EQ(fade->GetOpacity(), 255);

  // FadeIn at the top level reuses the finished task and removes it when run.
  CTaskInfo* first = slot;
  ASSERT_EQ(StartGameLevelFade(&slot, scenario, 100, true, true), S_OK);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(slot->GetDrawPriority(), 0xF700273Cu);
  EXPECT_EQ(fade->GetOpacity(), 255);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(50));
  GameLevelFadeInWait(&slot, &done);
  EXPECT_TRUE(done);
  ASSERT_TRUE(Frame(16));
  EXPECT_EQ(slot, nullptr);

  // FadeClear removes a finished fade-out; with an empty slot it does nothing.
  ClearGameLevelFade(&slot);
  ASSERT_EQ(StartGameLevelFade(&slot, scenario, 100, false, false), S_OK);
  ClearGameLevelFade(&slot);
  ASSERT_TRUE(Frame(16));
  EXPECT_EQ(slot, nullptr);

  // MomentEffectStop removes a fade too.
  ASSERT_EQ(StartGameLevelFade(&slot, scenario, 100, false, false), S_OK);
  MomentEffectStop(&slot);
  ASSERT_TRUE(Frame(16));
  EXPECT_EQ(slot, nullptr);
}

TEST_F(EffectCommandsTest, AMomentEffectInTheSlotRefusesFadesUntilStopped) {
  bool started = false;
  ASSERT_EQ(MomentEffectStart(&slot, scenario, MOMENT_EFFECT_CUT, 1, &started), S_OK);
  EXPECT_EQ(StartGameLevelFade(&slot, scenario, 100, false, false), E_FAIL);
  ClearGameLevelFade(&slot);  // not a fade: left
  EXPECT_TRUE(slot->IsActive());
  // A finished fade-out in the slot makes a moment effect do nothing.
  MomentEffectStop(&slot);
  ASSERT_TRUE(Frame(16));
  ASSERT_EQ(StartGameLevelFade(&slot, scenario, 17, false, false), S_OK);
  ASSERT_TRUE(Frame(50));
  ASSERT_EQ(MomentEffectStart(&slot, scenario, MOMENT_EFFECT_FOG, 0, &started), S_OK);
  EXPECT_FALSE(started);
  EXPECT_TRUE(IsFadeTask(slot));
}

}  // namespace
