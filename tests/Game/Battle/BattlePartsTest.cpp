// The battle's pieces on their own: sprites looping and playing once, the
// star shots' flight, the light's sparkles and star points, the star test
// and the command's time conversion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Game/AdvPart/AdvBattleCommands.h"
#include "Game/Battle/BattleParts.h"
#include "Game/Battle/BattlePux.h"
#include "Game/Battle/BattleSprite.h"
#include "tests/Game/Battle/BattleTestSupport.h"

namespace {

// The middle number is how many steps a frame is held, so one pass takes 2 + 1 + 1 = 4 steps. The
// step counts in the test below rely on that total.
constexpr SPRANM_T kThree[] = {{0, 2, 10}, {1, 1, 20}, {2, 1, 30}};

TEST(BattleSprite, ALoopReturnsToFrameZeroAndAOnceSpriteHoldsItsLastFrame) {
  CSpritePuxT<SPRANM_T> loop;
  loop.Construct(kThree, 3, nullptr);
  std::vector<INT32> frames;
  for (int i = 0; i < 6; ++i) {
    loop.Step();
    frames.push_back(loop.FrameIndex());
  }
  // Construct already stands on frame 0, so the first Step uses up one of its two steps and the
  // second moves on to frame 1. The fourth Step completes the pass and wraps to 0, and the fifth
  // again leaves frame 0 in place.
  EXPECT_EQ(frames, (std::vector<INT32>{0, 1, 2, 0, 0, 1}));
  EXPECT_FALSE(loop.IsStopped());

  CSpritePuxT<SPRANM_T> once;
  once.Construct(kThree, 3, nullptr);
  once.PlayOnce();
  // The fourth step is the one on which the loop above wrapped; here it must stop the sprite and
  // leave the index at 2.
  for (int i = 0; i < 4; ++i) once.Step();
  EXPECT_TRUE(once.IsStopped());
  EXPECT_EQ(once.FrameIndex(), 2);
  // Re-armed, it holds the last frame and ends again at once.
  once.PlayOnce();
  once.Step();
  EXPECT_TRUE(once.IsStopped());
  EXPECT_EQ(once.FrameIndex(), 2);
  // A new animation starts at frame 0 and keeps the way of stepping.
  once.SetAnimation(kThree, 3, nullptr);
  EXPECT_EQ(once.FrameIndex(), 0);
  EXPECT_TRUE(once.IsStopped());

  CSpritePuxT<SPRANM_T> empty;
  empty.ConstructEmpty();
  empty.Step();
  CTransformVertex quad[4];
  EXPECT_TRUE(empty.IsStopped());
  // An empty sprite has no frame to place, so the returned colour is 0, which also means alpha 0.
  EXPECT_EQ(empty.Setup(quad, 0, 0), 0u);
}

TEST(BattleSprite, SetupPlacesTheFramePictureAndGivesItsAlpha) {
  const SBattleSpriteTable& cursor = BattleCursorSprite();
  CSpritePuxT<SPRANM_T> sprite;
  sprite.Construct(cursor.frames, cursor.count, cursor.pictures);
  CTransformVertex quad[4];
  EXPECT_EQ(sprite.Setup(quad, 100, 50), 0xA0FFFFFFu);  // frame 0: alpha 160
  // (1, 453, 40, 40) with origin (20, 20) at (100, 50), scale 1.
  EXPECT_FLOAT_EQ(quad[1].x, 100 - 20.5f);
  // Vertex 1 is the top left corner. The extra 0.5 is the Direct3D 9 half-pixel shift that lines
  // texels up with pixel centres.
  EXPECT_FLOAT_EQ(quad[1].y, 50 - 20.5f);
  EXPECT_FLOAT_EQ(quad[1].u, 1 / 1024.0f);
  EXPECT_FLOAT_EQ(quad[1].v, 453 / 1024.0f);
  // Vertex 3 lies on the right edge: source x 1 plus width 40 gives 41, over a sheet 1024 wide.
  EXPECT_FLOAT_EQ(quad[3].u, 41 / 1024.0f);
}

TEST(BattleShot, ShotsWaitTheirDelayThenFlyToTheAimShrinkingAndSpinning) {
  std::vector<INT32> sounds;
  // A lambda without captures cannot name the local vector, but it can use a static, so the hook
  // reaches the vector through this pointer.
  static std::vector<INT32>* heard;
  heard = &sounds;
  SetBattleSoundHook([](INT32 n) { heard->push_back(n); });
  for (INT32 i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    CBattleShot shot;
    shot.Prepare(i, 812, 688);
    // The waiting shots start at alpha 255, 192, 129, 66 and 3. The start of the flight replaces
    // these values, as checked further down.
    EXPECT_EQ(shot.Alpha(), 255 - 63 * i);
    EXPECT_FALSE(shot.IsVisible());
    shot.Launch();
    EXPECT_TRUE(shot.IsVisible());
    EXPECT_EQ(shot.Countdown(), i + 30);
    int steps = 0;
    while (shot.GetMove() == CBattleShot::kDelay) {
      shot.Step();
      ++steps;
    }
    EXPECT_EQ(steps, i + 30);
    // This step only sets the speed: 300 / 30 = 10 across and 400 / 30 = 13.33 down. The position
    // changes from the next step on, hence X = 512 + 10 = 522 there.
    shot.Step();  // FlyStart: (300, 400) away, 500 long over 30 steps
    EXPECT_EQ(shot.GetMove(), CBattleShot::kFly);
    EXPECT_NEAR(shot.VX(), 10.0f, 1e-4);
    EXPECT_NEAR(shot.VY(), 400.0f / 30, 1e-4);
    EXPECT_EQ(shot.Alpha(), i == 0 ? 255 : 100 - 20 * i);
    shot.Step();
    EXPECT_NEAR(shot.X(), 522.0f, 1e-3);
    EXPECT_FLOAT_EQ(shot.Scale(), 0.85f);
    EXPECT_FLOAT_EQ(shot.Rotation(), 2048.0f);
    // One Fly step has been taken already, so these 29 complete the 30 that cover the whole
    // distance.
    for (int s = 1; s < 30; ++s) shot.Step();
    EXPECT_TRUE(shot.IsFinished());
    EXPECT_FALSE(shot.IsVisible());
    EXPECT_NEAR(shot.X(), 812.0f, 0.05);  // the last Fly step moves too
    // The tolerance is wider than for the speed because 30 float additions pile up their rounding
    // errors.
    EXPECT_NEAR(shot.Y(), 688.0f, 0.05);
  }
  EXPECT_EQ(sounds, std::vector<INT32>{13});  // shot 0 only
  // The hook must go before the test returns, since it writes through a pointer to a vector that
  // dies with this scope.
  SetBattleSoundHook(nullptr);

  // The distance is 0 here, so dividing by it to get a direction would give no usable speed. The
  // 70 steps outlast 30 of delay, 1 of FlyStart and 30 of flight, so the last 9 also show that a
  // finished shot stays put.
  CBattleShot centre;  // aimed at the centre: no speed
  centre.Prepare(0, 512, 288);
  centre.Launch();
  for (int s = 0; s < 70; ++s) centre.Step();
  EXPECT_FLOAT_EQ(centre.VX(), 0.0f);
  EXPECT_FLOAT_EQ(centre.VY(), 0.0f);
  EXPECT_FLOAT_EQ(centre.X(), 512.0f);
  EXPECT_LT(centre.Scale(), 0.1f);
}

TEST(BattleLight, OneSparkleEveryEightStepsNoneWhileItsRingSlotLivesAndTheyDrift) {
  TWork_CBattlePuxLight light;
  light.EmitSparkle(10, 20);  // step 0
  EXPECT_TRUE(light.sparkles[0].alive);
  for (int i = 0; i < 7; ++i) {
    light.Run();
    light.EmitSparkle(30, 40);  // steps 1..7
  }
  EXPECT_FALSE(light.sparkles[1].alive);
  // Each Run moves the sparkle down by 1.5, and the refused calls in between neither restart nor
  // move it.
  EXPECT_FLOAT_EQ(light.sparkles[0].y, 20 + 7 * 1.5f);
  light.Run();  // step 8
  light.EmitSparkle(30, 40);
  EXPECT_TRUE(light.sparkles[1].alive);
  // A sparkle lives 15 frames of 2 steps.
  for (int i = 0; i < 22; ++i) light.Run();
  // The first sparkle has now seen 8 + 22 = 30 runs, its full 15 * 2, while the second is only 22
  // runs old.
  EXPECT_FALSE(light.sparkles[0].alive);
  EXPECT_TRUE(light.sparkles[1].alive);

  // The ring wraps; a live slot keeps a new sparkle out.
  TWork_CBattlePuxLight ring;
  ring.ringIndex = 39;
  ring.sparkles[39].alive = true;
  ring.EmitSparkle(1, 1);
  // A refused sparkle leaves the index where it is, so the same slot is tried again. Once the slot
  // is free it is filled and the index wraps from 39 to 0.
  EXPECT_EQ(ring.ringIndex, 39);
  ring.sparkles[39].alive = false;
  ring.EmitSparkle(1, 1);
  EXPECT_EQ(ring.ringIndex, 0);

  // Star points: six at most, cleared together, pulsing without drift.
  for (int i = 0; i < 7; ++i) light.AddStarPoint(static_cast<float>(i), 5);
  // The seventh point is dropped without overwriting an earlier one.
  EXPECT_EQ(light.StarPointCount(), 6);
  EXPECT_TRUE(light.IsStarComplete());
  for (int i = 0; i < 5; ++i) light.Run();
  EXPECT_EQ(light.points[0].frame, 0);  // five frames of one step: round again
  EXPECT_FLOAT_EQ(light.points[0].y, 5.0f);
  light.ClearStarPoints();
  EXPECT_EQ(light.StarPointCount(), 0);
  EXPECT_FALSE(light.points[5].alive);
}

// --- the star test ---------------------------------------------------------------------------

using Points = std::vector<std::pair<INT32, INT32>>;

// Reads exactly six entries, so the caller must pass at least that many.
bool Valid(const Points& p) {
  float points[6][2];
  for (int i = 0; i < 6; ++i) {
    points[i][0] = static_cast<float>(p[i].first);
    points[i][1] = static_cast<float>(p[i].second);
  }
  return TWork_CBattlePux::IsValidStar(points);
}

// Covers five starting vertices in both directions, at two radii. StarPoints goes 144 degrees
// round at each stroke and ends on its first point.
TEST(BattleStar, EveryStartAndDirectionIsValidAndCircleOrderIsNot) {
  for (int k = 0; k < 5; ++k) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(k * 2 + forward);
      EXPECT_TRUE(Valid(battletest::StarPoints(k, forward)));
      EXPECT_TRUE(Valid(battletest::StarPoints(k, forward, 150)));
    }
  }
  // Neighbouring vertices in order round the circle: -90, -18, 54, 126, -162.
  Points circle;
  // These strokes turn by 72 degrees instead of 144. Every point is on the circle and at a vertex
  // and the last closes the figure, so only the order can cause the refusal.
  for (double d : {-90.0, -18.0, 54.0, 126.0, -162.0, -90.0}) {
    const double a = d * 3.14159265358979 / 180;
    circle.emplace_back(static_cast<INT32>(std::lround(512 + 200 * std::cos(a))),
                        static_cast<INT32>(std::lround(288 + 200 * std::sin(a))));
  }
  EXPECT_FALSE(Valid(circle));
  // A last point elsewhere than the first vertex.
  Points open = battletest::StarPoints(0, true);
  open[5] = open[4];
  EXPECT_FALSE(Valid(open));
}

