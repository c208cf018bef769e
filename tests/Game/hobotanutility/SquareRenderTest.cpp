// Pre-transformed squares and text lines on the recording device: the quad
// they build, source clipping, placement by anchor, the mouse test's margin,
// and a text's squares, draws and measure.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/hobotanutility/HobNumberRender.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/HobTextRender.h"
#include "Lib/app/InputPlus.h"

namespace {

// Draws squares and text through the real render classes, then reads back the vertices the
// recording device was handed and checks positions, texture coordinates and colours in them. The
// fixture adds the test font once for the suite and gives each test a fresh recorder pointer and a
// 32-texel texture. Tests that count draws clear the recorder first, because its calls pile up;
// those that only need the newest quad take the last draw instead. The final test leaves drawing
// aside and checks who deletes a glyph set.
class SquareRenderTest : public pictest::PictureTest {
 protected:
  static void SetUpTestSuite() { kptest::FieldFont::Add(); }
  static void TearDownTestSuite() { kptest::FieldFont::Remove(); }
  void SetUp() override {
    PictureTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this check keeps the
    // device from being used after a failed start.
    if (HasFatalFailure()) return;
    recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
    ASSERT_NE(recorder, nullptr);
    ASSERT_EQ(g_Graphics.CreateTexture(&texture, 32, 1, static_cast<D3DFORMAT>(0), false, "t"),
              S_OK);
  }
  void TearDown() override {
    g_Graphics.DeleteTexture(texture);
    PictureTest::TearDown();
  }
  // Rebuilds vertices from the raw bytes of the newest DrawPrimitiveUP, so earlier draws need no
  // clearing. With no draw recorded the result is empty, which is why callers check the size
  // before indexing.
  std::vector<STLVertex> LastDraw() {
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
    if (draws.empty()) return {};
    const auto& data = draws.back().data;
    std::vector<STLVertex> v(data.size() / sizeof(STLVertex));
    std::memcpy(v.data(), data.data(), v.size() * sizeof(STLVertex));
    return v;
  }
  size_t Draws() { return recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(); }

