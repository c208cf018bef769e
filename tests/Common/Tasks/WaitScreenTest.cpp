// The wait screen: its fades and states with 16 ms frames, the end request
// looked at only after the first second, the bands' and pieces' wraps, the
// caption's pulse, a screen whose picture is not ready, and the picture read
// from "WaitScreen.4ag" of "gd.arc".
#include "Common/Tasks/WaitScreen.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/VpakWriter.h"
#include "support/DamagedMember.h"
#include "support/TempDir.h"

namespace {

// Checks the wait screen by stepping its work with chosen times and by running recorded frames.
// Set-up writes a picture sheet into an archive in a temporary folder and points the data folder
// there, because creating the task reads the sheet at once. Starting the task shows it and moves
// it from idle through begin and fade-in to shown; an end request then leads through fade-out back
// to idle and hidden. Tests that call Step directly control the time exactly, while those using
// RunFrame also cover the move and draw passes.
class WaitScreen : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    WriteArchive(1024);
  }
  void TearDown() override {
    controller.ReleaseAll();
    SetDataFolder("");
    FrameFixture::TearDown();
  }
  // Wraps one square picture in a container, stores that as the archive's member and selects the
  // folder. Calling it again replaces the archive, which the damage test uses to begin each pass
  // with an intact one.
  void WriteArchive(UINT edge) {
    const std::vector<BYTE> sheet =
        pictest::Build4ag(kWaitScreenContainer, {pictest::Picture(edge, edge)});
    CVpakWriter writer;
    ASSERT_EQ(writer.AddBytes(kWaitScreenContainer, sheet.data(), sheet.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + kWaitScreenArchive).c_str()), S_OK);
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  }
  // Returns null when no task was made, so callers check the result before using it. The task owns
  // the work, and the pointer is good only while the task lives.
  CTaskWork_WaitScreen* Create() {
    EXPECT_EQ(CreateWaitScreenTask(&task, controller.GetRoot()), S_OK);
    CTaskWork_WaitScreen* work = nullptr;
    if (task != nullptr) {
      EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    }
    return work;
  }
  kptest::TempDir dir;
  CTaskInfo* task = nullptr;
};

TEST_F(WaitScreen, LoadsItsPictureAndWaitsHiddenUntilStarted) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  EXPECT_STREQ(work->GetName(), "CTaskWork_WaitScreen");
  EXPECT_EQ(work->task, task);
  EXPECT_EQ(work->ready, 1);
  ASSERT_NE(work->drawn, nullptr);
  EXPECT_EQ(work->drawn->GsGetWidth(), 1024u);
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kIdle);
  EXPECT_FALSE(task->IsVisible());
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  EXPECT_TRUE(task->IsVisible());
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kBegin);
  // The root is a task of another kind; the call has to notice this instead of treating its work
  // as a wait screen's.
  EXPECT_EQ(StartWaitScreen(controller.GetRoot()), E_INVALIDARG);  // not a wait screen
}

TEST_F(WaitScreen, AMissingPictureGivesItsFailureAndNoTask) {
  ASSERT_TRUE(SetDataFolder((dir.enginePath() + "none\\").c_str()));
  EXPECT_TRUE(FAILED(CreateWaitScreenTask(&task, controller.GetRoot())));
  EXPECT_EQ(task, nullptr);
}

