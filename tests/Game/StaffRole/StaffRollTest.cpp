// The staff roll stepped frame by frame with a test clock: its start as an
// interrupting root, the refused roll numbers, picture slots and loads, the
// skip rules, the music, the frame-time override, the states to the end, and
// the layout and reflection values the drawing uses.
#include <gtest/gtest.h>

#include <cmath>

#include "Common/AnimationControl/LinearMotion.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/main/MainLoop.h"
#include "Game/StaffRole/StaffRollFixture.h"
#include "d3dx9/D3DX9.h"

namespace {

using rolltest::MusicCalls;
using rolltest::MusicPlaying;

class StaffRollTest : public rolltest::RollFixture {};

// --- start and the interrupting root -----------------------------------------------------

TEST_F(StaffRollTest, ARollRunsAloneWithTheFrameTimeHeldAndTheGameResumesAfterIt) {
  CTaskInfo* game = controller.GetRoot();
  ASSERT_EQ(StartStaffRoll(1), S_OK);
  EXPECT_EQ(GetFrameTimeOverride(), 16u);
  EXPECT_EQ(StartStaffRoll(1), static_cast<HRESULT>(0x80040200));  // a root change pends
  ASSERT_TRUE(RunFrame());
  EXPECT_NE(controller.GetRoot(), game);
  ASSERT_TRUE(FramesUntil([&] { return RunningRoll() && RunningRoll()->GetState() >= 2; }));
  const int gameMovesBefore = frametest::Moves();
  ASSERT_EQ(MusicCalls().size(), 1u);
  EXPECT_EQ(MusicCalls()[0].operation, AdvSound::SOUND_REQUEST_PLAY);
  EXPECT_EQ(MusicCalls()[0].number, 7);
  EXPECT_FALSE(MusicCalls()[0].loop);
  EXPECT_EQ(MusicCalls()[0].volume, 256);
  ASSERT_TRUE(FramesUntil([&] { return RunningRoll() && RunningRoll()->GetState() == 4; }));
  ASSERT_EQ(MusicCalls().size(), 2u);  // the fade-out of the music that plays
  EXPECT_EQ(MusicCalls()[1].operation, AdvSound::SOUND_REQUEST_STOP);
  EXPECT_EQ(MusicCalls()[1].fade, 200);
  EXPECT_EQ(GetFrameTimeOverride(), 16u);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRoot() == game; }));
  EXPECT_EQ(frametest::Moves(), gameMovesBefore);  // the game did not run under the roll
  ASSERT_TRUE(RunFrame());
  EXPECT_GT(frametest::Moves(), gameMovesBefore);
  EXPECT_EQ(GetFrameTimeOverride(), 0u);
  EXPECT_FALSE(HasExitError());
}

TEST_F(StaffRollTest, RollsOutsideTheTableEndTheApplicationNamingTheNumber) {
  for (DWORD n : {0u, 2u}) {
    SCOPED_TRACE(n);
    frametest::LogLines().clear();
    ASSERT_EQ(StartStaffRoll(n), S_OK);
    ASSERT_TRUE(RunFrame());  // the root switch
    RunFrame();               // the creation fails
    EXPECT_TRUE(HasExitError());
    EXPECT_TRUE(LogHas("(0n" + std::to_string(n) + ")"));
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    controller.ReleaseAll();
    ASSERT_TRUE(controller.Init(&ui, &device));
    SetTaskProcedure(controller.GetRoot(), &frametest::SpendingMove, nullptr);
  }
}

TEST_F(StaffRollTest, TimesThatWouldDivideByZeroAreRefusedAtCreation) {
  for (auto change : {+[](SStaffRoleDef* d) { d->scrollTime = 0; },
                      +[](SStaffRoleDef* d) { d->enterTime = d->leaveTime; }}) {
    def = {rolltest::kLines, 3, rolltest::kKeys, 2, 512, 1, 1000, 100, 1000, 1200, 200, 7, 1};
    change(&def);
    SStaffRoleGeometry geometry;
    EXPECT_EQ(ComputeStaffRoleGeometry(def, &geometry), E_INVALIDARG);
    ASSERT_EQ(StartStaffRoll(1), S_OK);
    ASSERT_TRUE(RunFrame());
    RunFrame();
    EXPECT_TRUE(HasExitError());
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    controller.ReleaseAll();
    ASSERT_TRUE(controller.Init(&ui, &device));
    SetTaskProcedure(controller.GetRoot(), &frametest::SpendingMove, nullptr);
  }
}

// --- picture slots --------------------------------------------------------------------------

