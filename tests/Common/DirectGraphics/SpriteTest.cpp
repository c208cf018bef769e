// Sprite drawing on the recording device: placement (snapping, scale,
// rotation, texture coordinates), the exact call sequence of every blend mode,
// refused modes, clipping, fills, split-picture pairs and the vertex buffer.
#include <gtest/gtest.h>

#include <cmath>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"

namespace {

using sprite_test::CountLines;
using sprite_test::DescribeAll;
using sprite_test::DrawnVertices;
using sprite_test::Lines;

// Pins down what the sprite functions send to a recording device: vertex positions, colours and
// texture coordinates, and the exact order of state calls. The helper Sprite clears the recorder,
// draws the fixture's texture once and hands back the vertices through LastDraw, so placement
// tests can work on plain numbers. Other tests turn the recorded calls into short strings and
// compare whole lists, which makes a changed order fail as surely as a changed value. SetUp
// empties the call and log records after making the texture, so that neither shows up in a test's
// counts.
class SpriteTest : public sprite_test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    texture = MakeSolidTexture(256, 0xFFFFFFFFu);
    recorder->ClearCalls();
    Lines().clear();
  }
  // Draws and gives the vertices of the one draw made.
  std::vector<CTransformVertex> Sprite(INT x, INT y, const RECT* source, float ox, float oy,
                                       float sx = 1.0f, float sy = 1.0f, float angle = 0.0f,
                                       DWORD colour = 0xFFFFFF, WORD alpha = 255, DWORD mode = 0) {
    recorder->ClearCalls();
    // EXPECT and not ASSERT, because a failed ASSERT can return only from a function without a
    // return value.
    EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, x, y, texture, source, ox, oy, sx, sy, angle, colour,
                         alpha, mode),
              S_OK);
    return LastDraw();
  }
  // Gives an empty vector when nothing was drawn, so a caller must be sure of a draw before
  // indexing. It sees DrawPrimitiveUP only, not the indexed draws of split pairs.
  std::vector<CTransformVertex> LastDraw() {
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
    if (draws.empty()) return {};
    return DrawnVertices<CTransformVertex>(draws.back());
  }
  CVTexture* texture = nullptr;
};

TEST_F(SpriteTest, PlacementSnapsAndMapsTheSource) {
  const RECT source{0, 0, 64, 32};
  std::vector<CTransformVertex> v = Sprite(10, 20, &source, 0.0f, 0.0f);
  ASSERT_EQ(v.size(), 6u);
  // Triangle list: (L,T) (R,T) (L,B); (R,T) (R,B) (L,B).
  const float xs[6] = {9.5f, 73.5f, 9.5f, 73.5f, 73.5f, 9.5f};
  // Edges lie half a pixel to the left of and above whole coordinates, as Direct3D 9 needs for
  // texel centres to meet pixel centres: top 20 becomes 19.5 and bottom 52 becomes 51.5.
  const float ys[6] = {19.5f, 19.5f, 51.5f, 19.5f, 51.5f, 51.5f};
  const float us[6] = {0, 0.25f, 0, 0.25f, 0.25f, 0};
  const float vs[6] = {0, 0, 0.125f, 0, 0.125f, 0.125f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, xs[i]) << i;
    EXPECT_EQ(v[i].y, ys[i]) << i;
    EXPECT_EQ(v[i].u, us[i]) << i;
    EXPECT_EQ(v[i].v, vs[i]) << i;
    EXPECT_EQ(v[i].z, 0.0f);
    // With rhw 1 the positions are already in screen space and are not transformed further.
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
  }

  // A fractional origin snaps with DrawSprite, not with DrawSpriteF.
  v = Sprite(10, 20, &source, 0.25f, 0.0f);
  // 10 - 0.25 = 9.75 snaps down to 9, and half a pixel off gives 8.5. DrawSpriteF keeps the
  // fraction: 9.75 - 0.5 = 9.25.
  EXPECT_EQ(v[0].x, 8.5f);
  EXPECT_EQ(v[1].x, 72.5f);
  recorder->ClearCalls();
  ASSERT_EQ(DrawSpriteF(&g_Graphics, nullptr, 10.0f, 20.0f, texture, &source, 0.25f, 0.0f, 1.0f,
                        1.0f, 0.0f, 0xFFFFFF, 255, 0),
            S_OK);
  v = LastDraw();
  EXPECT_EQ(v[0].x, 9.25f);
  EXPECT_EQ(v[1].x, 73.25f);

  // No source: the whole texture, coordinates 0 and 1 exactly.
  v = Sprite(0, 0, nullptr, 0.0f, 0.0f);
  // Vertex 4 is the bottom-right corner, so this is the texture's width of 256 less half a pixel.
  EXPECT_EQ(v[4].x, 255.5f);
  EXPECT_EQ(v[4].u, 1.0f);
  EXPECT_EQ(v[4].v, 1.0f);
  EXPECT_EQ(v[0].u, 0.0f);
}

