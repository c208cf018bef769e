// The screen-capture task on the recording device: one request at a time,
// the capture in the draw pass, and the take into the requester's textures.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/TransitionTestSupport.h"
#include "Common/SaveControl/CaptureTask.h"

namespace {

using transitiontest::TransitionFixture;

// Runs a capture task in a live task tree with two possible requesters and checks the recorded
// device calls. A request names the target texture, the next frame captures the screen, and a
// receive by the same requester hands over a holder texture and frees the task for another
// request. The tests also cover reuse of an existing holder and a shared surface that someone else
// already owns.
class CaptureTask : public TransitionFixture {
 protected:
  void SetUp() override {
    TransitionFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before its objects are used.
    if (HasFatalFailure()) return;
    requester = CreateTask(KP_HERE, nullptr, "requester");
    other = CreateTask(KP_HERE, nullptr, "other");
    ASSERT_NE(requester, nullptr);
    ASSERT_NE(other, nullptr);
    // Both tasks are linked under the root before the capture task is created, because that task
    // takes the requester's parent as its own.
    for (CTaskInfo* t : {requester, other}) {
      SetTaskProcedure(t, &TaskNullMove, nullptr);
      LinkTask(controller.GetRoot(), t, 0);
    }
    ASSERT_EQ(CreateCaptureTask(&capture, requester), S_OK);
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(RunFrame());
  }
  void TearDown() override {
    // The holder refers to target as its source, so it is deleted before target is released, and
    // both go before the base fixture shuts down.
    if (holder != nullptr) g_Graphics.DeleteTexture(holder);
    holder = nullptr;
    target.Release();
    TransitionFixture::TearDown();
  }
  TWork_CCapture* Work() {
    TWork_CCapture* work = nullptr;
    EXPECT_EQ(GetTaskWork(capture, &work), S_OK);
    return work;
  }
  // Counts the calls since recording began, so tests compare a count taken before a step with one
  // taken after it.
  size_t Count(D3D9CallKind kind) { return recorder->CallsOf(kind).size(); }

  CTaskInfo* requester = nullptr;
  CTaskInfo* other = nullptr;
  CTaskInfo* capture = nullptr;
  CSTexture target;
  CVTexture* holder = nullptr;
};

TEST_F(CaptureTask, ARequestIsCapturedOnceAndTakenByItsRequesterOnly) {
  EXPECT_STREQ(Work()->GetName(), "TWork_CCapture");
  EXPECT_EQ(capture->GetParent(), requester->GetParent());
  EXPECT_EQ(capture->GetDrawPriority(), 0xF7FFFFFFu);
  EXPECT_FALSE(capture->IsVisible());

  // A request gives 1 when accepted and 0 when another is pending. A receive is the other way
  // round: 0 means taken, 1 means nothing for this caller.
  EXPECT_EQ(RequestScreenCapture(capture, requester, &target), 1);
  EXPECT_EQ(RequestScreenCapture(capture, other, &target), 0);
  EXPECT_EQ(Work()->GetRequester(), requester);
  EXPECT_EQ(ReceiveScreenCapture(capture, other, &holder), 1);
  EXPECT_EQ(Work()->GetRequester(), requester);
  EXPECT_EQ(holder, nullptr);

  ASSERT_TRUE(RunFrame());  // seen by the move pass, captured by the draw pass
  EXPECT_TRUE(capture->IsVisible());
  ASSERT_NE(Work()->GetCaptureSurface(), nullptr);

  const size_t textures = Count(D3D9CallKind::CreateTexture);
  EXPECT_EQ(ReceiveScreenCapture(capture, requester, &holder), 0);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetSource(), &target);
  EXPECT_EQ(Work()->GetRequester(), nullptr);
  EXPECT_EQ(Work()->GetCaptureSurface(), nullptr);
  EXPECT_GT(Count(D3D9CallKind::CreateTexture), textures);
  // The take also gives the shared surface back, leaving it free for transitions.
  EXPECT_EQ(g_TransManager.GetSharedSurfaceOwner(), nullptr);
  ASSERT_TRUE(RunFrame());
  EXPECT_FALSE(capture->IsVisible());
  EXPECT_EQ(ReceiveScreenCapture(capture, requester, &holder), 1);  // nothing pending
}

TEST_F(CaptureTask, ASecondTakeOnlyUploads) {
  ASSERT_EQ(RequestScreenCapture(capture, requester, &target), 1);
  ASSERT_TRUE(RunFrame());
  ASSERT_EQ(ReceiveScreenCapture(capture, requester, &holder), 0);
  CVTexture* first = holder;
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(RunFrame());

  ASSERT_EQ(RequestScreenCapture(capture, requester, &target), 1);
  ASSERT_TRUE(RunFrame());
  const size_t textures = Count(D3D9CallKind::CreateTexture);
  const size_t uploads = Count(D3D9CallKind::UpdateTexture);
  ASSERT_EQ(ReceiveScreenCapture(capture, requester, &holder), 0);
  // The second take keeps the same holder: no texture is created and exactly one upload is added.
  EXPECT_EQ(holder, first);
  EXPECT_EQ(Count(D3D9CallKind::CreateTexture), textures);
  EXPECT_EQ(Count(D3D9CallKind::UpdateTexture), uploads + 1);
}

TEST_F(CaptureTask, WithTheSharedSurfaceTakenTheTaskCapturesIntoItsOwn) {
  CTWork_TransitionBase stranger;
  ASSERT_NE(g_TransManager.AcquireSharedSurface(&stranger), nullptr);
  ASSERT_EQ(RequestScreenCapture(capture, requester, &target), 1);
  ASSERT_TRUE(RunFrame());
  ASSERT_NE(Work()->GetCaptureSurface(), nullptr);
  EXPECT_EQ(g_TransManager.GetSharedSurfaceOwner(), &stranger);
  EXPECT_EQ(ReceiveScreenCapture(capture, requester, &holder), 0);
  EXPECT_NE(holder, nullptr);
  // The manager records the owner by address, so the surface is given back before the local
  // stranger is destroyed.
  g_TransManager.ReleaseSharedSurface(&stranger);
}

}  // namespace
