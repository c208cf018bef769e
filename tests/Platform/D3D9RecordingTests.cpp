// The Direct3D-9-shaped device on its recording backend: the call list, the state
// cache, device loss and reset, locks, copies and fills on CPU memory.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "RecordingDeviceSupport.h"
#include "d3d9/D3D9.h"

namespace {

// Runs a Direct3D-9-shaped device without a GPU and checks what it recorded, counted, returned or
// left in its CPU pixels. The fixture creates the Direct3D object, the device and the device's
// recorder before a test and tears them down after it, expecting the device's last reference to go
// then, so a test must release whatever it creates. Device calls go in through the normal
// interface; results come back through the recorder's call list, the statistics or a pixel read. A
// parameterised fixture further down builds on this one to put a table of state setters through
// the same three steps: set, repeat, refuse.
class RecordingDevice : public ::testing::Test {
 protected:
  void SetUp() override { Create(D3D9RecordingConfig{}); }
  void TearDown() override { Destroy(); }

  // An ASSERT in here leaves only this helper, not its caller. From SetUp that is enough, since
  // gtest skips the test body after a fatal failure there. A test that wants another config calls
  // Destroy first, or the old pointers are overwritten and their references lost.
  void Create(const D3D9RecordingConfig& config) {
    ASSERT_EQ(
        kptest::CreateSmallRecordingDevice(config, &d3d, &device, D3DCREATE_MULTITHREADED, &params),
        D3D_OK);
    recorder = KpD3D9GetRecorder(device);
    ASSERT_NE(recorder, nullptr);
  }
  // The expected count of 0 doubles as a leak check: a texture or surface the test still holds
  // keeps the device alive and makes the count nonzero. Both pointers are nulled, so a second call
  // does nothing, and a test that has released the device itself only has to null the pointer.
  void Destroy() {
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
    device = nullptr;
    d3d = nullptr;
  }

  // Makes a square texture with one level and hands its reference to the caller. The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value; after a failure the
  // caller gets null.
  IDirect3DTexture9* MakeTexture(UINT edge, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(edge, edge, 1, usage, format, pool, &texture, nullptr), D3D_OK);
    return texture;
  }
  // Gives one DWORD per pixel without row padding, so pixel (x, y) is at y * width + x. Narrower
  // formats come back widened: a red R5G6B5 pixel reads as 0xFFFF0000.
  std::vector<DWORD> Pixels(IDirect3DSurface9* surface) {
    std::vector<DWORD> pixels;
    EXPECT_EQ(KpD3D9ReadSurfacePixels(surface, &pixels), D3D_OK);
    return pixels;
  }
  // GetSurfaceLevel adds a reference, which is dropped here so that the count at teardown still
  // reaches 0.
  std::vector<DWORD> Pixels(IDirect3DTexture9* texture) {
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    auto pixels = Pixels(level);
    level->Release();
    return pixels;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  // Fetched again by each Create, because it belongs to one particular device. It is not released
  // here.
  D3D9Recorder* recorder = nullptr;
  // Handed to device creation and kept, so that tests can change a field and pass the same
  // parameters to Reset.
  D3DPRESENT_PARAMETERS params{};
};

TEST_F(RecordingDevice, RecordsCallsInOrderAndMarksStatesThatChangeNothing) {
  // Drops whatever was recorded before this point, so that the indices below start at 0.
  recorder->ClearCalls();
  DWORD lighting = 0;
  ASSERT_EQ(device->GetRenderState(D3DRS_LIGHTING, &lighting), D3D_OK);
  EXPECT_EQ(lighting, DWORD(TRUE));  // the documented default
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The repeated value is still recorded, but with changed set to false.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);  // already the default
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetFVF(0x144);
  struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
  } quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
               {10, 0, 0, 1, 0xFFFFFFFF, 1, 0},
               {0, 10, 0, 1, 0xFFFFFFFF, 0, 1},
               {10, 10, 0, 1, 0xFFFFFFFF, 1, 1}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);

  const auto& calls = recorder->Calls();
  // Two render states, one stage state, one sampler state, one FVF and one draw make six. The
  // GetRenderState above is not among them: reading a state leaves no entry.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].kind, D3D9CallKind::SetRenderState);
  EXPECT_EQ(calls[0].a0, DWORD(D3DRS_ALPHABLENDENABLE));
  EXPECT_TRUE(calls[0].changed);
  EXPECT_FALSE(calls[1].changed);
  EXPECT_EQ(calls[2].kind, D3D9CallKind::SetTextureStageState);
  EXPECT_FALSE(calls[2].changed);
  EXPECT_EQ(calls[3].kind, D3D9CallKind::SetSamplerState);
  EXPECT_EQ(calls[3].a2, DWORD(D3DTEXF_LINEAR));
  EXPECT_EQ(calls[5].kind, D3D9CallKind::DrawPrimitiveUP);
  EXPECT_EQ(calls[5].fvf, 0x144u);
  EXPECT_EQ(calls[5].a1, 2u);
  // A strip of 2 triangles takes 2 + 2 = 4 vertices of 28 bytes, so the recorded call must carry
  // 112 bytes.
  ASSERT_EQ(calls[5].data.size(), sizeof(quad));
  EXPECT_EQ(std::memcmp(calls[5].data.data(), quad, sizeof(quad)), 0);

  D3D9DeviceStats stats;
  ASSERT_EQ(KpD3D9GetStats(device, &stats), D3D_OK);
  // The draw is not a state call, which leaves five setters. Three of them change something: the
  // first blend enable, the sampler filter and the FVF. The repeated blend enable and the stage
  // state already at its default do not.
  EXPECT_EQ(stats.stateCalls, 5u);
  EXPECT_EQ(stats.stateChanges, 3u);
}

