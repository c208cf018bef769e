// Focus lines: presets, spawning and capacity, the random reaches and widths,
// the zoom blur and its pulse, draining, the one draw, the effect setting and
// the refused values.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "Common/EffectControl/ScreenEffect/FocusLine.h"
#include "tests/Common/EffectControl/ScreenEffect/ScreenEffectTestSupport.h"

namespace {

using screeneffecttest::Draw;
using screeneffecttest::Move;
using screeneffecttest::ScreenEffectFixture;
using screeneffecttest::SetFrameStep;

// Builds a preset's record with no centre given and one fixed colour. The check is an EXPECT
// because a gtest ASSERT cannot leave a function that returns a value, so a refused preset is
// reported and the record is still handed back.
SFocusLineParams Preset(DWORD preset, BYTE blur = 0, BYTE pulse = 0) {
  SFocusLineParams p{};
  EXPECT_EQ(BuildFocusLineParams(&p, preset, nullptr, 0x203040, blur, pulse), S_OK);
  return p;
}

class FocusLine : public ScreenEffectFixture {
 protected:
  void SetUp() override {
    ScreenEffectFixture::SetUp();
    // Reaches and widths are random; seeding before each test makes its sequence repeat, whichever
    // tests ran earlier.
    std::srand(7);
  }
  // Looks the work up through the slot at each call, so after a second CreateFocusLineTask on the
  // same slot this gives the new task's work. A reference taken from Lines() before that belongs
  // to the old task.
  CTWork_FocusLine* Work() { return WorkOf<CTWork_FocusLine>(slot); }
  const std::vector<SFocusLine>& Lines() { return Work()->GetLines().GetLines(); }
  CTaskInfo* slot = nullptr;
};

TEST_F(FocusLine, PresetsCentreAndFlags) {
  SFocusLineParams p{};
  // The presets go up to 11, so 12 is the first number refused.
  EXPECT_EQ(BuildFocusLineParams(&p, 12, nullptr, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(BuildFocusLinePreset(nullptr, 0, nullptr, 0, 0, 0), E_INVALIDARG);
  p = Preset(4);
  // With a null centre the middle of the 1024 × 576 screen is taken: 1024 / 2 = 512 and 576 / 2 =
  // 288.
  EXPECT_EQ(p.centreX, 512);
  EXPECT_EQ(p.centreY, 288);
  EXPECT_EQ(p.spawnInterval, 2u);
  EXPECT_EQ(p.linesPerSpawn, 4u);
  EXPECT_EQ(p.lineLife, 200u);
  EXPECT_FLOAT_EQ(p.reachMin, 0.7f);
  EXPECT_FLOAT_EQ(p.reachMax, 0.9f);
  EXPECT_EQ(p.widthMin, 8);
  EXPECT_EQ(p.widthMax, 20);
  EXPECT_EQ(p.opacity, 158u);
  // The record carries a blur opacity even though no blur was asked for; the flags switch the
  // blur, not this value.
  EXPECT_EQ(p.blurOpacity, 200u);
  EXPECT_EQ(p.colour, 0x203040u);
  const POINT centre{100, -20};
  ASSERT_EQ(BuildFocusLineParams(&p, 0, &centre, 0, 0, 0), S_OK);
  EXPECT_EQ(p.centreX, 100);
  // A centre off the screen is kept as given and not clamped.
  EXPECT_EQ(p.centreY, -20);
  struct Case {
    BYTE blur, pulse;
    DWORD flags;
  };
  // Bit 0 is the blur and bit 1 the pulse. The pulse counts only together with the blur: blur 1
  // and pulse 1 give 3, but blur 0 and pulse 1 give 0 and not 2.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{1, 1, 3}, Case{0, 1, 0}})
    EXPECT_EQ(Preset(0, c.blur, c.pulse).flags, c.flags);
  // Reaches are passed in percent here, so 30 and 60 become 0.3 and 0.6. The blur bit is set in
  // both calls, and the last argument adds the pulse bit: 1 gives flags 3, 0 gives flags 1.
  const SFocusLineParams m = MakeFocusLineParams(10, 20, 3, 4, 150, 30, 60, 2, 5, 99, 7, 88, 1);
  EXPECT_EQ(m.flags, 3u);
  EXPECT_FLOAT_EQ(m.reachMin, 0.3f);
  EXPECT_FLOAT_EQ(m.reachMax, 0.6f);
  EXPECT_EQ(MakeFocusLineParams(0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0).flags, 1u);
}

TEST_F(FocusLine, SpawnsPerIntervalUpToTheCapacity) {
  SFocusLineParams p = Preset(9);  // interval 2, 6 lines, life 200
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  SetFrameStep(16);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  // One step of 16 ms holds eight intervals of 2 ms with 6 lines each: 8 * 6 = 48.
  EXPECT_EQ(Lines().size(), 48u);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  // After 31 steps (496 ms) old lines expire as fast as new ones come: 200 ms / 2 ms * 6 = 600.
  // Lines arrive 48 at a time, so 12 or 13 living batches give 576 or 624, which the tolerance of
  // 60 takes in.
  EXPECT_NEAR(double(Lines().size()), 600.0, 60.0);
  p.spawnInterval = 1;
  p.linesPerSpawn = 100;
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  // One step now asks for 16 * 100 = 1600 lines, more than the 1000 there is room for. Five steps
  // are 80 ms, well inside a life of 200 ms, so no line expires and the count stays at the
  // capacity.
  EXPECT_EQ(Work()->GetLines().GetCapacity(), 1000u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    EXPECT_LE(Lines().size(), 1000u);
  }
  EXPECT_EQ(Lines().size(), 1000u);
}

TEST_F(FocusLine, ReachesAndWidthsStayInTheirRanges) {
  SFocusLineParams p = Preset(0);  // reach 0.3-0.6, width 4-10
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  SetFrameStep(16);
  std::set<int> reaches, widths;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    for (const SFocusLine& line : Lines()) {
      const float thousandths = line.reach * 1000.0f;
      // A reach is picked in whole thousandths, so scaled by 1000 it must be an integer up to
      // float rounding.
      EXPECT_NEAR(thousandths, std::round(thousandths), 1e-3);
      reaches.insert(int(std::lround(thousandths)));
      widths.insert(int(line.width));
    }
  }
  EXPECT_GE(*reaches.begin(), 300);
  // The upper bounds are left out of the draw: a range of 0.3 to 0.6 gives 300 to 599 thousandths,
  // and a width range of 4 to 10 gives 4 to 9.
  EXPECT_LE(*reaches.rbegin(), 599);
  EXPECT_GT(reaches.size(), 100u);
  EXPECT_EQ(widths, (std::set<int>{4, 5, 6, 7, 8, 9}));
  // Equal bounds are allowed and leave nothing to draw: each line gets the lower bound itself.
  p.reachMax = p.reachMin;
  p.widthMax = p.widthMin;
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  for (const SFocusLine& line : Lines()) {
    EXPECT_FLOAT_EQ(line.reach, 0.3f);
    EXPECT_EQ(line.width, 4.0f);
  }
  // Every outer point lies beyond the screen's corners by the line's width.
  for (const SFocusLine& line : Lines()) {
    // Measured from the default centre. All widths are 4 here, so the half sizes 512 and 288 grow
    // to 516 and 292, and the distance is about 592.9 against 587.4 for the corner itself.
    const float dx = line.outerX - 512, dy = line.outerY - 288;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), std::sqrt(516.0f * 516.0f + 292.0f * 292.0f), 0.01);
  }
}

