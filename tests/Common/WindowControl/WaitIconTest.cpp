// The click-wait icon's animation and drawing, and the auto mode's wait.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskTestSupport.h"
#include "Common/WindowControl/AutoModeWait.h"
#include "Common/WindowControl/SkinImages.h"
#include "Common/WindowControl/WaitIcon.h"
#include "support/TaskSlot.h"

namespace {

using namespace AdvWindow;

// Tests the wait icon on a recording Direct3D device and as a task, then auto mode's waiting time.
// In the icon tests SetDef takes a strip definition and the texture list, Advance feeds in elapsed
// time, and the outcome is read from the source rectangle, the frame counters or the recorded
// draw. SetDef has to come first, since the frame count and interval come from its record. The
// last test changes global settings and puts the old values back itself.
class WaitIconTest : public sprite_test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    const UINT edges[] = {128};
    ASSERT_EQ(textures.Create(&g_Graphics, 1, edges), S_OK);
  }
  void TearDown() override {
    textures.Release();
    RecordingTest::TearDown();
  }
  // Cells are 24 x 24 and run to the right from (0, 100), so frame 2 starts at x = 48. The
  // remaining fields stay zero, among them the picture index, which so names the one texture in
  // the list.
  static SSkinWaitIcon Strip(WORD frames, WORD interval) {
    SSkinWaitIcon icon{};
    icon.sourceX = 0;
    icon.sourceY = 100;
    icon.width = 24;
    icon.height = 24;
    icon.frameCount = frames;
    icon.interval = interval;
    icon.nextCellX = 24;
    return icon;
  }
  CSkinVTextureList textures;
  CTWork_WaitIcon icon;
};

TEST_F(WaitIconTest, FramesStepThroughTheStripAndWrap) {
  const SSkinWaitIcon strip = Strip(3, 100);
  ASSERT_EQ(icon.SetDef(&strip, &textures), S_OK);
  const LONG lefts[] = {0, 24, 48, 0};
  for (LONG left : lefts) {
    const RECT r = icon.GetSourceRect();
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, left + 24);
    EXPECT_EQ(r.bottom, 124);
    icon.Advance(100);
  }
  // A step beyond the interval advances one frame; the rest carries over.
  icon.Advance(250);
  // The loop's four steps ended on frame 1. Advance(250) moves to frame 2 and keeps 250 - 100 =
  // 150; Advance(0) then finds a full interval still waiting, wraps to frame 0 and leaves 50.
  EXPECT_EQ(icon.GetFrame(), 2u);
  EXPECT_EQ(icon.GetElapsed(), 150u);
  icon.Advance(0);
  EXPECT_EQ(icon.GetFrame(), 0u);
  EXPECT_EQ(icon.GetElapsed(), 50u);
}

TEST_F(WaitIconTest, IntervalZeroAdvancesOneFramePerUpdateAndFrameCountZeroNever) {
  const SSkinWaitIcon fast = Strip(4, 0);
  ASSERT_EQ(icon.SetDef(&fast, &textures), S_OK);
  for (DWORD i = 1; i <= 5; ++i) {
    icon.Advance(0);
    EXPECT_EQ(icon.GetFrame(), i % 4);
  }
  const SSkinWaitIcon none = Strip(0, 100);
  ASSERT_EQ(icon.SetDef(&none, &textures), S_OK);
  // With no frames there is nothing to step to or wrap around, so even ten intervals leave frame
  // 0, and Draw succeeds without issuing a primitive.
  icon.Advance(1000);
  EXPECT_EQ(icon.GetFrame(), 0u);
  recorder->ClearCalls();
  EXPECT_EQ(icon.Draw(), S_OK);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());
}

