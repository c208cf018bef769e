// The layer renderer of a skinned window and the open and close fades, on the
// recording device with the sample skin.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TextControl/AdvText.h"
#include "Common/WindowControl/SkinImages.h"
#include "Common/WindowControl/WindowMotion.h"
#include "Common/WindowControl/WindowRender.h"
#include "SkinTestSupport.h"

namespace {

using namespace AdvWindow;
using sprite_test::DrawnVertices;

// Checks how a window renderer lays out and draws the layers of a skin, and how the fades drive
// alpha through renderers and texts. The render tests load the sample skin into a database, create
// matching textures, apply a window's layers with SetSkin, place the window and then read layer
// geometry or the alpha bytes of recorded draws. Player opacity is a global setting, so it is
// saved and restored around each of them. The fade tests need no device: they start a motion on
// two renderers and two texts and compare the alpha of all four after timed updates.
class WindowRenderTest : public sprite_test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    savedOpacity = g_GameSystemInf.GetWindowOpacity();
    ASSERT_EQ(skin_test::LoadText(db, dir, skin_test::ReadSkinSource(), false), S_OK);
    const UINT edges[] = {64, 64};
    ASSERT_EQ(textures.Create(&g_Graphics, 2, edges), S_OK);
    // This points into the database, so it is valid only while db keeps the loaded skin.
    message = db.GetSkin(0)->GetMessageWindow();
  }
  void TearDown() override {
    g_GameSystemInf.SetWindowOpacity(savedOpacity);
    // The layers go before the textures they were built on are released, and both go before the
    // base class takes the device down.
    render.ClearLayers();
    textures.Release();
    RecordingTest::TearDown();
  }
  // The alpha bytes of the draws of one Draw, in order.
  std::vector<DWORD> DrawnAlphas() {
    // Earlier calls are dropped so that the result holds this Draw alone. The two primitive kinds
    // below are the ones counted; state changes between them are skipped.
    recorder->ClearCalls();
    EXPECT_EQ(render.Draw(&g_Graphics, nullptr), S_OK);
    std::vector<DWORD> alphas;
    for (const auto& call : recorder->Calls()) {
      if (call.kind != D3D9CallKind::DrawIndexedPrimitiveUP &&
          call.kind != D3D9CallKind::DrawPrimitiveUP)
        continue;
      // Alpha is the top byte of the ARGB vertex colour. The first vertex stands for the whole
      // primitive.
      alphas.push_back(DrawnVertices<CTransformVertex>(call).at(0).color >> 24);
    }
    return alphas;
  }
  void Place(LONG x, LONG y, LONG w, LONG h) {
    const POINT p{x, y};
    const SIZE s{w, h};
    ASSERT_EQ(render.SetPosition(&p), S_OK);
    ASSERT_EQ(render.SetSize(&s), S_OK);
  }

  kptest::TempDir dir;
  CSkinDatabase db;
  CSkinVTextureList textures;
  const CWindowSkinInfo* message = nullptr;
  CWindowRender render;
  WORD savedOpacity = 255;
};

TEST_F(WindowRenderTest, BaseLayersFollowThePlayersOpacityAndFrameLayersTheWindowAlpha) {
  ASSERT_EQ(render.SetSkin(&textures, message), S_OK);
  ASSERT_EQ(render.GetLayerCount(), 2u);
  EXPECT_FALSE(render.GetLayer(0)->IsFixed());
  EXPECT_TRUE(render.GetLayer(1)->IsFixed());
  Place(100, 400, 800, 160);
  g_GameSystemInf.SetWindowOpacity(128);
  // Base frame 128, Frame ornament 255; the ornament sits 24 left of the end.
  EXPECT_EQ(DrawnAlphas(), (std::vector<DWORD>{128, 255}));
  const auto* ornament = static_cast<const CWindowRender_FixedLayer*>(render.GetLayer(1));
  // The window's right end is 100 + 800 = 900, less 24 gives 876; vertically the ornament sits 4
  // below the window's top at 400.
  EXPECT_EQ(ornament->GetX(), 876);
  EXPECT_EQ(ornament->GetY(), 404);

  // An opacity change alone lays the layers out again.
  g_GameSystemInf.SetWindowOpacity(64);
  EXPECT_EQ(DrawnAlphas(), (std::vector<DWORD>{64, 255}));

  // Half the window alpha halves both; above 256 is stored as 256.
  ASSERT_EQ(render.SetAlpha(128), S_OK);
  // Window alpha is a factor out of 256: 64 * 128 / 256 = 32, and 255 * 128 / 256 = 127.5, cut to
  // 127. The fixed layer is thus free of the player's opacity but not of this factor.
  EXPECT_EQ(DrawnAlphas(), (std::vector<DWORD>{32, 127}));
  ASSERT_EQ(render.SetAlpha(300), S_OK);
  EXPECT_EQ(render.GetAlpha(), 256u);
}

