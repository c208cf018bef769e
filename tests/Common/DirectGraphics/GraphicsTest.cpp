/*
 * Drives the graphics object on a recording Direct3D device and checks both its results and the
 * calls it sends to the device. The recorder can also play a lost device, failed resets and failed
 * creations, which real hardware does not do on demand. The tests cover creation, reset and loss,
 * locking and thread rules, resource lifetime, screen captures, window placement and sampler
 * states. Tests usually clear the recorded calls just before the step they measure, so the order
 * of those lines matters. A final parameterized test puts textures and surfaces through the same
 * lifecycle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "window/Window.h"

using graphics_test::CountLines;
using graphics_test::FakeWindow;
using graphics_test::Lines;
using graphics_test::OnOtherThread;
using kp::graphics::CScopedObjectLock;

namespace {

// Expected when a device call comes from a thread other than the one that owns the device.
constexpr HRESULT kNotDeviceThread = static_cast<HRESULT>(0x80040202u);
// Expected when a call needs a device and none has been created.
constexpr HRESULT kNoDevice = static_cast<HRESULT>(0x80040203u);

// Fills level 0 of a system texture with value(x, y).
template <class F>
void FillSource(CSTexture* texture, F value) {
  // The asserts below return from this helper alone; the calling test is marked as failed but
  // carries on.
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(texture->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  // The width serves as the height as well, so the texture has to be square.
  const UINT edge = texture->GsGetWidth();
  for (UINT y = 0; y < edge; ++y) {
    // The pitch counts bytes and may exceed the width times four, so rows are addressed through a
    // BYTE pointer.
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
    for (UINT x = 0; x < edge; ++x) row[x] = value(x, y);
  }
  ASSERT_EQ(texture->Unlock(0), S_OK);
}

// Gives an empty vector when level 0 cannot be obtained. The texture must have its device object,
// because GetD3DTexture is dereferenced unchecked.
std::vector<DWORD> LevelPixels(CTexture* texture) {
  std::vector<DWORD> pixels;
  IDirect3DSurface9* level = nullptr;
  if (FAILED(texture->GetD3DTexture()->GetSurfaceLevel(0, &level))) return pixels;
  KpD3D9ReadSurfacePixels(level, &pixels);
  // GetSurfaceLevel added a reference. Left unreleased, it would keep the texture's memory in use
  // across a later reset.
  level->Release();
  return pixels;
}

std::vector<DWORD> SurfacePixels(IDirect3DSurface9* surface) {
  std::vector<DWORD> pixels;
  KpD3D9ReadSurfacePixels(surface, &pixels);
  return pixels;
}

// Puts the column in red and the row in green, so within 256 by 256 texels no two are equal.
// Pattern(7, 10) is 0xFF070A5A.
DWORD Pattern(UINT x, UINT y) { return 0xFF000000u | (x << 16) | (y << 8) | 0x5A; }

class GraphicsTest : public graphics_test::RecordingGraphicsTest {};

// A reset without a device reports that there is none, yet the wanted mode is stored, and the
// later creation starts in it.
TEST_F(GraphicsTest, WindowModeChosenBeforeCreation) {
  EXPECT_EQ(graphics.Reset(1, false), kNoDevice);
  EXPECT_EQ(graphics.GetWindowMode(), 1u);
  ASSERT_EQ(CreateDevice(false), S_OK);
  const D3DPRESENT_PARAMETERS& pp = graphics.GetPresentParameters();
  EXPECT_FALSE(pp.Windowed);
  EXPECT_EQ(pp.BackBufferWidth, 1280u);
  EXPECT_EQ(pp.BackBufferHeight, 720u);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(pp.BackBufferCount, 1u);
  EXPECT_EQ(graphics.GetBackBufferFormat(), D3DFMT_X8R8G8B8);

  // Mode 2 does not exist. It is refused before anything changes: the mode stays 1 and the device
  // sees no reset.
  EXPECT_EQ(graphics.Reset(2, false), E_INVALIDARG);
  EXPECT_EQ(graphics.GetWindowMode(), 1u);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::Reset).empty());
}

// Creation itself records a state block, sets the transforms and shows one cleared frame. The
// exact counts tie this test to that startup sequence, so an added transform or clear has to be
// counted here too.
TEST_F(GraphicsTest, WindowedCreationCapturesStatesAndTransforms) {
  ASSERT_EQ(CreateDevice(), S_OK);
  EXPECT_EQ(graphics.GetPresentParameters().BackBufferWidth, 1024u);
  EXPECT_EQ(graphics.GetPresentParameters().BackBufferHeight, 768u);
  EXPECT_NE(graphics.GetBackBufferFormat(), D3DFMT_UNKNOWN);
  EXPECT_EQ(graphics.GetTextureFormat(), D3DFMT_A8R8G8B8);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::StateBlockCapture).size(), 1u);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::SetTransform).size(), 7u);
  // The window background is cleared and shown once.
  ASSERT_EQ(recorder->CallsOf(D3D9CallKind::Clear).size(), 1u);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Clear)[0].a1, 0xFF000000u);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Present).size(), 1u);
  EXPECT_TRUE(graphics.IsVSyncEnabled());
  EXPECT_FALSE(graphics.IsHardwareVertexProcessing());
  EXPECT_EQ(graphics.GetScreenWidth(), 1024u);
  // The screen height is 576 although the back buffer has 768 rows: the two sizes are separate
  // settings.
  EXPECT_EQ(graphics.GetScreenHeight(), 576u);

  // Drops the startup calls, so the counts below belong to the scene alone.
  recorder->ClearCalls();
  {
    // Begin re-applies the recorded state block and sets six render states. The destructor ends
    // the scene, which is why EndScene appears only after the inner block closes.
    SceneScope scene(&graphics);
    ASSERT_EQ(scene.Begin(), S_OK);
    EXPECT_EQ(recorder->CallsOf(D3D9CallKind::StateBlockApply).size(), 1u);
    EXPECT_EQ(recorder->CallsOf(D3D9CallKind::SetRenderState).size(), 6u);
    EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::EndScene).empty());
  }
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::EndScene).size(), 1u);
}

TEST_F(GraphicsTest, FullScreenModeMustBeOffered) {
  graphics.Reset(1, false);
  // Two different refusals: a size that the format does not offer gives the Win32 "not found"
  // code, and a format without modes gives "no more items". Neither leaves a device behind.
  EXPECT_EQ(CreateDevice(false, true, D3DFMT_X8R8G8B8, 1000, 700),
            static_cast<HRESULT>(0x80070490u));
  EXPECT_EQ(graphics.GetDevice(), nullptr);
  EXPECT_EQ(CreateDevice(false, true, D3DFMT_A1R5G5B5, 1280, 720),
            static_cast<HRESULT>(0x80070103u));
  EXPECT_EQ(graphics.GetDevice(), nullptr);
  // No device: no device thread, so every thread counts as the device thread.
  bool onDeviceThread = false;
  OnOtherThread([&] { onDeviceThread = graphics.IsDeviceThread(); });
  EXPECT_TRUE(onDeviceThread);
  // Without a device, drawing calls fail, while the cooperative level check and RestoreDevice
  // report success, so a frame loop has nothing to repair.
  EXPECT_EQ(graphics.Clear(), kNoDevice);
  EXPECT_EQ(graphics.BeginScene(), E_FAIL);
  EXPECT_EQ(graphics.TestCooperativeLevel(), S_OK);
  EXPECT_EQ(graphics.RestoreDevice(true), S_OK);
  EXPECT_FALSE(graphics.ResetViewport());
}

// What the device callbacks saw. A pointer to it travels as the callback's user value, so it must
// stay alive while the callbacks can run.
struct CallbackLog {
  std::vector<std::string> events;
  // The texture the lost callback looks at; null turns that check off.
  CVTexture* watched = nullptr;
  bool textureGoneAtLoss = false;
  // Starts as a failure, so a success read later proves that the callback ran and its inner reset
  // returned.
  HRESULT nestedReset = E_FAIL;
  bool failLost = false;
};

// Returning false makes the surrounding reset fail. The inner Reset call tests re-entry: it has to
// come back at once and not start a second reset.
bool LostCallback(CGraphics* graphics, DWORD_PTR data) {
  auto* log = reinterpret_cast<CallbackLog*>(data);
  log->events.push_back("lost");
  // Looks at the texture at the moment of the callback, which shows that video resources are
  // dropped before the callback runs.
  if (log->watched) log->textureGoneAtLoss = log->watched->GetD3DTexture() == nullptr;
  log->nestedReset = graphics->Reset(0, true);
  return !log->failLost;
}

bool ResetCallback(CGraphics*, DWORD_PTR data) {
  reinterpret_cast<CallbackLog*>(data)->events.push_back("reset");
  return true;
}

DWORD_PTR DataOf(CallbackLog* log) { return reinterpret_cast<DWORD_PTR>(log); }

// Builds four kinds of video resource: one linked to a source, a render target, one without a
// source, and one temporarily released. Then the device is lost and restored, and what became of
// them is checked.
TEST_F(GraphicsTest, LossAndResetRebuildVideoResourcesInCreationOrder) {
  ASSERT_EQ(CreateDevice(), S_OK);
  CallbackLog log;
  ASSERT_TRUE(graphics.SetDeviceCallbacks(&LostCallback, &ResetCallback, DataOf(&log)));

  CSTexture source;
  ASSERT_EQ(source.Create(&graphics, 64, D3DFMT_UNKNOWN), S_OK);
  FillSource(&source, Pattern);
  CVTexture* linked = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&linked, 64, 1, D3DFMT_UNKNOWN, false, "linked"), S_OK);
  ASSERT_EQ(linked->SetSource(&source), S_OK);
  ASSERT_EQ(linked->Update(true), S_OK);
  CVSurface* target = nullptr;
  // The sizes 64, 16 and 32 differ, so the creation calls recorded during the reset can be told
  // apart by their first argument.
  ASSERT_EQ(graphics.CreateSurface(&target, 16, 16, D3DFMT_UNKNOWN, true, false, "rt"), S_OK);
  CVTexture* plain = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&plain, 32, 1, D3DFMT_UNKNOWN, false, "plain"), S_OK);
  // Filled with green so that zero after the reset cannot be a leftover of the old contents.
  ASSERT_EQ(plain->FillColorARGB(0xFF00FF00), S_OK);
  CSTexture parkedSource;
  ASSERT_EQ(parkedSource.Create(&graphics, 16, D3DFMT_UNKNOWN), S_OK);
  FillSource(&parkedSource, [](UINT, UINT) { return 0xFF123456u; });
  CVTexture* parked = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&parked, 16, 1, D3DFMT_UNKNOWN, false, "parked"), S_OK);
  ASSERT_EQ(parked->SetSource(&parkedSource), S_OK);
  // The request merely marks the texture. The device object goes away in ProcessReleaseRequests.
  ASSERT_EQ(parked->RequestRelease(), S_OK);
  ASSERT_EQ(graphics.ProcessReleaseRequests(), S_OK);
  ASSERT_TRUE(parked->IsReleased());
  log.watched = linked;

  // Lost: nothing is reset while the device cannot be reset.
  recorder->SimulateDeviceLost();
  EXPECT_EQ(graphics.TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_TRUE(graphics.IsDeviceLost());
  // A device that is lost but not yet ready for a reset is no error: RestoreDevice succeeds
  // without trying, and the callbacks stay silent.
  EXPECT_EQ(graphics.RestoreDevice(true), S_OK);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::Reset).empty());
  EXPECT_TRUE(log.events.empty());

  recorder->SimulateDeviceRestorable();
  // Cleared before the restore, because the creation order below is read from the whole list of
  // recorded calls.
  recorder->ClearCalls();
  EXPECT_EQ(graphics.RestoreDevice(true), S_OK);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Reset).size(), 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"lost", "reset"}));
  EXPECT_TRUE(log.textureGoneAtLoss);
  EXPECT_EQ(log.nestedReset, S_OK);  // a reset inside a reset does nothing
  EXPECT_FALSE(graphics.IsDeviceLost());
  EXPECT_TRUE(graphics.WasReset());
  // The flag stays up until it is cleared by hand, so a caller can notice the reset later.
  graphics.ClearResetFlag();
  EXPECT_FALSE(graphics.WasReset());

  // Re-created in creation order: linked, the render target, plain; the
  // temporarily released texture stays released.
  std::vector<DWORD> order;
  // Collects the width of each texture and render target created since the calls were cleared. The
  // parked texture would add a second 16 at the end if it were wrongly made again.
  for (const D3D9RecordedCall& call : recorder->Calls())
    if (call.kind == D3D9CallKind::CreateTexture || call.kind == D3D9CallKind::CreateRenderTarget)
      order.push_back(call.a0);
  EXPECT_EQ(order, (std::vector<DWORD>{64, 16, 32}));
  // The state block is recorded again after the reset, since it does not survive one.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::StateBlockCapture).size(), 1u);

  // Refilled from the source; without a source transparent black.
  std::vector<DWORD> pixels = LevelPixels(linked);
  // The size is asserted first, so a failed read ends the test and does not index an empty vector.
  ASSERT_EQ(pixels.size(), 64u * 64u);
  EXPECT_EQ(pixels[0], Pattern(0, 0));
  EXPECT_EQ(pixels[64 * 10 + 7], Pattern(7, 10));
  pixels = LevelPixels(plain);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  EXPECT_EQ(pixels[5], 0u);
  pixels = SurfacePixels(target->GetD3DSurface());
  ASSERT_EQ(pixels.size(), 256u);
  EXPECT_EQ(pixels[100] & 0x00FFFFFFu, 0u);

  EXPECT_TRUE(parked->IsReleased());
  EXPECT_EQ(parked->GetD3DTexture(), nullptr);
  // The restore makes the device object and refills it from the source that stayed linked during
  // the release and the reset.
  ASSERT_EQ(parked->RestoreReleased(), S_OK);
  EXPECT_FALSE(parked->IsReleased());
  EXPECT_EQ(LevelPixels(parked)[3], 0xFF123456u);
}

// A reset that answers "device lost" is repeated within one Reset call, ten times at most, and the
// last error is returned.
TEST_F(GraphicsTest, ResetStillLostIsTriedTenTimes) {
  ASSERT_EQ(CreateDevice(), S_OK);
  recorder->SimulateDeviceLost();
  recorder->SimulateDeviceRestorable();
  recorder->FailResets(D3DERR_DEVICELOST, 10);
  recorder->ClearCalls();
  EXPECT_EQ(graphics.Reset(0, true), D3DERR_DEVICELOST);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Reset).size(), 10u);
  // The resetting flag has to be down after a failure too. Left set, the next reset would be taken
  // for a nested one and do nothing.
  EXPECT_EQ(graphics.GetStateFlags() & CGraphics::kFlagResetting, 0u);
  // A later try succeeds.
  EXPECT_EQ(graphics.RestoreDevice(true), S_OK);
  // Ten failed tries plus one that succeeds. The lost answer was not kept as a permanent error.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Reset).size(), 11u);
  EXPECT_TRUE(graphics.WasReset());
}

// Unlike a lost device, a driver error is kept: after it, the cooperative level check,
// RestoreDevice and Reset return the same code without touching the device.
TEST_F(GraphicsTest, FailedResetKeepsReportingFailure) {
  ASSERT_EQ(CreateDevice(), S_OK);
  recorder->SimulateDeviceLost();
  recorder->SimulateDeviceRestorable();
  recorder->FailResets(D3DERR_DRIVERINTERNALERROR, 1);
  EXPECT_EQ(graphics.RestoreDevice(true), D3DERR_DRIVERINTERNALERROR);
  // Taken after the failed attempt, so an equal count at the end proves that the later calls did
  // not try again.
  const size_t resets = recorder->CallsOf(D3D9CallKind::Reset).size();
  EXPECT_EQ(graphics.TestCooperativeLevel(), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(graphics.RestoreDevice(true), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(graphics.Reset(0, true), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Reset).size(), resets);
  EXPECT_TRUE(graphics.IsDeviceLost());
  EXPECT_FALSE(graphics.WasReset());
}

// The lost callback runs before the device reset. When it returns false, the reset stops with
// E_FAIL, the device is not called, and the error is kept for later checks.
TEST_F(GraphicsTest, FailingLostCallbackFailsTheReset) {
  ASSERT_EQ(CreateDevice(), S_OK);
  CallbackLog log;
  log.failLost = true;
  graphics.SetDeviceCallbacks(&LostCallback, nullptr, DataOf(&log));
  EXPECT_EQ(graphics.Reset(0, true), E_FAIL);
  EXPECT_EQ(graphics.TestCooperativeLevel(), E_FAIL);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::Reset).empty());
}

// The owner may call into the graphics object while holding the device lock; another thread's call
// has to wait until the scope ends.
TEST_F(GraphicsTest, DeviceLockBlocksOtherThreadsNotItsOwner) {
  ASSERT_EQ(CreateDevice(), S_OK);
  std::atomic<bool> done{false};
  std::thread other;
  {
    CScopedObjectLock held(graphics.GetDeviceLock(), KP_HERE);
    ASSERT_TRUE(held.IsHeld());
    graphics.SetClearColor(0x00FF00);  // re-entrant for the owner
    // The setter adds full alpha. Green sits in the middle byte, so the change from red-low to
    // red-high order does not show yet.
    EXPECT_EQ(graphics.GetClearColor(), 0xFF00FF00u);
    other = std::thread([&] {
      graphics.SetClearColor(0x0000FF);
      done = true;
    });
    // Until the other thread is blocked in the device lock.
    while (graphics.GetDeviceLock()->GetWaiterCount() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked while the lock is still held and the other thread is known to be waiting, so this
    // does not depend on timing.
    EXPECT_FALSE(done);
  }
  // Joined after the scope has released the lock. A join inside the block would wait for a thread
  // that waits for this one.
  other.join();
  EXPECT_TRUE(done);
  // The argument 0x0000FF has red in its low byte; the stored colour has red in bits 16 to 23,
  // giving 0xFFFF0000.
  EXPECT_EQ(graphics.GetClearColor(), 0xFFFF0000u);  // opaque red
  ASSERT_EQ(graphics.Clear(), S_OK);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Clear).back().a1, 0xFFFF0000u);
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Clear).back().a0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
}

// Clearing, resetting, releasing and setting the viewport are tied to the device thread. Creating
// and deleting textures is not.
TEST_F(GraphicsTest, DeviceCallsRefusedOffTheDeviceThread) {
  ASSERT_EQ(CreateDevice(), S_OK);
  Lines().clear();
  // The results start at the opposite of what is expected, so a call that did not run would fail
  // its check.
  HRESULT clear = S_OK, reset = S_OK, release = S_OK, created = E_FAIL;
  bool viewport = true;
  CVTexture* texture = nullptr;
  OnOtherThread([&] {
    clear = graphics.Clear();
    reset = graphics.Reset(0, true);
    release = graphics.ProcessReleaseRequests();
    viewport = graphics.ResetViewport();
    created = graphics.CreateTexture(&texture, 16, 1, D3DFMT_UNKNOWN, false, "worker");
  });
  EXPECT_EQ(clear, kNotDeviceThread);
  EXPECT_EQ(reset, kNotDeviceThread);
  EXPECT_EQ(release, kNotDeviceThread);
  EXPECT_FALSE(viewport);
  EXPECT_EQ(CountLines("error"), 8u);  // twice for each refusal
  // Worker jobs create and delete video textures.
  EXPECT_EQ(created, S_OK);
  bool deleted = false;
  OnOtherThread([&] { deleted = graphics.DeleteTexture(texture); });
  EXPECT_TRUE(deleted);
}

// When the wait for the device lock fails, a call must give up and not continue unprotected.
TEST_F(GraphicsTest, FailedLockWaitDoesNotGoOn) {
  ASSERT_EQ(CreateDevice(), S_OK);
  recorder->ClearCalls();
  // Makes another thread id the owner, so this thread has to wait, and the wait fails.
  graphics.GetDeviceLock()->SetBrokenForTest(GetCurrentThreadId() + 1000);
  EXPECT_TRUE(FAILED(graphics.Clear()));
  graphics.SetClearColor(0x0000FF);
  CVTexture* texture = nullptr;
  EXPECT_TRUE(FAILED(graphics.CreateTexture(&texture, 16, 1, D3DFMT_UNKNOWN, false, "")));
  EXPECT_TRUE(FAILED(graphics.Reset(0, true)));
  // Stronger than the return codes: no call reached the device, the clear colour kept its opaque
  // black, and no texture was registered.
  EXPECT_TRUE(recorder->Calls().empty());
  EXPECT_EQ(graphics.GetClearColor(), 0xFF000000u);
  EXPECT_EQ(graphics.GetTextureCount(), 0u);
  // The four calls above fail their wait once or more. A lower bound is used because reading the
  // state back may take the lock as well.
  EXPECT_GE(CountLines("WaitForSingleObject:"), 4u);
  graphics.GetDeviceLock()->Close();  // let the fixture release the device
}

// A null texture is ignored silently, while a null surface and a texture that was not registered
// here are each refused with one error line.
TEST_F(GraphicsTest, DeletingUnknownOrNullResources) {
  ASSERT_EQ(CreateDevice(), S_OK);
  Lines().clear();
  EXPECT_FALSE(graphics.DeleteTexture(nullptr));
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(graphics.DeleteSurface(nullptr));
  EXPECT_EQ(CountLines("error"), 1u);
  // Built directly and not through CreateTexture, so the graphics object has no record of it.
  CVTexture stranger;
  EXPECT_FALSE(graphics.DeleteTexture(&stranger));
  EXPECT_EQ(CountLines("error"), 2u);
  CVTexture** nowhere = nullptr;
  // A null result pointer is refused, since the new texture could not be handed back.
  EXPECT_EQ(graphics.CreateTexture(nowhere, 16, 1, D3DFMT_UNKNOWN, false, ""), E_INVALIDARG);
}

// Failed creations must return the device's error, leave the caller's pointer null, log the
// requested values and register nothing.
TEST_F(GraphicsTest, OutOfVideoMemoryLeavesNothingBehind) {
  ASSERT_EQ(CreateDevice(), S_OK);
  Lines().clear();
  // Two failures are scripted: the texture creation uses up the first and the surface creation the
  // second.
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 2);
  CVTexture* texture = nullptr;
  EXPECT_EQ(graphics.CreateTexture(&texture, 256, 1, D3DFMT_A8R8G8B8, true, "big"),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(texture, nullptr);
  // 21 is the numeric value of D3DFMT_A8R8G8B8.
  EXPECT_EQ(CountLines("size=256, levels=1, format=21, render=yes, name=\"big\""), 1u);
  CVSurface* surface = nullptr;
  EXPECT_EQ(graphics.CreateSurface(&surface, 64, 32, D3DFMT_UNKNOWN, false, false, "s"),
            D3DERR_OUTOFVIDEOMEMORY);
  // The log shows the format as it was asked for: D3DFMT_UNKNOWN is 0, before a real format is
  // chosen for it.
  EXPECT_EQ(CountLines("width=64, height=32, format=0, render=no, lockable=no, name=\"s\""), 1u);
  EXPECT_EQ(graphics.GetTextureCount(), 0u);
  EXPECT_EQ(graphics.GetSurfaceCount(), 0u);
  // The recorder's own count of default-pool resources confirms that no device object was left
  // over.
  EXPECT_EQ(recorder->DefaultPoolResourceCount(), 0u);
}

// Requesting a release marks the texture and raises a flag; the object stays usable until the
// requests are processed.
TEST_F(GraphicsTest, ReleaseRequestsAreDeferredToTheFrame) {
  ASSERT_EQ(CreateDevice(), S_OK);
  CVTexture* texture = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&texture, 32, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
  EXPECT_EQ(texture->RequestRelease(), S_OK);
  // A second request before processing is accepted and changes nothing further.
  EXPECT_EQ(texture->RequestRelease(), S_OK);
  EXPECT_TRUE(graphics.IsReleaseRequested());
  EXPECT_NE(texture->GetD3DTexture(), nullptr);
  EXPECT_EQ(graphics.ProcessReleaseRequests(), S_OK);
  EXPECT_FALSE(graphics.IsReleaseRequested());
  EXPECT_TRUE(texture->IsReleased());
  EXPECT_EQ(texture->GetD3DTexture(), nullptr);
  // A released texture has nothing left to give up, so the answer is S_FALSE and the flag is not
  // raised again.
  EXPECT_EQ(texture->RequestRelease(), S_FALSE);
  EXPECT_FALSE(graphics.IsReleaseRequested());
  ASSERT_EQ(texture->RestoreReleased(), S_OK);
  EXPECT_NE(texture->GetD3DTexture(), nullptr);
  EXPECT_EQ(LevelPixels(texture)[0], 0u);  // no source: transparent black

  // With no owning graphics object there is nobody to process the request, so it is refused.
  CVTexture loose;  // never created by a graphics object
  EXPECT_EQ(loose.RequestRelease(), kNoDevice);
}

// With mipmaps on, asking for 0 or 2 levels gives automatic mipmaps, and asking for 1 does not.
// With mipmaps off, a request for 0 levels becomes a single level with no usage flags.
TEST_F(GraphicsTest, MipmapSettingDecidesLevels) {
  ASSERT_EQ(CreateDevice(true, true), S_OK);
  CVTexture* chain = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&chain, 64, 0, D3DFMT_UNKNOWN, false, ""), S_OK);
  EXPECT_NE(chain->GetUsage() & D3DUSAGE_AUTOGENMIPMAP, 0u);
  EXPECT_EQ(chain->GetSixthField(), 0u);
  // Two levels are asked with automatic mipmaps too; the device makes the
  // whole chain and the texture is registered like any other.
  recorder->ClearCalls();
  // The count of one creation call shows that the first attempt was accepted and no fallback was
  // tried.
  CVTexture* two = nullptr;
  EXPECT_EQ(graphics.CreateTexture(&two, 64, 2, D3DFMT_UNKNOWN, false, ""), S_OK);
  ASSERT_EQ(recorder->CallsOf(D3D9CallKind::CreateTexture).size(), 1u);
  EXPECT_NE(two->GetUsage() & D3DUSAGE_AUTOGENMIPMAP, 0u);
  EXPECT_EQ(graphics.GetTextureCount(), 2u);
  CVTexture* single = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&single, 64, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
  EXPECT_EQ(single->GetUsage() & D3DUSAGE_AUTOGENMIPMAP, 0u);

  // The mipmap setting is given at device creation, so the second half needs a new device.
  graphics.ReleaseDevice();
  ASSERT_EQ(CreateDevice(true, false), S_OK);
  EXPECT_TRUE(graphics.IsMipmapDisabled());
  CVTexture* texture = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&texture, 64, 0, D3DFMT_UNKNOWN, false, ""), S_OK);
  EXPECT_EQ(texture->GetSixthField(), 1u);
  EXPECT_EQ(texture->GetUsage(), 0u);
}

// The R5G6B5 setting takes effect in full-screen mode; a window uses another format. Textures
// created with format -1 must change along with the back buffer at every switch.
TEST_F(GraphicsTest, BackBufferFormatSettingFollowsTheWindowMode) {
  ASSERT_EQ(CreateDevice(true, true, D3DFMT_R5G6B5), S_OK);
  // Read from the device and not written as a constant, because the later checks just need the
  // same format to return.
  const D3DFORMAT windowed = graphics.GetBackBufferFormat();
  CVTexture* texture = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&texture, 64, 1, static_cast<D3DFORMAT>(-1), true, ""), S_OK);
  EXPECT_EQ(texture->GetFormat(), windowed);
  // The effects' screen copy too: captures into it go on after a switch.
  ASSERT_EQ(CreateScreenCopyTexture(&graphics), S_OK);
  ASSERT_EQ(graphics.Reset(1, true), S_OK);
  EXPECT_EQ(graphics.GetBackBufferFormat(), D3DFMT_R5G6B5);
  EXPECT_EQ(texture->GetFormat(), D3DFMT_R5G6B5);
  EXPECT_EQ(ScreenCopyTexture->GetFormat(), D3DFMT_R5G6B5);
  // The capture succeeds because the screen copy and the back buffer changed format together.
  EXPECT_EQ(graphics.CaptureScreenToTexture(ScreenCopyTexture), S_OK);
  ASSERT_EQ(graphics.Reset(0, true), S_OK);
  EXPECT_EQ(texture->GetFormat(), windowed);
  EXPECT_EQ(ScreenCopyTexture->GetFormat(), windowed);
  EXPECT_EQ(graphics.CaptureScreenToTexture(ScreenCopyTexture), S_OK);
  // The screen copy is a global, so it is released here and does not pass into the next test with
  // a pointer to this device.
  ReleaseScreenCopyTexture(&graphics);
}

// A virtual screen backed by a render-target surface of the graphics object.
class TestVirtualScreen : public IGraphicsVirtualScreen {
 public:
  // Reports itself unused until a test sets the surface, which protects GetSurface from a null
  // pointer.
  bool IsInUse() override { return surface != nullptr; }
  HRESULT GetSurface(IDirect3DSurface9** out) override {
    *out = surface->GetD3DSurface();
    (*out)->AddRef();
    // The caller receives its own reference, added above, and has to release it.
    return S_OK;
  }
  // Not owned here: the graphics object that created the surface deletes it.
  CVSurface* surface = nullptr;
};

// The viewport height follows the current render target: 768 for the back buffer, then 576 once
// the smaller surface is set. The width is 1024 in both cases.
TEST_F(GraphicsTest, ViewportIsClampedToTheRenderTarget) {
  ASSERT_EQ(CreateDevice(), S_OK);
  recorder->ClearCalls();
  ASSERT_TRUE(graphics.ResetViewport());
  D3DVIEWPORT9 v = recorder->CallsOf(D3D9CallKind::SetViewport).back().viewport;
  EXPECT_EQ(v.Width, 1024u);
  EXPECT_EQ(v.Height, 768u);
  EXPECT_EQ(v.MaxZ, 1.0f);

  CVSurface* screen = nullptr;
  ASSERT_EQ(graphics.CreateSurface(&screen, 1024, 576, D3DFMT_UNKNOWN, true, false, "vfs"), S_OK);
  ASSERT_EQ(graphics.GetDevice()->SetRenderTarget(0, screen->GetD3DSurface()), S_OK);
  ASSERT_TRUE(graphics.ResetViewport());
  v = recorder->CallsOf(D3D9CallKind::SetViewport).back().viewport;
  EXPECT_EQ(v.Width, 1024u);
  EXPECT_EQ(v.Height, 576u);
}

TEST_F(GraphicsTest, ScreenCaptures) {
  ASSERT_EQ(CreateDevice(), S_OK);
  TestVirtualScreen screen;
  graphics.SetVirtualScreen(&screen);
  // Writes straight into the screen object, which from then on counts as in use and supplies the
  // picture for the captures.
  ASSERT_EQ(graphics.CreateSurface(&screen.surface, 1024, 576, D3DFMT_UNKNOWN, true, false, ""),
            S_OK);
  ASSERT_EQ(screen.surface->Fill(0xFF3366CC), S_OK);

  // The direct surface copy is tested on a HAL device that reports StretchRect from textures.
  // Other devices go straight to the load-based captures further down.
  const bool canStretch =
      (graphics.GetCaps().DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0 &&
      graphics.GetCaps().DeviceType == D3DDEVTYPE_HAL;
  if (canStretch) {
    // The device's copy needs the back buffer's format.
    CVSurface* wrongFormat = nullptr;
    ASSERT_EQ(graphics.CreateSurface(&wrongFormat, 1024, 576, D3DFMT_R5G6B5, true, false, ""),
              S_OK);
    // 0x8007000D is the Win32 "invalid data" code. A mismatched format is refused rather than
    // converted.
    EXPECT_EQ(graphics.CaptureScreenToSurface(wrongFormat->GetD3DSurface()),
              static_cast<HRESULT>(0x8007000Du));
    CVSurface* copy = nullptr;
    ASSERT_EQ(graphics.CreateSurface(&copy, 1024, 576, D3DFMT_UNKNOWN, true, true, ""), S_OK);
    ASSERT_EQ(graphics.CaptureScreenToSurface(copy->GetD3DSurface()), S_OK);
    EXPECT_EQ(SurfacePixels(copy->GetD3DSurface())[1024 * 300 + 500], 0xFF3366CCu);
    // A system-memory target (the save screens' capture) takes the screen by a load.
    CSSurface systemCopy;
    ASSERT_EQ(systemCopy.Create(&graphics, 1024, 576, graphics.GetBackBufferFormat()), S_OK);
    ASSERT_EQ(graphics.CaptureScreenToSurface(systemCopy.GetD3DSurface()), S_OK);
    EXPECT_EQ(SurfacePixels(systemCopy.GetD3DSurface())[1024 * 300 + 500] & 0xFFFFFFu, 0x3366CCu);
    // The back-log's picture: a system-memory texture in the texture format,
    // converted by the load.
    CSTexture picture;
    ASSERT_EQ(picture.Create(&graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(graphics.CaptureScreenToTexture(&picture), S_OK);
    // Alpha is compared too: the picture has an alpha channel and must arrive opaque.
    EXPECT_EQ(LevelPixels(&picture)[1024 * 300 + 500], 0xFF3366CCu);
  }
  CSSurface system;
  ASSERT_EQ(system.Create(&graphics, 1024, 576, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(graphics.LoadScreenToSurface(system.GetD3DSurface()), S_OK);
  // Index 589823, the last pixel of the 1024 by 576 screen, so a copy that stops short would be
  // noticed.
  EXPECT_EQ(SurfacePixels(system.GetD3DSurface())[1024 * 575 + 1023] & 0xFFFFFFu, 0x3366CCu);

  CVTexture* texture = nullptr;
  ASSERT_EQ(graphics.CreateTexture(&texture, 1024, 1, static_cast<D3DFORMAT>(-1), true, ""), S_OK);
  ASSERT_EQ(graphics.CaptureScreenToTexture(texture), S_OK);
  EXPECT_EQ(LevelPixels(texture)[1024 * 10 + 10] & 0xFFFFFFu, 0x3366CCu);
  EXPECT_EQ(graphics.CaptureScreenToTexture(nullptr), E_INVALIDARG);
  EXPECT_EQ(graphics.CaptureScreenToSurface(nullptr), E_INVALIDARG);
  // The screen object is a local, so it is detached before it goes out of scope.
  graphics.SetVirtualScreen(nullptr);
}

// Records the window operations the graphics object asks for.
class TestWindowHost : public IGraphicsWindowHost {
 public:
  struct Placement {
    kp::graphics::ZOrder order;
    int x, y, width, height;
    DWORD flags;
  };
  // Invented borders: 3 pixels left, right and below, 20 above. A window therefore grows by 6 in
  // width and 23 in height.
  bool AdjustWindowRect(RECT* rect, DWORD, DWORD) override {
    rect->left -= 3;
    rect->top -= 20;
    rect->right += 3;
    rect->bottom += 3;
    return true;
  }
  // Keeps the latest styles only, so a test has to check them before the next style change.
  void SetWindowStyle(HWND, DWORD s, DWORD e) override {
    style = s;
    exStyle = e;
  }
  bool SetWindowPos(HWND, kp::graphics::ZOrder order, int x, int y, int w, int h,
                    DWORD flags) override {
    placements.push_back({order, x, y, w, h, flags});
    return true;
  }
  void GetScreenSize(int* w, int* h) override {
    *w = 1920;
    *h = 1080;
  }
  bool GetBackgroundColor(HWND, DWORD* colorRef) override {
    *colorRef = background;
    return true;
  }
  // A display to the left of the primary one, so its left edge is negative and its right edge is
  // 0.
  bool GetMonitorRect(HMONITOR monitor, RECT* rect) override {
    monitorAsked = monitor;
    *rect = {-1920, 0, 0, 1080};
    return true;
  }
  // The default background is dark red, written with red in the low byte.
  DWORD style = 0, exStyle = 0, background = 0x000080;
  HMONITOR monitorAsked = nullptr;
  // Placements in call order; the tests mostly look at the last one.
  std::vector<Placement> placements;
};

// Follows one window through its modes: position stored before creation, windowed, full screen,
// windowed again, positions off the desktop, and a hidden placement.
TEST_F(GraphicsTest, WindowStylesAndPlacement) {
  TestWindowHost host;
  graphics.SetWindowHost(&host);
  const SWindowStyle windowed{0x00CA0000, 0};
  const SWindowStyle full{0x80000000, kp::graphics::kExStyleTopmost};
  EXPECT_TRUE(graphics.SetWindowStyles(0, &windowed));
  EXPECT_TRUE(graphics.SetWindowStyles(1, &full));
  // Styles exist for modes 0 and 1; other mode numbers are refused.
  EXPECT_FALSE(graphics.SetWindowStyles(2, &full));
  graphics.SetWindowPosition(40, 50);  // no window yet: stored only
  EXPECT_TRUE(host.placements.empty());
  ASSERT_EQ(CreateDevice(), S_OK);
  // The background colour comes from the window class (red in the low byte).
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::Clear)[0].a1, 0xFF800000u);

  graphics.SetWindowPosition(100, 60);
  ASSERT_EQ(host.placements.size(), 1u);
  TestWindowHost::Placement p = host.placements.back();
  EXPECT_EQ(p.order, kp::graphics::ZOrder::NotTopmost);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 60);
  // The client area uses the screen size of 1024 by 576 and not the 768 rows of the back buffer.
  // With the borders the window measures 1030 by 599.
  EXPECT_EQ(p.width, 1024 + 6);
  EXPECT_EQ(p.height, 576 + 23);
  EXPECT_EQ(p.flags, kp::graphics::kPlaceFrameChanged | kp::graphics::kPlaceShowWindow);
  // The visible bit is added to the stored style because the window is being shown.
  EXPECT_EQ(host.style, 0x00CA0000u | kp::graphics::kStyleVisible);

  ASSERT_EQ(graphics.Reset(1, false), S_OK);
  p = host.placements.back();
  EXPECT_EQ(p.order, kp::graphics::ZOrder::Top);
  // Full screen ignores the stored position of 100, 60 and covers the host's 1920 by 1080 screen
  // from its corner.
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 1080);
  EXPECT_EQ(host.exStyle, kp::graphics::kExStyleTopmost);
  graphics.SetWindowPosition(10, 10);  // full screen: stored, window untouched
  EXPECT_EQ(host.placements.back().x, 0);

  ASSERT_EQ(graphics.Reset(0, false), S_OK);
  p = host.placements.back();
  // The position given during full screen was kept and is used on the return to a window.
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.width, 1024 + 6);

  // A stored position off the desktop (another desktop's, or none) is brought
  // back so that the title bar shows on the nearest display's work area (at
  // least 128 pixels of the corner); one that shows it stays.
  RECT work{};
  // Taken from the system and not from the test host, so the expected values below are relative to
  // the real work area.
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // The rows are: beyond the top left, beyond the bottom right, slightly too high, and already
  // visible. A position at right + 4000 comes back to right - 128, while right - 300 already shows
  // enough and stays.
  const struct {
    LONG left, top;
    int x, y;
  } offDesktop[] = {
      {-500, -300, int(work.left), int(work.top)},
      {work.right + 4000, work.bottom + 3000, int(work.right) - 128, int(work.bottom) - 128},
      {work.left + 10, work.top - 15, int(work.left) + 10, int(work.top)},
      {work.right - 300, work.top + 40, int(work.right) - 300, int(work.top) + 40},
  };
  for (const auto& c : offDesktop) {
    graphics.SetWindowPosition(c.left, c.top);
    p = host.placements.back();
    EXPECT_EQ(p.x, c.x) << c.left << "," << c.top;
    EXPECT_EQ(p.y, c.y) << c.left << "," << c.top;
  }

  // The last argument asks for a hidden window: the hide flag replaces the show flag and the
  // visible style bit is left out. The height is 200 plus 23 for the borders.
  graphics.ApplyWindowStyle(FakeWindow(), 0, 300, 200, false);
  p = host.placements.back();
  EXPECT_EQ(p.height, 223);
  EXPECT_EQ(p.flags, kp::graphics::kPlaceFrameChanged | kp::graphics::kPlaceHideWindow);
  EXPECT_EQ(host.style, 0x00CA0000u);
  // The host is a local of this test and the fixture still has the graphics object to release, so
  // the link is cut here.
  graphics.SetWindowHost(nullptr);
}

// On an adapter other than the first, a full-screen window has to be moved by hand to the display
// of that adapter.
TEST_F(GraphicsTest, FullScreenOnSecondaryAdapterIsMovedToItsDisplay) {
  // The fixture's Direct3D object is replaced, since the adapter count is read from the
  // configuration passed at creation. The new one is released by the fixture in its place.
  d3d->Release();
  config.adapterCount = 2;
  d3d = KpDirect3DCreate9Recording(&config);
  TestWindowHost host;
  graphics.SetWindowHost(&host);
  // There is no device yet, so this merely stores full-screen mode for the creation below.
  graphics.Reset(1, false);
  params = graphics_test::StartupParams(false);
  ASSERT_EQ(graphics.CreateDevice(d3d, 1, D3DDEVTYPE_HAL, FakeWindow(),
                                  D3DCREATE_MULTITHREADED | D3DCREATE_MIXED_VERTEXPROCESSING,
                                  &params, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280,
                                  720, 1024, 768, false),
            S_OK);
  // Mixed vertex processing counts as hardware processing.
  EXPECT_TRUE(graphics.IsHardwareVertexProcessing());
  // Shows that the display asked about is that of the adapter in use: here handle 2, for adapter
  // ordinal 1.
  EXPECT_EQ(host.monitorAsked, reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(2)));
  ASSERT_FALSE(host.placements.empty());
  const TestWindowHost::Placement p = host.placements.back();
  EXPECT_EQ(p.order, kp::graphics::ZOrder::Topmost);
  // The display's right edge is 0, so 0 - 1280 gives -1280. Its left edge, -1920, is not the
  // result.
  EXPECT_EQ(p.x, -1280);  // the display's right edge minus the back-buffer width
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.flags, kp::graphics::kPlaceNoSize | kp::graphics::kPlaceShowWindow |
                         kp::graphics::kPlaceNoSendChanging);
  graphics.SetWindowHost(nullptr);
}

// A filter call sets magnification, minification and maximum anisotropy in that order; the checks
// by index depend on it.
TEST_F(GraphicsTest, SamplerAndMipFilters) {
  ASSERT_EQ(CreateDevice(), S_OK);
  recorder->ClearCalls();
  ASSERT_EQ(graphics.SetSamplerFilter(1), S_OK);
  ASSERT_EQ(graphics.SetPointSampler(0), S_OK);
  std::vector<D3D9RecordedCall> calls = recorder->CallsOf(D3D9CallKind::SetSamplerState);
  // Two calls with three states each: entries 0 to 2 belong to sampler 1 and entries 3 to 5 to
  // sampler 0.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].a0, 1u);
  EXPECT_EQ(calls[0].a1, static_cast<DWORD>(D3DSAMP_MAGFILTER));
  EXPECT_EQ(calls[0].a2, static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(calls[2].a1, static_cast<DWORD>(D3DSAMP_MAXANISOTROPY));
  // The device was created with linear filtering, so the maximum anisotropy stays at 1.
  EXPECT_EQ(calls[2].a2, 1u);
  EXPECT_EQ(calls[3].a2, static_cast<DWORD>(D3DTEXF_POINT));

  recorder->ClearCalls();
  ASSERT_EQ(graphics.SetMipFilter(0, true), S_OK);
  calls = recorder->CallsOf(D3D9CallKind::SetSamplerState);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].a1, static_cast<DWORD>(D3DSAMP_MIPFILTER));
  EXPECT_EQ(calls[0].a2, static_cast<DWORD>(D3DTEXF_LINEAR));
  recorder->ClearCalls();
  ASSERT_EQ(graphics.SetMipFilter(0, false), S_OK);
  calls = recorder->CallsOf(D3D9CallKind::SetSamplerState);
  // Turning mipmaps off sends a single state, the filter set to none.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a2, static_cast<DWORD>(D3DTEXF_NONE));
}

// --- The lifecycle video textures and surfaces share ---------------------------------

// A video texture or surface made by the graphics object, seen through what both share.
struct SVideoKind {
  // Doubles as the test name suffix, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Creates one; null on failure.
  CVideoResource* (*make)(CGraphics& graphics);
  // Whether the Direct3D object behind the resource exists at this moment.
  bool (*hasObject)(CVideoResource* resource);
  // The resource's own lock, separate from the device lock of the graphics object.
  kp::graphics::CObjectLock* (*lock)(CVideoResource* resource);
  // Makes the device object again on the given device; false when the lock cannot be taken.
  bool (*recreate)(CVideoResource* resource, IDirect3DDevice9* device);
};

// GoogleTest picks this up by name and prints the kind's name instead of the raw bytes of the
// structure.
void PrintTo(const SVideoKind& k, std::ostream* out) { *out << k.name; }

// Lambdas without captures convert to the plain function pointers above. The static casts hold
// because a row's functions are given just the resources that its own make function created.
const SVideoKind kVideoKinds[] = {
    {"Texture",
     [](CGraphics& g) -> CVideoResource* {
       CVTexture* t = nullptr;
       // A failed creation becomes null, which the test asserts against before using the resource.
       return SUCCEEDED(g.CreateTexture(&t, 32, 1, D3DFMT_UNKNOWN, false, "")) ? t : nullptr;
     },
     [](CVideoResource* r) { return static_cast<CVTexture*>(r)->GetD3DTexture() != nullptr; },
     [](CVideoResource* r) { return static_cast<CVTexture*>(r)->GetObjectLock(); },
     [](CVideoResource* r, IDirect3DDevice9* d) {
       return static_cast<CVTexture*>(r)->RecreateDeviceObject(d);
     }},
    {"Surface",
     [](CGraphics& g) -> CVideoResource* {
       CVSurface* s = nullptr;
       return SUCCEEDED(g.CreateSurface(&s, 32, 16, D3DFMT_UNKNOWN, true, false, "")) ? s : nullptr;
     },
     [](CVideoResource* r) { return static_cast<CVSurface*>(r)->GetD3DSurface() != nullptr; },
     [](CVideoResource* r) { return static_cast<CVSurface*>(r)->GetObjectLock(); },
     [](CVideoResource* r, IDirect3DDevice9* d) {
       return static_cast<CVSurface*>(r)->RecreateDeviceObject(d);
     }},
};

// Adds the parameter to the recording fixture, so each kind gets a fresh graphics object and
// recorder.
class VideoLifecycle : public graphics_test::RecordingGraphicsTest,
                       public ::testing::WithParamInterface<SVideoKind> {};

// Three phases on one resource: a normal loss and reset, the same steps with a lock that cannot be
// taken, and a loss and reset while temporarily released.
TEST_P(VideoLifecycle, LossResetAndTemporaryReleaseTakeTheObjectLock) {
  const SVideoKind& k = GetParam();
  ASSERT_EQ(CreateDevice(), S_OK);
  CVideoResource* resource = k.make(graphics);
  ASSERT_NE(resource, nullptr);

  // Lost and reset: dropped, then made again.
  EXPECT_TRUE(resource->OnDeviceLost());
  EXPECT_FALSE(k.hasObject(resource));
  EXPECT_TRUE(resource->OnDeviceReset());
  EXPECT_TRUE(k.hasObject(resource));

  // A lock that cannot be taken stops every step before it touches anything.
  Lines().clear();
  // Pretends that another thread owns the lock, so the next attempts from this thread have to wait
  // and fail.
  k.lock(resource)->SetBrokenForTest(GetCurrentThreadId() + 1000);
  EXPECT_FALSE(resource->OnDeviceLost());
  EXPECT_FALSE(resource->OnDeviceReset());
  EXPECT_FALSE(k.recreate(resource, graphics.GetDevice()));
  EXPECT_TRUE(FAILED(resource->ReleaseNow()));
  // The object from the first phase is still there: the failed steps neither dropped nor replaced
  // it.
  EXPECT_TRUE(k.hasObject(resource));
  EXPECT_FALSE(resource->IsReleased());
  // One failed wait for each of the four refused steps, with none of them trying twice.
  EXPECT_EQ(CountLines("WaitForSingleObject:"), 4u);
  k.lock(resource)->Close();  // let the fixture release the device

  // A temporary release survives a reset untouched.
  ASSERT_EQ(resource->ReleaseNow(), S_OK);
  EXPECT_FALSE(k.hasObject(resource));
  // Loss and reset report success although there is nothing to drop or rebuild. A failure here
  // would make the whole device reset fail.
  EXPECT_TRUE(resource->OnDeviceLost());
  EXPECT_TRUE(resource->OnDeviceReset());
  EXPECT_FALSE(k.hasObject(resource));
  // The reset must not end the temporary release; bringing the object back is left to an explicit
  // restore.
  EXPECT_TRUE(resource->IsReleased());
}

INSTANTIATE_TEST_SUITE_P(TexturesAndSurfaces, VideoLifecycle, ::testing::ValuesIn(kVideoKinds),
                         [](const ::testing::TestParamInfo<SVideoKind>& info) {
                           // Gives the tests readable name endings, Texture and Surface, in place
                           // of the default numbers.
                           return std::string(info.param.name);
                         });

}  // namespace
