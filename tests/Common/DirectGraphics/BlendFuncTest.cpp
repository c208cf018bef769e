// Blend functors: vertex colours, the exact state sequences of every kind, the
// functor table by sprite blend mode.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"

namespace {

using namespace GsBlendFunc;
using sprite_test::CountLines;
using sprite_test::DescribeAll;
using sprite_test::Lines;

// The arguments are red, green, blue and alpha; the result is packed as 0xAARRGGBB. The NT
// variants are held to the same packing.
TEST(BlendFuncTest, VertexColours) {
  DWORD c = 0;
  // Multi fades to white as the alpha falls.
  MakeColorMulti(&c, 0x80, 0x00, 0xFF, 0);
  EXPECT_EQ(c, 0xFFFFFFFFu);
  MakeColorMulti(&c, 0x80, 0x00, 0xFF, 255);
  EXPECT_EQ(c, 0xFF8000FFu);
  // Each channel moves towards 255 by (255 - alpha) / 255 of the distance left. For red that is
  // 128 + 127 * 127 / 255 = 128 + 63 = 191, or 0xBF, the fraction being dropped. The result's own
  // alpha stays 0xFF.
  MakeColorMulti(&c, 0x80, 0x00, 0xFF, 128);
  EXPECT_EQ(c, 0xFFBF7FFFu);  // 0x80 + 127*127/255, 0 + 127*255/255, 0xFF
  MakeColorMultiNT(&c, 0x80, 0x00, 0xFF, 128);
  EXPECT_EQ(c, 0xFFBF7FFFu);

  // AlphaKey ignores the alpha.
  MakeColorAlphaKey(&c, 1, 2, 3, 7);
  EXPECT_EQ(c, 0xFF010203u);
  MakeColorAlphaKeyNT(&c, 1, 2, 3, 7);
  EXPECT_EQ(c, 0xFF010203u);

  // Normal keeps the low byte of the alpha.
  MakeColorNormal(&c, 0x11, 0x22, 0x33, 0x1FF);
  EXPECT_EQ(c, 0xFF112233u);
  MakeColorNormalNT(&c, 0x11, 0x22, 0x33, 0x40);
  EXPECT_EQ(c, 0x40112233u);

  // The colour arguments are ignored: the vertex is white and only the alpha is carried over.
  MakeColorNegative(&c, 0x11, 0x22, 0x33, 0x40);
  EXPECT_EQ(c, 0x40FFFFFFu);

  // The functors give the same colours as their free functions.
  DWORD viaFunctor = 0;
  g_Add.MakeColor(&viaFunctor, 0x11, 0x22, 0x33, 0x40);
  EXPECT_EQ(viaFunctor, 0x40112233u);
  g_Multi.MakeColorNT(&viaFunctor, 0x80, 0x00, 0xFF, 128);
  EXPECT_EQ(viaFunctor, 0xFFBF7FFFu);
}

TEST(BlendFuncTest, FunctorTableBySpriteMode) {
  // Emptied first, so that the line counts below cover this test alone.
  sprite_test::Lines().clear();
  SetLogLineHook(&graphics_test::CaptureLine);
  EXPECT_EQ(GetSpriteBlendFunc(0), &g_Normal);
  EXPECT_EQ(GetSpriteBlendFunc(1), &g_Add);
  EXPECT_EQ(GetSpriteBlendFunc(2), &g_Sub);
  EXPECT_EQ(GetSpriteBlendFunc(3), &g_Multi);
  EXPECT_EQ(GetSpriteBlendFunc(6), &g_AlphaKey);
  // These modes have no functor and give null without a log line, whereas 10 gives null and logs
  // one error. A caller has to expect null in both cases.
  for (DWORD mode : {4u, 5u, 7u, 8u, 9u}) EXPECT_EQ(GetSpriteBlendFunc(mode), nullptr);
  EXPECT_EQ(sprite_test::Lines().size(), 0u);
  EXPECT_EQ(GetSpriteBlendFunc(10), nullptr);
  EXPECT_EQ(CountLines("error"), 1u);
  // The hook outlives the test unless it is taken out here.
  SetLogLineHook(nullptr);
}

class BlendFuncDeviceTest : public sprite_test::RecordingTest {};

TEST_F(BlendFuncDeviceTest, StateSequencesOfEveryKind) {
  // Each line reads stage, state=value in Direct3D 9 numbering. States 1 to 3 are the colour
  // operation and its two arguments, 4 to 6 the same for alpha. Textured drawing modulates (4) the
  // texture (2) with the diffuse colour (0).
  const std::vector<std::string> textured = {"TSS 0 1=4", "TSS 0 2=2", "TSS 0 3=0",
                                             "TSS 0 4=4", "TSS 0 5=2", "TSS 0 6=0"};
  // Without a texture the operation is 2, which selects the first argument, so the diffuse colour
  // passes through alone.
  const std::vector<std::string> untextured = {"TSS 0 1=2", "TSS 0 2=0", "TSS 0 3=1",
                                               "TSS 0 4=2", "TSS 0 5=0", "TSS 0 6=1"};
  struct Case {
    const char* name;
    IBlendFuncBase* functor;
    std::vector<std::string> states;
  };
  // Blend enable, source, destination, op, alpha test, reference, function.
  const Case cases[] = {
      {"Normal",
       &g_Normal,
       {"RS 27=1", "RS 19=5", "RS 20=6", "RS 171=1", "RS 15=1", "RS 24=1", "RS 25=7"}},
      {"Add",
       &g_Add,
       {"RS 27=1", "RS 19=5", "RS 20=2", "RS 171=1", "RS 15=1", "RS 24=1", "RS 25=7"}},
      {"Sub",
       &g_Sub,
       {"RS 27=1", "RS 19=5", "RS 20=2", "RS 171=3", "RS 15=1", "RS 24=1", "RS 25=7"}},
      {"Multi",
       &g_Multi,
       {"RS 27=1", "RS 19=9", "RS 20=1", "RS 171=1", "RS 15=1", "RS 24=1", "RS 25=7"}},
      {"AlphaKey",
       &g_AlphaKey,
       {"RS 27=0", "RS 19=5", "RS 20=6", "RS 171=1", "RS 15=1", "RS 24=77", "RS 25=7"}},
  };
  // The reference 77 is passed to every functor, but only AlphaKey writes it to state 24; the
  // others write 1 whatever they are given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool nt : {false, true}) {
      // The comparisons are of whole sequences, order included, so each call needs an empty
      // record.
      recorder->ClearCalls();
      ASSERT_EQ(
          nt ? c.functor->SetRenderStateNT(device, 77) : c.functor->SetRenderState(device, 77),
          S_OK);
      EXPECT_EQ(DescribeAll(recorder->Calls()), c.states);
      recorder->ClearCalls();
      ASSERT_EQ(nt ? c.functor->SetTextureStageStateNT(device, 0)
                   : c.functor->SetTextureStageState(device, 0),
                S_OK);
      // The NT flag changes the texture stages only; the render states above are expected to be
      // the same in both passes.
      EXPECT_EQ(DescribeAll(recorder->Calls()), nt ? untextured : textured);
    }
  }

  // The negative kind sets the operation second and subtracts the texture.
  recorder->ClearCalls();
  // The 9 passed as reference is ignored as well: state 24 is set to 1.
  ASSERT_EQ(SetRenderStateNegative(device, 9), S_OK);
  EXPECT_EQ(DescribeAll(recorder->Calls()),
            (std::vector<std::string>{"RS 27=1", "RS 171=1", "RS 19=5", "RS 20=6", "RS 15=1",
                                      "RS 24=1", "RS 25=7"}));
  recorder->ClearCalls();
  // Operation 10 subtracts the second argument from the first, here diffuse minus texture. With
  // the white vertex of MakeColorNegative, a texel channel of 0x40 becomes 0xFF - 0x40 = 0xBF.
  // Alpha is still modulated.
  ASSERT_EQ(SetTextureStageNegative(device, 0), S_OK);
  EXPECT_EQ(DescribeAll(recorder->Calls()),
            (std::vector<std::string>{"TSS 0 1=10", "TSS 0 2=0", "TSS 0 3=2", "TSS 0 4=4",
                                      "TSS 0 5=0", "TSS 0 6=2"}));
  // Stages other than 0 are honoured.
  recorder->ClearCalls();
  ASSERT_EQ(SetTextureStageAdd(device, 1), S_OK);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::SetTextureStageState).at(0).a0, 1u);
}

TEST_F(BlendFuncDeviceTest, NullDeviceIsRefusedWithoutTouchingAnything) {
  recorder->ClearCalls();
  Lines().clear();
  EXPECT_EQ(g_Normal.SetRenderState(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(g_AlphaKey.SetTextureStageStateNT(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(SetRenderStateNegative(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(SetTextureStageNegative(nullptr, 0), E_INVALIDARG);
  // One error line for each of the four refused calls.
  EXPECT_EQ(CountLines("error"), 4u);
  EXPECT_TRUE(recorder->Calls().empty());
}

}  // namespace
