// The transition kinds: their clamps and timing tables, and each kind run
// through its frames on the recording device.
#include <cmath>
#include <cstring>
#include <functional>

#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/Transition/TransMosaic.h"
#include "Common/EffectControl/Transition/TransRollFlip.h"
#include "Common/EffectControl/Transition/TransWipe.h"
#include "Common/EffectControl/Transition/TransZoom.h"
#include "Common/EffectControl/TransitionTestSupport.h"
#include "support/TaskSlot.h"

namespace {

// Init returns the mode it settled on, and Advance returns true once the duration is reached. The
// steps given to Advance add up.
TEST(TransitionZoom, CurvesModesAndClamps) {
  CTWork_Trans_Zoom zoom;
  EXPECT_EQ(zoom.Init(1000, 0x1003, 2.2f), 3u);
  zoom.Advance(500, true, true);
  // The values fit a fifth power: half the time left gives 0.5^5 = 0.03125, so the scale is 1 +
  // 2.2 * 0.03125 = 1.06875 and the alpha 255 * 0.03125 = 7.97, cut to 7. The second scale fits a
  // straight line, 1 + 2.2 * 0.5 = 2.1.
  EXPECT_FLOAT_EQ(zoom.GetScale(), 1.06875f);
  EXPECT_EQ(zoom.GetAlpha(), 7);
  EXPECT_FLOAT_EQ(zoom.GetSecondScale(), 2.1f);

  EXPECT_EQ(zoom.Init(1000, 0x1000, 50.0f), 0u);
  // With true as second argument the scale runs down from 1 + factor, here 51, to 1, and the alpha
  // falls with it from 255 to 0.
  zoom.Advance(0, true, false);
  EXPECT_FLOAT_EQ(zoom.GetScale(), 51.0f);
  EXPECT_EQ(zoom.GetAlpha(), 255);
  EXPECT_TRUE(zoom.Advance(1000, true, false));
  EXPECT_FLOAT_EQ(zoom.GetScale(), 1.0f);
  EXPECT_EQ(zoom.GetAlpha(), 0);

  EXPECT_EQ(zoom.Init(1000, 2, 50.0f), 2u);
  EXPECT_FALSE(zoom.AdvanceInOut(500));
  EXPECT_EQ(zoom.GetAlpha(), 255);  // exactly half: still the old picture
  EXPECT_FLOAT_EQ(zoom.GetScale(), 51.0f);
  // One millisecond past the half the pictures have changed over, while the scale must still be
  // close to its peak of 51.
  zoom.AdvanceInOut(1);
  EXPECT_EQ(zoom.GetAlpha(), 0);
  EXPECT_GT(zoom.GetScale(), 49.0f);

  // All three arguments are out of range: the duration is raised to 10, the factor lowered to 50,
  // and mode 5 becomes 0.
  EXPECT_EQ(zoom.Init(5, 0x1005, 80.0f), 0u);
  EXPECT_EQ(zoom.GetDuration(), 10u);
  EXPECT_FLOAT_EQ(zoom.GetFactor(), 50.0f);
  zoom.Init(1000, 0x3001, 10.0f);  // other curve bits: linear
  zoom.Advance(250, false, false);
  // With false as second argument the scale grows from 1: a quarter of the time gives 1 + 10 *
  // 0.25 = 3.5.
  EXPECT_FLOAT_EQ(zoom.GetScale(), 3.5f);

  const RECT screen{0, 0, 1024, 576};
  // Scale 2 shows the middle half of the screen: 1024 / 2 = 512 wide, so left is (1024 - 512) / 2
  // = 256, and likewise 288 high with top at 144.
  const RECT source = ZoomSourceRect(screen, 2.0f, 2.0f);
  EXPECT_EQ(source.left, 256);
  EXPECT_EQ(source.top, 144);
  EXPECT_EQ(source.right, 768);
  EXPECT_EQ(source.bottom, 432);
}

TEST(TransitionWipe, GeometryAndTravel) {
  CTWork_Trans_Wipe wipe;
  // At angle 0 the soft edge starts wholly left of the screen, from -100 to 0, and has to cross
  // its own width as well: 1024 + 100 = 1124.
  wipe.Init(1000, 0.0f, 100);
  EXPECT_NEAR(wipe.GetStart().x, -100.0f, 1e-3);
  EXPECT_NEAR(wipe.GetStart().y, 0.0f, 1e-3);
  EXPECT_NEAR(wipe.GetDirection().x, 1.0f, 1e-6);
  EXPECT_NEAR(wipe.GetCross().y, 576.0f, 1e-3);
  EXPECT_FLOAT_EQ(wipe.GetTravel(), 1124.0f);
  EXPECT_TRUE(wipe.Advance(1000));
  // The transparent edge has reached the right border.
  EXPECT_NEAR(wipe.GetStart().x + wipe.GetOffset(), 1024.0f, 1e-3);
  wipe.Init(1000, 0.0f, 0);
  EXPECT_FLOAT_EQ(wipe.GetEdge(), 0.0f);  // hard edge: P0 and P1 coincide
  // Duration 0 becomes 1 and the edge is held at 1000.
  wipe.Init(0, 0.0f, 5000);
  EXPECT_EQ(wipe.GetDuration(), 1u);
  EXPECT_FLOAT_EQ(wipe.GetEdge(), 1000.0f);
}

TEST(TransitionSlideAndScroll, DirectionsAndAmounts) {
  CTWork_Trans_Slide slide;
  slide.Init(1000, 10);  // as direction 2
  EXPECT_EQ(slide.GetTarget().x, 1024);
  EXPECT_EQ(slide.GetTarget().y, 0);
  EXPECT_FALSE(slide.Advance(500));
  EXPECT_EQ(slide.GetCurrent().x, 512);
  EXPECT_TRUE(slide.Advance(500));
  EXPECT_EQ(slide.GetCurrent().x, 1024);
  // Directions above the four straight ones move on both axes at once; 7 goes left and up by a
  // full screen.
  slide.Init(1000, 7);
  EXPECT_EQ(slide.GetTarget().x, -1024);
  EXPECT_EQ(slide.GetTarget().y, -576);

  CTWork_Trans_Scroll scroll;
  // Direction 5 wraps to 1, and the distance is held to the screen's size along the direction:
  // 1024 here, 576 for directions 0 and 2 below.
  scroll.Init(1000, 5, 2000);
  EXPECT_EQ(scroll.GetDirection(), 1u);
  EXPECT_EQ(scroll.GetDistance(), 1024u);
  scroll.Advance(500);
  EXPECT_EQ(scroll.GetAmount(), 512);
  scroll.Init(1000, 0, 2000);
  EXPECT_EQ(scroll.GetDistance(), 576u);
  // The largest DWORD, which callers write as ~0u, therefore means a whole screen.
  scroll.Init(1000, 2, 0xFFFFFFFF);
  EXPECT_EQ(scroll.GetDistance(), 576u);
}

TEST(TransitionRollFlip, KindsAndAngle) {
  CTWork_Trans_RollFlip flip;
  // An unknown kind is replaced by 0 and not wrapped, as masking 7 with 3 would give 3. The slide
  // and scroll directions above do wrap.
  flip.Init(1000, 7);  // as kind 0
  EXPECT_TRUE(flip.IsVerticalAxis());
  EXPECT_TRUE(flip.IsReveal());
  flip.Advance(500);
  // Half the time gives a quarter of pi, which fits an even turn of 90 degrees over the whole
  // duration.
  EXPECT_FLOAT_EQ(flip.GetAngle(), 0.78539816f);
  flip.Init(0, 3);
  EXPECT_EQ(flip.GetDuration(), 1u);
  EXPECT_FALSE(flip.IsVerticalAxis());
  EXPECT_FALSE(flip.IsReveal());
}

TEST(TransitionMosaicDissolveCrossFade, Tables) {
  CTWork_Trans_Mosaic mosaic;
  mosaic.Init(1000);
  // Each pair is a step and the cell size after it, so the times are 250, 500 and 750. The sizes
  // fit a cube of the way to the midpoint: 100 * 0.5^3 = 12.5, cut to 12.
  const std::pair<DWORD, DWORD> cells[] = {{250, 12}, {250, 100}, {250, 12}};
  for (const auto& [step, cell] : cells) {
    mosaic.Advance(step);
    EXPECT_EQ(mosaic.GetCellSize(), cell) << mosaic.GetElapsed();
  }
  mosaic.Init(4);
  EXPECT_EQ(mosaic.GetDuration(), 10u);

  CTWork_Trans_Dissolve dissolve;
  dissolve.Init(1000);
  // The steps add up to 250, 499, 500 and 750. The level is full on both sides of the midpoint, so
  // the pictures change over unseen.
  const std::pair<DWORD, DWORD> levels[] = {{250, 128}, {249, 255}, {1, 255}, {250, 128}};
  for (const auto& [step, level] : levels) {
    dissolve.Advance(step);
    EXPECT_EQ(dissolve.GetLevel(), level);
  }
  dissolve.Init(1);  // midpoint 0: never the first half
  EXPECT_FALSE(dissolve.Advance(0));
  EXPECT_FALSE(dissolve.IsFirstHalf());
  EXPECT_EQ(dissolve.GetLevel(), 255u);
  EXPECT_TRUE(dissolve.Advance(1));
  EXPECT_EQ(dissolve.GetLevel(), 0u);

  CTWork_Trans_CrossFade fade;
  fade.Init(1000);
  EXPECT_EQ(fade.GetAlpha(), 255);
  fade.Advance(500);
  // Level and alpha are both 128 at the half; that fits an alpha of 256 - level held to 255, which
  // also gives the 255 at the start.
  EXPECT_EQ(fade.GetLevel(), 128u);
  EXPECT_EQ(fade.GetAlpha(), 128);
}

class TransitionKinds : public transitiontest::TransitionFixture {};

TEST_F(TransitionKinds, EveryKindRunsItsFramesAndEnds) {
  using Creator = std::function<HRESULT(CTaskInfo**)>;
  const std::pair<const char*, Creator> kinds[] = {
      {"Zoom", [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 100, 0x1000, 50, 100); }},
      {"Zoom", [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 100, 1, 50, 100); }},
      {"Zoom", [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 100, 2, 50, 100); }},
      {"Zoom", [](CTaskInfo** s) { return CreateZoomTask(s, nullptr, 100, 3, 2.2f, 100); }},
      {"Wipe", [](CTaskInfo** s) { return CreateWipeTask(s, nullptr, 100, 0.7854f, 64, 100); }},
      {"SlideOut", [](CTaskInfo** s) { return CreateSlideOutTask(s, nullptr, 100, 2, 100); }},
      {"SlideIn", [](CTaskInfo** s) { return CreateSlideInTask(s, nullptr, 100, 6, 100); }},
      {"Scroll", [](CTaskInfo** s) { return CreateScrollTask(s, nullptr, 100, 1, ~0u, 100); }},
      {"RollFlip", [](CTaskInfo** s) { return CreateRollFlipTask(s, nullptr, 100, 0, 100); }},
      {"RollFlip", [](CTaskInfo** s) { return CreateRollFlipTask(s, nullptr, 100, 3, 100); }},
      {"Mosaic", [](CTaskInfo** s) { return CreateMosaicTask(s, nullptr, 100, 100); }},
      {"Dissolve", [](CTaskInfo** s) { return CreateDissolveTask(s, nullptr, 100, 100); }},
      {"CrossFade", [](CTaskInfo** s) { return CreateCrossFadeTask(s, nullptr, 100, 100); }},
  };
  for (const auto& [name, create] : kinds) {
    SCOPED_TRACE(name);
    CTaskInfo* slot = nullptr;
    // The creator runs inside the frame's move pass, through RootMove, as a creation from a
    // running task would.
    FrameWith([&] { EXPECT_EQ(create(&slot), S_OK); });
    ASSERT_NE(slot, nullptr);
    CTWork_TransitionBase* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    // GetName is the same for every kind; only GetKindName tells them apart.
    EXPECT_STREQ(work->GetName(), "CTWork_TransitionBase");
    EXPECT_EQ(work->GetKindName(), name);
    // The recorder's calls are compared as before and after, and the three draw calls are summed
    // because any of them may be the one a kind uses.
    const size_t draws = recorder->CallsOf(D3D9CallKind::DrawPrimitive).size() +
                         recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size() +
                         recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP).size();
    // The fixture sets a move cost of 16 ms, so 100 ms take about 7 frames. The limit of 20 stops
    // the loop if a task never clears its slot.
    for (int i = 0; i < 20 && slot; ++i) ASSERT_TRUE(RunFrame());
    EXPECT_EQ(slot, nullptr);
    EXPECT_GT(recorder->CallsOf(D3D9CallKind::DrawPrimitive).size() +
                  recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size() +
                  recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP).size(),
              draws);
  }
  EXPECT_FALSE(HasExitError());
}