  D3D9Recorder* recorder = nullptr;
  CVTexture* texture = nullptr;
};

TEST_F(SquareRenderTest, NewQuadAndColourBytes) {
  CHobTLSquareRender square;
  const STLQuad& q = square.GetQuad();
  // The strip runs bottom-left, top-left, bottom-right, top-right, so v[0] holds the bottom v of
  // 1.0 and v[3] the top one, inset by 0.001.
  EXPECT_FLOAT_EQ(q.v[0].u, 0.001f);
  EXPECT_FLOAT_EQ(q.v[0].v, 1.0f);
  EXPECT_FLOAT_EQ(q.v[3].v, 0.001f);
  EXPECT_EQ(q.v[2].colour, 0xFFFFFFFFu);
  square.SetAlpha(0x40);
  square.SetBlue(0x12);
  // Alpha is the top byte and blue the lowest: 0xFFFFFFFF becomes 0x40FFFFFF, then 0x40FFFF12. The
  // vertices carry the new colour without a draw.
  EXPECT_EQ(square.GetColour(), 0x40FFFF12u);
  EXPECT_EQ(square.GetQuad().v[1].colour, 0x40FFFF12u);
}

TEST_F(SquareRenderTest, SourceIsClippedInPlaceAndEmptySourcesDrawNothing) {
  CHobTLSquareRender square;
  square.SetTexture(texture);
  square.SetSourceRect(4, 0, 100, 50);
  recorder->ClearCalls();
  EXPECT_EQ(square.Draw(), S_OK);
  float src[4];
  square.GetSourceRect(src);
  // The source is left, top, right, bottom: the width 100 - 4 = 96 is limited to 32, giving a
  // right edge of 4 + 32 = 36.
  EXPECT_FLOAT_EQ(src[2], 36.0f);  // width pulled in to the texture's
  EXPECT_FLOAT_EQ(src[3], 32.0f);
  ASSERT_EQ(Draws(), 1u);
  const auto draw = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)[0];
  EXPECT_EQ(draw.a0, static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
  // A vertex is 28 bytes: four position floats, a colour and two texture coordinates, matching the
  // 0x144 format of XYZRHW, DIFFUSE and TEX1.
  EXPECT_EQ(draw.a2, 28u);
  EXPECT_EQ(draw.fvf, 0x144u);
  EXPECT_EQ(draw.texture0, GsGetD3DObject(texture));

  // Left equals right, so the width is zero; both kinds of draw still report success.
  square.SetSourceRect(5, 0, 5, 10);
  recorder->ClearCalls();
  EXPECT_EQ(square.Draw(), S_OK);
  EXPECT_EQ(square.DrawPlain(), S_OK);
  EXPECT_EQ(Draws(), 0u);
  square.SetVisible(false);
  // The source is made valid again so that only the hidden state can be what stops the draw.
  square.SetSourceRect(0, 0, 8, 8);
  EXPECT_EQ(square.Draw(), S_OK);
  EXPECT_EQ(Draws(), 0u);
}

TEST_F(SquareRenderTest, AnchorPlacesCentreOrTopLeftAndPlainDrawsKeepTexels) {
  CHobTLSquareRender square;
  square.SetTexture(texture);
  square.SetSourceRect(0, 0, 20, 10);
  square.SetLeftTop(100, 50);
  square.SetCentre(10, 5);
  square.Draw();
  std::vector<STLVertex> v = LastDraw();
  ASSERT_EQ(v.size(), 4u);
  // Left is 100 - 10 - 0.5 and top 50 - 5 - 0.5; the half pixel lines texels up with Direct3D 9
  // pixel centres.
  EXPECT_FLOAT_EQ(v[1].x, 89.5f);  // left-top: the middle on (100, 50)
  EXPECT_FLOAT_EQ(v[1].y, 44.5f);
  EXPECT_FLOAT_EQ(v[2].x, 109.5f);
  EXPECT_FLOAT_EQ(v[2].y, 54.5f);
  EXPECT_FLOAT_EQ(v[0].v, 10.0f / 32 - 0.001f);
  EXPECT_FLOAT_EQ(v[2].u, 20.0f / 32);

  square.SetAnchor(0);
  square.Draw();
  v = LastDraw();
  EXPECT_FLOAT_EQ(v[1].x, 99.5f);  // the unscaled top-left on (100, 50)
  EXPECT_FLOAT_EQ(v[1].y, 49.5f);

  square.SetScale(2.0f);
  square.SetRotationDegrees(90.0f);
  square.SetAnchor(1);
  square.Draw();
  v = LastDraw();
  // The half pixel is scaled too: (-10.5, -5.5) doubled is (-21, -11), and a quarter turn maps (x,
  // y) to (-y, x), giving (11, -21).
  EXPECT_NEAR(v[1].x, 100.0f + 11.0f, 0.001f);  // (-21, -11) turned a quarter
  EXPECT_NEAR(v[1].y, 50.0f - 21.0f, 0.001f);

  // Scale 2 and the 90 degree turn are still set, yet the plain draw ignores them: the bottom is 4
  // + 10 = 14, with no half-pixel shift or texel inset.
  square.DrawPlainAt(3, 4);
  v = LastDraw();
  EXPECT_FLOAT_EQ(v[1].x, 3.0f);
  EXPECT_FLOAT_EQ(v[0].y, 14.0f);
  EXPECT_FLOAT_EQ(v[0].v, 10.0f / 32);
}

TEST_F(SquareRenderTest, MouseTestHasAFivePixelMarginLeftAndAbove) {
  CHobTLSquareRender square;
  square.SetTexture(texture);
  square.SetSourceRect(0, 0, 20, 10);
  square.SetAnchor(0);
  square.SetLeftTop(100, 100);  // box 99..119 x 99..109 after truncation
  // A copy, not a reference, so the comparison after the loop can show that the mouse test leaves
  // the quad unchanged.
  const STLQuad before = square.GetQuad();
  struct Case {
    LONG x, y;
    INT over;
  };
  // The left and top limits are 99 - 5 = 94, while right 119 and bottom 109 get no margin; all
  // four limits count as inside, and one pixel further is outside.
  for (const Case& c : {Case{94, 94, 1}, Case{93, 100, 0}, Case{100, 93, 0}, Case{119, 109, 1},
                        Case{120, 100, 0}, Case{100, 110, 0}, Case{110, 105, 1}}) {
    // The position packs x into the low word and y into the high word.
    g_InputPlus.SetMousePos(static_cast<DWORD>(c.x) | (static_cast<DWORD>(c.y) << 16));
    EXPECT_EQ(square.IsMouseOver(), c.over) << c.x << "," << c.y;
  }
  EXPECT_EQ(std::memcmp(&before, &square.GetQuad(), sizeof before), 0);
  EXPECT_EQ(square.GetBoundingWidth(), 20);
  EXPECT_EQ(square.GetBoundingHeight(), 10);
}

TEST_F(SquareRenderTest, OneCallDrawUsesSixVerticesAndSetsTheViewport) {
  const RECT viewport{10, 20, 110, 70};
  recorder->ClearCalls();
  const INT kind = 1;
  ASSERT_EQ(
      DrawTLSquareColor(g_Graphics.GetDevice(), &viewport, 50, 40, 16, 8, GsGetD3DObject(texture),
                        nullptr, nullptr, 0, 0, 1, 1, 0, 0x80112233, &SetBlendRenderStates, &kind),
      S_OK);
  const auto viewports = recorder->CallsOf(D3D9CallKind::SetViewport);
  ASSERT_FALSE(viewports.empty());
  EXPECT_EQ(viewports.back().viewport.Width, 100u);
  std::vector<STLVertex> v = LastDraw();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).back().a0,
            static_cast<DWORD>(D3DPT_TRIANGLELIST));
  // Here (50, 40) is the top-left corner: left is 50 - 0.5 and bottom 40 + 8 - 0.5 = 47.5.
  EXPECT_FLOAT_EQ(v[1].x, 49.5f);
  EXPECT_FLOAT_EQ(v[0].y, 47.5f);
  EXPECT_FLOAT_EQ(v[0].v, 1.0f);  // the whole texture, no inset
  EXPECT_EQ(v[5].colour, 0x80112233u);
}