TEST_F(SpriteTest, ScaleAndRotationAreAboutTheOrigin) {
  const RECT source{0, 0, 64, 32};
  // A quarter turn about the centre: pivot (9.5, 19.5); the top-left corner
  // (offset (-32, -16)) goes to offset (16, -32).
  std::vector<CTransformVertex> v =
      Sprite(10, 20, &source, 32.0f, 16.0f, 1.0f, 1.0f, static_cast<float>(M_PI / 2));
  // 9.5 + 16 and 19.5 - 32. A positive angle turns clockwise on the screen, where y grows
  // downwards. The tolerance is there because a float quarter turn has no exact sine and cosine.
  EXPECT_NEAR(v[0].x, 25.5f, 1e-4);
  EXPECT_NEAR(v[0].y, -12.5f, 1e-4);
  EXPECT_NEAR(v[4].x, 9.5f - 16.0f, 1e-4);  // bottom-right (32, 16) -> (-16, 32)
  EXPECT_NEAR(v[4].y, 19.5f + 32.0f, 1e-4);

  // Scale 2 about the origin (0, 0): the pivot stays, the far edges double.
  v = Sprite(10, 20, &source, 0.0f, 0.0f, 2.0f, 3.0f);
  EXPECT_EQ(v[0].x, 9.5f);
  EXPECT_EQ(v[0].y, 19.5f);
  // The 64 by 32 source is scaled by 2 across and 3 down, so the far corner is 128 and 96 from the
  // pivot.
  EXPECT_EQ(v[4].x, 9.5f + 128.0f);
  EXPECT_EQ(v[4].y, 19.5f + 96.0f);

  // A negative scale mirrors about the origin.
  v = Sprite(100, 20, &source, 0.0f, 0.0f, -1.0f, 1.0f);
  // The right edge lands 64 to the left of the pivot but keeps its u of 0.25: mirroring moves the
  // corners and leaves the texture coordinates alone.
  EXPECT_EQ(v[1].x, 99.5f - 64.0f);
  EXPECT_EQ(v[1].u, 0.25f);

  // A scale below 0.0001 draws nothing and touches no state.
  recorder->ClearCalls();
  EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, texture, &source, 0, 0, 0.00005f, 1.0f, 0,
                       0xFFFFFF, 255, 0),
            S_FALSE);
  // The sign is ignored when a scale is judged too small, and either axis is enough. Mode 7 shows
  // that the rule holds for a shader mode too.
  EXPECT_EQ(DrawSpriteF(&g_Graphics, nullptr, 0, 0, texture, &source, 0, 0, 1.0f, -0.00005f, 0,
                        0xFFFFFF, 255, 7),
            S_FALSE);
  EXPECT_TRUE(recorder->Calls().empty());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SpriteTest, ColourIsAWindowsValueAndAlphaIsClamped) {
  const RECT source{0, 0, 8, 8};
  std::vector<CTransformVertex> v =
      Sprite(0, 0, &source, 0, 0, 1, 1, 0, 0xFF0000 /* blue */, 300, kSpriteBlendNormal);
  // 0xFF0000 has blue in its high byte, so it ends up in the low byte of the ARGB colour; alpha
  // 300 becomes 255.
  EXPECT_EQ(v[0].color, 0xFF0000FFu);
  // 256 cut down to a byte would be 0 and make the sprite vanish, so this tells clamping from
  // truncation.
  v = Sprite(0, 0, &source, 0, 0, 1, 1, 0, 0x0000FF /* red */, 256, kSpriteBlendAdd);
  EXPECT_EQ(v[0].color, 0xFFFF0000u);
  v = Sprite(0, 0, &source, 0, 0, 1, 1, 0, 0x80FF00, 0, kSpriteBlendMulti);
  // At alpha 0 the multiplicative colour is white whatever colour was passed.
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  v = Sprite(0, 0, &source, 0, 0, 1, 1, 0, 0x123456, 0x40, kSpriteBlendNegative);
  // The negative mode keeps the alpha but replaces the colour with white, from which the texel is
  // later subtracted.
  EXPECT_EQ(v[0].color, 0x40FFFFFFu);
  v = Sprite(0, 0, &source, 0, 0, 1, 1, 0, 0x030201, 0x40, kSpriteBlendAlphaKey);
  // The alpha key's vertex stays opaque; the alpha argument becomes the reference of the alpha
  // test instead.
  EXPECT_EQ(v[0].color, 0xFF010203u);
}

