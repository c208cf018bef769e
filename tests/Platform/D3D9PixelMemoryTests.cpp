// The CPU pixels of the Direct3D-9-shaped device's images: a new image reads as
// zeroes without its memory being written, so that rows nobody writes never
// become resident (a picture in a part of a power-of-two texture costs its own
// rows only).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "d3d9/D3D9.h"

namespace {

class PixelMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    D3D9RecordingConfig config{};
    d3d = KpDirect3DCreate9Recording(&config);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 32;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &params,
                                &device),
              D3D_OK);
  }
  void TearDown() override {
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }

  // Resident pages of [bits, bits + bytes).
  static size_t ResidentPages(const void* bits, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(bits) & ~(page - 1);
    const size_t length = reinterpret_cast<uintptr_t>(bits) + bytes - start;
    std::vector<unsigned char> pages((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), length, pages.data()) != 0) return SIZE_MAX;
    size_t resident = 0;
    for (unsigned char p : pages) resident += p & 1;
    return resident;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(PixelMemory, ALargeTextureHoldsOnlyTheRowsWritten) {
  for (D3DPOOL pool : {D3DPOOL_SYSTEMMEM, D3DPOOL_MANAGED}) {
    SCOPED_TRACE(pool);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr),
              D3D_OK);
    // Four rows of a picture written at the top.
    D3DLOCKED_RECT locked{};
    const RECT rows{0, 0, 1024, 4};
    ASSERT_EQ(texture->LockRect(0, &locked, &rows, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 1024; ++x) row[x] = 0xFF102030u;
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const size_t bytes = size_t(locked.Pitch) * 1024;
    // 4 MiB of pixels, of which the four rows written (one page each) are in
    // memory; the rest reads as zeroes.
    EXPECT_LE(ResidentPages(locked.pBits, bytes), 8u);
    const auto* pixels = static_cast<const DWORD*>(locked.pBits);
    EXPECT_EQ(pixels[0], 0xFF102030u);
    EXPECT_EQ(pixels[3 * 1024 + 1023], 0xFF102030u);
    EXPECT_EQ(pixels[4 * 1024], 0u);
    EXPECT_EQ(pixels[1023 * 1024 + 1023], 0u);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
  }
}

TEST_F(PixelMemory, SmallAndOddSizedImagesStartAsZeroes) {
  for (UINT edge : {1u, 3u, 16u, 200u}) {
    SCOPED_TRACE(edge);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(edge, edge, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture,
                                    nullptr),
              D3D_OK);
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
      D3DSURFACE_DESC desc{};
      ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
      for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row =
            reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) ASSERT_EQ(row[x], 0u) << level << ": " << x << "," << y;
      }
      ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    texture->Release();
  }
}

}  // namespace