TEST_F(RecordingDevice, RejectsOutOfRangeStatesAndStages) {
  // The KP_ limits are one past the last valid index, so each call here tries the first value that
  // must be refused.
  EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(KP_D3DRS_COUNT), 1),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTextureStageState(KP_D3D_STAGES, D3DTSS_COLOROP, D3DTOP_ADD),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetSamplerState(KP_D3D_SAMPLERS, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  // Null is a valid texture to set, so the refusal can only come from the sampler index.
  EXPECT_EQ(device->SetTexture(KP_D3D_SAMPLERS, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDevice, ViewportBeyondTheRenderTargetIsClamped) {
  // The back buffer is 64 by 32, and an oversized viewport is accepted and cut down to it.
  D3DVIEWPORT9 wide{0, 0, 1024, 768, 0.0f, 1.0f};
  EXPECT_EQ(device->SetViewport(&wide), D3D_OK);
  D3DVIEWPORT9 got{};
  device->GetViewport(&got);
  EXPECT_EQ(got.Width, 64u);
  EXPECT_EQ(got.Height, 32u);
  // The origin stays and only the size shrinks: 64 - 60 = 4 wide and 32 - 30 = 2 high.
  D3DVIEWPORT9 shifted{60, 30, 10, 10, 0.0f, 1.0f};
  EXPECT_EQ(device->SetViewport(&shifted), D3D_OK);
  device->GetViewport(&got);
  EXPECT_EQ(got.X, 60u);
  EXPECT_EQ(got.Width, 4u);
  EXPECT_EQ(got.Height, 2u);
  // Starting at x = 64 leaves no width at all, so this one is refused instead of being clamped to
  // nothing.
  D3DVIEWPORT9 outside{64, 0, 10, 10, 0.0f, 1.0f};
  EXPECT_EQ(device->SetViewport(&outside), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDevice, LossAndResetFollowTheDeviceRules) {
  IDirect3DTexture9* video = MakeTexture(16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DTexture9* system = MakeTexture(16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  // Only the default-pool texture counts. The system-memory one does not stand in the way of a
  // reset.
  EXPECT_EQ(recorder->DefaultPoolResourceCount(), 1u);

  recorder->SimulateDeviceLost();
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // While the device is lost even Reset answers DEVICELOST, and trying it does not move the device
  // on.
  EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);

  // From here a reset may be tried. DEVICENOTRESET tells a program that, where DEVICELOST tells it
  // to keep waiting.
  recorder->SimulateDeviceRestorable();
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // A default-pool resource still alive refuses the reset.
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  // A refused reset leaves the device waiting for one, so the program can release what blocks it
  // and try again.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  video->Release();
  // So does a reference to the back buffer.
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  backBuffer->Release();

  // Set away from its default so that the read after the reset can show that the reset put it
  // back.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  EXPECT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Starts at a value other than the expected one, so a GetRenderState that wrote nothing would
  // fail the check.
  DWORD z = 1;
  device->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, DWORD(D3DZB_FALSE));  // states are back at their defaults
  system->Release();                 // system-memory resources survive a reset
}

TEST_F(RecordingDevice, AFailedResetKeepsReportingFailureUntilAResetSucceeds) {
  // Makes just the next reset fail with this code; the one after it goes through.
  recorder->FailResets(D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_EQ(device->Reset(&params), D3DERR_OUTOFVIDEOMEMORY);
  // Asking repeatedly must not clear the failure. The two calls word it differently:
  // TestCooperativeLevel says a reset is needed, while Present reports the device as lost.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  }
  EXPECT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(RecordingDevice, ResetCanChangeTheBackBuffer) {
  params.BackBufferWidth = 128;
  params.BackBufferHeight = 96;
  ASSERT_EQ(device->Reset(&params), D3D_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  D3DSURFACE_DESC desc{};
  backBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Height, 96u);
  backBuffer->Release();
  D3DVIEWPORT9 vp{};
  // The viewport follows the new back buffer without being set again.
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 128u);
}

TEST_F(RecordingDevice, DialogBoxModeNeedsALockableBackBuffer) {
  // Both halves set Flags explicitly and reset, so the result does not depend on the flags the
  // device was created with.
  params.Flags = 0;
  ASSERT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(device->SetDialogBoxMode(TRUE), D3DERR_INVALIDCALL);
  params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  ASSERT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(device->SetDialogBoxMode(TRUE), D3D_OK);
  EXPECT_EQ(device->SetDialogBoxMode(FALSE), D3D_OK);
}

TEST_F(RecordingDevice, SystemTextureLocksGiveTheRectangleAndNest) {
  IDirect3DTexture9* texture = MakeTexture(8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  D3DLOCKED_RECT whole{}, part{};
  ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
  // Eight pixels of 4 bytes give 32 bytes a row.
  EXPECT_EQ(whole.Pitch, 32);
  RECT r{2, 3, 5, 6};
  ASSERT_EQ(texture->LockRect(0, &part, &r, 0), D3D_OK);
  // A partial lock points at the rectangle's top left pixel inside the same memory: 3 rows of 32
  // bytes plus 2 pixels of 4 bytes is 104 bytes in.
  EXPECT_EQ(static_cast<BYTE*>(part.pBits), static_cast<BYTE*>(whole.pBits) + 3 * 32 + 2 * 4);
  static_cast<DWORD*>(part.pBits)[0] = 0x11223344;
  // Each lock needs its own unlock. Two were taken, so the third unlock finds nothing locked and
  // is refused.
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
  EXPECT_EQ(Pixels(texture)[3 * 8 + 2], 0x11223344u);

  // The right and bottom edges at 9 pass the 8-pixel texture. A lock rectangle is refused when it
  // sticks out, unlike a viewport, which is clamped.
  RECT outside{6, 6, 9, 9};
  EXPECT_EQ(texture->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->LockRect(1, &part, nullptr, 0), D3DERR_INVALIDCALL);
  texture->Release();

  IDirect3DTexture9* target =
      MakeTexture(8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  // A default-pool render target cannot be locked; its pixels are reached by copying.
  EXPECT_EQ(target->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL);
  target->Release();
}

TEST_F(RecordingDevice, UpdateTextureUploadsTheDirtyRegionOfTheSource) {
  IDirect3DTexture9* system = MakeTexture(4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DTexture9* video = MakeTexture(4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(system->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Each pixel holds its own index, so a misplaced copy would show in the comparison.
  for (int i = 0; i < 16; ++i) static_cast<DWORD*>(locked.pBits)[i] = 0xFF000000u + i;
  system->UnlockRect(0);
  ASSERT_EQ(device->UpdateTexture(system, video), D3D_OK);
  auto pixels = Pixels(video);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], 0xFF000000u + i);

  // A write that does not mark the texture dirty is not uploaded...
  ASSERT_EQ(system->LockRect(0, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
  static_cast<DWORD*>(locked.pBits)[5] = 0xFFABCDEF;
  system->UnlockRect(0);
  ASSERT_EQ(device->UpdateTexture(system, video), D3D_OK);
  // The old value shows two things: the flag kept this write out of the dirty region, and the
  // earlier UpdateTexture emptied that region. Had it stayed marked, this update would have
  // carried the new pixel over.
  EXPECT_EQ(Pixels(video)[5], 0xFF000005u);
  // ... until the region is marked.
  RECT r{1, 1, 2, 2};
  // Right and bottom are exclusive, so the rectangle covers the single pixel (1, 1), which is
  // index 1 * 4 + 1 = 5.
  system->AddDirtyRect(&r);
  ASSERT_EQ(device->UpdateTexture(system, video), D3D_OK);
  EXPECT_EQ(Pixels(video)[5], 0xFFABCDEFu);

  IDirect3DTexture9* other = MakeTexture(4, D3DFMT_R5G6B5, D3DPOOL_DEFAULT);
  // Source and destination must share a format, and the copy runs from system memory to the
  // default pool, not the other way.
  EXPECT_EQ(device->UpdateTexture(system, other), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTexture(video, system), D3DERR_INVALIDCALL);
  other->Release();
  video->Release();
  system->Release();
}

TEST_F(RecordingDevice, ColorFillWritesTheRectangleAndLeavesPitchPaddingAlone) {
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(
      device->CreateOffscreenPlainSurface(3, 2, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &surface, nullptr),
      D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
  ASSERT_EQ(locked.Pitch, 8);  // 6 bytes of pixels, 2 of padding
  // Two rows of 8 bytes, padding included, get a marker byte so that a write outside the rectangle
  // shows up.
  std::memset(locked.pBits, 0xAB, 16);
  surface->UnlockRect();

  RECT r{1, 0, 3, 2};
  ASSERT_EQ(device->ColorFill(surface, &r, 0xFFFF0000), D3D_OK);
  ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const BYTE* bytes = static_cast<const BYTE*>(locked.pBits);
  for (int row = 0; row < 2; ++row) {
    const BYTE* line = bytes + row * 8;
    // Pixel 0 lies left of the rectangle and keeps its marker.
    EXPECT_EQ(line[0], 0xAB);
    EXPECT_EQ(line[1], 0xAB);
    // Joins the two bytes low byte first. Full red in R5G6B5 is 31 shifted left by 11, which is
    // 0xF800.
    EXPECT_EQ(line[2] | (line[3] << 8), 0xF800);
    EXPECT_EQ(line[4] | (line[5] << 8), 0xF800);
    // The padding after the third pixel. A fill that ran to the pitch instead of the rectangle's
    // right edge would overwrite it.
    EXPECT_EQ(line[6], 0xAB);
    EXPECT_EQ(line[7], 0xAB);
  }
  surface->UnlockRect();
  surface->Release();

  IDirect3DSurface9* system = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system,
                                                nullptr),
            D3D_OK);
  // The fill is refused on a system-memory surface, though the one in the default pool above took
  // it.
  EXPECT_EQ(device->ColorFill(system, nullptr, 0), D3DERR_INVALIDCALL);
  system->Release();
}

TEST_F(RecordingDevice, ClearFillsTheViewportOfTheRenderTarget) {
  D3DVIEWPORT9 vp{4, 2, 8, 4, 0.0f, 1.0f};
  device->SetViewport(&vp);
  // With no rectangles given the clear covers the viewport, not the whole target.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* backBuffer = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  auto pixels = Pixels(backBuffer);
  backBuffer->Release();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // The viewport at (4, 2), 8 wide and 4 high, covers x 4 to 11 and y 2 to 5. Pixels outside
      // it stay opaque black.
      bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      ASSERT_EQ(pixels[y * 64 + x], inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
}

TEST_F(RecordingDevice, RenderTargetCopiesAndStretches) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                       &target, nullptr),
            D3D_OK);
  // The later fill covers columns 0 and 1, giving two red columns followed by two blue ones.
  RECT left{0, 0, 2, 4};
  device->ColorFill(target, nullptr, 0xFF0000FF);
  device->ColorFill(target, &left, 0xFFFF0000);
  IDirect3DSurface9* wide = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 4, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, FALSE, &wide,
                                       nullptr),
            D3D_OK);
  // Doubling the width turns each source column into two, so columns 0 to 3 are red and 4 to 7
  // blue. The copy also converts from A8R8G8B8 to R5G6B5; pure red and pure blue survive that
  // exactly.
  ASSERT_EQ(device->StretchRect(target, nullptr, wide, nullptr, D3DTEXF_POINT), D3D_OK);
  auto pixels = Pixels(wide);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[3], 0xFFFF0000u);
  EXPECT_EQ(pixels[4], 0xFF0000FFu);
  EXPECT_EQ(pixels[7], 0xFF0000FFu);

  IDirect3DSurface9* system = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system,
                                                nullptr),
            D3D_OK);
  ASSERT_EQ(device->GetRenderTargetData(target, system), D3D_OK);
  EXPECT_EQ(Pixels(system)[1], 0xFFFF0000u);
  EXPECT_EQ(Pixels(system)[2], 0xFF0000FFu);
  EXPECT_EQ(device->GetRenderTargetData(wide, system), D3DERR_INVALIDCALL);  // other size
  system->Release();
  wide->Release();
  target->Release();
}

TEST_F(RecordingDevice, StateBlocksCaptureAndApplyEveryState) {
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  IDirect3DStateBlock9* block = nullptr;
  // The block captures the values as they stand now. The changes that follow are there for Apply
  // to undo.
  ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  IDirect3DTexture9* texture = MakeTexture(4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  device->SetTexture(0, texture);
  ASSERT_EQ(block->Apply(), D3D_OK);
  DWORD value = 0;
  device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, DWORD(D3DCULL_NONE));
  device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value);
  EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
  // A pointer that is neither null nor a real object, so the check passes only if GetTexture
  // writes null. Sampler 0 was empty at the capture, and Apply therefore has to unbind the texture
  // set since.
  IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  // Applying a block is recorded as one call of its own kind.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::StateBlockApply).size(), 1u);
  block->Release();
  texture->Release();
}

