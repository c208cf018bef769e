// A surface rectangle written as a PNG into an open file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/Utilitys/SurfaceToPng.h"
#include "Lib/user/gaf004/PngLoader.h"

using namespace pictest;

namespace {

// Win32 errors as HRESULTs: ERROR_INVALID_DATA for an empty rectangle or an unsupported pixel
// format, and ERROR_WRITE_FAULT for a file that does not take the bytes.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);
constexpr HRESULT kWriteFault = static_cast<HRESULT>(0x8007001Du);

// A decoded PNG: width, height and RGBA bytes.
struct SDecoded {
  UINT width = 0;
  UINT height = 0;
  UINT colorType = 0;
  std::vector<BYTE> rgba;
};

// The read position in a PNG held in memory. The string is borrowed and must outlive the loader's
// use, and position must stay within its size or the subtraction in MemoryRead would wrap.
struct SMemory {
  const std::string* bytes;
  size_t position;
};
// Gives all the bytes asked for or an error, never a part, so a truncated PNG shows up as a failed
// decode.
UINT MemoryRead(void* buffer, UINT length, UINT, void* user) {
  SMemory* m = static_cast<SMemory*>(user);
  if (length > m->bytes->size() - m->position) return IMAGE_E_READ;
  std::memcpy(buffer, m->bytes->data() + m->position, length);
  m->position += length;
  return 0;
}
UINT MemoryRewind(void* user) {
  static_cast<SMemory*>(user)->position = 0;
  return 0;
}
// Called for each decoded pixel. The buffer must already hold width * height * 4 bytes, which
// Decode ensures. In a 160-wide picture pixel (3, 2) starts at (2 * 160 + 3) * 4 = 1292.
void Collect(const SDecodedPixel* p, void* user) {
  SDecoded* d = static_cast<SDecoded*>(user);
  BYTE* out = &d->rgba[(size_t(p->y) * p->width + p->x) * 4];
  out[0] = p->red;
  out[1] = p->green;
  out[2] = p->blue;
  out[3] = p->alpha;
}

// Runs the PNG back through CPngLoader. Any failure leaves width at 0, so the tests check the
// width before they touch the pixels.
SDecoded Decode(const std::string& png) {
  SDecoded d;
  SMemory m = {&png, 0};
  CPngLoader loader;
  if (loader.Setup(MemoryRead, MemoryRewind, 0, 0, &m) != IMAGE_OK) return d;
  if (loader.ReadInfo() != IMAGE_OK) return d;
  d.width = loader.GetWidth();
  d.height = loader.GetHeight();
  d.colorType = loader.GetColorType();
  d.rgba.assign(size_t(d.width) * d.height * 4, 0);
  if (loader.DecodeToCallback(Collect, &d) != IMAGE_OK) d.width = 0;
  return d;
}

class SurfaceToPngTest : public PictureTest {
 protected:
  // A 160 x 90 A8R8G8B8 surface of the test colours.
  void MakeSurface(CSSurface* surface, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    ASSERT_EQ(surface->Create(&g_Graphics, 160, 90, format), S_OK);
    // Other formats are only created; the test that uses one writes its own pixels.
    if (format != D3DFMT_A8R8G8B8) return;
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(surface->LockRect(nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < 90; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
      for (UINT x = 0; x < 160; ++x) row[x] = ColourArgb(x, y);
    }
    row0 = reinterpret_cast<DWORD*>(bits);
    // The surface must be still locked for this write. The transparent pixel lets the round-trip
    // test see that the PNG does not copy the surface's alpha.
    row0[0] &= 0x00FFFFFFu;  // alpha 0 at (0, 0)
    ASSERT_EQ(surface->UnlockRect(), S_OK);
  }

  // Writes the rectangle into a file after a 4-byte prefix; returns the PNG
  // bytes, and the handle's position after the call in *end.
  HRESULT WriteRect(CSSurface* surface, const RECT* rect, std::string* png,
                    ULONGLONG* end = nullptr) {
    const std::string path = Path("thumb.bin");
    // Opened without sharing, so the handle has to be closed before the file is read back.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The prefix shows that the writer starts at the handle's position and leaves earlier bytes
    // alone. After a refused call it is the whole file, which makes the returned PNG empty.
    WriteFile(h, "LEN_", 4, &written, nullptr);
    const HRESULT hr = WriteSurfaceRectAsPng(h, surface, rect);
    if (end) *end = HandlePosition(h);
    CloseHandle(h);
    *png = m_dir.read("thumb.bin").substr(4);
    return hr;
  }

  DWORD* row0 = nullptr;
};

TEST_F(SurfaceToPngTest, WholeSurfaceRoundTripsWithOpaqueAlpha) {
  CSSurface surface;
  MakeSurface(&surface);
  std::string png;
  ULONGLONG end = 0;
  ASSERT_EQ(WriteRect(&surface, nullptr, &png, &end), S_OK);
  EXPECT_EQ(end, 4 + png.size());  // just past the end chunk
  ASSERT_GE(png.size(), 12u);
  // The closing chunk is 12 bytes: a 4-byte length, the type, no data and a 4-byte checksum. Its
  // type therefore starts 8 bytes before the end.
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  const SDecoded d = Decode(png);
  ASSERT_EQ(d.width, 160u);
  ASSERT_EQ(d.height, 90u);
  // PNG colour type 6 is RGB with alpha.
  EXPECT_EQ(d.colorType, 6u);
  for (UINT y = 0; y < 90; ++y) {
    for (UINT x = 0; x < 160; ++x) {
      BYTE c[4];
      Colour(x, y, c);
      const BYTE* p = &d.rgba[(size_t(y) * 160 + x) * 4];
      ASSERT_EQ(p[0], c[0]) << x << "," << y;
      ASSERT_EQ(p[1], c[1]);
      ASSERT_EQ(p[2], c[2]);
      ASSERT_EQ(p[3], 255);  // alpha 0 at (0, 0) included
    }
  }
}

TEST_F(SurfaceToPngTest, RectanglesAreClippedToTheSurface) {
  CSSurface surface;
  MakeSurface(&surface);
  std::string png;
  // Clipping to the surface leaves columns 0 to 49 and rows 0 to 39, hence 50 x 40.
  const RECT corner = {-10, -10, 50, 40};
  ASSERT_EQ(WriteRect(&surface, &corner, &png), S_OK);
  SDecoded d = Decode(png);
  ASSERT_EQ(d.width, 50u);
  ASSERT_EQ(d.height, 40u);
  BYTE c[4];
  Colour(49, 39, c);
  // Only red, green and blue are compared, because the alpha written is not the surface's.
  EXPECT_EQ(0, std::memcmp(&d.rgba[(39 * 50 + 49) * 4], c, 3));

  const RECT inner = {100, 20, 160, 90};
  ASSERT_EQ(WriteRect(&surface, &inner, &png), S_OK);
  d = Decode(png);
  ASSERT_EQ(d.width, 60u);
  // The picture's first pixel is the rectangle's top-left corner, (100, 20) on the surface.
  Colour(100, 20, c);
  EXPECT_EQ(0, std::memcmp(&d.rgba[0], c, 3));

  // Wholly to the right, zero columns wide, and starting at row 90, the first one below the
  // surface. Each leaves nothing after clipping and must be refused before a byte is written.
  for (const RECT& outside : {RECT{200, 0, 260, 90}, RECT{10, 10, 10, 20}, RECT{0, 90, 160, 95}}) {
    EXPECT_EQ(WriteRect(&surface, &outside, &png), kInvalidData);
    EXPECT_TRUE(png.empty());
  }
}

TEST_F(SurfaceToPngTest, SixteenBitPixelsWidenByTheirMasks) {
  CSSurface surface;
  MakeSurface(&surface, D3DFMT_R5G6B5);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), S_OK);
  WORD* row = static_cast<WORD*>(bits);
  row[0] = 0xF800;  // red bits only
  row[1] = 0x07E0;  // green
  row[2] = 0x001F;  // blue
  ASSERT_EQ(surface.UnlockRect(), S_OK);
  std::string png;
  const RECT rect = {0, 0, 3, 1};
  ASSERT_EQ(WriteRect(&surface, &rect, &png), S_OK);
  const SDecoded d = Decode(png);
  ASSERT_EQ(d.width, 3u);
  // Channels are shifted up without filling the low bits: 31 << 3 = 248 and 63 << 2 = 252, not
  // 255. Alpha is 255 since the format has none.
  const std::vector<BYTE> expected = {248, 0, 0, 255, 0, 252, 0, 255, 0, 0, 248, 255};
  EXPECT_EQ(d.rgba, expected);
}