// The bounds behave as if the distance were cut to a whole number: 267.9 still counts as 267,
// while 142.9 falls short of 143.
TEST(BattleStar, TheCircleIsDistances143To267) {
  const struct {
    float distance;
    bool on;
  } cases[] = {{142.9f, false}, {143.0f, true}, {267.9f, true}, {268.0f, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(TWork_CBattlePux::IsOnCircle(512, 288 - c.distance), c.on);
    EXPECT_EQ(TWork_CBattlePux::IsOnCircle(512 + c.distance, 288), c.on);
  }
  // A star whose first point lies at 142 is no star; at 268 for a later point neither.
  Points near = battletest::StarPoints(0, true);
  // First and last point move together so that the star stays closed and the distance alone
  // decides.
  near[0] = near[5] = {512, 288 - 142};
  EXPECT_FALSE(Valid(near));
  near[0] = near[5] = {512, 288 - 143};
  EXPECT_TRUE(Valid(near));
  Points far = battletest::StarPoints(0, true);
  // Entry 2 of this star belongs at -18 degrees, so the angle stays right. Rounding gives an
  // offset of (255, -83), about 268.2 from the centre, which is still outside.
  far[2] = {512 + static_cast<INT32>(std::lround(268 * std::cos(-18 * 3.14159265358979 / 180))),
            288 + static_cast<INT32>(std::lround(268 * std::sin(-18 * 3.14159265358979 / 180)))};
  EXPECT_FALSE(Valid(far));
}

TEST(BattleStar, TheFirstPointMustLieStrictlyWithin18DegreesLaterOnesMayLieOnTheBound) {
  const float t = 18.0f * 0.017453292f;
  const float degree = 0.017453292f;
  for (INT32 k = 0; k < 5; ++k) {
    // The centres are in stroke order, the same as in StarPoints, not in order round the circle.
    // The checks exactly on the bound compare floats, so a bound computed in another way could
    // differ in the last bit and turn them over.
    const float centre = std::array<float, 5>{-90.0f, 126.0f, -18.0f, -162.0f, 54.0f}[k] * degree;
    SCOPED_TRACE(k);
    EXPECT_FALSE(TWork_CBattlePux::IsAtVertex(centre - t, k, false));
    EXPECT_FALSE(TWork_CBattlePux::IsAtVertex(centre + t, k, false));
    EXPECT_TRUE(TWork_CBattlePux::IsAtVertex(centre - t, k, true));
    EXPECT_TRUE(TWork_CBattlePux::IsAtVertex(centre + t, k, true));
    EXPECT_TRUE(TWork_CBattlePux::IsAtVertex(centre + t * 0.99f, k, false));
    EXPECT_FALSE(TWork_CBattlePux::IsAtVertex(centre + t * 1.01f, k, true));
  }
  // Vertices wrap forwards and backwards through the cycle.
  EXPECT_TRUE(TWork_CBattlePux::IsAtVertex(-90 * degree, 5, true));
  // C++ gives -1 % 5 as -1, so a plain remainder is not enough: -1 has to reach vertex 4 at 54
  // degrees, as 5 reaches vertex 0.
  EXPECT_TRUE(TWork_CBattlePux::IsAtVertex(54 * degree, -1, true));
}

// The cases fit time * 60 / 1000 frames, at least 1, and a step of 72000 / frames. For 100 that is
// 6 frames and 12000; 9 gives 0 before the minimum raises it to 1.
TEST(BattleTime, TheTimeValueBecomesStepsAndAGaugeStep) {
  const struct {
    INT32 time, frames, step;
  } cases[] = {{100, 6, 12000}, {1000, 60, 1200}, {9, 1, 72000},
               {8, 1, 72000},   {-5, 1, 72000},   {600000, 36000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    INT32 frames = 0, step = 0;
    BattleTimeToGauge(c.time, &frames, &step);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(step, c.step);
  }
}

}  // namespace

// --- drawn pieces on the recording device ---------------------------------------------------

namespace {

class BattleDrawRecording : public sprite_test::RecordingTest {
 protected:
  // Returns one vertex list per draw call, in drawing order, for everything recorded since the
  // last ClearCalls. A test that draws repeatedly has to clear first.
  std::vector<std::vector<CTransformVertex>> Quads() {
    std::vector<std::vector<CTransformVertex>> quads;
    for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP))
      quads.push_back(sprite_test::DrawnVertices<CTransformVertex>(call));
    return quads;
  }
};

