// Fog and vertex blending on the OpenGL backend: frames drawn off screen and read
// back. Matrices are identities unless a test says otherwise, so a vertex's z is
// its view depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"

namespace {

constexpr UINT kWidth = 20;
constexpr UINT kHeight = 10;

DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Whether two 0x00RRGGBB colours are within tolerance on every channel.
bool Near(DWORD a, DWORD b, int tolerance = 2) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Red mixed toward blue by the fog factor f (1: no fog).
DWORD Fogged(float f) {
  const DWORD red = DWORD(std::lround(255.0f * f));
  const DWORD blue = DWORD(std::lround(255.0f * (1.0f - f)));
  return red << 16 | blue;
}

struct XyzVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  DWORD color;
};

class GLFog : public gl_test::GLDeviceFixture {
 protected:
  GLFog() : GLDeviceFixture(kWidth, kHeight) {}

  void SetUp() override {
    GLDeviceFixture::SetUp();
    if (!device) return;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  }

  // A red quad over the whole target, its depth going from zLeft to zRight.
  void Quad(float zLeft, float zRight) {
    const DWORD red = 0xFFFF0000;
    XyzVertex quad[4] = {
        {-1, 1, zLeft, red}, {1, 1, zRight, red}, {-1, -1, zLeft, red}, {1, -1, zRight, red}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(XyzVertex)), D3D_OK);
  }

  void Fog(DWORD vertexMode, DWORD tableMode, float start, float end, float density = 1.0f) {
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, vertexMode);
    device->SetRenderState(D3DRS_FOGTABLEMODE, tableMode);
    device->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
    device->SetRenderState(D3DRS_FOGEND, FloatBits(end));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
  }
};

TEST_F(GLFog, FogMixesTheColourByDepthInEachMode) {
  struct Case {
    const char* name;
    BOOL enable;
    DWORD vertexMode, tableMode;
    float start, end, density;
    float factor;  // expected at depth 0.25
  } cases[] = {
      {"vertex linear", TRUE, D3DFOG_LINEAR, D3DFOG_NONE, 0.0f, 1.0f, 1.0f, 0.75f},
      {"table linear", TRUE, D3DFOG_NONE, D3DFOG_LINEAR, 0.0f, 1.0f, 1.0f, 0.75f},
      {"table wins over vertex", TRUE, D3DFOG_EXP, D3DFOG_LINEAR, 0.25f, 0.5f, 2.0f, 1.0f},
      {"linear past its end", TRUE, D3DFOG_LINEAR, D3DFOG_NONE, 0.0f, 0.2f, 1.0f, 0.0f},
      {"table exp", TRUE, D3DFOG_NONE, D3DFOG_EXP, 0.0f, 1.0f, 2.0f, std::exp(-0.5f)},
      {"vertex exp2", TRUE, D3DFOG_EXP2, D3DFOG_NONE, 0.0f, 1.0f, 2.0f, std::exp(-0.25f)},
      {"both modes none", TRUE, D3DFOG_NONE, D3DFOG_NONE, 0.0f, 1.0f, 1.0f, 1.0f},
      {"fog off", FALSE, D3DFOG_LINEAR, D3DFOG_LINEAR, 0.0f, 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fog(c.vertexMode, c.tableMode, c.start, c.end, c.density);
    device->SetRenderState(D3DRS_FOGENABLE, c.enable);
    Quad(0.25f, 0.25f);
    const auto frame = Frame();
    EXPECT_TRUE(Near(frame[5 * kWidth + 10], Fogged(c.factor)))
        << std::hex << frame[5 * kWidth + 10] << " want " << Fogged(c.factor);
  }
}

TEST_F(GLFog, TableFogIsPerPixelAndVertexFogIsInterpolated) {
  // Depth runs 0 .. 1 across the target; the fog ramps between 0.4 and 0.6. Per
  // pixel, a quarter of the way is clear and three quarters fully fogged; per
  // vertex, the two edges' factors (1 and 0) are interpolated.
  const UINT quarter = kWidth / 4, threeQuarters = kWidth * 3 / 4;
  const float atQuarter = float(quarter) / kWidth;  // pixel centres on integers
  Fog(D3DFOG_NONE, D3DFOG_LINEAR, 0.4f, 0.6f);
  Quad(0.0f, 1.0f);
  auto frame = Frame();
  EXPECT_TRUE(Near(frame[5 * kWidth + quarter], Fogged(1.0f)))
      << std::hex << frame[5 * kWidth + quarter];
  EXPECT_TRUE(Near(frame[5 * kWidth + threeQuarters], Fogged(0.0f)));
  Fog(D3DFOG_LINEAR, D3DFOG_NONE, 0.4f, 0.6f);
  Quad(0.0f, 1.0f);
  frame = Frame();
  EXPECT_TRUE(Near(frame[5 * kWidth + quarter], Fogged(1.0f - atQuarter), 3))
      << std::hex << frame[5 * kWidth + quarter];
}

TEST_F(GLFog, PreTransformedVerticesAreNotFogged) {
  Fog(D3DFOG_LINEAR, D3DFOG_LINEAR, 0.0f, 0.1f);
  struct RhwVertex {
    float x, y, z, rhw;
    DWORD color;
  } quad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000},
               {float(kWidth), 0, 0.5f, 1, 0xFFFF0000},
               {0, float(kHeight), 0.5f, 1, 0xFFFF0000},
               {float(kWidth), float(kHeight), 0.5f, 1, 0xFFFF0000}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex)), D3D_OK);
  EXPECT_EQ(Frame()[5 * kWidth + 10], 0xFF0000u);
  // The same fog on a transformed draw after it changes the colour: the state
  // was kept, only the draw's kind left it out.
  Quad(0.5f, 0.5f);
  EXPECT_EQ(Frame()[5 * kWidth + 10], 0x0000FFu);
}

