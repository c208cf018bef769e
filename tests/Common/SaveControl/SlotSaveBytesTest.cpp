// A whole slot save (both thumbnails made from a captured screen with mosaic
// discs, their pictures, the header, a body and the digest) pinned byte for
// byte: the file's digest of a fixed screen and play is recorded, so that
// any change to how a save is made must leave the file the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Common/SaveControl/SaveThumbnail.h"
#include "Common/SaveControl/SlotTestSupport.h"

namespace {

using slottest::Bytes;

// A screen-like picture: gradients, a flat disc with hard edges, a message
// window with scattered text dots; 8-bit channels packed into the format.
void PaintScreen(CSSurface* surface, D3DFORMAT format) {
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(surface->LockRect(nullptr, 0, &bits, &pitch), S_OK);
  const UINT width = surface->GsGetWidth(), height = surface->GsGetFifthField();
  DWORD seed = 12345;
  for (UINT y = 0; y < height; ++y) {
    BYTE* row = static_cast<BYTE*>(bits) + static_cast<size_t>(y) * pitch;
    for (UINT x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      DWORD r = x / 4, g = y * 255 / (height - 1), b = (x + y) / 6, a = (x * 3 + y) & 0xFF;
      const int dx = static_cast<int>(x) - 400, dy = static_cast<int>(y) - 250;
      if (dx * dx + dy * dy < 150 * 150) r = 230, g = 190, b = 170;
      if (y > height * 3 / 4 && y < height - 16 && x > 40 && x < width - 40) {
        r = 20, g = 24, b = 60;
        if ((y / 24) % 2 == 0 && ((seed >> 16) & 7) == 0) r = g = b = 250;
      }
      r &= 0xFF, g &= 0xFF, b &= 0xFF;
      if (format == D3DFMT_R5G6B5) {
        const WORD v = static_cast<WORD>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        std::memcpy(row + x * 2, &v, 2);
      } else {
        const DWORD v = (format == D3DFMT_A8R8G8B8 ? a : 0xFFu) << 24 | r << 16 | g << 8 | b;
        std::memcpy(row + x * 4, &v, 4);
      }
    }
  }
  surface->UnlockRect();
}

std::string Hex(const Bytes& bytes) {
  std::string out;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(static_cast<BYTE>(c)));
    out += two;
  }
  return out;
}

struct SSaveCase {
  const char* name;
  D3DFORMAT backBuffer;  // the thumbnails' format
  D3DFORMAT screen;      // the captured screen's format
  UINT width, height;    // of the captured screen
  int discs;             // mosaic discs: 0, or the first n of the list below
  const char* digest;    // of the whole file
};

const SMosaicAreaShape kDiscs[] = {
    {MOSAIC_KIND_CENTRE, {400, 250, 80, 80}, 0.0f},
    {MOSAIC_KIND_CENTRE, {800, 120, 40, 40}, 0.0f},
    {MOSAIC_KIND_CENTRE, {1020, 570, 33, 33}, 0.0f},  // over the corner strips
    {MOSAIC_KIND_CENTRE, {10, 300, 5, 5}, 0.0f},      // vanishes in the small one
};

class SlotSaveBytes : public slottest::SlotFixture {
 protected:
  void TearDown() override {
    g_Graphics.Reset(0, true);
    slottest::SlotFixture::TearDown();
  }
  // Puts the device in full screen with the back-buffer format when it is
  // not the windowed one.
  void UseBackBuffer(D3DFORMAT format) {
    if (g_Graphics.GetBackBufferFormat() == format) return;
    g_Graphics.ReleaseDevice();
    ASSERT_EQ(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, DeviceWindow(),
                                      D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &params, format, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720,
                                      1024, 768, true),
              S_OK);
    ASSERT_EQ(g_Graphics.Reset(1, true), S_OK);
    ASSERT_EQ(g_Graphics.GetBackBufferFormat(), format);
  }
  // Makes both thumbnails, one after the other or in one pass as the save
  // screen does, and writes slot 9.
  Bytes Save(const SSaveCase& c, CSSurface* largeOne, CSSurface* smallOne, bool together) {
    CSSurface screen;
    EXPECT_EQ(screen.Create(&g_Graphics, c.width, c.height, c.screen), S_OK);
    PaintScreen(&screen, c.screen);
    CEsMosaicArea areas;
    EXPECT_EQ(areas.Create(8, c.width, c.height), 0);
    for (int i = 0; i < c.discs; ++i) EXPECT_EQ(areas.Add(&kDiscs[i]), 0);
    if (together) {
      EXPECT_EQ(MakeSaveThumbnails(largeOne, smallOne, &screen, &areas), S_OK);
    } else {
      EXPECT_EQ(MakeThumbnail(largeOne, 512, 288, &screen, &areas, 10), S_OK);
      EXPECT_EQ(MakeThumbnail(smallOne, 128, 72, &screen, &areas, 6), S_OK);
    }
    const SSlotHeader header = SampleHeader();
    const std::string path = PathOf(9);
    EXPECT_EQ(WriteSlotFileAt(path.c_str(), &header, smallOne, largeOne), S_OK);
    EXPECT_EQ(VerifySlotFileAt(path.c_str()), S_OK);
    return Read(path);
  }
};

TEST_F(SlotSaveBytes, AFixedScreenAndPlayGiveTheRecordedFile) {
  const SSaveCase cases[] = {
      {"screen", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1024, 576, 2,
       "114e25abf42a078da279ea42e9438645"},
      {"every disc", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1024, 576, 4,
       "a4235654a95c4d8e864d5239e6d99f86"},
      {"no mosaic", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1024, 576, 0,
       "ff2708b7641a32e5454b09c32cc8c289"},
      {"16-bit screen", D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, 1024, 576, 3,
       "ca473c202ec2dd45c6abe302ba85c3ea"},
      {"alpha screen twice the size", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 2048, 1152, 3,
       "b50480dd86196ced2a6742dbbf23e0c9"},
      {"16-bit back buffer", D3DFMT_R5G6B5, D3DFMT_R5G6B5, 1024, 576, 3,
       "cde821f9f44a87cf781daba611df8aeb"},
      {"16-bit back buffer, 32-bit screen", D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, 1024, 576, 3,
       "031e73a7f0537e0aaa5f11fb2797aa42"},
  };
  slottest::Body() = slottest::MakeBody(64 * 1024);
  for (const SSaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseBackBuffer(c.backBuffer);
    if (HasFatalFailure()) return;
    CSSurface largeOne, smallOne;
    const Bytes file = Save(c, &largeOne, &smallOne, false);
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(Hex(file.substr(file.size() - 16)), c.digest);
    // Both thumbnails made in one pass give the same file; so does a second
    // save into the same surfaces, which the save screen keeps.
    CSSurface largeTogether, smallTogether;
    EXPECT_EQ(Save(c, &largeTogether, &smallTogether, true), file);
    EXPECT_EQ(Save(c, &largeTogether, &smallTogether, true), file);
  }
}

}  // namespace
