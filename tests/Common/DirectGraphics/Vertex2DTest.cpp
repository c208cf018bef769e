// Pre-transformed 2D quads: the placement and texture-coordinate rules, the
// colour setters, the split-picture layout and what the draws send to the
// device.
#include <gtest/gtest.h>

#include <cmath>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/SplitImageQuads.h"

namespace {

using sprite_test::DescribeAll;
using sprite_test::DrawnVertices;

struct Point {
  float x, y;
};

// Corners come in strip order: bottom-left, top-left, bottom-right, top-right, with y growing
// downwards. The array reference fixes the length at four, so a brace list with more corners does
// not compile.
void ExpectCorners(const CTransformVertex* v, const Point (&expected)[4], float tolerance = 0) {
  for (int i = 0; i < 4; ++i) {
    // A zero tolerance asks for exact float equality, which the unrotated cases can meet because
    // their halves and whole numbers are exact in binary. Only the rotated case passes a
    // tolerance, since its sine and cosine are rounded.
    if (tolerance == 0) {
      EXPECT_EQ(v[i].x, expected[i].x) << "vertex " << i;
      EXPECT_EQ(v[i].y, expected[i].y) << "vertex " << i;
    } else {
      EXPECT_NEAR(v[i].x, expected[i].x, tolerance) << "vertex " << i;
      EXPECT_NEAR(v[i].y, expected[i].y, tolerance) << "vertex " << i;
    }
  }
}

TEST(Vertex2DTest, VerticesStartOpaqueWhiteWithRhwOne) {
  CTransformVertex textured;
  CTransformVertexNT flat;
  EXPECT_EQ(textured.rhw, 1.0f);
  EXPECT_EQ(textured.color, 0xFFFFFFFFu);
  EXPECT_EQ(flat.rhw, 1.0f);
  EXPECT_EQ(flat.color, 0xFFFFFFFFu);
  // The two formats differ in the single bit 0x100. The device tests below expect the same two
  // values in their FVF lines, so a change here has to be carried over there.
  EXPECT_EQ(GetTransformVertexFVF(), 0x144u);
  EXPECT_EQ(GetTransformVertexNTFVF(), 0x44u);

  CTransformVertex twelve[12];
  // Zeroing rhw first makes the effect of the init call visible, since the constructor has already
  // set it to 1. The x of 7 then shows that the call leaves the position alone.
  for (CTransformVertex& v : twelve) v.rhw = 0.0f;
  twelve[3].x = 7.0f;
  InitTransformVertices12(twelve);
  for (const CTransformVertex& v : twelve) EXPECT_EQ(v.rhw, 1.0f);
  EXPECT_EQ(twelve[3].x, 7.0f);
}

// The arguments run width, height, x, y, z, origin x and y, scale x and y, angle. An unrotated
// corner lands at position + (corner - origin - 0.5) * scale. In the quarter turn, an offset (dx,
// dy) becomes (-dy, dx): the bottom-left corner starts at (-50.5, 24.5) from the origin and so
// ends at (-24.5, -50.5) from (200, 100).
TEST(Vertex2DTest, PlacementRuleShiftsHalfAPixelBeforeScaling) {
  CTransformVertex v[4];
  SetQuadPosition(v, 100, 50, 10.0f, 20.0f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  ExpectCorners(v, {{9.5f, 69.5f}, {9.5f, 19.5f}, {109.5f, 69.5f}, {109.5f, 19.5f}});
  for (const CTransformVertex& vertex : v) EXPECT_EQ(vertex.z, 0.25f);

  // Scale 2 on x: the shift is scaled too (right edge x + 199), or not (199.5).
  SetQuadPosition(v, 100, 50, 10.0f, 20.0f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f);
  // (100 - 0.5) * 2 = 199 on the right and (0 - 0.5) * 2 = -1 on the left, so the quad is still
  // 200 wide but sits a whole pixel to the left.
  EXPECT_EQ(v[2].x, 10.0f + 199.0f);
  EXPECT_EQ(v[0].x, 10.0f - 1.0f);
  // This variant takes the half pixel off after scaling: 100 * 2 - 0.5 = 199.5 and 0 - 0.5 = -0.5.
  // At scale 1, as on y here, both rules give the same result.
  SetQuadPositionFixedOffset(v, 100, 50, 10.0f, 20.0f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f);
  EXPECT_EQ(v[2].x, 10.0f + 199.5f);
  EXPECT_EQ(v[0].x, 10.0f - 0.5f);
  EXPECT_EQ(v[1].y, 19.5f);

  // Origin at the centre, a quarter turn: clockwise on the screen about (x, y).
  SetQuadPosition(v, 100, 50, 200.0f, 100.0f, 0.0f, 50.0f, 25.0f, 1.0f, 1.0f,
                  static_cast<float>(M_PI / 2));
  // Top-left corner offset (-50.5, -25.5) turns to (25.5, -50.5).
  ExpectCorners(v,
                {{200.0f - 24.5f, 100.0f - 50.5f},
                 {200.0f + 25.5f, 100.0f - 50.5f},
                 {200.0f - 24.5f, 100.0f + 49.5f},
                 {200.0f + 25.5f, 100.0f + 49.5f}},
                1e-4f);

  // The member forms use the same rule.
  CVertex2D quad;
  quad.SetPosition(100, 50, 10.0f, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  ExpectCorners(quad.GetVertices(),
                {{9.5f, 69.5f}, {9.5f, 19.5f}, {109.5f, 69.5f}, {109.5f, 19.5f}});
}

TEST(Vertex2DTest, TextureCoordinatesReachZeroAndOneExactly) {
  CTransformVertex v[4];
  const SQuadRect whole{0, 0, 256, 256};
  // The coordinates are plain texel edges divided by the texture size. The half-pixel shift
  // applies to the positions alone; if it leaked into u or v, these exact comparisons with 0 and 1
  // would fail.
  SetQuadVertices(256, 256, v, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, &whole);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 1.0f);
  EXPECT_EQ(v[1].u, 0.0f);
  EXPECT_EQ(v[1].v, 0.0f);
  EXPECT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[2].v, 1.0f);
  EXPECT_EQ(v[3].u, 1.0f);
  EXPECT_EQ(v[3].v, 0.0f);
  ExpectCorners(v, {{-0.5f, 255.5f}, {-0.5f, -0.5f}, {255.5f, 255.5f}, {255.5f, -0.5f}});

  CVertex2D quad;
  // The rectangle holds x, y, width and height, not two corners. On a 256 x 512 texture the left
  // edge is 64 / 256 = 0.25 and the right (64 + 64) / 256 = 0.5; the top is 32 / 512 = 0.0625 and
  // the bottom (32 + 96) / 512 = 0.25.
  const SQuadRect part{64, 32, 64, 96};
  quad.SetRect(256, 512, &part, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(quad.GetVertices()[1].u, 0.25f);
  EXPECT_EQ(quad.GetVertices()[1].v, 0.0625f);
  EXPECT_EQ(quad.GetVertices()[2].u, 0.5f);
  EXPECT_EQ(quad.GetVertices()[2].v, 0.25f);
  // The quad takes its size from the rectangle, not from the texture: 64 - 0.5 and 96 - 0.5.
  EXPECT_EQ(quad.GetVertices()[2].x, 63.5f);
  EXPECT_EQ(quad.GetVertices()[2].y, 95.5f);
}

TEST(Vertex2DTest, ColourSettersAgreeInAnyOrderForBothQuads) {
  // Both quads start out white, so a setter that touched more than its own byte, or missed one of
  // the four vertices, would spoil the result. The bytes are alpha, red, green, blue from the top:
  // 0x11, 0x22, 0x33, 0x44.
  CVertex2D a;
  CVertexNT2D b;
  a.SetBlue(0x44);
  a.SetAlpha(0x11);
  a.SetGreen(0x33);
  a.SetRed(0x22);
  b.SetRed(0x22);
  b.SetGreen(0x33);
  b.SetBlue(0x44);
  b.SetAlpha(0x11);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.GetVertices()[i].color, 0x11223344u);
    EXPECT_EQ(b.GetVertices()[i].color, 0x11223344u);
  }