TEST_F(StaffRollTest, PictureNumbersAndBackgroundsMapToSlots) {
  // Lines 10..12, shared 20..21, extras 5 and 7, shared limit 8: slots 0..8.
  SStaffRolePictureSet set;
  const SStaffRoleResource e{10, 12, {5, 7, -1, -1}, &def};
  const SStaffRoleResourceTable t{1, &e, 8, 20, 21};
  set.Fill(e, t);
  EXPECT_EQ(set.SlotCount(), 9);
  const struct {
    INT32 picture, slot;
  } pictures[] = {{10, 0}, {12, 2}, {20, 3}, {21, 4}, {9, 9}, {13, 9}, {22, 9}, {5, 9}};
  for (const auto& c : pictures) EXPECT_EQ(set.SlotOfPicture(c.picture), c.slot) << c.picture;
  EXPECT_EQ(set.SlotOfExtra(0), 5);
  EXPECT_EQ(set.SlotOfExtra(3), 8);
  const struct {
    INT32 background, slot;
    bool drawn;
  } backgrounds[] = {
      {-1, 0, true},          {-3, 2, true},
      {-4, 9, false},                         // line pictures firstLine + (-b - 1)
      {0, 9, false},          {9, 9, false},  // 0 .. limit + 1: no picture
      {10, 5, true},          {11, 6, true},
      {12, 7, true},   // extras from limit + 2
      {13, 8, false},  // a slot at the limit is not drawn
      {14, 9, false},         {INT32(0x80000000), 9, false},
      {0x7FFFFFFF, 9, false},
  };
  for (const auto& c : backgrounds) {
    SCOPED_TRACE(c.background);
    EXPECT_EQ(set.SlotOfBackground(c.background), c.slot);
    EXPECT_EQ(set.IsBackgroundDrawn(set.SlotOfBackground(c.background)), c.drawn);
  }
}

TEST_F(StaffRollTest, LoadsAreQueuedWithTheWorkerPausedAndItsStateRestored) {
  ASSERT_FALSE(g_ThreadWorker.IsPaused());
  CTWork_StaffRole* roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  EXPECT_FALSE(g_ThreadWorker.IsPaused());
  // Slots 0, 1 the sheets, 2, 3 the two extras; the empty extras have none.
  for (INT32 slot = 0; slot < 4; ++slot) EXPECT_TRUE(roll->GetSlot(slot)->HasPicture()) << slot;
  EXPECT_FALSE(roll->GetSlot(4)->HasPicture());
  ReleaseTask(loose, __FILE__, __LINE__);

  ASSERT_EQ(g_ThreadWorker.Pause(), static_cast<DWORD>(TWR_OK));
  roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  EXPECT_TRUE(g_ThreadWorker.IsPaused());
  EXPECT_TRUE(roll->GetSlot(0)->IsPending());
  ReleaseTask(loose, __FILE__, __LINE__);  // the jobs are cancelled unrun
  EXPECT_TRUE(g_ThreadWorker.IsPaused());
  g_ThreadWorker.Resume();
}

TEST_F(StaffRollTest, ALinePictureNotDrawnSinceTheLastPassLosesItsVideoTexture) {
  CTWork_StaffRole* roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  ASSERT_TRUE(roll->MakeReady(1));
  ASSERT_TRUE(roll->MakeReady(2));  // a background slot is not a line picture
  ASSERT_NE(roll->GetSlot(1)->video, nullptr);
  EXPECT_EQ(roll->Move(), TaskResult::Continue);  // drawn since the last pass: kept
  EXPECT_NE(roll->GetSlot(1)->video, nullptr);
  EXPECT_EQ(roll->Move(), TaskResult::Continue);  // not drawn: freed
  EXPECT_EQ(roll->GetSlot(1)->video, nullptr);
  EXPECT_NE(roll->GetSlot(2)->video, nullptr);
  EXPECT_TRUE(roll->MakeReady(1));  // made again when drawn again
}

TEST_F(StaffRollTest, APictureThatFailsToLoadIsLeftOutAndTheRollGoesOn) {
  WriteArchive(true);
  CTWork_StaffRole* roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  frametest::LogLines().clear();
  EXPECT_FALSE(roll->MakeReady(1));
  EXPECT_TRUE(LogHas("hr="));
  EXPECT_FALSE(roll->MakeReady(1));
  EXPECT_TRUE(roll->MakeReady(0));
  EXPECT_EQ(roll->Move(), TaskResult::Continue);
  EXPECT_EQ(roll->Draw(), TaskResult::Continue);
}

