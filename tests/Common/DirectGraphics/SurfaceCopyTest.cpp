// Surface and texture copies: format conversions, fills, rectangle checks and
// screen captures (recording device; its resources live in CPU memory).
#include <gtest/gtest.h>

#include <cstring>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/DirectGraphics/VFS.h"

namespace {

using sprite_test::CountLines;
using sprite_test::Lines;

// Runs single pixels through ConvertPixelRect in both directions. Narrowing drops the low bits:
// blue 0xC0 becomes 0xC0 >> 3 = 24 in five bits, where scaling by 31/255 and rounding would give
// 23. Widening scales by 255/max and truncates: green 32 gives 32 x 255 / 63 = 129, while rounding
// or bit replication would give 130. Switching either method breaks these exact values.
TEST(ConvertPixelRectTest, ChannelsWidenAndNarrow) {
  struct Case {
    D3DFORMAT from;
    DWORD in;
    D3DFORMAT to;
    DWORD out;
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 0xFF8040C0u, D3DFMT_R5G6B5, 0x8218u},
      {D3DFMT_R5G6B5, 32u << 5, D3DFMT_A8R8G8B8, 0xFF008100u},   // green 32/63 -> 129
      {D3DFMT_A4R4G4B4, 0x8000u, D3DFMT_A8R8G8B8, 0x88000000u},  // alpha 8/15 -> 136
      {D3DFMT_A4R4G4B4, 0x0F00u, D3DFMT_A8R8G8B8, 0x00FF0000u},
      {D3DFMT_X8R8G8B8, 0x00FFFFFFu, D3DFMT_R5G6B5, 0xFFFFu},
      {D3DFMT_X8R8G8B8, 0xFF000000u, D3DFMT_R5G6B5, 0x0000u},
      {D3DFMT_A8R8G8B8, 0x80FFFFFFu, D3DFMT_X8R8G8B8, 0x00FFFFFFu},  // no alpha bits
      {D3DFMT_X8R8G8B8, 0x12345678u, D3DFMT_A8R8G8B8, 0xFF345678u},  // no alpha: opaque
      {D3DFMT_X1R5G5B5, 0x7C1Fu, D3DFMT_A8R8G8B8, 0xFFFF00FFu},
      {D3DFMT_A8R8G8B8, 0x7F102030u, D3DFMT_A4R4G4B4, 0x7123u},
      {D3DFMT_R5G6B5, 0xFFFFu, D3DFMT_X4R4G4B4, 0x0FFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    BYTE in[8] = {}, out[8] = {};
    // Both formats go through a DWORD: on a little-endian machine a 16-bit pixel is its low two
    // bytes, so the same copy serves 2-byte and 4-byte sources.
    std::memcpy(in, &c.in, 4);
    ASSERT_TRUE(ConvertPixelRect(out, 8, c.to, in, 8, c.from, 1, 1));
    DWORD result = 0;
    // Copies back just the bytes of one destination pixel, so the upper half of result stays zero
    // for 16-bit formats.
    std::memcpy(&result, out, KpD3DFormatBytes(c.to));
    EXPECT_EQ(result, c.out);
  }
}

// The 32-bit masked copy on rows wider than its vectors, with a tail, and on
// pitches wider than the rows: every pixel converted, the padding untouched.
TEST(ConvertPixelRectTest, WideRowsOfThirtyTwoBitPixels) {
  // 37 pixels leave a remainder after groups of 4 or 8. The two pitches differ from the width and
  // from each other, so stepping one buffer by the other's pitch shows up from the second row on.
  constexpr INT kWidth = 37, kHeight = 3, kInPitch = 40, kOutPitch = 41;
  DWORD in[kInPitch * kHeight];
  // Gives every pixel a different value with a non-zero top byte, from 0x070E151C upwards, so a
  // misplaced pixel or a top byte carried over unchanged is caught.
  for (size_t i = 0; i < std::size(in); ++i) in[i] = 0x01020304u * static_cast<DWORD>(i + 7);
  struct Case {
    D3DFORMAT from, to;
    // Expected pixel = (input & keep) | set. For 0x070E151C that is 0xFF0E151C towards A8R8G8B8
    // and 0x000E151C towards X8R8G8B8.
    DWORD keep, set;
  };
  const Case cases[] = {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0x00FFFFFFu, 0xFF000000u},
                        {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 0x00FFFFFFu, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    DWORD out[kOutPitch * kHeight];
    std::fill(std::begin(out), std::end(out), 0xDEADBEEFu);
    ASSERT_TRUE(
        ConvertPixelRect(out, kOutPitch * 4, c.to, in, kInPitch * 4, c.from, kWidth, kHeight));
    // x runs to the output pitch, not the width, so the four padding pixels of each row are
    // checked as well.
    for (INT y = 0; y < kHeight; ++y)
      for (INT x = 0; x < kOutPitch; ++x) {
        const DWORD expected = x < kWidth ? (in[y * kInPitch + x] & c.keep) | c.set : 0xDEADBEEFu;
        ASSERT_EQ(out[y * kOutPitch + x], expected) << x << ", " << y;
      }
  }
}

TEST(ConvertPixelRectTest, RowsFollowTheirPitches) {
  // 3 x 2 pixels of R5G6B5 with pitch 10 into A8R8G8B8 with pitch 16.
  WORD source[10] = {0xF800, 0x07E0, 0x001F, 0xAAAA, 0xBBBB, 0xFFFF, 0x0000, 0x0841};
  DWORD destination[8];
  std::fill(std::begin(destination), std::end(destination), 0xDEADBEEFu);
  // Pitches are in bytes: 10 is five WORDs, so the second source row starts at source[5] and
  // 0xAAAA and 0xBBBB are skipped. 16 is four DWORDs, so that row lands at destination[4].
  ASSERT_TRUE(ConvertPixelRect(destination, 16, D3DFMT_A8R8G8B8, source, 10, D3DFMT_R5G6B5, 3, 2));
  EXPECT_EQ(destination[0], 0xFFFF0000u);
  EXPECT_EQ(destination[1], 0xFF00FF00u);
  EXPECT_EQ(destination[2], 0xFF0000FFu);
  EXPECT_EQ(destination[3], 0xDEADBEEFu);  // padding untouched
  EXPECT_EQ(destination[4], 0xFFFFFFFFu);
  EXPECT_EQ(destination[5], 0xFF000000u);
  EXPECT_EQ(destination[6], 0xFF080808u);  // 255 x 1 / 31 and 255 x 2 / 63 both give 8

  // Equal formats copy rows; unknown formats are refused.
  DWORD a[4] = {1, 2, 3, 4}, b[4] = {};
  // One pixel wide and two rows high at pitch 8: the rows start at elements 0 and 2, and b[1]
  // keeps its zero.
  ASSERT_TRUE(ConvertPixelRect(b, 8, D3DFMT_X8R8G8B8, a, 8, D3DFMT_X8R8G8B8, 1, 2));
  EXPECT_EQ(b[0], 1u);
  EXPECT_EQ(b[1], 0u);
  EXPECT_EQ(b[2], 3u);
  Lines().clear();
  // These tests have no fixture, so the log hook is set here and must be taken off again below, or
  // later tests would keep writing to the captured lines.
  SetLogLineHook(&graphics_test::CaptureLine);
  // The equal-format path must not bypass the format check: A1R5G5B5 is refused even though no
  // conversion would be needed.
  EXPECT_FALSE(ConvertPixelRect(b, 8, D3DFMT_A1R5G5B5, a, 8, D3DFMT_A1R5G5B5, 1, 1));
  EXPECT_FALSE(ConvertPixelRect(b, 8, D3DFMT_A8R8G8B8, a, 8, D3DFMT_UNKNOWN, 1, 1));
  EXPECT_GE(CountLines("error"), 2u);
  SetLogLineHook(nullptr);

  DWORD fill[6] = {};
  // The low 16 bits of the value are used. Three pixels take 6 bytes of the 8-byte row, so fill[1]
  // gets 0x5678 in its low half and keeps zero in the upper one.
  EXPECT_EQ(FillPixels16(fill, 8, 0x12345678u, 3, 2), S_OK);
  EXPECT_EQ(fill[0], 0x56785678u);
  EXPECT_EQ(fill[1], 0x5678u);
  EXPECT_EQ(fill[2], 0x56785678u);
  EXPECT_EQ(FillPixels8(fill, 8, 0xAB, 1, 1), S_OK);
  EXPECT_EQ(fill[0] & 0xFFu, 0xABu);
}

// Adds system-memory surfaces to the recording fixture, owned by the fixture so that tests can
// leave early on a failed assertion without releasing them.
class SurfaceCopyTest : public sprite_test::RecordingTest {
 protected:
  IDirect3DSurface9* MakeSurface(UINT width, UINT height, D3DFORMAT format) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM,
                                                  &surface, nullptr),
              S_OK);
    made.push_back(surface);
    return surface;
  }
  // The surfaces go before the base TearDown, which releases the device that made them. The
  // virtual screen settings are global, so they are reset for the next test.
  void TearDown() override {
    for (IDirect3DSurface9* s : made)
      if (s) s->Release();
    made.clear();
    ResetVirtualScreenSettings();
    RecordingTest::TearDown();
  }
  // Pixel (x, y) of a 32-bit surface.
  static DWORD At(IDirect3DSurface9* surface, UINT x, UINT y) {
    // Reads back the whole surface on each call, as rows of exactly Width pixels without pitch
    // padding. Coordinates past the end throw from at() and fail the test.
    const std::vector<DWORD> pixels = Pixels(surface);
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    return pixels.at(size_t(y) * desc.Width + x);
  }
  std::vector<IDirect3DSurface9*> made;
};