// The calls of one draw in every mode, from the vertex shader to the unbind.
TEST_F(SpriteTest, ExactCallSequenceOfEveryMode) {
  LoadTestPixelShaders();
  // States that come last before the draw in every drawing mode, among them lighting, depth test
  // and depth writing off, and no culling.
  const std::vector<std::string> fixed = {"RS 136=1", "RS 137=0", "RS 7=0",
                                          "RS 14=0",  "RS 22=1",  "RS 128=0"};
  // Stage 0 multiplies texture by vertex colour: types 1 to 3 are the colour operation and its two
  // arguments, 4 to 6 the same for alpha.
  const std::vector<std::string> textured = {"TSS 0 1=4", "TSS 0 2=2", "TSS 0 3=0",
                                             "TSS 0 4=4", "TSS 0 5=2", "TSS 0 6=0"};
  // The destination factor is the first parameter, although the device receives the source factor
  // (RS 19) before the destination (RS 20).
  auto blend = [](const char* destination, const char* source, const char* op, const char* enable,
                  const char* ref) {
    return std::vector<std::string>{std::string("RS 27=") + enable,
                                    std::string("RS 19=") + source,
                                    std::string("RS 20=") + destination,
                                    std::string("RS 171=") + op,
                                    "RS 15=1",
                                    std::string("RS 24=") + ref,
                                    "RS 25=7"};
  };
  struct Case {
    DWORD mode;
    std::vector<std::string> states;
    std::vector<std::string> stage;
  };
  // Factor 5 is source alpha, 6 its inverse, 2 one, 1 zero and 9 the destination colour, so mode 3
  // gives source times background. Operation 3 in mode 2 subtracts the source from the background.
  // Mode 5 sets its operation before its factors and subtracts the texture from the vertex colour
  // in the stage. Mode 6 turns blending off and uses the alpha passed below, 200, as its
  // reference.
  const std::vector<Case> cases = {
      {0, blend("6", "5", "1", "1", "1"), textured},
      {1, blend("2", "5", "1", "1", "1"), textured},
      {2, blend("2", "5", "3", "1", "1"), textured},
      {3, blend("1", "9", "1", "1", "1"), textured},
      {5,
       {"RS 27=1", "RS 171=1", "RS 19=5", "RS 20=6", "RS 15=1", "RS 24=1", "RS 25=7"},
       {"TSS 0 1=10", "TSS 0 2=0", "TSS 0 3=2", "TSS 0 4=4", "TSS 0 5=0", "TSS 0 6=2"}},
      {6, blend("6", "5", "1", "0", "200"), textured},
  };
  const RECT source{0, 0, 16, 16};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    recorder->ClearCalls();
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 4, 4, texture, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 200,
                         c.mode),
              S_OK);
    // The texture is bound before the states, and unbound only after the draw.
    std::vector<std::string> expected = {"VS null", "FVF 0x144", "TEX 0 set"};
    expected.insert(expected.end(), c.states.begin(), c.states.end());
    expected.insert(expected.end(), c.stage.begin(), c.stage.end());
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    // Primitive type 4 is a triangle list, here with two triangles.
    expected.push_back("DRAW 4 2");
    expected.push_back("TEX 0 null");
    EXPECT_EQ(DescribeAll(recorder->Calls()), expected);
    const D3D9RecordedCall draw = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).at(0);
    EXPECT_EQ(draw.a2, 28u);
    // The recorded draw keeps the texture that was bound at that moment, so it can still be
    // checked after the unbind.
    EXPECT_EQ(draw.texture0, texture->GetD3DTexture());
  }

  // Shader modes: pixel shader 2, 3, 4; no blend or stage states; a strip of
  // four opaque white vertices whatever the colour and alpha.
  for (DWORD mode : {7u, 8u, 9u}) {
    SCOPED_TRACE(mode);
    recorder->ClearCalls();
    ASSERT_EQ(DrawSpriteF(&g_Graphics, nullptr, 4.0f, 4.0f, texture, &source, 0, 0, 1, 1, 0,
                          0x123456, 10, mode),
              S_OK);
    std::vector<std::string> expected = {"VS null", "PS set", "FVF 0x144", "TEX 0 set"};
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    // Primitive type 5 is a triangle strip, so two triangles need only four vertices. The pixel
    // shader is unbound last, after the texture.
    expected.insert(expected.end(), {"DRAW 5 2", "TEX 0 null", "PS null"});
    EXPECT_EQ(DescribeAll(recorder->Calls()), expected);
    // Mode 7 takes shader 2, mode 8 shader 3 and mode 9 shader 4. The first SetPixelShader call is
    // the binding; the later one clears it.
    EXPECT_EQ(recorder->CallsOf(D3D9CallKind::SetPixelShader).at(0).object0,
              GetPixelShader(mode - 5));
    const std::vector<CTransformVertex> v = LastDraw();
    ASSERT_EQ(v.size(), 4u);
    for (const CTransformVertex& vertex : v) EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
    // 4 + 16 - 0.5. The corner order differs from the six-vertex list, where vertex 4 is the
    // bottom-right.
    EXPECT_EQ(v[1].x, 19.5f);  // (left, top), (right, top), (left, bottom), (right, bottom)
    EXPECT_EQ(v[2].y, 19.5f);
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SpriteTest, RefusedModes) {
  struct Case {
    const char* entry;
    DWORD mode;
    HRESULT expected;
  };
  // A name that none of the tests matches ends at DrawFillRect, which is how "Fill" gets there.
  auto draw = [&](const std::string& entry, DWORD mode) -> HRESULT {
    IDirect3DTexture9* d3d = texture->GetD3DTexture();
    if (entry == "DrawSprite")
      return DrawSprite(&g_Graphics, nullptr, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0, 255, mode);
    if (entry == "DrawSpriteF")
      return DrawSpriteF(&g_Graphics, nullptr, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0, 255, mode);
    if (entry == "SplitH")
      return DrawSplitImagePairHOnDevice(device, nullptr, 0, 0, d3d, nullptr, 256, 0, 0, 1, 1, 0, 0,
                                         255, mode);
    if (entry == "SplitV")
      return DrawSplitImagePairVOnDevice(device, nullptr, 0, 0, d3d, nullptr, 256, 0, 0, 1, 1, 0, 0,
                                         255, mode);
    return DrawFillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0, 255, mode);
  };
  // The entries differ in what they draw: DrawSprite accepts mode 5, while DrawSpriteF and the
  // fill refuse it, and the split pairs refuse the shader modes tried here.
  const Case cases[] = {
      {"DrawSprite", 4, E_NOTIMPL},
      {"DrawSprite", 10, E_INVALIDARG},
      {"DrawSpriteF", 4, E_NOTIMPL},
      {"DrawSpriteF", 5, E_NOTIMPL},
      {"DrawSpriteF", 10, E_INVALIDARG},
      {"SplitH", 4, E_NOTIMPL},
      {"SplitH", 7, E_NOTIMPL},
      {"SplitV", 9, E_NOTIMPL},
      {"SplitV", 10, E_INVALIDARG},
      {"Fill", 4, E_NOTIMPL},
      {"Fill", 5, E_NOTIMPL},
      {"Fill", 7, E_NOTIMPL},
      {"Fill", 9, E_NOTIMPL},
      {"Fill", 10, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.mode));
    recorder->ClearCalls();
    Lines().clear();
    EXPECT_EQ(draw(c.entry, c.mode), c.expected);
    // The mode is judged before the device is touched, so a refused draw leaves no half-set state.
    EXPECT_TRUE(recorder->Calls().empty());
    EXPECT_GE(CountLines("error"), 1u);
  }
  // Missing arguments.
  Lines().clear();
  EXPECT_EQ(DrawSprite(nullptr, nullptr, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0, 255, 0),
            E_INVALIDARG);
  EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, nullptr, nullptr, 0, 0, 1, 1, 0, 0, 255, 0),
            E_INVALIDARG);
  EXPECT_EQ(
      DrawSpriteOnDevice(device, nullptr, 0, 0, nullptr, nullptr, 256, 0, 0, 1, 1, 0, 0, 255, 0),
      E_INVALIDARG);
  // The device version needs a rectangle, while DrawFillRect takes null to mean the whole screen.
  EXPECT_EQ(DrawFillRectOnDevice(device, nullptr, 0, 0, 1, 1, 0, 0, 255, 0), E_INVALIDARG);
  EXPECT_EQ(DrawFillRect(nullptr, nullptr, 0, 0, 1, 1, 0, 0, 255, 0), E_INVALIDARG);
  EXPECT_GE(CountLines("error"), 5u);
}

