/*
 * Checks the surface classes by creating them, filling them with colour and reading back either
 * the pixels or the calls that reached a recording Direct3D 9 device. The fixture makes a device
 * for each test and then empties the log and the call list, so counts cover the test body alone.
 * The alpha plane lives in plain memory and is tested without a device, through its row pointer
 * and signed pitch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/Surface.h"

using graphics_test::CountLines;
using graphics_test::Lines;

namespace {

constexpr HRESULT kUnsupported = static_cast<HRESULT>(0x80040202u);
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);

class SurfaceTest : public graphics_test::RecordingGraphicsTest {
 protected:
  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the device
    // without checking it.
    ASSERT_EQ(CreateDevice(), S_OK);
    Lines().clear();
    recorder->ClearCalls();
  }
};

TEST_F(SurfaceTest, RenderTargetOnlyInDefaultPool) {
  CSurface surface;
  EXPECT_EQ(surface.Create(nullptr, 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, true, false),
            E_INVALIDARG);
  EXPECT_EQ(
      surface.Create(graphics.GetDevice(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, true, false),
      E_INVALIDARG);
  // Both refusals must happen before the device is asked for anything, so neither kind of creation
  // call may be recorded.
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::CreateRenderTarget).empty());
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::CreateOffscreenPlainSurface).empty());
  // Width and height differ, so a swap would show: 16 must come back as the width and 8 as the
  // fifth field.
  ASSERT_EQ(
      surface.Create(graphics.GetDevice(), 16, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, true, true),
      S_OK);
  EXPECT_TRUE(surface.IsRenderTarget());
  EXPECT_TRUE(surface.IsLockable());
  EXPECT_EQ(GsGetWidth(&surface), 16u);
  EXPECT_EQ(GsGetFifthField(&surface), 8u);
  EXPECT_EQ(GetSixthField(&surface), static_cast<DWORD>(D3DFMT_A8R8G8B8));
  surface.Release();
  EXPECT_EQ(GsGetD3DObject(&surface), nullptr);
  EXPECT_EQ(surface.GsGetWidth(), 0u);
}

TEST_F(SurfaceTest, SystemSurfaceBasics) {
  CSSurface surface;
  EXPECT_EQ(surface.Create(nullptr, 8, 8, D3DFMT_UNKNOWN), E_INVALIDARG);
  void* bits = nullptr;
  INT pitch = 0;
  // Before Create, locking, unlocking and filling answer E_FAIL, while GetDesc has its own code,
  // kInvalidData.
  EXPECT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), E_FAIL);
  EXPECT_EQ(surface.UnlockRect(), E_FAIL);
  D3DSURFACE_DESC desc;
  EXPECT_EQ(surface.GetDesc(&desc), kInvalidData);
  EXPECT_EQ(surface.Fill(0), E_FAIL);

  // Both values select the back buffer's format. The second pass also creates over a live surface,
  // which must work without a Release in between.
  for (D3DFORMAT backBuffer : {D3DFMT_UNKNOWN, static_cast<D3DFORMAT>(-1)}) {
    ASSERT_EQ(surface.Create(&graphics, 8, 4, backBuffer), S_OK);
    EXPECT_EQ(surface.GetFormat(), graphics.GetBackBufferFormat());
    EXPECT_EQ(surface.GetPool(), D3DPOOL_SYSTEMMEM);
  }
  // The refused lock must leave nothing locked, because the next one has to succeed.
  EXPECT_EQ(surface.LockRect(nullptr, 0, nullptr, &pitch), E_INVALIDARG);
  ASSERT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), S_OK);
  ASSERT_EQ(surface.UnlockRect(), S_OK);
  ASSERT_EQ(surface.GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(surface.GetDesc(nullptr), E_INVALIDARG);
}

TEST_F(SurfaceTest, FillLeavesPitchPaddingAlone) {
  CSSurface surface;
  ASSERT_EQ(surface.Create(&graphics, 3, 4, D3DFMT_R5G6B5), S_OK);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), S_OK);
  // Three 16-bit pixels take 6 bytes, so the padding check needs a pitch above 6; with a pitch of
  // 8, bytes 6 and 7 of each row are padding.
  ASSERT_GT(pitch, 6) << "the device gives this surface no padding";
  std::memset(bits, 0xAB, static_cast<size_t>(pitch) * 4);
  ASSERT_EQ(surface.UnlockRect(), S_OK);

  // Full green fills the six middle bits of R5G6B5: 63 << 5 = 0x07E0.
  ASSERT_EQ(surface.Fill(0xFF00FF00), S_OK);
  ASSERT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), S_OK);
  for (int y = 0; y < 4; ++y) {
    const BYTE* row = static_cast<const BYTE*>(bits) + y * pitch;
    for (int x = 0; x < 3; ++x) {
      WORD value;
      std::memcpy(&value, row + 2 * x, 2);
      EXPECT_EQ(value, 0x07E0) << x << "," << y;
    }
    for (int b = 6; b < pitch; ++b) EXPECT_EQ(row[b], 0xAB) << "padding byte " << b;
  }
  ASSERT_EQ(surface.UnlockRect(), S_OK);
}

TEST_F(SurfaceTest, FillConvertsTheColourToTheFormat) {
  CSSurface surface;
  ASSERT_EQ(surface.Create(&graphics, 5, 2, D3DFMT_A8R8G8B8), S_OK);
  // FillColor takes red in the low byte and alpha separately, so 0x0000FF with 0x80 is stored as
  // ARGB 0x80FF0000.
  ASSERT_EQ(surface.FillColor(0x0000FF, 0x80), S_OK);  // red, half alpha
  std::vector<DWORD> pixels;
  ASSERT_EQ(KpD3D9ReadSurfacePixels(surface.GetD3DSurface(), &pixels), S_OK);
  ASSERT_EQ(pixels.size(), 10u);
  for (DWORD p : pixels) EXPECT_EQ(p, 0x80FF0000u);

  CSSurface unsupported;
  // Creation accepts this format; it is Fill that has no conversion for it and says so.
  ASSERT_EQ(unsupported.Create(&graphics, 4, 4, D3DFMT_A1R5G5B5), S_OK);
  EXPECT_EQ(unsupported.Fill(0xFFFFFFFF), kUnsupported);

  // Video memory goes through the device's colour fill.
  CVSurface* video = nullptr;
  ASSERT_EQ(graphics.CreateSurface(&video, 8, 8, D3DFMT_A8R8G8B8, false, false, "v"), S_OK);
  ASSERT_EQ(video->FillColor(0x332211, 0xFF), S_OK);
  ASSERT_EQ(recorder->CallsOf(D3D9CallKind::ColorFill).size(), 1u);
  // The byte order is turned round here too: 0x332211 has red 0x11 and blue 0x33, which gives
  // 0xFF112233.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::ColorFill)[0].a1, 0xFF112233u);
  ASSERT_EQ(KpD3D9ReadSurfacePixels(video->GetD3DSurface(), &pixels), S_OK);
  EXPECT_EQ(pixels[63], 0xFF112233u);
}

TEST_F(SurfaceTest, VideoSurfaceComesBackClearedAfterReset) {
  CVSurface* video = nullptr;
  ASSERT_EQ(graphics.CreateSurface(&video, 8, 8, D3DFMT_UNKNOWN, true, true, "rt"), S_OK);
  // White goes in first, so pixels that were merely kept would differ from the black expected
  // after the reset.
  ASSERT_EQ(video->Fill(0xFFFFFFFF), S_OK);
  recorder->SimulateDeviceLost();
  recorder->SimulateDeviceRestorable();
  ASSERT_EQ(graphics.RestoreDevice(true), S_OK);
  ASSERT_NE(video->GetD3DSurface(), nullptr);
  std::vector<DWORD> pixels;
  ASSERT_EQ(KpD3D9ReadSurfacePixels(video->GetD3DSurface(), &pixels), S_OK);
  EXPECT_EQ(pixels[10] & 0x00FFFFFFu, 0u);
  EXPECT_TRUE(graphics.DeleteSurface(video));
  EXPECT_EQ(graphics.GetSurfaceCount(), 0u);
}

TEST(AlphaSurfaceTest, RowsAlignmentAndDirection) {
  CAlphaSurface plane;
  EXPECT_EQ(plane.GetBits(), nullptr);
  EXPECT_FALSE(plane.Fill(1));
  EXPECT_FALSE(plane.Clear());
  EXPECT_FALSE(plane.Create(0, 2, 4, false));
  EXPECT_FALSE(plane.Create(10, 2, 6, false));  // not a power of two

  ASSERT_TRUE(plane.Create(10, 2, 4, false));
  // A row of 10 bytes is rounded up to the next multiple of 4, which is 12.
  EXPECT_EQ(plane.GetPitch(), 12);
  BYTE* top = plane.GetBits();
  // Zeroing the padding first gives the check on byte 10 a known value.
  ASSERT_TRUE(plane.Clear());
  ASSERT_TRUE(plane.Fill(0x7F));
  EXPECT_EQ(top[9], 0x7F);
  EXPECT_EQ(top[10], 0);  // padding untouched by Fill
  EXPECT_EQ(top[12 + 9], 0x7F);

  ASSERT_TRUE(plane.Create(10, 2, 4, true));
  // With the last argument true the pitch is negative and GetBits points at row 0, so adding the
  // pitch still leads to the next row.
  EXPECT_EQ(plane.GetPitch(), -12);
  BYTE* row0 = plane.GetBits();
  ASSERT_TRUE(plane.Clear());
  ASSERT_TRUE(plane.Fill(0x11));
  // Row 0 is the last row of the buffer; row 1 lies 12 bytes before it.
  EXPECT_EQ(row0[-12], 0x11);
  // Row 1 starts at -12 and holds 10 pixels, so its padding is at -2 and -1.
  EXPECT_EQ(row0[-2], 0);  // padding of row 1

  // Alignment 0 is accepted and packs the rows: the pitch equals the width.
  ASSERT_TRUE(plane.Create(10, 3, 0, false));
  EXPECT_EQ(plane.GetPitch(), 10);
  plane.Release();
  EXPECT_EQ(plane.GetWidth(), 0u);
  EXPECT_EQ(plane.GetBits(), nullptr);
}

}  // namespace