TEST_F(SurfaceCopyTest, CopiesConvertIntoPlace) {
  IDirect3DSurface9* source = MakeSurface(8, 8, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* target = MakeSurface(16, 16, D3DFMT_R5G6B5);
  // The fill colour has red in its low byte and alpha as a separate argument, so the stored pixel
  // is 0xFF8040C0, which narrows to 0x8218.
  ASSERT_EQ(FillSurfaceRect(source, 0xC04080 /* r 0x80 g 0x40 b 0xC0 */, 0xFF, nullptr), S_OK);
  ASSERT_EQ(FillSurfaceRect(target, 0, 0, nullptr), S_OK);
  // Right and bottom are exclusive: 3 x 2 pixels, landing on x 10 to 12 and y 12 to 13. The checks
  // below take the first and last of them and neighbours to the right, below and left.
  const RECT part{2, 2, 5, 4};
  ASSERT_EQ(CopySurfaceRect(target, 10, 12, source, &part), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const WORD*>(static_cast<const BYTE*>(locked.pBits) +
                                         y * locked.Pitch)[x];
  };
  EXPECT_EQ(pixel(10, 12), 0x8218u);
  EXPECT_EQ(pixel(12, 13), 0x8218u);
  EXPECT_EQ(pixel(13, 13), 0u);
  EXPECT_EQ(pixel(10, 14), 0u);
  EXPECT_EQ(pixel(9, 12), 0u);
  target->UnlockRect();

  // Texture to texture, whole source.
  IDirect3DTexture9* a = nullptr;
  IDirect3DTexture9* b = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM, &a, nullptr),
            S_OK);
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &b, nullptr),
            S_OK);
  CSTexture wrapped;
  ASSERT_EQ(wrapped.Create(&g_Graphics, 4, D3DFMT_A4R4G4B4), S_OK);
  // Alpha 0x80 is stored as 8 in four bits and widens to 8 x 255 / 15 = 136, hence 0x88 in the
  // copy.
  ASSERT_EQ(FillTextureRect(&wrapped, 0x0000FF, 0x80, nullptr), S_OK);
  ASSERT_EQ(CopyTextureRect(b, 4, 4, wrapped.GetD3DTexture(), nullptr), S_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(b->GetSurfaceLevel(0, &level), S_OK);
  EXPECT_EQ(At(level, 7, 7), 0x88FF0000u);
  EXPECT_EQ(At(level, 3, 3), 0u);
  ASSERT_EQ(CopySurfaceToTexture(a, 0, 0, source, &part), S_OK);
  level->Release();
  a->Release();
  b->Release();
}