TEST_F(SpriteTest, ClipSetsTheViewportAndLeavesIt) {
  const RECT clip{100, 100, 300, 200};
  ASSERT_EQ(DrawSprite(&g_Graphics, &clip, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0),
            S_OK);
  const std::vector<std::string> calls = DescribeAll(recorder->Calls());
  ASSERT_GE(calls.size(), 3u);
  // The viewport is set right before the draw and the unbind. Width and height are differences:
  // 300 - 100 and 200 - 100.
  EXPECT_EQ(calls[calls.size() - 3], "VP 100 100 200 100");
  D3DVIEWPORT9 viewport{};
  // Read after the draw has returned: the viewport is not put back, so later drawing is still
  // confined to the clip.
  ASSERT_EQ(device->GetViewport(&viewport), S_OK);
  EXPECT_EQ(viewport.X, 100u);
  EXPECT_EQ(viewport.Width, 200u);
  EXPECT_EQ(viewport.Height, 100u);

  // A clip the device refuses: logged, returned, nothing drawn, and neither the
  // texture nor a pixel shader is left bound.
  LoadTestPixelShaders();
  // Left and right are both 10, so the viewport would have no width.
  const RECT empty{10, 10, 10, 20};
  // One fixed-function mode and one shader mode, since only the second has a pixel shader to
  // unbind on failure.
  for (DWORD mode : {0u, 7u}) {
    recorder->ClearCalls();
    Lines().clear();
    EXPECT_EQ(
        DrawSprite(&g_Graphics, &empty, 0, 0, texture, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255, mode),
        D3DERR_INVALIDCALL);
    EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    // GetTexture adds a reference to what it returns, so a texture wrongly left bound must be
    // released here.
    if (bound) bound->Release();
    IDirect3DPixelShader9* shader = nullptr;
    device->GetPixelShader(&shader);
    EXPECT_EQ(shader, nullptr);
    if (shader) shader->Release();
    // 0x8876086c is D3DERR_INVALIDCALL.
    EXPECT_GE(CountLines("hr=0x8876086c"), 2u);  // the clip and DrawSprite
  }
}