// Blur opacity 255: six copies at 99 %, 101 %, 98 %, 102 %, 97 %, 103 %.
TEST_F(FocusLine, TheZoomBlurAndItsPulse) {
  const DWORD expected[6] = {140, 105, 80, 60, 42, 27};
  for (DWORD k = 0; k < 6; ++k) EXPECT_EQ(CFocusLine::BlurCopyOpacity(k, 255), expected[k]);
  SFocusLineParams p = Preset(2, 1);
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  // Drawn before the first move, while the zoom step still leaves the copies at their full
  // offsets.
  size_t mark = Mark();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  EXPECT_EQ(SpriteAlphas(mark), std::vector<DWORD>(expected, expected + 6));
  const auto blur = DrawsSince(mark, CTransformVertex::kFVF);
  ASSERT_EQ(blur.size(), 1u);
  const auto v = sprite_test::DrawnVertices<CTransformVertex>(blur[0]);
  const float widths[6] = {0.99f, 1.01f, 0.98f, 1.02f, 0.97f, 1.03f};
  // Six vertices make one copy, and the first two span its width. The first copy should be 1024 *
  // 0.99 = 1013.76 wide; the tolerance of about one pixel allows for whole-pixel corners.
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(v[k * 6 + 1].x - v[k * 6].x, 1024 * widths[k], 1.01f) << k;
  // Without the blur bit no copy is taken, the pulse bit alone changes nothing.
  p = Preset(2);
  // Set by hand, because the builder drops a pulse without a blur and would give 0.
  p.flags = 2;
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  mark = Mark();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  EXPECT_EQ(CountSince(mark, D3D9CallKind::StretchRect), 0u);
  EXPECT_TRUE(DrawsSince(mark, CTransformVertex::kFVF).empty());
  // Pulsing: 0.8 and 1.0 in turn every 30 ms.
  p = Preset(0, 1, 1);
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  CFocusLine& lines = Work()->GetLines();
  const float steps[] = {1.0f, 0.8f, 1.0f, 0.8f};
  for (float step : steps) {
    // The 30 ms come in two uneven updates, so the time has to add up across calls. The checks
    // fall at 30, 60, 90 and 120 ms.
    ASSERT_EQ(lines.Update(29), S_OK);
    ASSERT_EQ(lines.Update(1), S_OK);
    EXPECT_EQ(lines.GetZoomStep(), step);
  }
}