// What the device holds of its own objects (bound textures, a render target,
// draws held back for frame reuse) never keeps it alive: the program's last
// reference ends it, and an object the program still holds keeps it only until
// that object goes.
TEST_F(RecordingDevice, TheProgramsLastReferenceEndsTheDeviceWhateverItHoldsOfItsObjects) {
  struct Vertex {
    float x, y, z, rhw;
    float u, v;
  };
  static const Vertex kQuad[4] = {
      {0, 0, 0, 1, 0, 0}, {16, 0, 0, 1, 1, 0}, {0, 16, 0, 1, 0, 1}, {16, 16, 0, 1, 1, 1}};
  // Each case leaves the device holding the texture it is given.
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture. That is why kQuad is static:
    // they can name it without a capture.
    void (*hold)(IDirect3DDevice9* device, IDirect3DTexture9* texture);
  } cases[] = {
      {"bound texture",
       [](IDirect3DDevice9* device, IDirect3DTexture9* texture) {
         EXPECT_EQ(device->SetTexture(3, texture), D3D_OK);
       }},
      {"render target",
       [](IDirect3DDevice9* device, IDirect3DTexture9* texture) {
         IDirect3DSurface9* level = nullptr;
         ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
         EXPECT_EQ(device->SetRenderTarget(0, level), D3D_OK);
         // Drops the test's own reference to the level, leaving the device as the one that holds
         // the target.
         level->Release();
       }},
      {"draws of a repeated frame",
       [](IDirect3DDevice9* device, IDirect3DTexture9* texture) {
         // The same frame is drawn three times to bring on frame reuse. The third is never
         // presented, so the device is released with that frame still open to be held back.
         for (int frame = 0; frame < 3; ++frame) {
           device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
           device->BeginScene();
           device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
           device->SetTexture(0, texture);
           EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex)),
                     D3D_OK);
           // Unbinds the texture, so that this case rests on the draws and not on a binding.
           device->SetTexture(0, nullptr);
           device->EndScene();
           if (frame < 2) device->Present(nullptr, nullptr, nullptr, nullptr);
         }
       }},
  };
  // The references on the Direct3D object: the program's and the device's.
  auto d3dRefs = [this] {
    // There is no call that reads the count, but Release returns it, so adding a reference and
    // dropping it again gives the current value.
    d3d->AddRef();
    return d3d->Release();
  };
  for (const Case& c : cases) {
    for (bool programKeepsTexture : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (programKeepsTexture ? ", texture kept" : ""));
      // Each combination starts with a new device, since the previous round has ended its own.
      // SetUp's device is dropped here in the first round.
      Destroy();
      Create(D3D9RecordingConfig{});
      IDirect3DTexture9* texture =
          MakeTexture(16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
      ASSERT_NE(texture, nullptr);
      c.hold(device, texture);
      ASSERT_EQ(d3dRefs(), 2u);
      if (!programKeepsTexture) {
        texture->Release();
        // The texture is now held by the device alone. A count of 0 shows that this hold does not
        // count as a reference to the device.
        EXPECT_EQ(device->Release(), 0u);
      } else {
        // The texture the program still holds accounts for the remaining reference, so the device
        // and its hold on the Direct3D object live on.
        EXPECT_EQ(device->Release(), 1u);  // the texture's
        EXPECT_EQ(d3dRefs(), 2u);
        IDirect3DDevice9* owner = nullptr;
        ASSERT_EQ(texture->GetDevice(&owner), D3D_OK);
        // GetDevice took the count from 1 to 2, and this release brings it back to the texture's
        // own reference.
        EXPECT_EQ(owner->Release(), 1u);
        // The last outside object goes and takes the device with it, which the count of 1 on the
        // Direct3D object confirms below.
        texture->Release();
      }
      // The device is gone by now, so the pointer must be nulled before Destroy could release it a
      // second time.
      device = nullptr;
      EXPECT_EQ(d3dRefs(), 1u);
    }
  }
}