  // The coloured rectangle covers whole pixels, without the half-pixel shift.
  CVertexNT2D screen(0x80FF0000u, 0, 0, 1024, 576);
  const CTransformVertexNT* v = screen.GetVertices();
  const float expected[4][2] = {{0, 576}, {0, 0}, {1024, 576}, {1024, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].color, 0x80FF0000u);
  }
}

TEST(Vertex2DTest, SplitPictureLayoutPlacesFourPieces) {
  CTransformVertex quads[4][4];
  // These presets tell apart what the layout writes from what it keeps: rhw must come back as 1,
  // while the colour must survive unchanged.
  for (auto& quad : quads)
    for (CTransformVertex& vertex : quad) {
      vertex.rhw = 0.0f;
      vertex.color = 0x12345678u;
    }
  // The pieces measure 400 x 600, 400 x 420 and twice 200 x 180. Together they tile 800 x 600: the
  // first fills the left half, the second the upper right, and the two small ones share the strip
  // below it, as 420 + 180 = 600.
  LayoutSplitImageQuads(quads, 100.0f, 50.0f);
  // Top-left and bottom-right corners of each piece, half a pixel up and left.
  const float expected[4][4] = {{99.5f, 49.5f, 499.5f, 649.5f},
                                {499.5f, 49.5f, 899.5f, 469.5f},
                                {499.5f, 469.5f, 699.5f, 649.5f},
                                {699.5f, 469.5f, 899.5f, 649.5f}};
  for (int q = 0; q < 4; ++q) {
    // Vertices 1 and 2 are opposite corners, so these four numbers settle the whole of an upright
    // rectangle.
    EXPECT_EQ(quads[q][1].x, expected[q][0]) << q;
    EXPECT_EQ(quads[q][1].y, expected[q][1]) << q;
    EXPECT_EQ(quads[q][2].x, expected[q][2]) << q;
    EXPECT_EQ(quads[q][2].y, expected[q][3]) << q;
    for (const CTransformVertex& vertex : quads[q]) {
      EXPECT_EQ(vertex.rhw, 1.0f);
      EXPECT_EQ(vertex.color, 0x12345678u);
    }
  }
  // Each source rectangle is as large as the piece it fills, so the picture is neither stretched
  // nor shrunk. The fourth ends at 805 + 200 = 1005 and 183 + 180 = 363, the numerators checked
  // below.
  const SQuadRectF rects[4] = {
      {1, 1, 400, 600}, {1, 603, 400, 420}, {805, 1, 200, 180}, {805, 183, 200, 180}};
  SetSplitImageQuadUV(quads, 1024, 1024, rects);
  EXPECT_EQ(quads[1][1].v, 603.0f / 1024.0f);
  EXPECT_EQ(quads[3][2].u, 1005.0f / 1024.0f);
  EXPECT_EQ(quads[3][2].v, 363.0f / 1024.0f);
}