TEST_F(GLFog, FogComesAfterTheTextureStages) {
  // A stage adding the texture factor's green; the fog then mixes the sum.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
  Fog(D3DFOG_LINEAR, D3DFOG_NONE, 0.0f, 1.0f);
  Quad(0.5f, 0.5f);
  EXPECT_TRUE(Near(Frame()[5 * kWidth + 10], 0x808080u)) << std::hex << Frame()[5 * kWidth + 10];
}

// A strip of two bones along x: the left half follows WORLDMATRIX(0), the right
// half WORLDMATRIX(1), with the joint at x = 0 shared half and half.
TEST_F(GLFog, VertexBlendingBendsATwoBoneStrip) {
  struct BlendVertex {  // D3DFVF_XYZB1 | D3DFVF_DIFFUSE
    float x, y, z, beta;
    DWORD color;
  };
  std::vector<BlendVertex> strip;
  const float xs[] = {-0.9f, -0.45f, 0.0f, 0.45f, 0.9f};
  for (float x : xs) {
    const float toBone0 = x < 0.0f ? 1.0f : x == 0.0f ? 0.5f : 0.0f;
    strip.push_back({x, 0.25f, 0.5f, toBone0, 0xFFFFFFFF});
    strip.push_back({x, -0.25f, 0.5f, toBone0, 0xFFFFFFFF});
  }
  D3DXMATRIX straight, bent, projection;
  D3DXMatrixIdentity(&straight);
  D3DXMatrixRotationZ(&bent, D3DX_PI / 2);           // +x turns to +y
  D3DXMatrixScaling(&projection, 0.5f, 1.0f, 1.0f);  // the target is twice as wide
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_WORLDMATRIX(0), &straight);
  device->SetTransform(D3DTS_WORLDMATRIX(1), &bent);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
  device->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(strip.size() - 2), strip.data(),
                                    sizeof(BlendVertex)),
            D3D_OK);
  // Pixel (x, y) is at clip (2 * x / 20 - 1, 1 - 2 * y / 10): centres on integers.
  auto frame = Frame();
  auto at = [&](UINT x, UINT y) { return frame[y * kWidth + x]; };
  EXPECT_EQ(at(7, 5), 0xFFFFFFu);  // the left arm, straight
  EXPECT_EQ(at(6, 4), 0xFFFFFFu);
  EXPECT_EQ(at(13, 5), 0u);         // where the right arm would lie unbent
  EXPECT_EQ(at(10, 1), 0xFFFFFFu);  // the right arm, turned upward
  EXPECT_EQ(at(10, 8), 0u);
  // Without blending the same vertices lie straight, on world matrix 0.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(strip.size() - 2), strip.data(),
                                    sizeof(BlendVertex)),
            D3D_OK);
  frame = Frame();
  EXPECT_EQ(at(13, 5), 0xFFFFFFu);
  EXPECT_EQ(at(10, 1), 0u);
}

}  // namespace
