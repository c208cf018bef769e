// A system-memory texture uploaded whole and left alone gives up its CPU copy
// to the texture it was uploaded into; whatever happens to that texture, a
// later lock of the source still sees its pixels.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"
#include "d3d9/D3D9Lent.h"

namespace {

constexpr UINT kEdge = 64;

class LentPixels : public gl_test::GLDeviceFixture {
 protected:
  LentPixels() : GLDeviceFixture(kEdge, kEdge) {}

  static std::vector<DWORD> Pattern(DWORD seed) {
    std::vector<DWORD> pixels(kEdge * kEdge);
    for (UINT i = 0; i < pixels.size(); ++i) pixels[i] = (i * 2654435761u) ^ seed;
    return pixels;
  }

  IDirect3DTexture9* Texture(D3DPOOL pool, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(kEdge, kEdge, 1, 0, format, pool, &texture, nullptr), D3D_OK);
    return texture;
  }

  static void Write(IDirect3DTexture9* texture, const std::vector<DWORD>& pixels) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < kEdge; ++y)
      std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * kEdge],
                  kEdge * 4);
    texture->UnlockRect(0);
  }

  static std::vector<DWORD> Read(IDirect3DTexture9* texture) {
    std::vector<DWORD> pixels(kEdge * kEdge);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    if (!locked.pBits) return {};
    for (UINT y = 0; y < kEdge; ++y)
      std::memcpy(&pixels[y * kEdge], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch,
                  kEdge * 4);
    texture->UnlockRect(0);
    return pixels;
  }

  // The pixels of a default-pool texture, read from the driver.
  static std::vector<DWORD> Held(IDirect3DTexture9* texture) {
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    std::vector<DWORD> pixels;
    EXPECT_EQ(KpD3D9ReadSurfacePixels(level, &pixels), D3D_OK);
    level->Release();
    return pixels;
  }

  void Presents(int count) {
    for (int i = 0; i < count; ++i) device->Present(nullptr, nullptr, nullptr, nullptr);
  }

  UINT64 Lent() {
    UINT64 count = 0;
    EXPECT_EQ(KpD3D9GetLentTextureCount(device, &count), D3D_OK);
    return count;
  }

  // A source filled with the pixels, uploaded whole into a new default-pool
  // texture and left alone for three presents: its copy has gone.
  void Lend(const std::vector<DWORD>& pixels, IDirect3DTexture9** source,
            IDirect3DTexture9** dest) {
    *source = Texture(D3DPOOL_SYSTEMMEM);
    *dest = Texture(D3DPOOL_DEFAULT);
    Write(*source, pixels);
    ASSERT_EQ(device->UpdateTexture(*source, *dest), D3D_OK);
    Presents(3);
    ASSERT_EQ(Lent(), 1u);
  }
};

// What happens between the copy going and the source's next lock.
enum class Then { Nothing, DestRewritten, DestReleased, DestReleasedElsewhere, UploadedElsewhere };

TEST_F(LentPixels, ALaterLockSeesThePixelsWhateverBecameOfTheTexture) {
  if (!device) return;
  for (Then then : {Then::Nothing, Then::DestRewritten, Then::DestReleased,
                    Then::DestReleasedElsewhere, Then::UploadedElsewhere}) {
    SCOPED_TRACE(static_cast<int>(then));
    const std::vector<DWORD> pixels = Pattern(0x5A000000u + static_cast<DWORD>(then));
    IDirect3DTexture9* source = nullptr;
    IDirect3DTexture9* dest = nullptr;
    ASSERT_NO_FATAL_FAILURE(Lend(pixels, &source, &dest));
    EXPECT_EQ(Held(dest), pixels);  // the texture is read, the source stays lent
    EXPECT_EQ(Lent(), 1u);
    IDirect3DTexture9* other = nullptr;
    switch (then) {
      case Then::Nothing: break;
      case Then::DestRewritten:
        other = Texture(D3DPOOL_SYSTEMMEM);
        Write(other, Pattern(1));
        ASSERT_EQ(device->UpdateTexture(other, dest), D3D_OK);
        EXPECT_EQ(Held(dest), Pattern(1));
        break;
      case Then::DestReleased:
        dest->Release();
        dest = nullptr;
        break;
      case Then::DestReleasedElsewhere:
        std::thread([&] { dest->Release(); }).join();
        dest = nullptr;
        break;
      case Then::UploadedElsewhere:
        other = Texture(D3DPOOL_DEFAULT);
        ASSERT_EQ(source->AddDirtyRect(nullptr), D3D_OK);
        ASSERT_EQ(device->UpdateTexture(source, other), D3D_OK);
        EXPECT_EQ(Held(other), pixels);
        break;
    }
    EXPECT_EQ(Read(source), pixels);
    EXPECT_EQ(Lent(), 0u);
    if (dest) {
      if (then == Then::Nothing) {
        EXPECT_EQ(Held(dest), pixels);
      }
      dest->Release();
    }
    if (other) other->Release();
    source->Release();
  }
}

