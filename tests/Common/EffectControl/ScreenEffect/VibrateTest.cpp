// The path vibrate and the sine-table variant: their endless forms, the path,
// the decay after the end request, the effect setting, and the variant's
// table and oscillation.
#include "Common/EffectControl/ScreenEffect/Vibrate.h"
#include "Common/EffectControl/ScreenEffect/VibrateSine.h"
#include "support/TaskSlot.h"
#include "tests/Common/EffectControl/ScreenEffect/ScreenEffectTestSupport.h"

namespace {

using screeneffecttest::Draw;
using screeneffecttest::Move;
using screeneffecttest::ScreenEffectFixture;
using screeneffecttest::SetFrameStep;

SVibrateParams Params(DWORD duration, LONG budget) {
  SVibrateParams p{};
  p.amplitudeX = 10 << 16;
  p.amplitudeY = 20 << 16;
  p.zoomX = 0x1999;
  p.rotation = 0x10000;
  p.speed = 1000u << 16;  // far more than one point a frame
  p.duration = duration;
  p.stepBudget = budget;
  return p;
}

class Vibrate : public ScreenEffectFixture {
 protected:
  CTaskWork_VibrateB* Work() { return WorkOf<CTaskWork_VibrateB>(slot); }
  CTaskInfo* slot = nullptr;
};

TEST_F(Vibrate, EitherFieldMakesItEndlessAndTheDurationIsHeld) {
  struct Case {
    DWORD duration;
    LONG budget;
    DWORD keptDuration;
    LONG keptBudget;
  };
  for (const Case& c : {Case{0, 4, 0, -1}, Case{500, -1, 0, -1}, Case{500, 4, 500, 4},
                        Case{2000000, 4, 1048575, 4}}) {
    const SVibrateParams p = Params(c.duration, c.budget);
    ASSERT_EQ(CreateVibrateTask(&slot, nullptr, &p, 10, 100, 1), S_OK);
    EXPECT_EQ(Work()->GetParams().duration, c.keptDuration) << c.duration;
    EXPECT_EQ(Work()->GetParams().stepBudget, c.keptBudget) << c.duration;
  }
  EXPECT_EQ(CreateVibrateTask(&slot, nullptr, nullptr, 10, 100, 1), E_INVALIDARG);
}

// One path point a frame however fast; at each point the offsets are the
// previous point's fractions of the amplitudes, the scale is full on odd
// steps and the rotation turned back.
TEST_F(Vibrate, PassesOnePathPointPerFrame) {
  const SVibrateParams p = Params(0, 4);
  ASSERT_EQ(CreateVibrateTask(&slot, nullptr, &p, 10, 100, 1), S_OK);
  SetFrameStep(16);
  const LONG x[7] = {-10, 10, 0, 2, -5, 2, 0};
  const LONG y[7] = {10, 15, 10, 0, -10, -5, 0};
  for (int n = 1; n <= 14; ++n) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    SCOPED_TRACE(n);
    EXPECT_EQ(Work()->GetStep(), n % 7);
    EXPECT_EQ(Work()->GetPhase(), 0u);
    EXPECT_EQ(Work()->GetOffsetX(), x[(n - 1) % 7]);
    EXPECT_EQ(Work()->GetOffsetY(), y[(n - 1) % 7]);
    const bool odd = (n % 7) & 1;
    EXPECT_EQ(Work()->GetScaleX(), odd ? 0x10000 + 0x1999 : 0x10000);
    EXPECT_EQ(Work()->GetScaleY(), 0x10000);
    EXPECT_EQ(Work()->GetRotation(), odd ? -0x10000 : 0);
  }
}

// Halfway between the centre and point 0: half the offsets, half the extra
// scale, and the rotation turned forward from the middle of the step on.
TEST_F(Vibrate, MovesLinearlyBetweenPoints) {
  SVibrateParams p = Params(0, 4);
  p.speed = 327711;  // 100 ms frames: half a point each
  ASSERT_EQ(CreateVibrateTask(&slot, nullptr, &p, 10, 100, 1), S_OK);
  SetFrameStep(100);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(Work()->GetStep(), 0);
  EXPECT_EQ(Work()->GetPhase(), 0x8000u);
  EXPECT_EQ(Work()->GetOffsetX(), -5);
  EXPECT_EQ(Work()->GetOffsetY(), 5);
  EXPECT_EQ(Work()->GetScaleX(), 0x10000 + 0x1999 / 2);
  EXPECT_EQ(Work()->GetRotation(), 0x8000);
}

