// The wait screen and the test tasks drawn on the OpenGL device into the
// virtual screen, against stored pictures: the wait screen at full fade, the
// picture-load test's two pictures shifted by (100, 100) through its
// off-screen copy, and a white fade halfway.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/Tasks/TestTasks.h"
#include "Common/Tasks/WaitScreen.h"
#include "Game/hobotanutility/ModelTestSupport.h"
#include "Lib/app/InputPlus.h"
#include "support/TaskSlot.h"

namespace {

using namespace scenetest;

BYTE g_keys[256];
BOOL TestKeys(BYTE* keys) {
  std::memcpy(keys, g_keys, sizeof g_keys);
  return TRUE;
}

// The wait screen's sheet: each piece's area in its own colour with a
// pattern that shows where it is cut.
DWORD SheetPixel(UINT x, UINT y) {
  const bool check = ((x / 24) + (y / 24)) % 2 == 0;
  if (y < 41 && x < 433) return check ? 0xFFFFD060u : 0xFF806020u;  // caption
  if (x >= 688 && y < 597) {                                        // centre
    const double d = std::hypot(double(x) - 856, double(y) - 298);
    return d < 150 && d > 120 ? 0xFF40C070u : 0xFF000000u;
  }
  if (y >= 644 && x < 801) return 0xFF000000u | ((y - 644) / 3) << 8 | (x % 100 < 50 ? 0x80 : 0x40);
  if (y >= 264 && y < 644 && x >= 1 && x < 403) return x % 60 < 20 ? 0xFF503070u : 0xFF000000u;
  if (y >= 337 && y < 644 && x >= 403 && x < 688) {  // piece
    const double d = std::hypot(double(x) - 545, double(y) - 490);
    return d < 100 ? 0xFF707020u : 0xFF000000u;
  }
  return 0;
}

class TestTasksGolden : public modeltest::DataSceneFixture<false> {
 protected:
  void SetUp() override {
    DataSceneFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::memset(g_keys, 0, sizeof g_keys);
    g_InputPlus.SetKeyboardStateSource(&TestKeys);
  }
  void TearDown() override {
    g_InputPlus.SetKeyboardStateSource(nullptr);
    DataSceneFixture::TearDown();
  }
  // A frame with the space key held or not (its input read first).
  bool KeyFrame(bool space) {
    g_keys[VK_SPACE] = space ? 0x80 : 0;
    g_InputPlus.Update(true, false, 16);
    return Frame();
  }
  template <class Condition>
  bool FramesUntil(Condition done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      g_ThreadWorker.Resume();
      Sleep(5);
      if (!KeyFrame(false)) return done();
    }
    return done();
  }
};

TEST_F(TestTasksGolden, WaitScreenAtFullFade) {
  MakeContainer(kWaitScreenContainer, {SPicture{1024, 1024, &SheetPixel}});
  std::string sheet;
  {
    FILE* f = std::fopen((folder.path() / kWaitScreenContainer).string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) sheet.append(buffer, n);
    std::fclose(f);
  }
  WriteArchive(kWaitScreenArchive, {{kWaitScreenContainer, sheet}});
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateWaitScreenTask(&task, parent), S_OK);
  CTaskWork_WaitScreen* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  ASSERT_EQ(StartWaitScreen(task), S_OK);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Frame());  // faded in
  ASSERT_EQ(work->state, CTaskWork_WaitScreen::kShown);
  work->bandA = 120.0f;
  work->bandB = 500.0f;
  work->pulse = 1.5707964f;
  const float pieces[3][2] = {{-100.0f, 90.0f}, {380.0f, 180.0f}, {820.0f, 120.0f}};
  std::memcpy(work->pieces, pieces, sizeof pieces);
  const std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_wait_screen.png");
}

TEST_F(TestTasksGolden, LoadTestPicturesShiftedThroughTheOffScreen) {
  std::vector<SPicture> pictures(80, Flat(2, 2, 0xFF000000u));
  pictures.push_back(SPicture{800, 600, [](UINT x, UINT y) -> DWORD {
                                return 0xFF000000u | (x * 255 / 800) << 16 | (y * 255 / 600) << 8 |
                                       0x60;
                              }});
  pictures.push_back(SPicture{800, 600, [](UINT x, UINT y) -> DWORD {
                                const bool check = ((x / 50) + (y / 50)) % 2 == 0;
                                return check ? 0x80FFFFFFu : 0x00000000u;
                              }});
  MakeContainer(kLoadTestContainer, pictures);
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateLoadTestTask(&task, parent), S_OK);
  TWork_CBGPux* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  // Linked, then started: it waits for the first press.
  ASSERT_TRUE(KeyFrame(false));
  ASSERT_TRUE(KeyFrame(false));
  ASSERT_TRUE(KeyFrame(true));
  ASSERT_TRUE(FramesUntil([&] { return work->first != nullptr; }));
  ASSERT_TRUE(KeyFrame(false));  // its load time
  ASSERT_TRUE(KeyFrame(true));
  ASSERT_TRUE(FramesUntil([&] { return work->second != nullptr; }));
  ASSERT_TRUE(KeyFrame(false));
  ASSERT_TRUE(KeyFrame(true));   // the children bracket this frame's drawing
  ASSERT_TRUE(KeyFrame(false));  // read back, then shifted
  const std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_load_test.png");
}

TEST_F(TestTasksGolden, WhiteFadeHalfway) {
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateWhiteFadeTask(&task, parent), S_OK);
  ASSERT_TRUE(Frame());  // linked
  ASSERT_EQ(RequestWhiteFade(task, 0, 255, 1000, false), S_OK);
  ASSERT_TRUE(Frame());  // the fade starts
  ASSERT_TRUE(Frame(484));
  const std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();  // 500 ms in
  TWork_CNativeFade* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  EXPECT_EQ(work->Opacity(), 127u);
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_white_fade.png");
}

}  // namespace