// A sheet whose bytes the reader refuses, or that ends early, names the
// archive and member it came from.
TEST_F(WaitScreen, ASheetThatCannotBeReadNamesArchiveAndMember) {
  for (bool halved : {false, true}) {
    SCOPED_TRACE(halved ? "size halved" : "bytes flipped");
    WriteArchive(256);
    const std::filesystem::path archive = dir.path() / kWaitScreenArchive;
    ASSERT_TRUE(
        halved ? kptest::HalveMemberSize(archive, kWaitScreenContainer)
               : kptest::FlipMemberBytes(archive, kWaitScreenContainer, std::string::npos, 16));
    LetDataFileFailurePass();
    const HRESULT hr = CreateWaitScreenTask(&task, controller.GetRoot());
    ASSERT_TRUE(FAILED(hr));
    EXPECT_EQ(task, nullptr);
    // The failure is fetched with the same HRESULT that the creation returned, and must carry both
    // the archive's path and the member's name.
    const SDataFileFailure noted = TakeDataFileFailure(hr);
    EXPECT_EQ(noted.path, dir.enginePath() + kWaitScreenArchive);
    EXPECT_EQ(noted.member, kWaitScreenContainer);
  }
}

TEST_F(WaitScreen, FadesInStaysASecondThenFadesOutAndHides) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  // Begin takes a step of its own and leaves the fade at 0, so it is not counted among the fade-in
  // frames.
  ASSERT_TRUE(work->Step(16));  // begin: fade 0
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kFadeIn);
  int frames = 0;
  while (work->state == CTaskWork_WaitScreen::kFadeIn && frames < 100) {
    ASSERT_TRUE(work->Step(16));
    ++frames;
    if (frames == 5) work->RequestEnd();  // early: shortens nothing
  }
  // 31 frames reach 0.992 and the 32nd would reach 1.024, which is cut to 1. That cut is why the
  // exact comparison below holds.
  EXPECT_EQ(frames, 32);  // 0.032 a frame
  EXPECT_EQ(work->fade, 1.0f);
  // The request waits for 1000 ms of the shown state.
  DWORD shown = 0;
  while (work->state == CTaskWork_WaitScreen::kShown && shown < 5000) {
    ASSERT_TRUE(work->Step(16));
    shown += 16;
  }
  EXPECT_EQ(shown, 1008u);  // the 63rd frame reaches 1000
  // 62 frames make 992 ms and the 63rd makes 1008, but the stored time is held at 1000.
  EXPECT_EQ(work->shownTime, 1000u);
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kEnd);
  // The end state also lasts one step before the fade-out begins.
  ASSERT_TRUE(work->Step(16));
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kFadeOut);
  frames = 0;
  while (work->state == CTaskWork_WaitScreen::kFadeOut && frames < 100) {
    ASSERT_TRUE(work->Step(16));
    ++frames;
  }
  EXPECT_EQ(frames, 32);
  EXPECT_EQ(work->fade, 0.0f);
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kIdle);
  EXPECT_FALSE(task->IsVisible());
  // Started again, it fades in anew.
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  EXPECT_EQ(work->shownTime, 0u);
  // An end request left over from the last run would close the new one after its first second, so
  // starting clears it.
  EXPECT_EQ(work->endRequest, 0);
}

TEST_F(WaitScreen, WithoutItsRequestItStaysShown) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  // One begin step and 32 fade steps leave 367 steps, or 5872 ms, in the shown state; the stored
  // time still stops at 1000.
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(work->Step(16));
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kShown);
  EXPECT_EQ(work->shownTime, 1000u);
}

TEST_F(WaitScreen, BandsAndPiecesWrapPastTheScreenWidth) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  // 100 ms: band A +0.5, band B +1.5, pieces +2.
  work->bandA = 1024.0f;
  work->bandB = 1023.0f;
  work->pieces[0][0] = 1023.0f;
  work->pieces[0][1] = 0.0f;
  work->pieces[1][0] = 1022.0f;  // reaches 1024 exactly: no wrap
  work->pieces[1][1] = 0.0f;
  ASSERT_TRUE(work->Step(100));
  EXPECT_FLOAT_EQ(work->bandA, 1024.5f - 1024.0f);
  // A wrap takes off more than the screen's 1024 here: 1426 is 402 more and 1309 is 285 more. Band
  // B therefore comes back at -401.5 and the piece at -284, left of the screen, while band A only
  // goes back by 1024.
  EXPECT_FLOAT_EQ(work->bandB, 1024.5f - 1426.0f);
  EXPECT_FLOAT_EQ(work->pieces[0][0], 1025.0f - 1309.0f);
  // A piece gets a new random height when it wraps. The second piece ends on 1024 exactly, does
  // not wrap and keeps its height of 0.
  EXPECT_GE(work->pieces[0][1], 84.0f);
  EXPECT_LE(work->pieces[0][1], 183.0f);
  EXPECT_FLOAT_EQ(work->pieces[1][0], 1024.0f);
  EXPECT_EQ(work->pieces[1][1], 0.0f);
  for (int i = 0; i < 1000; ++i) {
    const float y = RandomPieceHeight();
    ASSERT_TRUE(y >= 84.0f && y <= 183.0f) << y;
  }
}