TEST_F(BattleDrawRecording, AShakenBackgroundFillsTheGapWithTheUnshiftedEdgeFirst) {
  TWork_CBattlePuxBG bg;
  bg.picture = MakeSolidTexture(1024, 0xFF808080u);
  const struct {
    INT32 sx, sy;
    // The pieces stand in drawing order, the shifted picture last. For (-5, 0) the gap is on the
    // right, so a strip from source x 1019 is drawn at 1019 before the picture at -5; shaking on
    // both axes needs two strips.
    std::vector<std::array<float, 3>> pieces;  // screen x, y and source u (pixels) of each
  } cases[] = {
      {-5, 0, {{1019, 0, 1019}, {-5, 0, 0}}},
      {7, 0, {{0, 0, 0}, {7, 0, 0}}},
      {0, -3, {{0, 573, 0}, {0, -3, 0}}},
      {4, 6, {{0, 0, 0}, {0, 0, 0}, {4, 6, 0}}},
      {0, 0, {{0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sx * 100 + c.sy);
    recorder->ClearCalls();
    bg.shakeX = c.sx;
    bg.shakeY = c.sy;
    DrawBattleBackground(device, bg);
    const auto quads = Quads();
    // This has to be an ASSERT, because the loop indexes the expected pieces by the number of
    // quads drawn.
    ASSERT_EQ(quads.size(), c.pieces.size());
    for (size_t i = 0; i < quads.size(); ++i) {
      EXPECT_FLOAT_EQ(quads[i][1].x, c.pieces[i][0] - 0.5f) << i;
      EXPECT_FLOAT_EQ(quads[i][1].y, c.pieces[i][1] - 0.5f) << i;
      EXPECT_FLOAT_EQ(quads[i][1].u, c.pieces[i][2] / 1024.0f) << i;
    }
  }
  // The gap strip of (-5, 0) is 5 wide and 576 tall.
  bg.shakeX = -5;
  bg.shakeY = 0;
  recorder->ClearCalls();
  DrawBattleBackground(device, bg);
  // Quads() returns a temporary, so the strip is copied; a reference to its front would dangle
  // after this line.
  const auto strip = Quads().front();
  EXPECT_FLOAT_EQ(strip[3].x - strip[1].x, 5.0f);
  EXPECT_FLOAT_EQ(strip[0].y - strip[1].y, 576.0f);
}

TEST_F(BattleDrawRecording, TheLightSamplesTheSheetAtDoubledCoordinates) {
  TWork_CBattlePuxLight light;
  light.texture = MakeSolidTexture(1024, 0xFFFFFFFFu);
  light.EmitSparkle(100, 100);   // picture (85, 453, 40, 40), scale 0.8
  light.AddStarPoint(300, 300);  // picture (43, 453, 40, 40), scale 0.5
  light.Draw(device);
  const auto quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  // Only the source rectangle is doubled: 85 * 2 = 170, 453 * 2 = 906 and (85 + 40) * 2 = 250. The
  // size on screen still comes from the plain 40, times the scale: 32 for the sparkle and 20 for
  // the star point.
  EXPECT_FLOAT_EQ(quads[0][1].u, 170 / 1024.0f);
  EXPECT_FLOAT_EQ(quads[0][1].v, 906 / 1024.0f);
  EXPECT_FLOAT_EQ(quads[0][3].u, 250 / 1024.0f);
  EXPECT_NEAR(quads[0][3].x - quads[0][1].x, 40 * 0.8f, 1e-3);
  EXPECT_FLOAT_EQ(quads[1][1].u, 86 / 1024.0f);
  EXPECT_NEAR(quads[1][3].x - quads[1][1].x, 40 * 0.5f, 1e-3);
}

}  // namespace