// Sources that keep their copy.
enum class Kept { LockedEachFrame, UploadedInPart, LookedAtOnce, InexactFormat };

TEST_F(LentPixels, CopiesStayWhenLockedAgainUploadedInPartOrInAnInexactFormat) {
  if (!device) return;
  for (Kept kept :
       {Kept::LockedEachFrame, Kept::UploadedInPart, Kept::LookedAtOnce, Kept::InexactFormat}) {
    SCOPED_TRACE(static_cast<int>(kept));
    const D3DFORMAT format = kept == Kept::InexactFormat ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
    IDirect3DTexture9* source = Texture(D3DPOOL_SYSTEMMEM, format);
    IDirect3DTexture9* dest = Texture(D3DPOOL_DEFAULT, format);
    if (format == D3DFMT_A8R8G8B8) Write(source, Pattern(3));
    ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
    switch (kept) {
      case Kept::LockedEachFrame:  // a movie's frame source
        for (DWORD frame = 0; frame < 5; ++frame) {
          Write(source, Pattern(frame));
          ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
          Presents(1);
          EXPECT_EQ(Lent(), 0u);
        }
        // The frames stop: the last one's copy may go.
        Write(source, Pattern(9));
        break;
      case Kept::UploadedInPart: {
        RECT part{0, 0, 8, 8};
        ASSERT_EQ(source->AddDirtyRect(&part), D3D_OK);
        ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
        break;
      }
      case Kept::LookedAtOnce:
        Presents(3);
        ASSERT_EQ(Lent(), 1u);
        EXPECT_EQ(Read(source), Pattern(3));
        ASSERT_EQ(source->AddDirtyRect(nullptr), D3D_OK);
        ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
        break;
      case Kept::InexactFormat: break;
    }
    Presents(3);
    EXPECT_EQ(Lent(), 0u);
    dest->Release();
    source->Release();
  }
}

// A source filled on another thread, as a movie's frames are: its lock there
// is never refused because its copy went while the frames stalled. The
// device thread, presenting meanwhile, gives the pixels back, and the source
// is not lent again.
TEST_F(LentPixels, ALockElsewhereWhileLentGetsThePixelsBackAsTheDevicePresents) {
  if (!device) return;
  IDirect3DTexture9* source = nullptr;
  IDirect3DTexture9* dest = nullptr;
  ASSERT_NO_FATAL_FAILURE(Lend(Pattern(7), &source, &dest));
  std::atomic<bool> done{false};
  std::vector<DWORD> seen;
  std::thread elsewhere([&] {
    seen = Read(source);
    Write(source, Pattern(8));
    done = true;
  });
  while (!done) Presents(1);
  elsewhere.join();
  EXPECT_EQ(seen, Pattern(7));
  EXPECT_EQ(Lent(), 0u);
  ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
  EXPECT_EQ(Held(dest), Pattern(8));
  Presents(3);
  EXPECT_EQ(Lent(), 0u);
  dest->Release();
  source->Release();
}