TEST_F(FocusLine, ATimedEffectDrainsThenStops) {
  const SFocusLineParams p = Preset(0);
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 500, &p, 0, 100, 1), S_OK);
  SetFrameStep(16);
  DWORD time = 0;
  while (Work()->GetLines().IsSpawning()) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    time += 16;
  }
  // Spawning ends with the first step that reaches 500 ms: 31 steps are 496 ms, 32 are 512 ms.
  EXPECT_EQ(time, 512u);
  EXPECT_FALSE(Lines().empty());
  while (slot->IsActive()) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    time += 16;
    ASSERT_LT(time, 2000u);
  }
  EXPECT_TRUE(Lines().empty());
  // The task outlives its spawning by 13 steps, the 208 ms in which the last lines expire, and
  // stops only when none is left.
  EXPECT_EQ(time, 512u + 208u);

  // An endless effect told to end spawns nothing more and stops once empty.
  ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK);
  // A duration of 0 means endless: after 640 ms the task is still active.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_TRUE(slot->IsActive());
  ASSERT_EQ(StopFocusLineTask(slot), S_OK);
  const size_t before = Lines().size();
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_LE(Lines().size(), before);
  int frames = 0;
  while (slot->IsActive()) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    // Bounds the loop, so that a task which never drains fails the test and does not hang it.
    ASSERT_LT(++frames, 20);
  }
  EXPECT_EQ(EndFocusLineTask(nullptr), E_INVALIDARG);
}