TEST_F(Vibrate, DecaysAfterTheNextPointOnceEndedAndStopsWhenAllAreZero) {
  SVibrateParams p = Params(0, 4);
  p.speed = 0x10000 * 1000 / 48;  // a point every third 16 ms frame
  p.decayX = 400 << 16;           // 10 px gone within two decay frames
  p.decayY = 200 << 16;           // 20 px: seven frames
  p.decayZoomX = 0x10000;
  p.decayRotation = 50 << 16;
  ASSERT_EQ(CreateVibrateTask(&slot, nullptr, &p, 10, 100, 1), S_OK);
  SetFrameStep(16);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  ASSERT_EQ(EndVibrateTask(slot), S_OK);
  EXPECT_EQ(Work()->GetParams().stepBudget, 1);
  const int step = Work()->GetStep();
  int frames = 0;
  while (Work()->GetStep() == step) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    ASSERT_LT(++frames, 5);
  }
  EXPECT_EQ(Work()->GetParams().stepBudget, 0);
  EXPECT_EQ(slot->GetProcedure(), &VibrateRun);
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // sees the spent budget
  EXPECT_EQ(slot->GetProcedure(), &VibrateDecay);
  int decayFrames = 0;
  while (slot->IsActive()) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    ++decayFrames;
    ASSERT_LT(decayFrames, 100);
    if (decayFrames == 2) {
      EXPECT_EQ(Work()->GetParams().amplitudeX, 0u);
    }
    if (slot->IsActive()) {
      EXPECT_GT(Work()->GetParams().amplitudeY, 0u);
    }
  }
  // 20 px at 200 px/s, 3.276 px a frame: 7 frames.
  EXPECT_EQ(decayFrames, 7);
  // Ending a decaying vibrate changes nothing.
  ASSERT_EQ(EndVibrateTask(slot), S_OK);
  EXPECT_EQ(slot->GetProcedure(), &VibrateDecay);
}

TEST_F(Vibrate, AZeroRateKeepsItDecayingAndOtherWorksAreRefused) {
  SVibrateParams p = Params(16, 0);
  p.decayX = 400 << 16;
  p.decayY = 0;  // 20 px never fall
  p.decayRotation = 1000 << 16;
  ASSERT_EQ(CreateVibrateTask(&slot, nullptr, &p, 10, 100, 1), S_OK);
  SetFrameStep(16);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(slot->GetProcedure(), &VibrateDecay);
  EXPECT_TRUE(slot->IsActive());
  EXPECT_EQ(Work()->GetParams().amplitudeY, 20u << 16);

  CTaskInfo*& other = kptest::TaskSlot();
  SVibrateAParams a{};
  ASSERT_EQ(CreateVibrateATask(&other, nullptr, &a, 10), S_OK);
  EXPECT_EQ(EndVibrateTask(other), KP_E_BAD_CAST);
  EXPECT_EQ(Move(other), TaskResult::Continue);
  SetTaskDrawProcedure(other, &VibrateDraw, nullptr);
  EXPECT_EQ(Draw(other), TaskResult::Error);
  EXPECT_TRUE(HasExitError());
  SetTaskDrawProcedure(other, nullptr, nullptr);
  EndTask(other);
}

// With the setting off nothing is drawn but the timing runs as before; with
// it on each frame copies the screen and draws one sprite over it.
TEST_F(Vibrate, EffectsOffDrawNothingAndKeepTheTiming) {
  const SVibrateParams p = Params(100, 4);
  CTaskInfo*& drawn = kptest::TaskSlot();
  FrameWith([&] {
    ASSERT_EQ(CreateVibrateTask(&slot, nullptr, &p, 10, 100, 1), S_OK);
    ASSERT_EQ(CreateVibrateTask(&drawn, nullptr, &p, 10, 100, 0), S_OK);
  });
  g_GameSystemInf.SetScreenEffectFlags(0);
  size_t mark = Mark();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunFrame());
  // Only the task without the check draws: one copy and one sprite a frame.
  EXPECT_EQ(CountSince(mark, D3D9CallKind::StretchRect) +
                CountSince(mark, D3D9CallKind::GetRenderTargetData),
            3u);
  EXPECT_EQ(DrawsSince(mark, CTransformVertex::kFVF).size(), 3u);
  CTaskWork_VibrateB* other = WorkOf<CTaskWork_VibrateB>(drawn);
  EXPECT_EQ(Work()->GetElapsed(), other->GetElapsed());
  EXPECT_EQ(Work()->GetStep(), other->GetStep());
  g_GameSystemInf.SetScreenEffectFlags(1);
  mark = Mark();
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(DrawsSince(mark, CTransformVertex::kFVF).size(), 2u);
}