TEST_F(TransitionKinds, TheRollFlipSetsTheCameraOfItsAngle) {
  CTaskInfo*& slot = kptest::TaskSlot();
  FrameWith([&] { EXPECT_EQ(CreateRollFlipTask(&slot, nullptr, 1000, 2, 100), S_OK); });
  ASSERT_TRUE(RunFrame());
  const auto calls = recorder->CallsOf(D3D9CallKind::SetTransform);
  // Without this the index below would wrap around, as size() - 3 is unsigned.
  ASSERT_GE(calls.size(), 3u);
  D3DXMATRIX projection, view, world;
  RollFlipTransforms(true, 0.0f, &projection, &view, &world);
  const D3DMATRIX* expected[3] = {&projection, &view, &world};
  const DWORD states[3] = {D3DTS_PROJECTION, D3DTS_VIEW, D3DTS_WORLD};
  for (int i = 0; i < 3; ++i) {
    // Only the last three calls are looked at, since other drawing may set transforms earlier.
    // Their order is projection, view, world.
    const D3D9RecordedCall& call = calls[calls.size() - 3 + i];
    EXPECT_EQ(call.a0, states[i]);
    // The expected matrices come from the same function with the same angle, so they must match
    // bit for bit, without tolerance.
    EXPECT_EQ(std::memcmp(&call.matrix, expected[i], sizeof(D3DMATRIX)), 0) << i;
  }
}

}  // namespace