// One user-pointer draw of two triangles a line, opaque only at the outer
// point; nothing with the setting off though the lines go on.
TEST_F(FocusLine, OneDrawForAllLines) {
  const SFocusLineParams p = Preset(1);
  FrameWith([&] { ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), S_OK); });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(RunFrame());
  size_t mark = Mark();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  const auto draws = DrawsSince(mark, CTransformVertexNT::kFVF);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a0, DWORD(D3DPT_TRIANGLELIST));
  // The second argument of the draw is the primitive count, two triangles for each line.
  EXPECT_EQ(draws[0].a1, 2 * Lines().size());
  // The stride: four floats of position and one DWORD of colour make 20 bytes.
  EXPECT_EQ(draws[0].a2, 20u);
  const auto v = sprite_test::DrawnVertices<CTransformVertexNT>(draws[0]);
  const SFocusLine& first = Lines().front();
  EXPECT_EQ(v[1].color >> 24, CFocusLine::OuterAlpha(first.progress, 148));
  EXPECT_EQ(v[0].color >> 24, 0u);
  EXPECT_EQ(v[2].color >> 24, 0u);
  EXPECT_EQ(v[0].color & 0xFFFFFF, 0x403020u);  // red 0x40 from 0x00BBGGRR
  EXPECT_EQ(CFocusLine::OuterAlpha(0.25f, 255), 255u);
  EXPECT_EQ(CFocusLine::OuterAlpha(0.75f, 255), 127u);
  // The fade is truncated to a whole number before the opacity scales it: 0.75 gives 127, then 127
  // * 148 / 255 = 73.
  EXPECT_EQ(CFocusLine::OuterAlpha(0.75f, 148), 127u * 148 / 255);
  EXPECT_EQ(CFocusLine::OuterAlpha(1.0f, 255), 0u);

  g_GameSystemInf.SetScreenEffectFlags(0);
  mark = Mark();
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(DrawsSince(mark, CTransformVertexNT::kFVF).empty());
  EXPECT_NE(Lines().size(), 0u);
}

TEST_F(FocusLine, ValuesOutsideTheirRangesAreRefused) {
  CFocusLine lines;
  // A fresh object has no room for lines until SetCapacity succeeds.
  EXPECT_EQ(lines.Draw(), KP_E_NO_WORK);
  EXPECT_EQ(lines.SetCapacity(0), E_INVALIDARG);
  EXPECT_EQ(lines.SetCapacity(4001), E_INVALIDARG);
  EXPECT_EQ(lines.SetCapacity(4000), S_OK);
  EXPECT_EQ(lines.SetSpawnInterval(0), E_INVALIDARG);
  EXPECT_EQ(lines.SetSpawnInterval(1001), E_INVALIDARG);
  EXPECT_EQ(lines.SetLinesPerSpawn(101), E_INVALIDARG);
  EXPECT_EQ(lines.SetLineLife(0), E_INVALIDARG);
  EXPECT_EQ(lines.SetCentre(nullptr), E_INVALIDARG);
  // Left equals right, so the rectangle has no width.
  const RECT empty{10, 10, 10, 20};
  EXPECT_EQ(lines.SetArea(&empty), E_INVALIDARG);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Reach {
    float min, max;
  };
  for (const Reach& r :
       {Reach{nan, 0.5f}, Reach{0.1f, inf}, Reach{3e6f, 3e6f}, Reach{-2e6f, 2.2e6f}}) {
    EXPECT_EQ(lines.SetReachRange(r.min, r.max), E_INVALIDARG) << r.min << " " << r.max;
    // A refused pair leaves the earlier range in place, here the initial 1.
    EXPECT_EQ(lines.GetReachRange(), 1);
  }
  EXPECT_EQ(lines.SetReachRange(-1e6f, 1e6f), S_OK);
  // Each bound fits a LONG, but the difference does not: the largest LONG plus 2 overflows, and so
  // does 1 minus the smallest one.
  EXPECT_EQ(lines.SetWidthRange(-2, std::numeric_limits<LONG>::max()), E_INVALIDARG);
  EXPECT_EQ(lines.SetWidthRange(std::numeric_limits<LONG>::min(), 1), E_INVALIDARG);
  EXPECT_EQ(lines.GetWidthRange(), 1);
  EXPECT_EQ(lines.SetWidthRange(-5, 5), S_OK);
  EXPECT_EQ(lines.GetWidthRange(), 10);

  // A record with such a value makes no task.
  SFocusLineParams p = Preset(0);
  p.reachMax = nan;
  EXPECT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), E_INVALIDARG);
  p = Preset(0);
  p.lineLife = 1001;
  EXPECT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, 100, 1), E_INVALIDARG);
  // Both refusals above leave the slot null, so a caller can test the slot as well as the result.
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(CreateFocusLineTask(&slot, nullptr, 0, nullptr, 0, 100, 1), E_INVALIDARG);
}

}  // namespace