TEST(RecordingDeviceMemory, OutOfVideoMemoryIsReportedAndFreedMemoryReturns) {
  D3D9RecordingConfig config;
  config.availableTextureMem = 3u << 20;
  IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);
  D3DPRESENT_PARAMETERS params{};
  params.Windowed = TRUE;
  params.BackBufferWidth = 16;
  params.BackBufferHeight = 16;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &device), D3D_OK);
  // The full 3 MiB is still available: the back buffer is not charged against it.
  EXPECT_EQ(device->GetAvailableTextureMem(), 3u << 20);
  IDirect3DTexture9* a = nullptr;
  IDirect3DTexture9* b = nullptr;
  ASSERT_EQ(device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &a, nullptr),
            D3D_OK);
  // 512 * 512 pixels of 4 bytes take 1 MiB, which leaves 2 of the 3.
  EXPECT_EQ(device->GetAvailableTextureMem(), 2u << 20);
  // This one would need 1024 * 1024 * 4 bytes = 4 MiB with 2 MiB left. The out pointer stays null.
  EXPECT_EQ(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &b, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(b, nullptr);
  a->Release();
  EXPECT_EQ(device->GetAvailableTextureMem(), 3u << 20);
  // Makes the next creation fail whatever memory is left. A tiny system-memory texture is used to
  // show that the error is the injected one, and the same call then succeeds.
  KpD3D9GetRecorder(device)->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &b, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &b, nullptr),
            D3D_OK);
  b->Release();
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