TEST_F(SurfaceCopyTest, RectanglesAreCheckedAgainstBothSurfaces) {
  IDirect3DSurface9* source = MakeSurface(8, 8, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* target = MakeSurface(16, 16, D3DFMT_A8R8G8B8);
  // The source is 8 x 8 and the target 16 x 16. A copy must fit whole, with no clipping: 13 + 4
  // and 9 + 8 both reach 17, one past the edge.
  struct Case {
    INT x, y;
    RECT rect;
    bool useRect;
  };
  const Case cases[] = {
      {0, 0, {3, 0, 3, 4}, true},   // empty width
      {0, 0, {0, 5, 4, 2}, true},   // negative height
      {0, 0, {-1, 0, 4, 4}, true},  // left of the source
      {0, 0, {4, 4, 9, 8}, true},   // beyond the source
      {13, 0, {0, 0, 4, 4}, true},  // beyond the destination
      {0, -2, {0, 0, 4, 4}, true},  // above the destination
      {9, 9, {}, false},            // whole source past the destination's edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.rect.left << ","
                                      << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
    Lines().clear();
    EXPECT_EQ(CopySurfaceRect(target, c.x, c.y, source, c.useRect ? &c.rect : nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CountLines("error"), 1u);
  }
  // Nothing stays locked: both surfaces lock again at once.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(source->LockRect(&locked, nullptr, 0), S_OK);
  source->UnlockRect();
  // 8 + 8 = 16 ends exactly on the target's edge and is accepted.
  EXPECT_EQ(CopySurfaceRect(target, 8, 8, source, nullptr), S_OK);
  EXPECT_EQ(CopySurfaceRect(nullptr, 0, 0, source, nullptr), E_INVALIDARG);

  // Formats without a known layout fail even when equal.
  IDirect3DSurface9* odd1 = MakeSurface(4, 4, D3DFMT_A1R5G5B5);
  IDirect3DSurface9* odd2 = MakeSurface(4, 4, D3DFMT_A1R5G5B5);
  Lines().clear();
  // An unsupported format gives E_FAIL, distinct from the E_INVALIDARG of bad rectangles and null
  // surfaces.
  EXPECT_EQ(CopySurfaceRect(odd1, 0, 0, odd2, nullptr), E_FAIL);
  EXPECT_GE(CountLines("error"), 1u);
  EXPECT_EQ(FillSurfaceRect(odd1, 0, 0, nullptr), E_FAIL);
}

TEST_F(SurfaceCopyTest, FillClampsItsRectangle) {
  IDirect3DSurface9* surface = MakeSurface(256, 256, D3DFMT_X8R8G8B8);
  // Unlike copies, fills cut an oversized rectangle down to the surface instead of refusing it.
  const RECT huge{-10, -10, 5000, 5000};
  ASSERT_EQ(FillSurfaceRect(surface, 0x336699, 0x00, &huge), S_OK);
  EXPECT_EQ(At(surface, 0, 0) & 0xFFFFFFu, 0x996633u);
  EXPECT_EQ(At(surface, 255, 255) & 0xFFFFFFu, 0x996633u);
  const RECT inner{1, 2, 3, 4};
  ASSERT_EQ(FillSurfaceRect(surface, 0xFFFFFF, 0xFF, &inner), S_OK);
  EXPECT_EQ(At(surface, 2, 3) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(At(surface, 3, 3) & 0xFFFFFFu, 0x996633u);
  EXPECT_EQ(FillSurfaceRect(nullptr, 0, 0, nullptr), E_INVALIDARG);
  CSTexture empty;
  EXPECT_EQ(FillTextureRect(&empty, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(FillTextureRect(nullptr, 0, 0, nullptr), E_INVALIDARG);
}

TEST_F(SurfaceCopyTest, ScreenCaptureTakesTheTopOfALargerBackBuffer) {
  // The virtual screen is off: the back buffer (1024 x 768 windowed, 1280 x 720
  // full screen) is the screen.
  SetVirtualScreenInUse(false);
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), S_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(backBuffer->GetDesc(&desc), S_OK);
  ASSERT_GE(desc.Width, 1024u);
  ASSERT_GT(desc.Height, 576u);
  const RECT upper{0, 0, 1024, 576};
  const RECT lower{0, 576, 1024, LONG(desc.Height)};
  ASSERT_EQ(FillSurfaceRect(backBuffer, 0x0000FF, 0xFF, &upper), S_OK);
  ASSERT_EQ(FillSurfaceRect(backBuffer, 0x00FF00, 0xFF, &lower), S_OK);
  backBuffer->Release();

  // As tall as the back buffer, so the cut after row 575 comes from the capture and not from a
  // short target.
  IDirect3DSurface9* target = MakeSurface(1024, desc.Height, D3DFMT_X8R8G8B8);
  ASSERT_EQ(FillSurfaceRect(target, 0, 0, nullptr), S_OK);
  ASSERT_EQ(CopyScreenToSurface(target, 0, 0, device, nullptr), S_OK);
  EXPECT_EQ(At(target, 5, 575) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(At(target, 5, 576) & 0xFFFFFFu, 0u);

  // A part of the screen into a texture, with conversion.
  CSTexture thumbnail;
  ASSERT_EQ(thumbnail.Create(&g_Graphics, 64, D3DFMT_R5G6B5), S_OK);
  // 32 x 16 pixels placed at (8, 8) fill columns 8 to 39, so column 40 is the first one left
  // alone. At x = 40 the same part would need 72 of the 64 columns, which the last check expects
  // to be refused.
  const RECT part{100, 100, 132, 116};
  ASSERT_EQ(CopyScreenToTexture(&thumbnail, 8, 8, &g_Graphics, &part), S_OK);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(thumbnail.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch), S_OK);
  EXPECT_EQ(reinterpret_cast<const WORD*>(static_cast<BYTE*>(bits) + 8 * pitch)[8], 0xF800u);
  EXPECT_EQ(reinterpret_cast<const WORD*>(static_cast<BYTE*>(bits) + 8 * pitch)[40], 0u);
  thumbnail.Unlock(0);

  Lines().clear();
  CSTexture none;
  // A texture object that was never created gives E_FAIL here, while a null pointer gives
  // E_INVALIDARG.
  EXPECT_EQ(CopyScreenToTexture(&none, 0, 0, &g_Graphics, nullptr), E_FAIL);
  EXPECT_EQ(CopyScreenToTexture(nullptr, 0, 0, &g_Graphics, nullptr), E_INVALIDARG);
  EXPECT_EQ(CopyScreenToSurface(target, 0, 0, nullptr, nullptr), E_INVALIDARG);
  // A part that does not fit the destination is refused.
  EXPECT_EQ(CopyScreenToTexture(&thumbnail, 40, 0, &g_Graphics, &part), E_INVALIDARG);
}

TEST_F(SurfaceCopyTest, ScreenCaptureReadsTheVirtualScreen) {
  SetVirtualScreenInUse(true);
  IDirect3DSurface9* target = MakeSurface(1024, 576, D3DFMT_X8R8G8B8);
  // Without a virtual screen target the capture fails and says so.
  Lines().clear();
  EXPECT_TRUE(FAILED(CopyScreenToSurface(target, 0, 0, device, nullptr)));
  EXPECT_GE(CountLines("error"), 1u);

  ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  IDirect3DSurface9* screen = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&screen), S_OK);
  // ColorFill takes A8R8G8B8 order, unlike FillSurfaceRect, so the expected pixel below has the
  // same byte order.
  ASSERT_EQ(device->ColorFill(screen, nullptr, 0xFF123456u), S_OK);
  screen->Release();
  EXPECT_EQ(CopyScreenToSurface(target, 0, 0, device, nullptr), S_OK);
  EXPECT_EQ(At(target, 1023, 575) & 0xFFFFFFu, 0x123456u);
  // g_VFS is global and outlives the test, so its target is released here, before TearDown
  // releases the device.
  g_VFS.ReleaseTarget();
}

}  // namespace