class Vertex2DDeviceTest : public sprite_test::RecordingTest {};

TEST_F(Vertex2DDeviceTest, DrawsSendTheStatesAndTheStrip) {
  CVTexture* texture = MakeSolidTexture(64, 0xFFFFFFFFu);
  // Clearing after the texture is made keeps the calls of its creation out of the exact list
  // compared below.
  recorder->ClearCalls();
  const SQuadRect source{0, 0, 32, 16};
  ASSERT_EQ(DrawTextureQuad(texture, &source, 10.0f, 20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f),
            S_OK);
  const std::vector<std::string> calls = DescribeAll(recorder->Calls());
  // The whole sequence is compared, order included. The states come first, then the texture is
  // bound just before the draw and unbound right after it, so nothing stays bound for later draws.
  const std::vector<std::string> expected = {
      "FVF 0x144", "RS 136=1",   "RS 137=0",   "RS 9=2",    "RS 7=0",    "RS 14=0",   "RS 23=8",
      "RS 22=1",   "SAMP 0 5=2", "SAMP 0 6=2", "TSS 0 2=2", "TSS 0 3=0", "TSS 0 5=2", "TSS 0 6=0",
      "RS 171=1",  "TSS 0 1=4",  "TSS 0 4=4",  "RS 27=1",   "RS 15=1",   "RS 24=0",   "RS 25=5",
      "RS 19=5",   "RS 20=6",    "TEX 0 set",  "DRAW 5 2",  "TEX 0 null"};
  EXPECT_EQ(calls, expected);
  const D3D9RecordedCall draw = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).at(0);
  // The third draw argument is the vertex stride: four floats of position, a 4-byte colour and two
  // floats of texture coordinates make 28 bytes.
  EXPECT_EQ(draw.a2, 28u);
  const std::vector<CTransformVertex> v = DrawnVertices<CTransformVertex>(draw);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1].x, 9.5f);
  EXPECT_EQ(v[1].y, 19.5f);
  EXPECT_EQ(v[2].u, 0.5f);
  EXPECT_EQ(v[2].v, 0.25f);

  // Quads: their own states and draws; the untextured one binds nothing.
  CVertex2D quad;
  quad.SetRect(64, 64, &source, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  recorder->ClearCalls();
  // Setting the states and drawing are separate calls on the quad objects. Draw sends no states of
  // its own here, so the setup has to come first.
  ASSERT_EQ(quad.SetupStatesBlend(texture, 2), S_OK);
  ASSERT_EQ(quad.Draw(texture), S_OK);
  std::vector<std::string> got = DescribeAll(recorder->Calls());
  EXPECT_EQ(got.front(), "FVF 0x144");
  // The last three calls belong to the draw, which puts the two blend factors at fifth and fourth
  // from the end.
  EXPECT_EQ(got[got.size() - 5], "RS 19=5");
  EXPECT_EQ(got[got.size() - 4], "RS 20=2");  // additive
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
            (std::vector<std::string>{"TEX 0 set", "DRAW 5 2", "TEX 0 null"}));

  CVertexNT2D flat(0xFF00FF00u, 0, 0, 8, 8);
  recorder->ClearCalls();
  ASSERT_EQ(flat.SetupStates(texture), S_OK);
  ASSERT_EQ(flat.Draw(texture), S_OK);
  got = DescribeAll(recorder->Calls());
  EXPECT_EQ(got.front(), "FVF 0x44");
  EXPECT_EQ(got.back(), "DRAW 5 2");
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::SetTexture).size(), 0u);
  // Without u and v the vertex shrinks from 28 to 20 bytes.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).at(0).a2, 20u);

  // The holder form draws the holder's texture.
  const STextureHolder holder{texture};
  recorder->ClearCalls();
  ASSERT_EQ(DrawQuadOf(&holder, &source, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f), S_OK);
  // The texture is unbound again after the draw, so the check uses the one the recorder noted with
  // the draw call itself.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).at(0).texture0,
            texture->GetD3DTexture());
}