TEST_F(SpriteTest, FillCoversTheScreenAtHalfDepth) {
  ASSERT_EQ(DrawFillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0x0000FF, 0x80, 1), S_OK);
  // Vertex format 0x44 is 0x144 without texture coordinates. The texture is unbound before the
  // states, so nothing is left to undo after the draw.
  const std::vector<std::string> expected = {
      "VS null",   "FVF 0x44",  "TEX 0 null", "RS 27=1",   "RS 19=5",   "RS 20=2",
      "RS 171=1",  "RS 15=1",   "RS 24=1",    "RS 25=7",   "TSS 0 1=4", "TSS 0 2=2",
      "TSS 0 3=0", "TSS 0 4=4", "TSS 0 5=2",  "TSS 0 6=0", "RS 136=1",  "RS 137=0",
      "RS 7=0",    "RS 14=0",   "RS 22=1",    "RS 128=0",  "DRAW 4 2"};
  EXPECT_EQ(DescribeAll(recorder->Calls()), expected);
  const D3D9RecordedCall draw = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).at(0);
  // Four position floats and a colour, 20 bytes, with no texture coordinates.
  EXPECT_EQ(draw.a2, 20u);
  const std::vector<CTransformVertexNT> v = DrawnVertices<CTransformVertexNT>(draw);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, -0.5f);
  EXPECT_EQ(v[0].y, -0.5f);
  // Without a rectangle the fill spans 1024 by 576 pixels, moved by the usual half pixel.
  EXPECT_EQ(v[4].x, 1023.5f);
  EXPECT_EQ(v[4].y, 575.5f);
  for (const CTransformVertexNT& vertex : v) {
    EXPECT_EQ(vertex.z, 0.5f);
    EXPECT_EQ(vertex.color, 0x80FF0000u);
  }

  // An origin moves the rectangle; scale is about the origin.
  recorder->ClearCalls();
  const RECT rect{10, 10, 20, 30};
  ASSERT_EQ(DrawFillRect(&g_Graphics, &rect, 5, 5, 2, 1, 0, 0xFFFFFF, 255, 0), S_OK);
  const std::vector<CTransformVertexNT> w =
      DrawnVertices<CTransformVertexNT>(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).at(0));
  // Edges 4.5 .. 14.5 across, pivot 9.5, so doubled to -0.5 .. 19.5.
  EXPECT_EQ(w[0].x, -0.5f);
  EXPECT_EQ(w[4].x, 19.5f);
  // The vertical scale is 1, so the edges are just shifted by the origin: 10 - 5 - 0.5 and 30 - 5
  // - 0.5.
  EXPECT_EQ(w[0].y, 4.5f);
  EXPECT_EQ(w[4].y, 24.5f);
}

