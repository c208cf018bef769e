// The OpenGL backend draws every state set of the pre-transformed squares'
// blend kinds (reverse subtraction, the picture fading to white through the
// texture factor, the texture-factor colour with the picture's shape, opaque
// without alpha test), strips and lists of vertex format 0x144 from client
// memory, and an untextured quad coloured by the texture factor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Common/DirectGraphics/BlendRenderStates.h"
#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"

namespace {

constexpr UINT kWidth = 16;
constexpr UINT kHeight = 8;
constexpr DWORD kBackground = 0xFF4080C0;  // r 0x40, g 0x80, b 0xC0
constexpr DWORD kTexel = 0x80FF4000;       // a 0x80, r 0xFF, g 0x40, b 0x00

struct TLVertex {  // 0x144
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};

bool Near(DWORD got, DWORD want, int tolerance = 2) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

class GLBlendStates : public gl_test::GLDeviceFixture {
 protected:
  GLBlendStates() : GLDeviceFixture(kWidth, kHeight) {}

  void SetUp() override {
    GLDeviceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Left half: the test texel; right half: a texel with alpha 0.
    std::vector<DWORD> pixels(4 * 4, kTexel);
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 2; x < 4; ++x) pixels[y * 4 + x] = 0x00FFFFFF;
    texture = UploadTexture(4, pixels);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  void TearDown() override {
    if (texture) texture->Release();
    GLDeviceFixture::TearDown();
  }

  // The whole texture over the whole target through the blend kind's states
  // (point sampling, so each half keeps its texel).
  std::vector<DWORD> DrawKind(INT kind, D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    EXPECT_EQ(SetBlendRenderStates(device, texture, &kind), S_OK);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    const float l = -0.5f, t = -0.5f, r = kWidth - 0.5f, b = kHeight - 0.5f;
    const TLVertex lb{l, b, 0, 1, 0xFFFFFFFF, 0, 1}, lt{l, t, 0, 1, 0xFFFFFFFF, 0, 0};
    const TLVertex rb{r, b, 0, 1, 0xFFFFFFFF, 1, 1}, rt{r, t, 0, 1, 0xFFFFFFFF, 1, 0};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, texture);
    if (type == D3DPT_TRIANGLESTRIP) {
      const TLVertex strip[4] = {lb, lt, rb, rt};
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TLVertex)), D3D_OK);
    } else {
      const TLVertex list[6] = {lb, lt, rb, lt, rt, rb};
      EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(TLVertex)), D3D_OK);
    }
    device->SetTexture(0, nullptr);
    return Frame();
  }

  IDirect3DTexture9* texture = nullptr;
};

TEST_F(GLBlendStates, EachKindOverAKnownBackground) {
  struct Case {
    INT kind;
    DWORD textured;     // where the texel has alpha 0x80
    DWORD transparent;  // where it has alpha 0
    DWORD textureFactor;
  };
  const Case cases[] = {
      {1, 0xA06060, 0x4080C0, 0xFFFFFFFF},  // alpha blending
      {2, 0xC0A0C0, 0x4080C0, 0xFFFFFFFF},  // additive
      {3, 0x0060C0, 0x4080C0, 0xFFFFFFFF},  // screen minus source
      {4, 0x405060, 0x4080C0, 0xFFFFFFFF},  // multiply by the picture faded to white
      {5, 0x30A090, 0x4080C0, 0x8000FF00},  // the factor's colour in the picture's shape
      {0, 0xFF4000, 0xFFFFFF, 0xFFFFFFFF},  // opaque, no alpha test
      {7, 0xFF4000, 0xFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_TEXTUREFACTOR, c.textureFactor);
    for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLELIST}) {
      std::vector<DWORD> frame = DrawKind(c.kind, type);
      if (c.kind == 4) {
        // Mode 4 sets the factor to white itself.
        DWORD factor = 0;
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        EXPECT_EQ(factor, 0xFFFFFFFFu);
      }
      ASSERT_EQ(frame.size(), kWidth * kHeight);
      EXPECT_TRUE(Near(frame[3 * kWidth + 3], c.textured))
          << "kind " << c.kind << " type " << type << std::hex << " got " << frame[3 * kWidth + 3];
      EXPECT_TRUE(Near(frame[3 * kWidth + 12], c.transparent))
          << "kind " << c.kind << " type " << type << std::hex << " got " << frame[3 * kWidth + 12];
    }
  }
}

TEST_F(GLBlendStates, UntexturedVeilTakesColourAndAlphaFromTheTextureFactor) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80000000);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  device->SetTexture(0, nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const float r = kWidth / 2 - 0.5f, b = kHeight - 0.5f;
  const TLVertex quad[4] = {{-0.5f, b, 0, 1, 0xFFFFFFFF, 0, 1},
                            {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                            {r, b, 0, 1, 0xFFFFFFFF, 1, 1},
                            {r, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), D3D_OK);
  const std::vector<DWORD> frame = Frame();
  EXPECT_TRUE(Near(frame[2 * kWidth + 2], 0x204060)) << std::hex << frame[2 * kWidth + 2];
  EXPECT_TRUE(Near(frame[2 * kWidth + 12], 0x4080C0)) << std::hex << frame[2 * kWidth + 12];
}

}  // namespace