TEST(RecordingAdapters, ListTheConfiguredModesAndAFixedIdentifier) {
  D3D9RecordingConfig config;
  config.adapterCount = 2;
  // These modes apply to every adapter counted by adapterCount, as opposed to adapters described
  // one by one.
  config.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8}};
  IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);
  // Both sizes were configured as X8R8G8B8 yet are listed for R5G6B5 as well, with the format
  // asked for filled in. X1R5G5B5 lists none.
  ASSERT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_R5G6B5), 2u);
  EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X1R5G5B5), 0u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->EnumAdapterModes(1, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 640u);  // sorted by size
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  D3DADAPTER_IDENTIFIER9 a{}, b{};
  d3d->GetAdapterIdentifier(0, 0, &a);
  d3d->GetAdapterIdentifier(1, 0, &b);
  // The identifiers must differ so that a program can tell two otherwise equal adapters apart.
  EXPECT_FALSE(IsEqualGUID(a.DeviceIdentifier, b.DeviceIdentifier));
  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES);
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                   D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                   D3DRTYPE_TEXTURE, D3DFMT_A8),
            D3DERR_NOTAVAILABLE);
  d3d->Release();
}

TEST_F(RecordingDevice, PixelShadersNameBuiltInPrograms) {
  std::vector<BYTE> blob;
  ASSERT_TRUE(KpMakePixelShaderBlob("grayscale", &blob));
  // An unknown name makes no blob. The vector is used again for the next name.
  EXPECT_FALSE(KpMakePixelShaderBlob("unknown", &blob));
  ASSERT_TRUE(KpMakePixelShaderBlob("sepia", &blob));
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(blob.data()), &shader),
            D3D_OK);
  // A null buffer asks for the size alone.
  UINT size = 0;
  shader->GetFunction(nullptr, &size);
  EXPECT_EQ(size, blob.size());
  // Sixteen zero bytes are not a program the device accepts.
  std::vector<BYTE> bad(16, 0);
  IDirect3DPixelShader9* none = nullptr;
  EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(bad.data()), &none),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetPixelShader(shader), D3D_OK);
  EXPECT_EQ(device->SetPixelShader(nullptr), D3D_OK);
  shader->Release();
}