TEST_F(Vertex2DDeviceTest, BlendKindsOfTheSquares) {
  struct Case {
    INT kind;
    DWORD blend, source, destination, op, colorOp, colorArg1, colorArg2, alphaArg2, test;
  };
  // Kind 3 subtracts the source from the picture: 100 at full alpha over 150 leaves 50. Kind 4
  // multiplies the picture by the source colour, and its stage mixes in the texture factor where
  // the texture is transparent. Kind 5 takes its colour from the factor alone. Kind 9 switches
  // both blending and the alpha test off.
  const Case cases[] = {
      {1, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DTOP_MODULATE,
       D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, TRUE},
      {2, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DTOP_MODULATE, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, D3DTA_DIFFUSE, TRUE},
      {3, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, D3DTOP_MODULATE,
       D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, TRUE},
      {4, TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, D3DTOP_BLENDTEXTUREALPHA,
       D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_DIFFUSE, TRUE},
      {5, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DTOP_SELECTARG1,
       D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_TFACTOR, TRUE},
      {9, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DTOP_MODULATE, D3DTA_TEXTURE,
       D3DTA_DIFFUSE, D3DTA_DIFFUSE, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The cases share one device, which keeps its states between them. Each row therefore also
    // checks that the previous kind is undone, such as the return to ADD in kind 4 after the
    // reverse subtraction of kind 3.
    ASSERT_EQ(SetBlendRenderStates(device, nullptr, &c.kind), S_OK);
    DWORD value = 0;
    // Both readers write to the shared value but return a copy, so each result has to be used from
    // the return value.
    auto rs = [&](D3DRENDERSTATETYPE state) {
      device->GetRenderState(state, &value);
      return value;
    };
    auto tss = [&](D3DTEXTURESTAGESTATETYPE state) {
      device->GetTextureStageState(0, state, &value);
      return value;
    };
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), c.blend);
    EXPECT_EQ(rs(D3DRS_SRCBLEND), c.source);
    EXPECT_EQ(rs(D3DRS_DESTBLEND), c.destination);
    EXPECT_EQ(rs(D3DRS_BLENDOP), c.op);
    EXPECT_EQ(rs(D3DRS_ALPHATESTENABLE), c.test);
    EXPECT_EQ(tss(D3DTSS_COLOROP), c.colorOp);
    EXPECT_EQ(tss(D3DTSS_COLORARG1), c.colorArg1);
    EXPECT_EQ(tss(D3DTSS_COLORARG2), c.colorArg2);
    EXPECT_EQ(tss(D3DTSS_ALPHAARG2), c.alphaArg2);
    EXPECT_EQ(rs(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
  }
  // A null kind counts as 1.
  ASSERT_EQ(SetBlendRenderStates(device, nullptr, nullptr), S_OK);
  // Kind 9 ran last and left ZERO as the destination factor, so reading INVSRCALPHA proves that
  // the null kind really set the states.
  DWORD destination = 0;
  device->GetRenderState(D3DRS_DESTBLEND, &destination);
  EXPECT_EQ(destination, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  // The call before passed null for the last two arguments and succeeded, so it is the missing
  // device that is refused here.
  EXPECT_EQ(SetBlendRenderStates(nullptr, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
