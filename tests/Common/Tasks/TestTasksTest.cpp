// The developer test tasks: the picture-load test's presses, loads, pictures
// and off-screen shift, the text-state frames, the white fade's opacity and
// its end, and the file holder closing once.
#include "Common/Tasks/TestTasks.h"

#include <cstring>
#include <string>

#include "Common/Tasks/ReadMap.h"
#include "Common/Tasks/UiFileRW.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Lib/app/HdDataFolder.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// Drives the developer test tasks through recorded frames with a faked keyboard, and the two
// handle holders directly. Key presses go into a shared array that the input code reads through a
// callback, and the tests then inspect the task's work, the recorded draw calls or the log. A task
// is linked in one frame and started in a later one, so the tests run frames before they expect a
// result. Pictures come from a container written to a temporary folder, and their loading may span
// several frames.
BYTE g_keys[256];
BOOL TestKeys(BYTE* keys) {
  std::memcpy(keys, g_keys, sizeof g_keys);
  return TRUE;
}

class TestTasks : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    // A fatal assertion in the base set-up returns only from that function, so it has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    std::memset(g_keys, 0, sizeof g_keys);
    g_InputPlus.SetKeyboardStateSource(&TestKeys);
  }
  void TearDown() override {
    // Tasks go first, while the device and the key source they use are still there. The key source
    // is global and would otherwise outlast the test.
    controller.ReleaseAll();
    g_InputPlus.SetKeyboardStateSource(nullptr);
    SetHdDataFolder("");
    FrameFixture::TearDown();
  }
  // "bg0000.4ag" in the HD folder: small pictures up to the last, pictures
  // 80 and 81 of 800 x 600 when there are that many.
  void WriteContainer(int count) {
    // The load test uses pictures 80 and 81, so a count of 82 is the smallest that holds both; the
    // small ones only fill the places before them.
    std::vector<pictest::SPictureSpec> pictures;
    for (int i = 0; i < count; ++i)
      pictures.push_back(i >= 80 ? pictest::Picture(800, 600) : pictest::Picture(2, 2));
    const std::vector<BYTE> bytes = pictest::Build4ag(kLoadTestContainer, pictures);
    dir.write(kLoadTestContainer, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
  }
  // A space press held for two frames (one press), then released.
  void PressSpace() {
    // The input code looks for the change from up to down, so the second held frame adds no press.
    // The key must be seen up again before another press can count.
    g_keys[VK_SPACE] = 0x80;
    ASSERT_TRUE(RunFrame());
    ASSERT_TRUE(RunFrame());
    g_keys[VK_SPACE] = 0;
    ASSERT_TRUE(RunFrame());
  }
  // Runs frames until the condition holds, a frame fails or the limit is reached, and returns the
  // condition's last value. The short sleep lets real time pass for a load that is not finished
  // within one frame.
  template <class Condition>
  bool FramesUntil(Condition done, int limit = 600) {
    for (int i = 0; i < limit && !done(); ++i) {
      if (!RunFrame()) return done();
      ::Sleep(2);
    }
    return done();
  }
  // The top edges of the textured quads drawn in the last frame.
  std::vector<float> QuadTops(DWORD fvf) {
    std::vector<float> tops;
    for (const auto& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)) {
      // A vertex of this layout takes 28 bytes: 16 for the position, 4 for the colour and 8 for
      // one texture coordinate pair. The y value is the second float, at byte 4.
      if (call.fvf != fvf || call.data.size() < 28 * 4) continue;
      float y[4];
      for (int i = 0; i < 4; ++i) std::memcpy(&y[i], call.data.data() + 28 * i + 4, 4);
      tops.push_back(std::min(std::min(y[0], y[1]), std::min(y[2], y[3])));
    }
    return tops;
  }
  kptest::TempDir dir;
  CTaskInfo* task = nullptr;
};

constexpr DWORD kPictureFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