// --- The contract every state setter shares --------------------------------------

// The objects the object setters bind.
struct SetterObjects {
  // These stay owned by the fixture that fills them; the setters are given the pointers just to
  // bind them.
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
};

// Takes the device and the objects as arguments because the table below is built before either
// exists.
typedef HRESULT (*SetterCall)(IDirect3DDevice9* device, const SetterObjects& objects);

// One row of the setter table. A null invalid skips the refusal step of the test.
struct SetterCase {
  const char* name;
  SetterCall set;      // sets a value other than the default
  SetterCall invalid;  // a call the device refuses (null: the setter takes any value)
  bool setChanges;     // the first set changes the state
};

// gtest finds this by its name and argument type and prints the row's name in messages instead of
// its raw bytes.
void PrintTo(const SetterCase& c, std::ostream* out) { *out << c.name; }

// Moves along z by 10, so it differs from an identity matrix. The values below likewise must not
// equal the device's defaults, or the first set would count as no change.
const D3DMATRIX kView = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}}};
const D3DMATERIAL9 kMaterial = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, 2};
const D3DLIGHT9 kLight = {
    D3DLIGHT_POINT, {1, 1, 1, 1}, {}, {}, {1, 2, 3}, {}, 10, 0, 1, 0, 0, 0, 0};
const RECT kScissor = {1, 2, 30, 20};
// Eight floats fill two constant registers of four.
const float kConstants[8] = {1, 2, 3, 4, 5, 6, 7, 8};

const SetterCase kSetters[] = {
    {"SetRenderState",
     [](IDirect3DDevice9* d, const SetterObjects&) {
       return d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
     },
     [](IDirect3DDevice9* d, const SetterObjects&) {
       return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(KP_D3DRS_COUNT), TRUE);
     },
     true},
    {"SetTextureStageState",
     [](IDirect3DDevice9* d, const SetterObjects&) {
       return d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
     },
     [](IDirect3DDevice9* d, const SetterObjects&) {
       return d->SetTextureStageState(KP_D3D_STAGES, D3DTSS_COLOROP, D3DTOP_ADD);
     },
     true},
    {"SetSamplerState",
     [](IDirect3DDevice9* d, const SetterObjects&) {
       return d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
     },
     [](IDirect3DDevice9* d, const SetterObjects&) {
       // The sampler is valid here, so the refusal comes from the state type.
       return d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(KP_D3DSAMP_COUNT), 1);
     },
     true},
    {"SetTexture",
     [](IDirect3DDevice9* d, const SetterObjects& o) { return d->SetTexture(1, o.texture); },
     [](IDirect3DDevice9* d, const SetterObjects& o) {
       return d->SetTexture(KP_D3D_SAMPLERS, o.texture);
     },
     true},
    {"SetTransform",
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetTransform(D3DTS_VIEW, &kView); },
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetTransform(D3DTS_VIEW, nullptr); },
     true},
    {"SetViewport",
     [](IDirect3DDevice9* d, const SetterObjects&) {
       const D3DVIEWPORT9 viewport{2, 2, 20, 10, 0.0f, 1.0f};
       return d->SetViewport(&viewport);
     },
     [](IDirect3DDevice9* d, const SetterObjects&) {
       // Begins right at the edge of the 64-pixel target, where clamping would leave no width.
       const D3DVIEWPORT9 outside{64, 0, 10, 10, 0.0f, 1.0f};
       return d->SetViewport(&outside);
     },
     true},
    {"SetMaterial",
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetMaterial(&kMaterial); },
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetMaterial(nullptr); }, true},
    {"SetLight", [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetLight(2, &kLight); },
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetLight(KP_D3D_LIGHTS, &kLight); },
     true},
    {"LightEnable",
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->LightEnable(3, TRUE); },
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->LightEnable(KP_D3D_LIGHTS, TRUE); },
     true},
    {"SetScissorRect",
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetScissorRect(&kScissor); },
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetScissorRect(nullptr); }, true},
    {"SetFVF", [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetFVF(0x144); }, nullptr,
     true},
    {"SetVertexShader",
     [](IDirect3DDevice9* d, const SetterObjects&) { return d->SetVertexShader(nullptr); }, nullptr,
     false},
    {"SetStreamSource",
     [](IDirect3DDevice9* d, const SetterObjects& o) {
       return d->SetStreamSource(0, o.vertices, 0, 28);
     },
     [](IDirect3DDevice9* d, const SetterObjects& o) {
       // The same buffer and stride are accepted on stream 0, so it is stream 1 itself that is
       // refused.
       return d->SetStreamSource(1, o.vertices, 0, 28);
     },
     true},
    {"SetIndices",
     [](IDirect3DDevice9* d, const SetterObjects& o) { return d->SetIndices(o.indices); }, nullptr,
     true},
    {"SetPixelShader",
     [](IDirect3DDevice9* d, const SetterObjects& o) { return d->SetPixelShader(o.shader); },
     nullptr, true},
    {"SetPixelShaderConstantF",
     [](IDirect3DDevice9* d, const SetterObjects&) {
       // Registers 30 and 31 are the last two, and 30 + 2 = 32 just fits. Starting at 31 with the
       // same count would reach register 32 and is refused.
       return d->SetPixelShaderConstantF(30, kConstants, 2);
     },
     [](IDirect3DDevice9* d, const SetterObjects&) {
       return d->SetPixelShaderConstantF(31, kConstants, 2);
     },
     true},
};

