// The transition framework on the recording device, frame by frame: creation
// in a slot, capture, the first move, sharing of the capture surface, device
// loss and the upload of the picture.
#include <algorithm>

#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/EffectControl/Transition/TransitionBase.h"
#include "Common/EffectControl/TransitionTestSupport.h"
#include "support/TaskSlot.h"

namespace {

using transitiontest::InFrame;
using transitiontest::TransitionFixture;

// Create starts a cross-fade inside a frame, so that frame's draw makes the capture; later
// RunFrame calls take it through the copy and the moves. A slot becomes null once its task is
// released, which the tests use to see that a transition has ended.
class TransitionFramework : public TransitionFixture {
 protected:
  CTWork_Trans_CrossFade* Work(CTaskInfo* task) {
    CTWork_Trans_CrossFade* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }
  // The lambda copies the slot's address, not the pointer in it, so the new task still appears in
  // the caller's variable.
  void Create(CTaskInfo** slot, DWORD duration, HRESULT expected = S_OK) {
    FrameWith([=] { EXPECT_EQ(CreateCrossFadeTask(slot, nullptr, duration, 100), expected); });
  }
  size_t Uploads() const { return recorder->CallsOf(D3D9CallKind::UpdateTexture).size(); }
  CTaskInfo* slot = nullptr;
};

TEST_F(TransitionFramework, CapturesInItsFirstFrameAndCopiesInTheNext) {
  Create(&slot, 1000);
  ASSERT_NE(slot, nullptr);
  CTWork_Trans_CrossFade* work = Work(slot);
  EXPECT_STREQ(work->GetName(), "CTWork_TransitionBase");
  EXPECT_EQ(work->GetKindName(), "CrossFade");
  EXPECT_EQ(slot->GetPriority(), kTransitionMovePriority);
  EXPECT_EQ(slot->GetDrawPriority(), 100u);
  // Drawn in its frame: the capture holds the shared surface.
  EXPECT_NE(work->GetCapturedSurface(), nullptr);
  EXPECT_EQ(g_TransManager.GetSharedSurfaceOwner(), work);
  // The first move copies the captured surface into the picture texture and gives the shared
  // surface back, so another transition can capture into it.
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(work->GetCapturedSurface(), nullptr);
  EXPECT_EQ(g_TransManager.GetSharedSurfaceOwner(), nullptr);
  EXPECT_NE(work->GetPictureTexture()->GetD3DTexture(), nullptr);
  EXPECT_EQ(work->GetElapsed(), 0u);  // the kind moves from the frame after
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(work->GetElapsed(), 0u);  // the copy's clock reset
  ASSERT_TRUE(RunFrame());
  EXPECT_GT(work->GetElapsed(), 0u);
}

TEST_F(TransitionFramework, ACreatorOnARunningSlotIsRefusedAndTheFirstRunsOn) {
  Create(&slot, 1000);
  CTaskInfo* first = slot;
  Create(&slot, 500, KP_E_BUSY);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(Work(slot)->GetDuration(), 1000u);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(slot->IsActive());
}

TEST_F(TransitionFramework, ACreatorInTheFrameTheTransitionStoppedReusesTheTask) {
  Create(&slot, 1000);
  ASSERT_TRUE(RunFrame());
  CTaskInfo* first = slot;
  FrameWith([&] {
    // Stopped, not yet released: its work goes at once, the record is reused.
    slot->Stop();
    EXPECT_EQ(CreateCrossFadeTask(&slot, nullptr, 500, 100), S_OK);
  });
  // The same record is reused, so the pointer alone cannot tell old from new; the duration of 500
  // shows that the work was replaced.
  EXPECT_EQ(slot, first);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(Work(slot)->GetDuration(), 500u);
  EXPECT_TRUE(slot->IsActive());
  // A fresh start needs three frames before time passes: the copy, the clock reset and the first
  // move that counts.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(slot, first);
  EXPECT_GT(Work(slot)->GetElapsed(), 0u);
}

TEST_F(TransitionFramework, TwoInOneFrameCaptureIntoSharedAndOwnSurfacesAndBothRun) {
  CTaskInfo*& second = kptest::TaskSlot();
  FrameWith([&] {
    EXPECT_EQ(CreateCrossFadeTask(&slot, nullptr, 100, 100), S_OK);
    EXPECT_EQ(CreateCrossFadeTask(&second, nullptr, 100, 101), S_OK);
  });
  CTWork_Trans_CrossFade* a = Work(slot);
  CTWork_Trans_CrossFade* b = Work(second);
  ASSERT_NE(a->GetCapturedSurface(), nullptr);
  ASSERT_NE(b->GetCapturedSurface(), nullptr);
  EXPECT_NE(a->GetCapturedSurface(), b->GetCapturedSurface());
  // The shared surface goes to the first to capture. It is still held when the second draws in the
  // same frame, so that one needs a surface of its own.
  EXPECT_EQ(g_TransManager.GetSharedSurfaceOwner(), a);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_GT(a->GetElapsed(), 0u);
  EXPECT_GT(b->GetElapsed(), 0u);
  for (int i = 0; i < 10 && (slot || second); ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(second, nullptr);
}

TEST_F(TransitionFramework, NothingIsCapturedInTheControllersRedrawModes) {
  // A probe drawn over the transition notes who holds the capture surface in
  // each draw pass of the frame: the surface-capture redraw (mode 2) first.
  static std::vector<std::pair<DWORD, bool>> s_seen;
  s_seen.clear();
  CTaskInfo* probe = CreateTask(KP_HERE, nullptr, "probe");
  SetTaskProcedure(probe, &TaskNullMove, nullptr);
  // The lambda captures nothing so that it can serve as a plain function pointer; it reaches
  // s_seen because that is static.
  SetTaskDrawProcedure(
      probe,
      [](CTaskInfo*) {
        s_seen.emplace_back(GetControllerDrawMode(),
                            g_TransManager.GetSharedSurfaceOwner() != nullptr);
        return TaskResult::Continue;
      },
      nullptr);
  // Above the transition's draw priority of 100, so in each pass the probe runs after the
  // transition has had its chance to capture.
  SetTaskDrawPriority(probe, 200);
  probe->Show();
  LinkTask(nullptr, probe, 1);
  CSSurface copy;
  ASSERT_EQ(copy.Create(&g_Graphics, 1024, 576, g_Graphics.GetBackBufferFormat()), S_OK);
  FrameWith([&] {
    EXPECT_EQ(controller.AddSurfaceCapture(&copy, nullptr), S_OK);
    EXPECT_EQ(CreateCrossFadeTask(&slot, nullptr, 1000, 100), S_OK);
  });
  // The mode 2 pass must see no owner; the transition takes the surface in the normal pass, mode
  // 0.
  EXPECT_EQ(s_seen, (std::vector<std::pair<DWORD, bool>>{{2, false}, {0, true}}));
}

TEST_F(TransitionFramework, ADeviceLossInEveryStateEndsTheTransition) {
  // State 1 is before the capture, state 2 has the captured surface held, and state 3 is after the
  // copy into the picture. Each pass must leave slot null, since a running slot would refuse the
  // next creation.
  for (int state = 1; state <= 3; ++state) {
    SCOPED_TRACE(state);
    if (state == 1) {
      // Created, not yet drawn.
      ASSERT_EQ(CreateCrossFadeTask(&slot, nullptr, 1000, 100), S_OK);
      recorder->SimulateDeviceLost();
    } else {
      Create(&slot, 1000);
      if (state == 3) {
        ASSERT_TRUE(RunFrame());
      }
      recorder->SimulateDeviceLost();
    }
    recorder->SimulateDeviceRestorable();
    for (int i = 0; i < 6 && slot; ++i) ASSERT_TRUE(RunFrame());
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(g_Graphics.IsDeviceLost());
    if (g_Graphics.IsDeviceLost())
      for (const std::string& line : frametest::LogLines()) ADD_FAILURE() << line;
  }
}

TEST_F(TransitionFramework, ADurationUnderOneFrameStillDrawsTheFrameAfterCreation) {
  Create(&slot, 1);
  ASSERT_NE(slot, nullptr);
  // Both draw kinds are counted, so the check does not depend on which one the transition uses.
  const size_t draws = recorder->CallsOf(D3D9CallKind::DrawPrimitive).size() +
                       recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size();
  ASSERT_TRUE(RunFrame());  // the first move: the kind draws
  EXPECT_GT(recorder->CallsOf(D3D9CallKind::DrawPrimitive).size() +
                recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(),
            draws);
  for (int i = 0; i < 3 && slot; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(slot, nullptr);
}

TEST_F(TransitionFramework, ARunningPictureIsUploadedOnceAndAgainAfterAnothersUpload) {
  Create(&slot, 10000);
  ASSERT_TRUE(RunFrame());
  // Read after the copy frame, so the first upload is already included and the next three frames
  // must add none.
  const size_t first = Uploads();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(Uploads(), first);
  CTaskInfo*& other = kptest::TaskSlot();
  // The two pictures take turns in one video texture: each upload replaces the other's texels, so
  // both have to be sent again while both are drawn.
  Create(&other, 10000);
  ASSERT_TRUE(RunFrame());  // the other's picture is drawn too: both upload
  const size_t both = Uploads();
  EXPECT_GT(both, first);
  EndTask(other);
  ASSERT_TRUE(RunFrame());
  ASSERT_TRUE(RunFrame());
  // Two frames let the other transition leave and the first picture settle in the texture before
  // the count is read; from then on it must not rise.
  const size_t alone = Uploads();
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(Uploads(), alone);
}

TEST_F(TransitionFramework, AReleasedPictureIsReusedAndNeverShowsItsOldTexels) {
  Create(&slot, 1000);
  ASSERT_TRUE(RunFrame());
  CSTexture* first = Work(slot)->GetPictureTexture();
  IDirect3DTexture9* texture = first->GetD3DTexture();
  ASSERT_NE(texture, nullptr);
  const UINT edge = first->GsGetWidth();
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(first->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  // The pitch is the distance between rows in bytes and may be larger than a row's texels, so each
  // row is found from a BYTE pointer. The non-zero fill makes a leftover texel detectable.
  for (UINT y = 0; y < edge; ++y)
    std::fill_n(reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch), edge, 0xFFABCDEFu);
  ASSERT_EQ(first->Unlock(0), S_OK);
  EndTask(slot);
  for (int i = 0; i < 3 && slot; ++i) ASSERT_TRUE(RunFrame());
  ASSERT_EQ(slot, nullptr);
  ASSERT_TRUE(RunFrame());  // its work released

  // The next one's capture is skipped (its first move runs undrawn): it gets
  // the same texture, cleared to transparent black all over.
  ASSERT_EQ(CreateCrossFadeTask(&slot, nullptr, 1000, 100), S_OK);
  EXPECT_EQ(slot->GetProcedure()(slot), TaskResult::Continue);
  CSTexture* picture = Work(slot)->GetPictureTexture();
  // The same texture pointer proves the reuse; without this check a newly made texture could pass
  // the test below.
  EXPECT_EQ(picture->GetD3DTexture(), texture);
  ASSERT_EQ(picture->Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch), S_OK);
  size_t stale = 0;
  for (UINT y = 0; y < edge; ++y) {
    const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(bits) + y * pitch);
    // Adds the row's texels that are not 0; a fully cleared row adds edge - edge = 0.
    stale += edge - std::count(row, row + edge, 0u);
  }
  ASSERT_EQ(picture->Unlock(0), S_OK);
  EXPECT_EQ(stale, 0u);
}

// Idle (at the title): the spare picture goes and the video texture's storage
// is given back at the next frame; the next transition's picture comes back
// through it whole, and one that runs keeps it.
TEST_F(TransitionFramework, IdleResourcesGoAndTheNextPictureIsShownWhole) {
  Create(&slot, 1000);
  ASSERT_TRUE(RunFrame());
  // The video texture outlives the transition's work: this pointer is used again after the task is
  // gone.
  CVTexture* video = Work(slot)->GetPicture();
  ASSERT_NE(video, nullptr);
  g_TransManager.ReleaseIdle();  // one runs: nothing goes
  ASSERT_TRUE(RunFrame());
  EXPECT_FALSE(video->IsReleased());
  EndTask(slot);
  for (int i = 0; i < 3 && slot; ++i) ASSERT_TRUE(RunFrame());
  ASSERT_EQ(slot, nullptr);
  ASSERT_TRUE(RunFrame());
  RECT copied{};
  const UINT edge = g_TransManager.GetTextureEdge();
  const D3DFORMAT format = g_Graphics.GetTextureFormat();
  std::unique_ptr<CSTexture> spare = g_TransManager.TakeSparePicture(edge, format, &copied);
  ASSERT_NE(spare, nullptr);
  // Taking the spare removes it from the manager. It goes back with its copied rectangle so that
  // ReleaseIdle has a picture to drop; otherwise the null result below would prove nothing.
  g_TransManager.KeepSparePicture(std::move(spare), copied);

  g_TransManager.ReleaseIdle();
  EXPECT_EQ(g_TransManager.TakeSparePicture(edge, format, &copied), nullptr);
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(video->IsReleased());
  EXPECT_EQ(video->GetD3DTexture(), nullptr);

  const size_t before = Uploads();
  Create(&slot, 1000);
  ASSERT_TRUE(RunFrame());
  CTWork_Trans_CrossFade* work = Work(slot);
  // The same object as before, with its storage created again and the new picture as its source;
  // the higher upload count shows that the texels were sent.
  EXPECT_EQ(work->GetPicture(), video);
  EXPECT_FALSE(video->IsReleased());
  ASSERT_NE(video->GetD3DTexture(), nullptr);
  EXPECT_EQ(video->GetSource(), work->GetPictureTexture());
  EXPECT_GT(Uploads(), before);
}

}  // namespace
