/*
 * Follows pixels from a system-memory texture into a video texture and checks who may move them
 * and when. A test paints the system texture through a lock, then either links it with SetSource
 * and calls Update, or hands it to UpdateFrom without a link, and reads the video texture back.
 * Links are kept on both sides and must vanish when either end goes away. The last tests run calls
 * on other threads to pin down which locks are refused and which ones wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/Texture.h"

using graphics_test::CountLines;
using graphics_test::Lines;
using graphics_test::OnOtherThread;
using kp::graphics::CScopedObjectLock;

namespace {

constexpr HRESULT kNoDevice = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);

class TextureTest : public graphics_test::RecordingGraphicsTest {
 protected:
  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    ASSERT_EQ(CreateDevice(), S_OK);
    Lines().clear();
  }

  // Works for square textures with 32-bit pixels: the width also serves as the row count, and each
  // pixel is written as one DWORD. Rows are stepped by the pitch, which may exceed width * 4. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void Paint(CSTexture* texture, DWORD argb) {
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(texture->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < texture->GsGetWidth(); ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
      for (UINT x = 0; x < texture->GsGetWidth(); ++x) row[x] = argb;
    }
    ASSERT_EQ(texture->Unlock(0), S_OK);
  }

  static std::vector<DWORD> Pixels(CTexture* texture) {
    std::vector<DWORD> pixels;
    IDirect3DSurface9* level = nullptr;
    // GetSurfaceLevel adds a reference, which has to be released here. If it fails, the caller
    // gets an empty vector.
    if (SUCCEEDED(texture->GetD3DTexture()->GetSurfaceLevel(0, &level))) {
      KpD3D9ReadSurfacePixels(level, &pixels);
      level->Release();
    }
    return pixels;
  }

  CVTexture* MakeVideo(UINT edge, D3DFORMAT format = D3DFMT_UNKNOWN) {
    CVTexture* texture = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(graphics.CreateTexture(&texture, edge, 1, format, false, "t"), S_OK);
    return texture;
  }
};

TEST_F(TextureTest, SystemTextureLifecycle) {
  CSTexture texture;
  EXPECT_EQ(texture.Create(nullptr, 32, D3DFMT_UNKNOWN), E_INVALIDARG);
  void* bits = nullptr;
  INT pitch = 0;
  EXPECT_EQ(texture.Unlock(0), E_FAIL);  // nothing created
  D3DSURFACE_DESC desc;
  EXPECT_EQ(texture.GetLevelDesc(&desc), kInvalidData);

  ASSERT_EQ(texture.Create(&graphics, 32, D3DFMT_UNKNOWN), S_OK);
  EXPECT_EQ(texture.GetFormat(), D3DFMT_A8R8G8B8);  // the device's texture format
  EXPECT_EQ(texture.GetPool(), D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(GsGetWidth(&texture), 32u);
  // The shared accessors depend on the type: the fifth field is the format for a texture but the
  // height for a surface.
  EXPECT_EQ(GsGetFifthField(&texture), static_cast<DWORD>(D3DFMT_A8R8G8B8));
  EXPECT_EQ(GetSixthField(&texture), 1u);
  EXPECT_EQ(GsGetD3DObject(&texture), texture.GetD3DTexture());
  ASSERT_EQ(texture.QueryLevelDesc(&desc), S_OK);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(texture.GetLevelDesc(nullptr), E_INVALIDARG);
  EXPECT_EQ(texture.LockRect(0, nullptr, 0, nullptr, &pitch), E_INVALIDARG);

  ASSERT_EQ(texture.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  // The pitch is at least 32 * 4 = 128 bytes; the device may add padding.
  EXPECT_GE(pitch, 32 * 4);
  EXPECT_TRUE(texture.IsLocked());
  ASSERT_EQ(texture.Unlock(0), S_OK);
  EXPECT_FALSE(texture.IsLocked());

  ASSERT_EQ(texture.FillColorARGB(0x80FF4000), S_OK);
  std::vector<DWORD> pixels = Pixels(&texture);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  // The first and the last pixel together show that the fill reached both ends of the texture.
  EXPECT_EQ(pixels[0], 0x80FF4000u);
  EXPECT_EQ(pixels[32 * 32 - 1], 0x80FF4000u);

  texture.Release();
  EXPECT_EQ(GsGetD3DObject(&texture), nullptr);
  EXPECT_EQ(texture.GsGetWidth(), 0u);
  ASSERT_EQ(texture.Create(&graphics, 16, D3DFMT_A4R4G4B4), S_OK);  // usable again
  EXPECT_EQ(texture.GetFormat(), D3DFMT_A4R4G4B4);
}

TEST_F(TextureTest, SourceMustFitAndMatch) {
  CVTexture* video = MakeVideo(32);
  // One candidate for each outcome against a 32-pixel A8R8G8B8 target: too large, small enough,
  // wrong format and never created.
  CSTexture larger, smaller, otherFormat, empty;
  ASSERT_EQ(larger.Create(&graphics, 64, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(smaller.Create(&graphics, 16, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(otherFormat.Create(&graphics, 32, D3DFMT_A4R4G4B4), S_OK);

  EXPECT_EQ(video->SetSource(nullptr), E_INVALIDARG);
  // A null or uncreated source is a bad argument, while one with the wrong size or format is
  // kInvalidData. An uncreated video texture reports kNoDevice even for a usable source.
  EXPECT_EQ(video->SetSource(&empty), E_INVALIDARG);
  EXPECT_EQ(video->SetSource(&larger), kInvalidData);
  EXPECT_EQ(video->SetSource(&otherFormat), kInvalidData);
  // None of the refused calls may leave a link behind.
  EXPECT_EQ(video->GetSource(), nullptr);
  CVTexture uncreated;
  EXPECT_EQ(uncreated.SetSource(&smaller), kNoDevice);

  ASSERT_EQ(video->SetSource(&smaller), S_OK);
  EXPECT_EQ(video->GetSource(), &smaller);
  EXPECT_EQ(smaller.GetPartner(), video);
  // A new source replaces the old one on both sides.
  CSTexture same;
  ASSERT_EQ(same.Create(&graphics, 32, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(video->SetSource(&same), S_OK);
  EXPECT_EQ(smaller.GetPartner(), nullptr);
  // Releasing the source unlinks it; deleting the video texture too.
  same.Release();
  EXPECT_EQ(video->GetSource(), nullptr);
  ASSERT_EQ(same.Create(&graphics, 32, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(video->SetSource(&same), S_OK);
  EXPECT_TRUE(graphics.DeleteTexture(video));
  // The source outlives the video texture here, so a partner left in place would point at a
  // deleted object.
  EXPECT_EQ(same.GetPartner(), nullptr);
}

TEST_F(TextureTest, UpdatePathsAndTheirCodes) {
  CVTexture* video = MakeVideo(32);
  // S_FALSE passes SUCCEEDED, so callers and tests must compare the exact code to tell a skipped
  // upload from a finished one.
  EXPECT_EQ(video->Update(true), S_FALSE);  // no source: nothing to do, nothing logged
  EXPECT_TRUE(Lines().empty());

  CSTexture source;
  ASSERT_EQ(source.Create(&graphics, 32, D3DFMT_UNKNOWN), S_OK);
  Paint(&source, 0xFF0000FF);
  ASSERT_EQ(video->SetSource(&source), S_OK);
  ASSERT_EQ(video->Update(true), S_OK);
  EXPECT_EQ(Pixels(video)[100], 0xFF0000FFu);

  // The whole source is uploaded, also without "all".
  Paint(&source, 0xFF00FF00);
  ASSERT_EQ(video->Update(false), S_OK);
  // Pixel 1000 is row 31, column 8 (31 * 32 + 8), so the upload reached the last row.
  EXPECT_EQ(Pixels(video)[1000], 0xFF00FF00u);

  // Locked source: refused.
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(source.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  // Empties the log so that the count below belongs to the refused update alone.
  Lines().clear();
  EXPECT_EQ(video->Update(true), S_FALSE);
  EXPECT_EQ(CountLines("error"), 1u);
  ASSERT_EQ(source.Unlock(0), S_OK);

  // Off the device thread: refused.
  HRESULT offThread = S_OK;
  // Starting from S_OK, the value can only become S_FALSE if the call really ran on the other
  // thread.
  OnOtherThread([&] { offThread = video->Update(true); });
  EXPECT_EQ(offThread, S_FALSE);

  // A system texture that is not linked.
  CSTexture other;
  ASSERT_EQ(other.Create(&graphics, 16, D3DFMT_UNKNOWN), S_OK);
  Paint(&other, 0xFFFFFFFF);
  ASSERT_EQ(video->UpdateFrom(&other), S_OK);
  std::vector<DWORD> pixels = Pixels(video);
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  // Pixel 31 is row 0, column 31. The 16-pixel source covers columns 0 to 15, so the earlier green
  // must still be there.
  EXPECT_EQ(pixels[31], 0xFF00FF00u);  // outside the 16x16 corner
  OnOtherThread([&] { offThread = video->UpdateFrom(&other); });
  EXPECT_EQ(offThread, S_FALSE);
  CSTexture bigger;
  ASSERT_EQ(bigger.Create(&graphics, 64, D3DFMT_UNKNOWN), S_OK);
  // Too large a source is E_INVALIDARG here, whereas SetSource answers kInvalidData for the same
  // mismatch.
  EXPECT_EQ(video->UpdateFrom(&bigger), E_INVALIDARG);
}

TEST_F(TextureTest, UpdateFromSendsTheChangedAreaUntilTheVideoTextureLosesItsPixels) {
  CVTexture* video = MakeVideo(32);
  CSTexture source;
  ASSERT_EQ(source.Create(&graphics, 32, D3DFMT_UNKNOWN), S_OK);
  Paint(&source, 0xFF0000FFu);
  ASSERT_EQ(video->UpdateFrom(&source), S_OK);
  // A frame written through a locked area of the top rows.
  RECT top{0, 0, 32, 4};
  void* bits = nullptr;
  INT pitch = 0;
  // The rectangle's bottom edge is exclusive, so the lock covers rows 0 to 3.
  ASSERT_EQ(source.Lock(0, &top, 0, &bits, &pitch), S_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch)[x] = 0xFF00FF00u;
  ASSERT_EQ(source.Unlock(0), S_OK);
  ASSERT_EQ(video->UpdateFrom(&source), S_OK);
  std::vector<DWORD> pixels = Pixels(video);
  // Index 127 is the last pixel of the changed rows; index 992 below is the first pixel of row 31,
  // which must keep its blue.
  EXPECT_EQ(pixels[3 * 32 + 31], 0xFF00FF00u);
  EXPECT_EQ(pixels[31 * 32], 0xFF0000FFu);
  // Rebuilt (as after a device reset) it is cleared: the next upload is whole.
  ASSERT_EQ(video->Restore(), S_OK);
  // The source has not changed since the last upload, so sending changes alone would leave the
  // cleared texture black. Blue in row 31 proves that the whole source was sent.
  ASSERT_EQ(video->UpdateFrom(&source), S_OK);
  pixels = Pixels(video);
  EXPECT_EQ(pixels[0], 0xFF00FF00u);
  EXPECT_EQ(pixels[31 * 32], 0xFF0000FFu);
}

TEST_F(TextureTest, LinkedSourceLocksOnlyOnTheDeviceThread) {
  CSTexture source;
  ASSERT_EQ(source.Create(&graphics, 16, D3DFMT_UNKNOWN), S_OK);
  // Starts as a failure, so S_OK later means that the worker both locked and unlocked.
  HRESULT worker = E_FAIL;
  // A worker fills it before it is linked.
  OnOtherThread([&] {
    void* bits = nullptr;
    INT pitch = 0;
    worker = source.Lock(0, nullptr, 0, &bits, &pitch);
    if (SUCCEEDED(worker)) worker = source.Unlock(0);
  });
  EXPECT_EQ(worker, S_OK);

  CVTexture* video = MakeVideo(16);
  ASSERT_EQ(video->SetSource(&source), S_OK);
  OnOtherThread([&] {
    void* bits = nullptr;
    INT pitch = 0;
    worker = source.Lock(0, nullptr, 0, &bits, &pitch);
  });
  // The refusal must also leave the source unlocked, or the device thread could not lock it right
  // after.
  EXPECT_EQ(worker, D3DERR_INVALIDCALL);
  EXPECT_FALSE(source.IsLocked());
  void* bits = nullptr;
  INT pitch = 0;
  EXPECT_EQ(source.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  EXPECT_EQ(source.Unlock(0), S_OK);
}

// The worker takes the texture's object lock and keeps it until told to let go, while a second
// thread tries LockRect. Flags and the waiter count order the steps, so the result does not hang
// on timing.
TEST_F(TextureTest, ObjectLockKeepsThreadsApart) {
  CSTexture texture;
  ASSERT_EQ(texture.Create(&graphics, 16, D3DFMT_UNKNOWN), S_OK);
  std::atomic<bool> holding{false}, release{false}, locked{false};
  std::thread worker([&] {
    CScopedObjectLock hold(texture.GetObjectLock(), KP_HERE);
    // Re-entrant for the worker.
    void* bits = nullptr;
    INT pitch = 0;
    // LockRect takes the same object lock that this thread already holds; if it were not
    // re-entrant, the worker would block itself here.
    EXPECT_EQ(texture.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    EXPECT_EQ(texture.UnlockRect(0), S_OK);
    // Set only once the lock is held, so the second thread cannot start early and win it.
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread main([&] {
    void* bits = nullptr;
    INT pitch = 0;
    if (SUCCEEDED(texture.LockRect(0, nullptr, 0, &bits, &pitch))) {
      locked = true;
      texture.UnlockRect(0);
    }
  });
  // Until the second thread is blocked in the texture's lock.
  while (texture.GetObjectLock()->GetWaiterCount() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // With a waiter counted, false means blocked; without that wait it could just mean that the
  // thread had not started yet.
  EXPECT_FALSE(locked);  // waits for the worker
  // Must come before the joins, since the worker loops on this flag and frees the object lock only
  // when its scope ends.
  release = true;
  worker.join();
  main.join();
  EXPECT_TRUE(locked);
}

}  // namespace