// A negative amplitude is taken as its size (the scale and rotation
// amplitudes too).
TEST_F(Vibrate, TheCommandRecord) {
  const SVibrateParams p = MakeVibrateParams(1000, 100, 8, -4, 50, 25, 900);
  EXPECT_EQ(p.amplitudeX, 8u << 16);
  EXPECT_EQ(p.amplitudeY, 4u << 16);
  EXPECT_EQ(p.zoomX, 0x8000u);
  EXPECT_EQ(p.zoomY, 0x4000u);
  EXPECT_EQ(p.rotation, 900u * 0x10000 / 3600);
  const SVibrateParams negative = MakeVibrateParams(1000, 100, -8, 4, -50, -25, -900);
  EXPECT_EQ(negative.amplitudeX, p.amplitudeX);
  EXPECT_EQ(negative.amplitudeY, p.amplitudeY);
  EXPECT_EQ(negative.zoomX, p.zoomX);
  EXPECT_EQ(negative.zoomY, p.zoomY);
  EXPECT_EQ(negative.rotation, p.rotation);
  EXPECT_EQ(p.speed, 100u << 16);
  EXPECT_EQ(p.duration, 1000u);
  EXPECT_EQ(p.stepBudget, 4);
  for (DWORD d : {p.decayX, p.decayY, p.decayZoomX, p.decayZoomY, p.decayRotation})
    EXPECT_EQ(d, 50u << 16);  // 100 / 4 = 25 is raised to 50
  EXPECT_EQ(MakeVibrateParams(0, 400, 1, 1, 0, 0, 0).decayX, 100u << 16);
}

TEST(SineVibrate, TableEntriesAndDecreaseOrZero) {
  const struct {
    DWORD index;
    LONG value;
  } entries[] = {{0, 0},      {1, 1144},   {2, 3430}, {16, 25607},   {32, 46341},
                 {48, 60764}, {64, 65536}, {128, 0},  {192, -65536}, {255, -1144}};
  for (const auto& e : entries) EXPECT_EQ(SineTableLookup(e.index), e.value) << e.index;
  struct Case {
    DWORD value, step, after;
    bool zero;
  };
  for (const Case& c : {Case{5, 3, 2, false}, Case{3, 3, 0, true}, Case{0, 0, 0, true}}) {
    DWORD v = c.value;
    EXPECT_EQ(DecreaseOrZero(&v, c.step), c.zero) << c.value;
    EXPECT_EQ(v, c.after) << c.value;
  }
}

class SineVibrateTask : public ScreenEffectFixture {
 protected:
  CTaskWork_VibrateA* Work() { return WorkOf<CTaskWork_VibrateA>(slot); }
  CTaskInfo* slot = nullptr;
};

TEST_F(SineVibrateTask, OffsetsRoundDownAndAFrameMovesAtMostHalfAPeriod) {
  SVibrateAParams p{0xA0000, 0xA0000, 0x10000, 0x60000, 100000, 0, 0};
  ASSERT_EQ(CreateVibrateATask(&slot, nullptr, &p, 10), S_OK);
  SetFrameStep(16);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(Work()->GetPhaseX(), 1048u);
  EXPECT_EQ(Work()->GetOffsetX(), 1);  // index 4
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(Work()->GetOffsetX(), 3);  // index 16
  CTaskWork_VibrateA probe;
  SVibrateAParams peak{0xA0000, 0xA0000, 0, 0, 0, 0, 0};
  probe.Init(peak);
  AdvanceVibrateA(&probe, 0);
  EXPECT_EQ(probe.GetOffsetX(), 0);
  probe.Init(SVibrateAParams{0xA0000, 0, 0x10000, 0, 0, 0, 0});
  AdvanceVibrateA(&probe, 0x4000);  // a quarter period: index 64
  EXPECT_EQ(probe.GetOffsetX(), 10);
  AdvanceVibrateA(&probe, 0x8000);  // index 192
  EXPECT_EQ(probe.GetOffsetX(), -10);
  AdvanceVibrateA(&probe, 0x3F00);  // index 255: entry -1144 rounds down
  EXPECT_EQ(probe.GetOffsetX(), -1);
  // 100 ms frames at 6 periods a second would move 39318: held at 0x8000.
  probe.Init(SVibrateAParams{0xA0000, 0, 0x60000, 0, 0, 0, 0});
  AdvanceVibrateA(&probe, 6553);
  EXPECT_EQ(probe.GetPhaseX(), 0x8000u);
}

TEST_F(SineVibrateTask, DecaysFromTheFrameAfterItsDurationAndEndsInFrame32) {
  SVibrateAParams p{0xA0000, 0x10000, 0x10000, 0x10000, 16, 0x140000, 0x140000};
  ASSERT_EQ(CreateVibrateATask(&slot, nullptr, &p, 10), S_OK);
  SetFrameStep(16);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(slot->GetProcedure(), &VibrateADecay);
  EXPECT_EQ(Work()->GetAmplitudeX(), 0xA0000u);
  int frames = 0;
  while (slot->IsActive()) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    ++frames;
    if (frames == 1) {
      EXPECT_EQ(Work()->GetAmplitudeX(), 0xA0000u - 20960);
    }
    ASSERT_LT(frames, 100);
  }
  EXPECT_EQ(frames, 32);
  EXPECT_EQ(VibrateAIdle(slot), TaskResult::Continue);
}

}  // namespace
