// The quiz objects drawn on the OpenGL device into the virtual screen, against
// stored pictures: cube shapes 0 and 2 with three pictures, and the scale
// object halfway between its rectangles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/Quiz/QuizCubeObject.h"
#include "Game/Quiz/QuizScaleObject.h"
#include "Game/hobotanutility/ModelTestSupport.h"
#include "support/TaskSlot.h"

namespace {

using namespace scenetest;

class QuizObjectGolden : public modeltest::DataSceneFixture<false> {
 protected:
  void SetUp() override {
    DataSceneFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    WriteArchive("quiz.vpak", modeltest::ThreePictures(64, 32));
  }

  // Frames until the virtual screen shows something besides the clear colour.
  std::vector<DWORD> FirstDrawn() {
    std::vector<DWORD> pixels;
    for (int i = 0; i < 200; ++i) {
      g_ThreadWorker.Resume();
      Sleep(5);
      pixels = DrawFrameIntoVirtualScreen();
      for (DWORD p : pixels)
        if ((p & 0xFFFFFF) != 0x102040u) return pixels;
    }
    ADD_FAILURE() << "nothing drawn";
    return pixels;
  }
};

TEST_F(QuizObjectGolden, CubeShapesZeroAndTwo) {
  const struct {
    DWORD shape;
    const char* golden;
  } cases[] = {{0, "tests/Common/data/golden_quiz_cube_0.png"},
               {2, "tests/Common/data/golden_quiz_cube_2.png"}};
  for (const auto& c : cases) {
    SQuiz3DObjectCreateInfo info;
    info.movePriority = info.drawPriority = 10;
    info.shapeKind = c.shape;
    info.textureKind = 0;
    info.size[0] = info.size[1] = info.size[2] = 120.0f;
    info.rotation[0] = 20.0f;
    info.rotation[1] = 30.0f;
    info.archive = "quiz.vpak";
    info.pictures = {"p0.png", "p1.png", "p2.png"};
    CTaskInfo* task = nullptr;
    ASSERT_EQ(CreateQuiz3DObjectTask(&task, parent, info), S_OK);
    FirstDrawn();
    // A fixed point of the spins: 500 ms in.
    for (int i = 0; i < 5; ++i) Frame(100);
    const std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();
    golden::ExpectStoredPicture(pixels, 1024, 576, c.golden);
    EndTask(task);
    Frame(0);
  }
}

TEST_F(QuizObjectGolden, ScaleObjectHalfway) {
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(
      CreateQuizScaleObjectTask(&task, parent, 10, 10, "quiz.vpak", "p1.png",
                                RECT{100, 100, 228, 164}, RECT{500, 200, 900, 400}, 1000, 400),
      S_OK);
  CQuizScaleObjectWork* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  for (int i = 0; i < 200 && !work->ramps[0].IsRunning(); ++i) {
    g_ThreadWorker.Resume();
    Sleep(5);
    Frame(0);
  }
  ASSERT_TRUE(work->ramps[0].IsRunning());
  // The fade runs first (400 ms); the first idle frame takes the ramps up and
  // the next five run them halfway.
  Frame(0);
  for (int i = 0; i < 10; ++i) Frame(100);
  const std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_quiz_scale.png");
}

}  // namespace
