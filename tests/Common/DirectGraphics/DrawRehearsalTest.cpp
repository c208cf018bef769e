// Draws made ahead of their frame: they go to a small target of the frame
// target's format, and the frame's target and viewport come back unchanged.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/DrawRehearsal.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/main/MainLoopTestSupport.h"

namespace {

class DrawRehearsalTest : public frametest::FrameFixture {};

// What the callback saw, for the test to compare afterwards. The target is a bare address without
// a reference of its own.
struct SSeen {
  int calls = 0;
  IDirect3DSurface9* target = nullptr;
  D3DSURFACE_DESC desc{};
};

// Draws one untextured quad in a scene of its own, noting the target it met.
void DrawQuad(void* context) {
  // A failing ASSERT leaves only this callback; the test itself carries on with whatever was noted
  // so far.
  SSeen* seen = static_cast<SSeen*>(context);
  ++seen->calls;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  ASSERT_EQ(device->GetRenderTarget(0, &seen->target), S_OK);
  seen->target->Release();  // only compared
  // The device keeps its own reference to a bound target, so the surface still exists after the
  // Release above.
  ASSERT_EQ(seen->target->GetDesc(&seen->desc), S_OK);
  // BeginScene fails inside an open scene, so the callback has to be run outside one.
  ASSERT_EQ(device->BeginScene(), S_OK);
  // The position is already in pixels, with rhw 1. The member order must match the vertex format
  // set below: position first, then diffuse colour.
  const struct {
    float x, y, z, rhw;
    DWORD colour;
  } quad[4] = {{0, 0, 0, 1, 0xFF102030},
               {64, 0, 0, 1, 0xFF102030},
               {0, 32, 0, 1, 0xFF102030},
               {64, 32, 0, 1, 0xFF102030}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  device->EndScene();
}

TEST_F(DrawRehearsalTest, DrawsOffScreenInTheFrameTargetsFormatAndGivesTheFrameBack) {
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  // Two formats, so that a target of one fixed format would not pass.
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
    SCOPED_TRACE(format);
    IDirect3DTexture9* frame = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                    &frame, nullptr),
              S_OK);
    IDirect3DSurface9* frameTarget = nullptr;
    ASSERT_EQ(frame->GetSurfaceLevel(0, &frameTarget), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, frameTarget), S_OK);
    const D3DVIEWPORT9 viewport{2, 3, 40, 20, 0.25f, 0.75f};
    // Set after the target, because SetRenderTarget resets the viewport to the whole surface.
    ASSERT_EQ(device->SetViewport(&viewport), S_OK);
    // The recorder still holds the draws of the previous round, so only the difference counts.
    const size_t drawsBefore = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size();

    SSeen seen;
    EXPECT_EQ(RehearseDraws(&DrawQuad, &seen), S_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_NE(seen.target, frameTarget);
    EXPECT_EQ(seen.desc.Format, format);
    EXPECT_LT(seen.desc.Width, 64u);
    // The quad really reached the device once.
    EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), drawsBefore + 1);

    IDirect3DSurface9* after = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &after), S_OK);
    EXPECT_EQ(after, frameTarget);
    after->Release();
    D3DVIEWPORT9 now{};
    ASSERT_EQ(device->GetViewport(&now), S_OK);
    // Merely rebinding the target would leave 0, 0, 64, 32 and depth 0 to 1; each value here
    // differs from that, so the viewport must have been restored separately.
    EXPECT_EQ(now.X, viewport.X);
    EXPECT_EQ(now.Y, viewport.Y);
    EXPECT_EQ(now.Width, viewport.Width);
    EXPECT_EQ(now.Height, viewport.Height);
    EXPECT_EQ(now.MinZ, viewport.MinZ);
    EXPECT_EQ(now.MaxZ, viewport.MaxZ);

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), S_OK);
    // Unbinds the frame texture, which the device would otherwise keep alive after the releases
    // below.
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), S_OK);
    backBuffer->Release();
    frameTarget->Release();
    frame->Release();
  }
  // Nothing to draw: refused, the target left alone.
  EXPECT_EQ(RehearseDraws(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