TEST_F(TestTasks, LoadTestLoadsOnPressesDrawsLowerAndShiftsTheOffScreenPicture) {
  WriteContainer(82);
  ASSERT_EQ(CreateLoadTestTask(&task, controller.GetRoot()), S_OK);
  TWork_CBGPux* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  EXPECT_STREQ(work->GetName(), "TWork_CBGPux");
  // The task's priority lies after the begin child's and no later than the end child's, so its
  // pictures fall inside the bracket when the children are shown.
  EXPECT_GT(task->GetDrawPriority(), kLoadTestBeginDrawPriority);
  EXPECT_LE(task->GetDrawPriority(), kLoadTestEndDrawPriority);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(RunFrame());
  ASSERT_NE(work->beginChild, nullptr);  // linked, not shown
  ASSERT_NE(work->endChild, nullptr);
  EXPECT_FALSE(work->beginChild->IsVisible());
  EXPECT_EQ(work->textures.GetEntryCount(), 0u);  // nothing without a press
  EXPECT_FALSE(task->IsVisible());

  g_keys[VK_SPACE] = 0x80;  // held for many frames: one press
  ASSERT_TRUE(FramesUntil([&] { return work->first != nullptr; }));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(RunFrame());
  g_keys[VK_SPACE] = 0;
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(task->IsVisible());
  EXPECT_EQ(work->second, nullptr);
  // One entry after ten more held frames shows that holding the key did not start the second load.
  EXPECT_EQ(work->textures.GetEntryCount(), 1u);
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(QuadTops(kPictureFvf), std::vector<float>({0.0f}));

  // The key was let go above, so this counts as a new press and asks for the second picture.
  PressSpace();
  ASSERT_TRUE(FramesUntil([&] { return work->second != nullptr; }));
  ASSERT_TRUE(RunFrame());
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  // The second picture starts at row 100 and is 600 high, so it ends at 700, which is 124 past the
  // 576-row screen.
  EXPECT_EQ(QuadTops(kPictureFvf), std::vector<float>({0.0f, 100.0f}));  // 124 rows below

  // The third press: the children bracket the drawing for one frame, the
  // copy is read back, then the off-screen picture is drawn at (100, 100).
  g_keys[VK_SPACE] = 0x80;
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(work->beginChild->IsVisible());
  g_keys[VK_SPACE] = 0;
  ASSERT_TRUE(RunFrame());
  EXPECT_FALSE(work->beginChild->IsVisible());
  EXPECT_FALSE(work->endChild->IsVisible());
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  // The two pictures are no longer drawn directly; the copy comes through the other vertex layout,
  // which the loop below looks for.
  EXPECT_TRUE(QuadTops(kPictureFvf).empty());
  bool shifted = false;
  for (const auto& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)) {
    if (call.fvf != CVFS::kFVF || call.data.size() < sizeof(SVfsVertex) * 4) continue;
    SVfsVertex v[4];
    std::memcpy(v, call.data.data(), sizeof v);
    // The corner at (100, 100) less the half-pixel offset is 99.5, which a float holds exactly, so
    // a plain comparison is enough.
    shifted = shifted || (v[1].x == 99.5f && v[1].y == 99.5f);
  }
  EXPECT_TRUE(shifted);
  EndTask(task);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(task, nullptr);
}

TEST_F(TestTasks, LoadTestWithoutItsPictureEndsTheRunWithInvalidArg) {
  // Three pictures leave no picture 80, so the load asked for by the press has to fail.
  WriteContainer(3);
  ASSERT_EQ(CreateLoadTestTask(&task, controller.GetRoot()), S_OK);
  ASSERT_TRUE(RunFrame());  // linked
  ASSERT_TRUE(RunFrame());  // started
  g_keys[VK_SPACE] = 0x80;
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    // The failure shows as a frame that returns false, some frames after the press. The log must
    // then hold 80070057, the hexadecimal value of E_INVALIDARG.
    ended = !RunFrame();
    ::Sleep(2);
  }
  EXPECT_TRUE(ended);
  bool logged = false;
  for (const std::string& line : frametest::LogLines())
    logged = logged || line.find("80070057") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(TestTasks, TextStateAdvancesWholeFramesAndWraps) {
  TWork_CTextPuxState work;
  const SQuadRect rects[4] = {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}, {24, 0, 8, 8}};
  work.frames = rects;
  work.frameCount = 4;
  work.frameLength = 100;
  // The state is a pointer to a member function, called here with chosen clock values, so neither
  // a task nor a frame loop is needed.
  work.InitTextStateFrames(1000);
  (work.*(work.state))(1350);  // 3 frames, 50 ms left in the fourth
  EXPECT_EQ(work.current, 3);
  // The start moves on by whole frames only: 1000 + 3 x 100 = 1300. The 50 ms left over still
  // count, so the next change comes at 1400 and not at 1450.
  EXPECT_EQ(work.frameStart, 1300u);
  (work.*(work.state))(1399);
  EXPECT_EQ(work.current, 3);
  (work.*(work.state))(1400);
  // Frame 3 is the last of four, so the step after it returns to 0.
  EXPECT_EQ(work.current, 0);
}

TEST_F(TestTasks, TextStateTaskDrawsTheCurrentCell) {
  CVTexture texture;
  ASSERT_EQ(texture.Create(&g_Graphics, 64, 1, 0, false, "cells"), S_OK);
  STextStateCreateInfo info;
  // A create info without a texture or frames is refused before it is filled in.
  EXPECT_EQ(CreateTextStateTask(&task, controller.GetRoot(), info), E_INVALIDARG);
  info.texture = &texture;
  info.edge = 64;
  info.frames = {{0, 0, 32, 32}, {32, 0, 32, 32}};
  info.frameLength = 100;
  info.x = 10;
  info.y = 20;
  ASSERT_EQ(CreateTextStateTask(&task, controller.GetRoot(), info), S_OK);
  ASSERT_TRUE(RunFrame());  // linked
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  EXPECT_TRUE(task->IsVisible());
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_FALSE(draws.empty());
  CTransformVertex v[4];
  ASSERT_GE(draws.back().data.size(), sizeof v);
  std::memcpy(v, draws.back().data.data(), sizeof v);
  float left = 1e9f, top = 1e9f;
  for (const auto& p : v) left = std::min(left, p.x), top = std::min(top, p.y);
  // The tolerance takes in the half-pixel offset of the drawn corners.
  EXPECT_NEAR(left, 10.0f, 0.5f);
  EXPECT_NEAR(top, 20.0f, 0.5f);
  // The texture is a local and is gone before TearDown runs, so the task using it has to end
  // within the test.
  EndTask(task);
  ASSERT_TRUE(RunFrame());
  texture.Release();
}