TEST_F(SurfaceToPngTest, RefusedArgumentsAndFailedWrites) {
  CSSurface surface;
  MakeSurface(&surface);
  HANDLE h = CreateFileA(Path("x.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(WriteSurfaceRectAsPng(nullptr, &surface, nullptr), E_INVALIDARG);
  EXPECT_EQ(WriteSurfaceRectAsPng(h, nullptr, nullptr), E_INVALIDARG);
  CSSurface unknown;
  ASSERT_EQ(unknown.Create(&g_Graphics, 8, 8, D3DFMT_A8B8G8R8), S_OK);
  // A format without known channel masks is refused as data, unlike the null arguments above.
  EXPECT_EQ(WriteSurfaceRectAsPng(h, &unknown, nullptr), kInvalidData);
  CloseHandle(h);

  // A handle that cannot write: the failure is reported, never success.
  HANDLE readOnly = OpenRead(Path("x.bin"));
  ClearLog();
  EXPECT_EQ(WriteSurfaceRectAsPng(readOnly, &surface, nullptr), kWriteFault);
  EXPECT_GE(CountLogged("error"), 1u);
  CloseHandle(readOnly);

  // A full disk: the device takes no byte.
  HANDLE full = CreateFileA("\\dev\\full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without this check a device that failed to open would be mistaken for a failed write.
  ASSERT_NE(full, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteSurfaceRectAsPng(full, &surface, nullptr), kWriteFault);
  CloseHandle(full);
}

}  // namespace