TEST_F(SquareRenderTest, TextMakesOneSquarePerCharacterAndDrawsByShadowAndEdge) {
  CHobTextRender text;
  text.Desc().face = kptest::kFieldFace;
  text.Desc().flags = 0;
  // The literal is split because a hex escape takes every hex digit after it, so B would join
  // \x9F. The four bytes make three characters, 0x88 0x9F being one double-byte character.
  ASSERT_EQ(text.SetText("A\x88\x9F"
                         "B",
                         16, 600),
            S_OK);
  ASSERT_EQ(text.GetCharCount(), 3u);
  EXPECT_GE(text.GetSquare(1)->placement.advance, 16);  // the wide glyph, emboldened
  LONG width = 0, height = 0;
  text.Measure(&width, &height);
  LONG expected = 0;
  for (size_t i = 0; i < 3; ++i)
    expected += text.GetSquare(i)->placement.advance - text.GetSquare(i)->placement.originX;
  EXPECT_EQ(width, expected);
  EXPECT_GT(height, 0);

  struct Case {
    DWORD flags;
    size_t draws;
  };
  // Shadow and edge each add one pass over the three characters, so both together with the body
  // give 3 x 3 = 9 draws.
  for (const Case& c : {Case{0, 3}, Case{HOB_TEXT_SHADOW, 6}, Case{HOB_TEXT_EDGE, 6},
                        Case{HOB_TEXT_SHADOW | HOB_TEXT_EDGE, 9}}) {
    text.Desc().flags = c.flags;
    ASSERT_EQ(text.SetText("A\x88\x9F"
                           "B",
                           16, 600),
              S_OK);
    text.SetPosition(200, 100);
    text.SetAlpha(0x80);
    recorder->ClearCalls();
    EXPECT_EQ(text.Draw(), S_OK);
    EXPECT_EQ(Draws(), c.draws) << c.flags;
  }
  // The shadow pass takes the shadow colour with the text's alpha scaled.
  text.Desc().shadowColour = 0x0000FF;  // red
  recorder->ClearCalls();
  text.Draw();
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  STLVertex shadow{};
  // The flags left by the last case have both effects on, and the shadow pass comes first, so
  // draws[0] is the shadow of the first character.
  std::memcpy(&shadow, draws[0].data.data(), sizeof shadow);
  // 128 * 200 / 255 truncates to 100, or 0x64, and the red in the low byte of shadowColour moves
  // to the ARGB red byte: 0x64FF0000.
  EXPECT_EQ(shadow.colour, (DWORD(0x80 * 200 / 255) << 24) | 0xFF0000u);
  EXPECT_EQ(text.GetSquare(0)->GetColour(), 0x80FFFFFFu);  // restored after the passes
}

TEST_F(SquareRenderTest, LeadByteEndingTheTextIsOneCharacter) {
  CHobTextRender text;
  text.Desc().face = kptest::kFieldFace;
  // 0x88 would normally take a second byte; at the end of the string it must count alone and not
  // read past the terminator.
  ASSERT_EQ(text.SetText("A\x88", 16, 0), S_OK);
  EXPECT_EQ(text.GetCharCount(), 2u);
  ASSERT_EQ(text.SetText("", 16, 0), S_OK);
  EXPECT_EQ(text.GetCharCount(), 0u);
  text.Release();
  EXPECT_EQ(text.Draw(), S_OK);
}

TEST_F(SquareRenderTest, NumberRenderReleasesAnOwnedGlyphSetAndResets) {
  CHobNumberRender number;
  number.x = 5;
  number.colour = 0x10203040;
  auto* set = new SHobDigitGlyphSet();
  ASSERT_EQ(set->loader.AddTexture("QG.vpak", "digits.png", 1), S_OK);
  set->textures.Allocate(2);
  // Passing true hands ownership over, so the set must not be touched or deleted here after
  // Release.
  number.SetGlyphSet(set, true);
  number.Release();  // deletes the set with its list and textures
  EXPECT_EQ(number.GetGlyphSet(), nullptr);
  EXPECT_EQ(number.x, 0);
  EXPECT_EQ(number.colour, 0xFFFFFFFFu);
  // This set lives on the stack, so deleting it would be invalid; Release may only drop the
  // pointer.
  SHobDigitGlyphSet borrowed;
  number.SetGlyphSet(&borrowed, false);
  number.Release();  // not owned: left alone
  EXPECT_EQ(number.GetGlyphSet(), nullptr);
}

}  // namespace