TEST_F(TestTasks, WhiteFadeOpacity) {
  const struct {
    INT32 start, change;
    DWORD elapsed, duration, opacity;
  } cases[] = {
      {0, 255, 500, 1000, 127},    {0, 255, 1000, 1000, 255},  {0, 255, 0, 1000, 0},
      {255, -255, 500, 1000, 128}, {255, -255, 1000, 1000, 0}, {200, -255, 1000, 1000, 0},
      {100, 255, 1000, 1000, 255}, {0, 255, 1, 0, 255},  // duration 0 runs 1 ms
  };
  for (const auto& c : cases) {
    TWork_CNativeFade work;
    work.start = c.start;
    work.change = c.change;
    work.elapsed = c.elapsed;
    work.duration = c.duration;
    EXPECT_EQ(work.Opacity(), c.opacity) << c.start << " " << c.change << " " << c.elapsed;
  }
}

TEST_F(TestTasks, WhiteFadeRunsOnRequestAndHidesOnlyWhenAsked) {
  ASSERT_EQ(CreateWhiteFadeTask(&task, controller.GetRoot()), S_OK);
  TWork_CNativeFade* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  ASSERT_TRUE(RunFrame());
  EXPECT_FALSE(task->IsVisible());  // resting
  // A start above 255 is refused; the zero duration below is accepted and raised to 1 ms, which
  // avoids a division by zero.
  EXPECT_EQ(RequestWhiteFade(task, 256, 0, 100, false), E_INVALIDARG);
  ASSERT_EQ(RequestWhiteFade(task, 0, 255, 0, false), S_OK);
  EXPECT_EQ(work->duration, 1u);
  ASSERT_TRUE(RunFrame());
  ASSERT_TRUE(RunFrame());
  // A request of 0 means that the fade has run out. The last argument was false, so the task stays
  // visible at its final opacity.
  EXPECT_EQ(work->request, 0u);
  EXPECT_TRUE(task->IsVisible());  // stays white
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  bool white = false;
  for (const auto& call : recorder->CallsOf(D3D9CallKind::SetRenderState))
    white = white || (call.a0 == D3DRS_TEXTUREFACTOR && call.a1 == 0xFFFFFFFFu);
  EXPECT_TRUE(white);

  ASSERT_EQ(RequestWhiteFade(task, 255, -255, 200, true), S_OK);
  for (int i = 0; i < 40 && work->request != 0; ++i) ASSERT_TRUE(RunFrame());
  EXPECT_EQ(work->request, 0u);
  // Elapsed time stops at the duration even when the last frame runs past it, so the opacity ends
  // exactly at 0.
  EXPECT_EQ(work->elapsed, 200u);
  EXPECT_EQ(work->Opacity(), 0u);
  EXPECT_FALSE(task->IsVisible());
}

TEST(UiFileRW, ClosesAValidHandleOnce) {
  kptest::TempDir dir;
  dir.write("f", "x");
  HANDLE file = CreateFileA((dir.enginePath() + "f").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    // The holder takes over the handle: Close gives it back to the system and leaves
    // INVALID_HANDLE_VALUE behind, which makes later closes do nothing.
    CUiFileRW holder(file);
    EXPECT_EQ(holder.Close(), &holder);
    EXPECT_EQ(holder.GetHandle(), INVALID_HANDLE_VALUE);
    holder.Close();  // nothing more to close
  }                  // the destructor closes nothing
  CUiFileRW empty;
  EXPECT_EQ(empty.Close()->GetHandle(), INVALID_HANDLE_VALUE);
  // The handle was closed exactly once: closing it again fails.
  EXPECT_FALSE(CloseHandle(file));
}

TEST(ReadMap, UnmapsItsViewAndClosesItsMapping) {
  kptest::TempDir dir;
  dir.write("f", "mapped");
  HANDLE file = CreateFileA((dir.enginePath() + "f").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  LPVOID view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  // The mapping keeps the file's data reachable by itself, so the file handle can go before the
  // view is read.
  CloseHandle(file);
  {
    CReadMap holder;
    holder.Attach(mapping, view, 6);
    EXPECT_EQ(holder.GetMapping(), mapping);
    // The mapped bytes have no terminator, so the string is built with the size of 6 given to
    // Attach.
    EXPECT_EQ(std::string(static_cast<const char*>(holder.GetView()), holder.GetSize()), "mapped");
  }
  // Both calls fail because the holder's destructor has already unmapped the view and closed the
  // mapping.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_FALSE(CloseHandle(mapping));
}

}  // namespace
