// The shake: the pulled-back peak, the half-cycle hand-over, the end request
// with its fade, the refused wave, the short period and the command record.
#include <cmath>

#include "Common/EffectControl/ScreenEffect/Shake.h"
#include "tests/Common/EffectControl/ScreenEffect/ScreenEffectTestSupport.h"

namespace {

using screeneffecttest::Draw;
using screeneffecttest::Move;
using screeneffecttest::ScreenEffectFixture;
using screeneffecttest::SetFrameStep;

// The timing tests create a shake in slot and call its task procedure directly. Nothing ticks the
// clock between those calls, so one SetFrameStep holds for each later move and the times can be
// predicted exactly.
class Shake : public ScreenEffectFixture {
 protected:
  CTaskWork_Shake* Work() { return WorkOf<CTaskWork_Shake>(slot); }
  CTaskInfo* slot = nullptr;
};

TEST_F(Shake, ThePeakIsPulledBackAndTheRemainderCarried) {
  const SShakeParams p{10, 0, 200, 0, 0, 0};
  ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK);
  EXPECT_EQ(Work()->GetHalfPeriod(), 100u);
  SetFrameStep(16);
  // The half period is 100 ms with its peak at 50. The fourth step would reach 64 and is held at
  // 50, dropping the extra 14; the eighth reaches 114, which starts half-cycle 1 with the 14 ms
  // left over.
  const DWORD times[] = {16, 32, 48, 50, 66, 82, 98, 14};
  for (DWORD t : times) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    EXPECT_EQ(Work()->GetTime(), t);
  }
  EXPECT_EQ(Work()->GetIndex(), 1u);
  // The triangle goes out to +1 on even half-cycles: the peak frame shows it.
  ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(Work()->GetOffsetX(), 10);
}

TEST_F(Shake, AnEndlessShakeEndsWithAFadeAfterTheGivenHalfCycles) {
  const SShakeParams p{100, 50, 200, 0, 1, 0};
  ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK);
  SetFrameStep(50);
  // A half-cycle count of 0 means endless: the index alternates between 0 and 1 instead of
  // growing. At two 50 ms steps per half-cycle, six steps pass three of them and leave index 1 at
  // time 0.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    EXPECT_LE(Work()->GetIndex(), 1u);
  }
  ASSERT_EQ(Work()->GetIndex(), 1u);
  ASSERT_EQ(Work()->GetTime(), 0u);
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // 50 ms into half-cycle 1: its peak
  // The count is compared with the current index, not added to it: from index 1, a count of 3
  // leaves half-cycles 1 and 2 to play.
  ASSERT_EQ(EndShakeTask(slot, 3), S_OK);
  EXPECT_TRUE(Work()->IsDecaying());
  // The fade factor is 1 - sqrt(index / count): about 0.423 for half-cycle 1 and 0.184 for
  // half-cycle 2.
  const double first = float(1.0 - std::sqrt(1.0 / 3.0));
  const double second = float(1.0 - std::sqrt(2.0 / 3.0));
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // the end of half-cycle 1
  EXPECT_EQ(Work()->GetIndex(), 2u);
  ASSERT_EQ(Move(slot), TaskResult::Continue);  // the peak of half-cycle 2
  EXPECT_NEAR(Work()->GetLevel(), -second, 1e-6);
  EXPECT_EQ(Work()->GetOffsetX(), LONG(100 * -second));
  EXPECT_TRUE(slot->IsActive());
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(Work()->GetIndex(), 3u);
  EXPECT_FALSE(slot->IsActive());
  // Half-cycle 1 at its peak with the first factor.
  ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  ASSERT_EQ(Work()->GetIndex(), 1u);
  ASSERT_EQ(EndShakeTask(slot, 3), S_OK);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_NEAR(Work()->GetLevel(), first * std::sin(0.5 * 3.14159265358979), 1e-6);
  // A count of 0 leaves it endless without a fade.
  ASSERT_EQ(SetShakeCount(slot, 0), S_OK);
  EXPECT_FALSE(Work()->IsDecaying());
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_TRUE(slot->IsActive());
}