TEST_F(WaitScreen, NotReadyItNeitherMovesNorChangesStateButIsDrawn) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  // Clearing this flag stops Step from changing anything, even with 500 ms to spend, but the draw
  // pass does not depend on it.
  work->ready = 0;
  work->bandA = 10.0f;
  ASSERT_TRUE(work->Step(500));
  EXPECT_EQ(work->bandA, 10.0f);
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kBegin);
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kBegin);
  // The black fill and the eight pieces (two bands A, centre, caption, band
  // B, three pieces).
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), 9u);
}

// The caption's opacity at full fade: sin(pulse) x 128 + 128, 256 drawn as 255.
TEST_F(WaitScreen, TheCaptionPulsesBetweenNoneAndFull) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  work->ready = 0;  // the frame only draws
  work->fade = 1.0f;
  const struct {
    float pulse;
    // The three pulses are a quarter turn, three quarters and none: the sine values 1, -1 and 0
    // give 256 cut to 255, then 0, then 128.
    DWORD alpha;
  } cases[] = {{1.5707964f, 255}, {4.712389f, 0}, {0.0f, 128}};
  for (const auto& c : cases) {
    work->pulse = c.pulse;
    recorder->ClearCalls();
    ASSERT_TRUE(RunFrame());
    bool found = false;
    for (const auto& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)) {
      CTransformVertex v[4];
      if (call.data.size() < sizeof v) continue;
      std::memcpy(v, call.data.data(), sizeof v);
      float left = v[0].x, top = v[0].y;
      for (const auto& p : v) left = std::fmin(left, p.x), top = std::fmin(top, p.y);
      // The caption is told from the other quads by its top-left corner, found as the smallest x
      // and y so that the vertex order does not matter.
      if (std::fabs(left - 294.5f) > 0.01f || std::fabs(top - 266.5f) > 0.01f) continue;
      found = true;
      // The top byte of the vertex colour is its alpha.
      EXPECT_EQ(v[0].color >> 24, c.alpha) << c.pulse;
    }
    // An alpha of 0 may leave the caption out.
    EXPECT_TRUE(found || c.alpha == 0) << c.pulse;
  }
}

TEST_F(WaitScreen, TheMovePassStepsByTheClampedFrameTime) {
  CTaskWork_WaitScreen* work = Create();
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  // At 16 ms a frame the fade-in needs about 33 steps after the task has started, so 80 frames
  // leave room and still end a run that is stuck.
  for (int i = 0; i < 80 && work->state != CTaskWork_WaitScreen::kShown; ++i)
    ASSERT_TRUE(RunFrame());
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kShown);
  EXPECT_EQ(RequestWaitScreenEnd(task), S_OK);
  // The rest of the shown second, the end step and 32 fade-out steps take under 100 frames of 16
  // ms, well inside the limit.
  for (int i = 0; i < 200 && task->IsVisible(); ++i) ASSERT_TRUE(RunFrame());
  EXPECT_FALSE(task->IsVisible());
  EXPECT_EQ(work->state, CTaskWork_WaitScreen::kIdle);
}

}  // namespace