// Runs the contract test once for each row of the table, each time on a new device with a full set
// of objects to bind.
class SetterContract : public RecordingDevice, public ::testing::WithParamInterface<SetterCase> {
 protected:
  void SetUp() override {
    RecordingDevice::SetUp();
    objects.texture = MakeTexture(8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // Room for four vertices of 28 bytes, the stride the table passes to SetStreamSource.
    ASSERT_EQ(
        device->CreateVertexBuffer(28 * 4, 0, 0x144, D3DPOOL_MANAGED, &objects.vertices, nullptr),
        D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &objects.indices,
                                        nullptr),
              D3D_OK);
    std::vector<BYTE> blob;
    ASSERT_TRUE(KpMakePixelShaderBlob("sepia", &blob));
    ASSERT_EQ(
        device->CreatePixelShader(reinterpret_cast<const DWORD*>(blob.data()), &objects.shader),
        D3D_OK);
  }
  void TearDown() override {
    // The device lets go of what it binds before the objects go.
    ReleaseAll(objects.texture, objects.vertices, objects.indices, objects.shader);
    // Runs last because it expects the device's count to reach 0, which it cannot while these
    // objects are held.
    RecordingDevice::TearDown();
  }
  template <class... Objects>
  void ReleaseAll(Objects*... objects) {
    // These are the slots the table binds: texture 1, stream 0, the indices and the pixel shader.
    // A new row that binds an object somewhere else needs its slot cleared here as well.
    device->SetTexture(1, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetPixelShader(nullptr);
    (objects->Release(), ...);
  }
  // A running total for the device, so callers compare it with an earlier reading and not with a
  // fixed number.
  UINT64 Changes() {
    D3D9DeviceStats stats;
    EXPECT_EQ(KpD3D9GetStats(device, &stats), D3D_OK);
    return stats.stateChanges;
  }
  // Needs at least one recorded call, since back() on an empty list is undefined.
  bool LastChanged() { return recorder->Calls().back().changed; }

  SetterObjects objects;
};

TEST_P(SetterContract, ARepeatedValueIsNoChangeAndBadInputIsRefused) {
  const SetterCase& c = GetParam();
  // Creating the objects or the device may already have counted changes, so the test measures from
  // here.
  const UINT64 start = Changes();
  ASSERT_EQ(c.set(device, objects), D3D_OK);
  EXPECT_EQ(Changes(), start + (c.setChanges ? 1 : 0));
  EXPECT_EQ(LastChanged(), c.setChanges);

  // The same call again must succeed and be recorded but leave the total alone.
  ASSERT_EQ(c.set(device, objects), D3D_OK);
  EXPECT_EQ(Changes(), start + (c.setChanges ? 1 : 0));
  EXPECT_FALSE(LastChanged());

  if (c.invalid) {
    EXPECT_EQ(c.invalid(device, objects), D3DERR_INVALIDCALL);
    // The repeat before it was already marked as no change, so this holds whether or not a refused
    // call gets an entry of its own. The unchanged total below shows that the state was not
    // touched.
    EXPECT_FALSE(LastChanged());
    EXPECT_EQ(Changes(), start + (c.setChanges ? 1 : 0));
  }
}

INSTANTIATE_TEST_SUITE_P(EverySetter, SetterContract, ::testing::ValuesIn(kSetters),
                         [](const ::testing::TestParamInfo<SetterCase>& info) {
                           // gtest builds test names from this, so a row's name must be unique and
                           // hold just letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(RecordingDevice, ShaderConstantRangesAtTheTopOfTheRegisterFileAreRefused) {
  float out[8] = {};
  // Register 31 is the last one. One register is four floats, so reading it back puts
  // kConstants[3], which is 4, into out[3].
  EXPECT_EQ(device->SetPixelShaderConstantF(31, kConstants, 1), D3D_OK);
  EXPECT_EQ(device->GetPixelShaderConstantF(31, out, 1), D3D_OK);
  EXPECT_EQ(out[3], 4.0f);
  // 32 + 0 does not pass the end, so an empty range there is accepted.
  EXPECT_EQ(device->SetPixelShaderConstantF(32, kConstants, 0), D3D_OK);  // empty, at the end

  // Each of these reaches past register 31, some only once the sum wraps.
  const UINT refused[][2] = {{31, 2}, {32, 1}, {0, 33}, {0xFFFFFFFFu, 1}, {1, 0xFFFFFFFFu}};
  // In 32 bits 0xFFFFFFFF + 1 wraps to 0, which a plain start + count <= 32 test would let
  // through. The range check has to hold without relying on that sum.
  for (const auto& range : refused) {
    EXPECT_EQ(device->SetPixelShaderConstantF(range[0], kConstants, range[1]), D3DERR_INVALIDCALL)
        << range[0] << "+" << range[1];
    // out has room for two registers, so the getter must refuse a long range before it copies
    // anything.
    EXPECT_EQ(device->GetPixelShaderConstantF(range[0], out, range[1]), D3DERR_INVALIDCALL)
        << range[0] << "+" << range[1];
  }
}

// Resident pages of [bits, bits + bytes).
size_t ResidentPagesOf(const void* bits, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // mincore wants a page-aligned address, so the start is rounded down. The mask works because
  // page sizes are powers of two.
  const uintptr_t start = reinterpret_cast<uintptr_t>(bits) & ~(page - 1);
  const size_t length = reinterpret_cast<uintptr_t>(bits) + bytes - start;
  // One byte per page, rounded up. With 4096-byte pages, 4096 bytes starting 16 bytes into a page
  // give a length of 4112 and so two entries.
  std::vector<unsigned char> pages((length + page - 1) / page);
  // A failed query gives the largest value, so that an upper-bound check fails instead of passing
  // on no data.
  if (mincore(reinterpret_cast<void*>(start), length, pages.data()) != 0) return SIZE_MAX;
  size_t resident = 0;
  // The lowest bit of each entry tells whether the page is resident; the other bits are masked
  // off.
  for (unsigned char p : pages) resident += p & 1;
  return resident;
}

// A new image reads as zeroes without its memory being written, so that rows
// nobody writes never become resident (a picture in a part of a power-of-two
// texture costs its own rows only).
TEST_F(RecordingDevice, ALargeTextureHoldsOnlyTheRowsWritten) {
  for (D3DPOOL pool : {D3DPOOL_SYSTEMMEM, D3DPOOL_MANAGED}) {
    SCOPED_TRACE(pool);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr),
              D3D_OK);
    // Four rows of a picture written at the top.
    D3DLOCKED_RECT locked{};
    // Locks just the rows to be written. The bottom edge is exclusive, so these are rows 0 to 3.
    const RECT rows{0, 0, 1024, 4};
    ASSERT_EQ(texture->LockRect(0, &locked, &rows, 0), D3D_OK);
    for (int y = 0; y < 4; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 1024; ++x) row[x] = 0xFF102030u;
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // A read-only lock of the whole level must itself leave the pages untouched, or the count
    // below would rise.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 4096 bytes a row times 1024 rows. The bound of 8 pages leaves some slack over the four
    // written, for example when the pixels do not start on a page boundary.
    const size_t bytes = size_t(locked.Pitch) * 1024;
    // 4 MiB of pixels, of which the four rows written (one page each) are in
    // memory; the rest reads as zeroes.
    EXPECT_LE(ResidentPagesOf(locked.pBits, bytes), 8u);
    // The pixels are read after the count, because reading an untouched page can make it resident.
    const auto* pixels = static_cast<const DWORD*>(locked.pBits);
    EXPECT_EQ(pixels[0], 0xFF102030u);
    EXPECT_EQ(pixels[3 * 1024 + 1023], 0xFF102030u);
    // The first pixel of row 4, just below the rows written.
    EXPECT_EQ(pixels[4 * 1024], 0u);
    EXPECT_EQ(pixels[1023 * 1024 + 1023], 0u);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();
  }
}

TEST_F(RecordingDevice, SmallAndOddSizedImagesStartAsZeroes) {
  for (UINT edge : {1u, 3u, 16u, 200u}) {
    SCOPED_TRACE(edge);
    IDirect3DTexture9* texture = nullptr;
    // Zero levels asks for the full chain down to 1 by 1. An edge of 200 gives 200, 100, 50, 25,
    // 12, 6, 3 and 1, so odd sizes are covered below the top level too.
    ASSERT_EQ(device->CreateTexture(edge, edge, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture,
                                    nullptr),
              D3D_OK);
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
      D3DSURFACE_DESC desc{};
      ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
      for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are found by the pitch, which may be larger than the width in bytes.
        const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                         y * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x)
          ASSERT_EQ(row[x], 0u) << level << ": " << x << "," << y;
      }
      ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    texture->Release();
  }
}

}  // namespace