// A shorter count than the half-cycles already made ends it on its next step.
TEST_F(Shake, ACountBelowTheIndexStopsAtTheNextStep) {
  const SShakeParams p{10, 10, 200, 20, 1, 0};
  ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK);
  SetFrameStep(100);
  for (int i = 0; i < 40 && Work()->GetIndex() < 8; ++i)
    ASSERT_EQ(Move(slot), TaskResult::Continue);
  ASSERT_EQ(Work()->GetIndex(), 8u);
  // The index is already 8, so the stop has to accept an index past the count; a test for equality
  // with 6 would never be met.
  ASSERT_EQ(SetShakeCount(slot, 6), S_OK);
  EXPECT_TRUE(slot->IsActive());
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_FALSE(slot->IsActive());
}

TEST_F(Shake, RefusalsAndTheShortPeriod) {
  const SShakeParams wave2{10, 10, 200, 4, 2, 0};
  EXPECT_EQ(CreateShakeTask(&slot, nullptr, &wave2, 0, 100, 1), E_INVALIDARG);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(CreateShakeTask(&slot, nullptr, nullptr, 0, 100, 1), E_INVALIDARG);
  // A period below 2 ms would make a half period of 0, the step's divisor.
  for (DWORD period : {0u, 1u}) {
    const SShakeParams p{10, 10, period, 4, 0, 1};
    ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK);
    EXPECT_EQ(Work()->GetHalfPeriod(), 1u);
    SetFrameStep(16);
    while (slot->IsActive()) ASSERT_EQ(Move(slot), TaskResult::Continue);
    // Each 16 ms step is much longer than the 1 ms half period, yet the index must stop at exactly
    // 4 and not run past the count.
    EXPECT_EQ(Work()->GetIndex(), 4u);
  }
  size_t warnings = 0;
  for (const std::string& line : frametest::LogLines())
    warnings += line.find("shake period") != std::string::npos;
  EXPECT_EQ(warnings, 2u);
  CTaskInfo* none = nullptr;
  EXPECT_EQ(EndShakeTask(none, 3), E_INVALIDARG);
}

TEST_F(Shake, DrawsTheCopyAtItsOffsetUnlessEffectsAreOff) {
  const SShakeParams p{7, -3, 200, 0, 0, 0};
  FrameWith([&] { ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, 100, 1), S_OK); });
  ASSERT_TRUE(RunFrame());
  size_t mark = Mark();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  const auto draws = DrawsSince(mark, CTransformVertex::kFVF);
  ASSERT_EQ(draws.size(), 1u);
  const auto v = sprite_test::DrawnVertices<CTransformVertex>(draws[0]);
  // Direct3D 9 puts pixel centres on whole coordinates, so the quad is shifted by half a pixel to
  // line texels up with pixels; adding 0.5 back gives the shake offset.
  EXPECT_FLOAT_EQ(v[0].x + 0.5f, float(Work()->GetOffsetX()));
  EXPECT_FLOAT_EQ(v[0].y + 0.5f, float(Work()->GetOffsetY()));
  g_GameSystemInf.SetScreenEffectFlags(0);
  mark = Mark();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  // With effects off the draw returns before it opens a scene, and still reports Continue so the
  // task lives on.
  EXPECT_EQ(CountSince(mark, D3D9CallKind::BeginScene), 0u);
}

TEST(ShakeRecord, TheCommandRecord) {
  struct Case {
    LONG swings;
    DWORD extra, fade;
    DWORD halfCycles, decay;
  };
  // Each swing is two half-cycles and an extra of 1 adds one more: 3 swings give 6, or 7 with the
  // extra. A negative swing count becomes 0, which is endless, and a fade of 2 is reduced to 1.
  for (const Case& c :
       {Case{3, 0, 1, 6, 1}, Case{3, 1, 0, 7, 0}, Case{-1, 0, 0, 0, 0}, Case{0, 1, 2, 1, 1}}) {
    const SShakeParams p = MakeShakeParams(4, 5, 300, c.swings, c.extra, c.fade);
    EXPECT_EQ(p.halfCycles, c.halfCycles) << c.swings;
    EXPECT_EQ(p.decay, c.decay);
    EXPECT_EQ(p.wave, 1u);
    EXPECT_EQ(p.period, 300u);
  }
}

}  // namespace