TEST_F(WindowRenderTest, SizesAreCheckedAndFramesClampedToTheirLimits) {
  ASSERT_EQ(render.SetSkin(&textures, message), S_OK);
  Place(0, 0, 2000, 10);
  ASSERT_EQ(render.Layout(), S_OK);
  const auto* frame = static_cast<const CWindowRender_VariableLayer*>(render.GetLayer(0));
  EXPECT_EQ(frame->Frame().GetWidth(), 1024);  // the layer's maximum
  EXPECT_EQ(frame->Frame().GetHeight(), 48);   // its minimum

  const SIZE negative{-1, 20};
  EXPECT_EQ(render.SetSize(&negative), E_INVALIDARG);
  // The refused size leaves the earlier one in place. The window itself keeps the 2000 it was
  // given; the clamping above applies to the layer's frame.
  EXPECT_EQ(render.GetSize().cx, 2000);
  EXPECT_EQ(render.SetSize(nullptr), E_INVALIDARG);
  EXPECT_EQ(render.SetPosition(nullptr), E_INVALIDARG);

  // Anchors that put the right edge before the left one give width 0: the
  // frame is drawn at its minimum from the right edge.
  SSkinVariableLayer crossed = *static_cast<const SSkinVariableLayer*>(message->GetLayer(0));
  crossed.left = SSkinAnchor{kSkinAnchorEnd, 0};
  crossed.right = SSkinAnchor{kSkinAnchorBegin, 10};
  CWindowSkinInfo window;
  ASSERT_EQ(window.AddLayer(&crossed), S_OK);
  ASSERT_EQ(render.SetSkin(&textures, &window), S_OK);
  Place(100, 0, 300, 100);
  ASSERT_EQ(render.Layout(), S_OK);
  frame = static_cast<const CWindowRender_VariableLayer*>(render.GetLayer(0));
  // The left edge falls at 100 + 300 = 400 and the right edge at 100 + 10 = 110. The negative span
  // counts as 0, the minimum raises it to 48, and x is the right edge's 110.
  EXPECT_EQ(frame->Frame().GetX(), 110);
  EXPECT_EQ(frame->Frame().GetWidth(), 48);
}

TEST_F(WindowRenderTest, SkinsThatCannotApplyLeaveNoLayers) {
  CWindowSkinInfo empty;
  ASSERT_EQ(render.SetSkin(&textures, &empty), S_OK);
  EXPECT_TRUE(DrawnAlphas().empty());

  EXPECT_EQ(render.SetSkin(nullptr, message), E_INVALIDARG);
  EXPECT_EQ(render.SetSkin(&textures, nullptr), E_INVALIDARG);
  CSkinVTextureList none;
  EXPECT_EQ(render.SetSkin(&none, message), E_INVALIDARG);

  // A picture index beyond the texture list fails the whole skin.
  SSkinFixedLayer far{};
  far.kind = kSkinLayerFixed;
  far.image = 5;
  CWindowSkinInfo bad;
  // The good layer comes first on purpose: when the second one fails, the first must be taken away
  // again, so the count below is 0 and not 1.
  ASSERT_EQ(bad.AddLayer(message->GetLayer(0)), S_OK);
  ASSERT_EQ(bad.AddLayer(&far), S_OK);
  EXPECT_EQ(render.SetSkin(&textures, &bad), static_cast<HRESULT>(0x80070103));
  EXPECT_EQ(render.GetLayerCount(), 0u);
  // After the failed SetSkin the renderer has no skin to add to, so even a layer that was valid
  // before is refused.
  EXPECT_EQ(render.AddLayer(message->GetLayer(0)), KP_E_NO_WORK);
  EXPECT_EQ(render.Draw(nullptr, nullptr), E_INVALIDARG);
}