// A device that no longer presents cannot hold the other thread: its lock
// fails, and nothing is lost.
TEST_F(LentPixels, ALockElsewhereFailsWhenTheDeviceNoLongerPresents) {
  if (!device) return;
  IDirect3DTexture9* source = nullptr;
  IDirect3DTexture9* dest = nullptr;
  ASSERT_NO_FATAL_FAILURE(Lend(Pattern(7), &source, &dest));
  HRESULT elsewhere = D3D_OK;
  std::thread([&] {
    D3DLOCKED_RECT locked{};
    elsewhere = source->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(elsewhere)) source->UnlockRect(0);
  }).join();
  EXPECT_EQ(elsewhere, D3DERR_INVALIDCALL);
  EXPECT_EQ(Read(source), Pattern(7));
  dest->Release();
  source->Release();
}

// A picture is filled on a worker before its one upload and its copy goes; a
// source written on another thread after an upload is streamed and keeps its
// copy when its frames stall.
TEST_F(LentPixels, OnlySourcesNotWrittenElsewhereAfterAnUploadAreLent) {
  if (!device) return;
  for (bool afterUpload : {false, true}) {
    SCOPED_TRACE(afterUpload);
    IDirect3DTexture9* source = Texture(D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* dest = Texture(D3DPOOL_DEFAULT);
    std::thread([&] { Write(source, Pattern(1)); }).join();
    ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
    if (afterUpload) {
      std::thread([&] { Write(source, Pattern(2)); }).join();
      ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
    }
    Presents(3);
    EXPECT_EQ(Lent(), afterUpload ? 0u : 1u);
    EXPECT_EQ(Read(source), Pattern(afterUpload ? 2 : 1));
    dest->Release();
    source->Release();
  }
}

// A picture that fills the top of a square texture: once its copy has gone
// and been read back, the rows below it, which it never wrote, are still not
// resident in the copy, and every row reads as before.
TEST_F(LentPixels, RowsThePictureNeverWroteStayOutOfTheCopyReadBack) {
  if (!device) return;
  constexpr UINT kLarge = 256, kPictureRows = 64;  // 1 KiB rows, four to a page
  IDirect3DTexture9* source = nullptr;
  IDirect3DTexture9* dest = nullptr;
  ASSERT_EQ(device->CreateTexture(kLarge, kLarge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                  nullptr),
            D3D_OK);
  ASSERT_EQ(
      device->CreateTexture(kLarge, kLarge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr),
      D3D_OK);
  // The picture's rows, one of them transparent black (read back as zeroes).
  std::vector<DWORD> pixels(size_t(kLarge) * kLarge, 0);
  for (UINT y = 0; y < kPictureRows; ++y)
    for (UINT x = 0; x < kLarge; ++x)
      if (y != 20) pixels[size_t(y) * kLarge + x] = 0xFF000000u | (y << 8) | x;
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < kPictureRows; ++y)
    std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[size_t(y) * kLarge],
                kLarge * 4);
  source->UnlockRect(0);
  ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
  Presents(3);
  ASSERT_EQ(Lent(), 1u);
  dest->Release();  // the copy comes back
  EXPECT_EQ(Lent(), 0u);
  ASSERT_EQ(source->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const BYTE* bits = static_cast<const BYTE*>(locked.pBits);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(bits) % page, 0u);
  const size_t pictureBytes = size_t(locked.Pitch) * kPictureRows;
  const size_t below = size_t(locked.Pitch) * (kLarge - kPictureRows);
  std::vector<unsigned char> resident((below + page - 1) / page);
  ASSERT_EQ(mincore(const_cast<BYTE*>(bits) + pictureBytes, below, resident.data()), 0);
  size_t residentPages = 0;
  for (unsigned char r : resident) residentPages += r & 1;
  EXPECT_EQ(residentPages, 0u);
  for (UINT y = 0; y < kLarge; ++y)
    ASSERT_EQ(std::memcmp(bits + y * locked.Pitch, &pixels[size_t(y) * kLarge], kLarge * 4), 0)
        << y;
  source->UnlockRect(0);
  source->Release();
}

}  // namespace