TEST_F(SpriteTest, SplitPairsPutTheSecondImageOneScreenAway) {
  IDirect3DTexture9* d3d = texture->GetD3DTexture();
  // Both directions share the expectations below, apart from where the second image goes.
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    recorder->ClearCalls();
    const HRESULT hr = vertical
                           ? DrawSplitImagePairVOnDevice(device, nullptr, 0, 0, d3d, nullptr, 1024,
                                                         0, 0, 1, 1, 0, 0xFFFFFF, 0x80, 0)
                           : DrawSplitImagePairHOnDevice(device, nullptr, 0, 0, d3d, nullptr, 1024,
                                                         0, 0, 1, 1, 0, 0xFFFFFF, 0x80, 0);
    ASSERT_EQ(hr, S_OK);
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].a0, static_cast<DWORD>(D3DPT_TRIANGLELIST));
    // Both images go out in one draw: eight pieces with four vertices and two triangles apiece
    // make 32 vertices and 16 triangles, or 48 indices.
    EXPECT_EQ(draws[0].a1, 16u);
    EXPECT_EQ(draws[0].a3, 32u);
    const std::vector<CTransformVertex> v = DrawnVertices<CTransformVertex>(draws[0]);
    ASSERT_EQ(v.size(), 32u);
    // Image B's first piece (vertex 16 is its bottom-left, 17 its top-left).
    EXPECT_EQ(v[17].x, vertical ? -0.5f : 1023.5f);
    EXPECT_EQ(v[17].y, vertical ? 575.5f : -0.5f);
    // The divisor is the 1024 passed in, not the 256 of the actual texture, so a caller must pass
    // the size the coordinates are meant for.
    EXPECT_EQ(v[17].u, 403.0f / 1024.0f);
    EXPECT_EQ(v[17].v, 1.0f / 1024.0f);
    for (const CTransformVertex& vertex : v) EXPECT_EQ(vertex.color, 0x80FFFFFFu);
    // The recorder keeps indices as raw bytes, two to an index, so they are copied into WORDs
    // before use.
    std::vector<WORD> indices(draws[0].indices.size() / 2);
    std::memcpy(indices.data(), draws[0].indices.data(), draws[0].indices.size());
    ASSERT_EQ(indices.size(), 48u);
    // Indices 42 to 47 are the eighth piece, 7 * 6 onwards, whose vertices are 28 to 31.
    EXPECT_EQ(indices[42], 28);
    EXPECT_EQ(indices[45], 31);
    EXPECT_EQ(indices[47], 29);
  }
}