// --- states, skip and music ------------------------------------------------------------------

TEST_F(StaffRollTest, SkipInputsFollowTheRules) {
  const struct {
    const char* name;
    DWORD held, pressed;
    BYTE skippable;
    bool skips;
  } cases[] = {
      {"nothing", 0, 0, 1, false},
      {"decide pressed", 0, kInputDecide, 1, true},
      {"decide pressed, not skippable", 0, kInputDecide, 0, false},
      {"fast-forward held from before", kInputFastForwardAll, 0, 1, false},
      {"fast-forward pressed", kInputFastForwardAll, kInputFastForwardAll, 1, true},
      {"click and decide held, not skippable", kInputLeftClick | kInputDecide, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    def.skippable = c.skippable;
    CTWork_StaffRole* roll = MakeRoll();
    ASSERT_NE(roll, nullptr);
    ASSERT_EQ(roll->Move(), TaskResult::Continue);  // Start
    ASSERT_EQ(roll->GetState(), 2u);
    g_InputPlus.SetActionWords(c.held, c.pressed, 0, 0);
    ASSERT_EQ(roll->Move(), TaskResult::Continue);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    EXPECT_EQ(roll->GetSkip() != 0, c.skips);
    EXPECT_EQ(roll->GetState(), c.skips ? 3u : 2u);
    ReleaseTask(loose, __FILE__, __LINE__);
  }
}

TEST_F(StaffRollTest, FinishFadesOnlyPlayingMusicAndAZeroFadeStopsAtOnce) {
  def.fadeTime = 0;
  def.endTime = 50;  // before the first line enters
  MusicPlaying() = false;
  CTWork_StaffRole* roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  ASSERT_EQ(roll->Move(), TaskResult::Continue);  // Start
  services.now += 60;
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  EXPECT_EQ(roll->GetState(), 3u);
  EXPECT_GT(roll->GetLines()[0].y, 576.0f);       // no line was shown
  ASSERT_EQ(roll->Move(), TaskResult::Continue);  // Finish: the music is not touched
  EXPECT_EQ(MusicCalls().size(), 1u);
  ASSERT_EQ(roll->Move(), TaskResult::Continue);  // FadeOut of 0 ms
  EXPECT_EQ(roll->GetState(), 0u);
  EXPECT_EQ(roll->GetFadeElapsed(), 0u);
  EXPECT_FALSE(loose->IsActive());
}

// --- layout and drawing values --------------------------------------------------------------

TEST_F(StaffRollTest, LinesScrollFromBelowAndReachTheBottomEdgeAtTheEnterTime) {
  // scrollTime = leaveTime: the first line's top is at 576 at enterTime.
  SStaffRoleGeometry g;
  ASSERT_EQ(ComputeStaffRoleGeometry(def, &g), S_OK);
  const double speed = (150.0 + 576) / 900.0;  // the advances sum to 150
  EXPECT_DOUBLE_EQ(g.totalLength, 150 + 576 + 100 * speed);
  EXPECT_EQ(g.startY, static_cast<INT32>(576 + 100 * speed));
  SStaffRoleLinePlace places[3];
  PlaceStaffRoleLines(def, g, 0, places);
  EXPECT_FLOAT_EQ(places[0].y, static_cast<float>(g.startY));
  EXPECT_FLOAT_EQ(places[1].y, static_cast<float>(g.startY + 50));
  PlaceStaffRoleLines(def, g, 100, places);
  EXPECT_NEAR(places[0].y, 576.0f, 1.0f);
  // Width 101 centred on 512 starts at 512 - 50; ending at x starts at x - 100.
  EXPECT_FLOAT_EQ(places[0].x, 462.0f);
  def.align = 2;
  PlaceStaffRoleLines(def, g, 0, places);
  EXPECT_FLOAT_EQ(places[0].x, 412.0f);
  def.align = 0;
  PlaceStaffRoleLines(def, g, 0, places);
  EXPECT_FLOAT_EQ(places[0].x, 512.0f);
  // Without lines there is no geometry.
  def.lineCount = 0;
  ASSERT_EQ(ComputeStaffRoleGeometry(def, &g), S_OK);
  EXPECT_EQ(g.startY, 0);
  EXPECT_EQ(g.totalLength, 0.0);
}

TEST_F(StaffRollTest, BackgroundValuesAreInterpolatedWithPicturesFromTheEarlierKey) {
  const SStaffRoleKey p{0, 11, 0, 100, 0, 21, -100, 0, 255};
  const SStaffRoleKey q{500, 12, 100, 0, 255, 22, 100, 200, 0};
  SKeyFrame window[4] = {};
  window[1].value = &p;
  window[2].value = &q;
  SStaffRoleKey v{};
  ASSERT_TRUE(InterpolateStaffRoleKey(&v, window, 0x4000, sizeof v));
  EXPECT_EQ(v.length, 0);
  EXPECT_EQ(v.picture1, 21);
  EXPECT_EQ(v.picture2, 11);
  EXPECT_EQ(v.x2, 25);
  EXPECT_EQ(v.y2, 75);
  EXPECT_EQ(v.alpha2, 63);  // 255 / 4 rounded down
  EXPECT_EQ(v.x1, -50);
  EXPECT_EQ(v.y1, 50);
  EXPECT_EQ(v.alpha1, 191);  // 255 + (-255 * 0x4000 >> 16), the shift rounding down
  EXPECT_EQ(FixedMulAdd16(10, -3, 0x8000), 8);  // the product is shifted as a whole

  // On the running roll the values come from the key frames.
  CTWork_StaffRole* roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  EXPECT_EQ(roll->GetBackground().alpha2, 0);
  services.now += 500;
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  EXPECT_EQ(roll->GetBackground().x2, 50);
  EXPECT_EQ(roll->GetBackground().picture1, rolltest::kLimit + 2);
}

TEST_F(StaffRollTest, TheReflectionDimsTowardsTheEdgesAndFollowsTheDrum) {
  float a = 0;
  ASSERT_TRUE(StaffRoleReflectionAngle(576.0f, &a));
  EXPECT_FLOAT_EQ(a, -25.0f);
  EXPECT_EQ(StaffRoleReflectionColour(a), 0xFF000000u);  // far: brightness 0
  ASSERT_TRUE(StaffRoleReflectionAngle(288.0f, &a));
  EXPECT_FLOAT_EQ(a, -7.5f);
  EXPECT_EQ(StaffRoleReflectionColour(a), 0xFF643C28u);  // peak: the near colour
  ASSERT_TRUE(StaffRoleReflectionAngle(0.0f, &a));
  EXPECT_FLOAT_EQ(a, 10.0f);
  EXPECT_FALSE(StaffRoleReflectionAngle(577.0f, &a));
  EXPECT_FALSE(StaffRoleReflectionAngle(-1.0f, &a));

  const RECT src{4, 16, 105, 32};
  SStaffRoleReflectVertex v[6];
  BuildStaffRoleReflection(src, 128, -12.0f, 0xFF102030u, v);
  D3DXMATRIX t, r, m;
  D3DXMatrixTranslation(&t, 0, 0, -1728.0f);
  D3DXMatrixRotationX(&r, -12.0f * 3.14159265358979f / 180.0f);
  D3DXMatrixMultiply(&m, &t, &r);
  const float corners[6][2] = {{0, 8}, {101, 8}, {0, -8}, {101, 8}, {101, -8}, {0, -8}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    D3DXVECTOR3 in(corners[i][0], corners[i][1], 0), out;
    D3DXVec3TransformCoord(&out, &in, &m);
    EXPECT_NEAR(v[i].x, out.x, 1e-3);
    EXPECT_NEAR(v[i].y, out.y, 1e-2);
    EXPECT_NEAR(v[i].z, out.z, 1e-2);
    EXPECT_EQ(v[i].colour, 0xFF102030u);
    EXPECT_FLOAT_EQ(v[i].u, (corners[i][0] == 0 ? 4.0f : 105.0f) / 128);
    EXPECT_FLOAT_EQ(v[i].v, (corners[i][1] > 0 ? 16.0f : 32.0f) / 128);
  }
}

TEST_F(StaffRollTest, LinesOutsideTheScreenAreRejectedBeforeAnyVertexWork) {
  CTWork_StaffRole* roll = MakeRoll();
  ASSERT_NE(roll, nullptr);
  ASSERT_EQ(roll->Move(), TaskResult::Continue);  // all lines below the screen
  ASSERT_EQ(roll->Draw(), TaskResult::Continue);  // the flat pass makes them ready
  const auto reflections = [&] {
    size_t n = 0;
    for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP))
      n += call.fvf == kStaffRoleReflectFvf ? 1 : 0;
    return n;
  };
  ASSERT_EQ(roll->Draw(), TaskResult::Continue);
  EXPECT_EQ(reflections(), 0u);
  services.now += 600;  // now on the screen
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  ASSERT_EQ(roll->Draw(), TaskResult::Continue);
  EXPECT_EQ(reflections(), 3u);
}

}  // namespace