TEST_F(WaitIconTest, TheSameRecordKeepsTheAnimationAnotherRestartsIt) {
  SSkinWaitIcon strip = Strip(3, 100);
  ASSERT_EQ(icon.SetDef(&strip, &textures), S_OK);
  icon.Advance(130);
  ASSERT_EQ(icon.GetFrame(), 1u);
  ASSERT_EQ(icon.SetDef(&strip, &textures), S_OK);
  EXPECT_EQ(icon.GetFrame(), 1u);
  strip.interval = 40;  // the interval alone
  ASSERT_EQ(icon.SetDef(&strip, &textures), S_OK);
  EXPECT_EQ(icon.GetFrame(), 1u);
  // 130 ms made one step of 100 and left 30. That remainder survives the new interval, while the
  // changed source position below resets both frame and remainder.
  EXPECT_EQ(icon.GetElapsed(), 30u);
  strip.sourceY = 0;
  ASSERT_EQ(icon.SetDef(&strip, &textures), S_OK);
  EXPECT_EQ(icon.GetFrame(), 0u);
  EXPECT_EQ(icon.GetElapsed(), 0u);

  // A picture the list does not hold changes nothing.
  strip.image = 3;
  EXPECT_EQ(icon.SetDef(&strip, &textures), static_cast<HRESULT>(0x80070103));
  EXPECT_EQ(icon.GetSourceRect().top, 0);
  EXPECT_EQ(icon.SetDef(nullptr, &textures), E_INVALIDARG);
  EXPECT_EQ(icon.SetDef(&strip, nullptr), E_INVALIDARG);
}

TEST_F(WaitIconTest, DrawsItsFrameAtItsPosition) {
  const SSkinWaitIcon strip = Strip(3, 100);
  ASSERT_EQ(icon.SetDef(&strip, &textures), S_OK);
  ASSERT_EQ(icon.SetPosition(300, 200), S_OK);
  icon.Advance(100);
  recorder->ClearCalls();
  ASSERT_EQ(icon.Draw(), S_OK);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  const auto v = sprite_test::DrawnVertices<CTransformVertex>(draws[0]);
  // Direct3D 9 puts pixel centres on whole coordinates, so the quad is shifted by half a pixel to
  // map texels exactly: 300 becomes 299.5.
  EXPECT_FLOAT_EQ(v[0].x, 299.5f);
  EXPECT_FLOAT_EQ(v[0].y, 199.5f);
  EXPECT_FLOAT_EQ(v[0].u, 24.0f / 128.0f);
  EXPECT_EQ(v[0].color >> 24, 255u);
}

class WaitIconTaskTest : public tasktest::TaskFixture {};

TEST_F(WaitIconTaskTest, CreatedLinkedButHiddenAndFoundThroughItsTask) {
  const DWORD priorities[2] = {20, 0x17000000u | 10200};
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateWaitIcon(&task, root, priorities), S_OK);
  EXPECT_FALSE(task->IsVisible());
  CTWork_WaitIcon* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  EXPECT_EQ(work->GetTask(), task);
  ASSERT_EQ(WaitIconSetPosition(task, 7, 9), S_OK);
  EXPECT_EQ(WaitIconSetDef(task, nullptr, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(WaitIconSetPosition(nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(CreateWaitIcon(&task, root, nullptr), E_INVALIDARG);
}

TEST(AutoModeWaitTest, BaseWaitPlusTheCharactersTimesTheWaitPerChar) {
  // These settings are global to the test program, so the values found here are restored at the
  // end.
  const DWORD base = g_GameSystemInf.GetPageWaitBase();
  const DWORD perChar = g_GameSystemInf.GetPageWaitPerChar();
  g_GameSystemInf.SetPageWaitBase(1000);
  g_GameSystemInf.SetPageWaitPerChar(50);
  EXPECT_EQ(GetAutoModeWaitTime(10), 1500u);
  EXPECT_EQ(GetAutoModeWaitTime(0), 1000u);
  // A negative character count is treated as 0; the base wait is not shortened.
  EXPECT_EQ(GetAutoModeWaitTime(-3), 1000u);
  g_GameSystemInf.SetPageWaitBase(base);
  g_GameSystemInf.SetPageWaitPerChar(perChar);
}

}  // namespace