TEST_F(SpriteTest, VertexBufferOfSixVertices) {
  ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
  const auto creations = recorder->CallsOf(D3D9CallKind::CreateVertexBuffer);
  ASSERT_EQ(creations.size(), 1u);
  // Six vertices of 28 bytes.
  EXPECT_EQ(creations[0].a0, 168u);
  EXPECT_EQ(creations[0].a3, static_cast<DWORD>(D3DPOOL_SYSTEMMEM));
  ASSERT_NE(GetSpriteVertexBuffer(), nullptr);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(GetSpriteVertexBuffer()->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.FVF, 0x144u);
  // Creating again replaces the buffer; releasing clears it.
  ASSERT_TRUE(CreateSpriteResources(&g_Graphics));
  // Counted after the second creation, so the drop of one below shows that the sprite resources
  // hold a single device resource.
  const UINT live = recorder->LiveResourceCount();
  ReleaseSpriteResources();
  EXPECT_EQ(GetSpriteVertexBuffer(), nullptr);
  EXPECT_EQ(recorder->LiveResourceCount(), live - 1);

  // Makes the next creation fail. The function returns only false, so the error code, 0x8007000e
  // for E_OUTOFMEMORY, can be seen only in the log.
  recorder->FailCreations(E_OUTOFMEMORY, 1);
  Lines().clear();
  EXPECT_FALSE(CreateSpriteVertexBuffer(&g_Graphics));
  EXPECT_EQ(GetSpriteVertexBuffer(), nullptr);
  EXPECT_EQ(CountLines("hr=0x8007000e"), 1u);
}

}  // namespace