// --- Fades -----------------------------------------------------------------------

class WindowFadeTest : public ::testing::Test {
 protected:
  SAdvWindowFadeStart Record(bool opening, DWORD duration) {
    return SAdvWindowFadeStart{
        static_cast<BYTE>(opening), duration, &nameRender, &messageRender, &nameText, &messageText};
  }
  void ExpectAlpha(INT alpha, const char* where) {
    EXPECT_EQ(messageRender.GetAlpha(), static_cast<UINT>(alpha)) << where;
    EXPECT_EQ(nameRender.GetAlpha(), static_cast<UINT>(alpha)) << where;
    EXPECT_EQ(messageText.GetAlpha(), alpha) << where;
    EXPECT_EQ(nameText.GetAlpha(), alpha) << where;
  }
  CWindowRender nameRender, messageRender;
  CAdvText nameText, messageText;
};

TEST_F(WindowFadeTest, OpeningOverFourHundredMillisecondsInSixteenMillisecondSteps) {
  CAdvWindowMotion_Fade fade;
  const SAdvWindowFadeStart start = Record(true, 400);
  ASSERT_EQ(fade.Start(&start), S_OK);
  ExpectAlpha(0, "start");
  for (int step = 1; step <= 25; ++step) {
    EXPECT_FALSE(fade.IsFinished()) << step;
    ASSERT_EQ(fade.Update(16), S_OK);
    // Alpha rises linearly and is cut to a whole number: step 1 gives 16 * 256 / 400 = 10, step 24
    // gives 245, and at 400 ms it reaches 256.
    const INT expected = step == 25 ? 256 : step * 16 * 256 / 400;
    EXPECT_EQ(fade.GetAlpha(), expected) << step;
  }
  EXPECT_EQ(fade.GetAlpha(), 256);
  ExpectAlpha(256, "end");
  EXPECT_TRUE(fade.IsFinished());
}

TEST_F(WindowFadeTest, ClosingStepsAndFinishing) {
  CAdvWindowMotion_Fade close;
  SAdvWindowFadeStart start = Record(false, 200);
  ASSERT_EQ(close.Start(&start), S_OK);
  ExpectAlpha(256, "close start");
  ASSERT_EQ(close.Update(0), S_OK);  // a zero step still applies the alpha
  ExpectAlpha(256, "zero step");
  // The step overshoots the 200 ms duration by 50; the alpha stops at 0 and does not go negative.
  ASSERT_EQ(close.Update(250), S_OK);
  ExpectAlpha(0, "one long step");
  EXPECT_TRUE(close.IsFinished());

  CAdvWindowMotion_Fade open;
  start = Record(true, 400);
  ASSERT_EQ(open.Start(&start), S_OK);
  ASSERT_EQ(open.Update(100), S_OK);
  // 100 of 400 ms gives 256 / 4 = 64. Finish then jumps to the end value without any more time
  // passing.
  ExpectAlpha(64, "a quarter");
  ASSERT_EQ(open.Finish(), S_OK);
  ExpectAlpha(256, "finished");
  EXPECT_FALSE(open.IsFinished());  // the owner deletes it

  // One missing target is enough to refuse the record. A motion that was refused reports itself
  // finished, so an owner polling IsFinished does not wait on it.
  start.messageText = nullptr;
  CAdvWindowMotion_Fade refused;
  EXPECT_EQ(refused.Start(&start), E_INVALIDARG);
  EXPECT_EQ(refused.Start(nullptr), E_INVALIDARG);
  EXPECT_TRUE(refused.IsFinished());
}

}  // namespace
