// The quiz scale object on the recording device: the picture's rectangle
// ramps once it has faded in, skipping ends the fades but not the ramps, the
// fade-out raises the finished flag, and the creator refuses bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Common/SystemOption/GameSystemInf.h"
#include "Game/Quiz/QuizScaleObject.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/ModelTestSupport.h"

namespace {

using namespace scenetest;

constexpr RECT kFrom{0, 0, 100, 100};
constexpr RECT kTo{200, 100, 400, 300};

class QuizScaleObject : public modeltest::DataSceneFixture<true> {
 protected:
  void SetUp() override {
    DataSceneFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    WriteArchive("quiz.vpak",
                 {{"q.png", modeltest::Png(20, 10, [](UINT, UINT) { return 0xFFFFFFFFu; })}});
  }
  void TearDown() override {
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    DataSceneFixture::TearDown();
  }

  // Creates the object and runs frames until it draws (steps are at most 100 ms).
  CTaskInfo* Start(INT rampMs, INT fadeMs) {
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateQuizScaleObjectTask(&task, parent, 10, 10, "quiz.vpak", "q.png", kFrom, kTo,
                                        rampMs, fadeMs),
              S_OK);
    bool drawn = false;
    for (int i = 0; i < 200 && !drawn; ++i) {
      g_ThreadWorker.Resume();
      Sleep(5);  // the worker decodes
      recorder->ClearCalls();
      Frame(0);
      drawn = Drawn();
    }
    EXPECT_TRUE(drawn);
    return task;
  }
  bool Drawn() { return !recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty(); }

  // The rectangle and alpha of the square a frame of ms draws.
  struct Square {
    RECT rect;
    DWORD alpha;
  };
  Square Step(DWORD ms) {
    recorder->ClearCalls();
    Frame(ms);
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
    EXPECT_EQ(draws.size(), 1u);
    if (draws.empty() || draws.back().data.size() < 6 * sizeof(STLVertex)) return {};
    const auto* v = reinterpret_cast<const STLVertex*>(draws.back().data.data());
    float l = v[0].x, t = v[0].y, r = v[0].x, b = v[0].y;
    for (int i = 1; i < 6; ++i) {
      l = std::min(l, v[i].x), r = std::max(r, v[i].x);
      t = std::min(t, v[i].y), b = std::max(b, v[i].y);
    }
    // Pre-transformed squares sit half a pixel up and left.
    return {RECT{LONG(l + 0.5f), LONG(t + 0.5f), LONG(r + 0.5f), LONG(b + 0.5f)},
            v[0].colour >> 24};
  }
};

TEST_F(QuizScaleObject, TheRectangleRampsOnceThePictureHasFadedIn) {
  CTaskInfo* task = Start(1000, 400);
  Square s = Step(0);  // the fade starts at 0
  EXPECT_EQ(s.alpha, 0u);
  Step(100);
  s = Step(100);
  EXPECT_NEAR(double(s.alpha), 127.5, 2);
  EXPECT_EQ(s.rect.left, kFrom.left);
  Step(100);
  s = Step(100);
  EXPECT_EQ(s.alpha, 255u);
  EXPECT_EQ(s.rect.left, kFrom.left);
  EXPECT_EQ(s.rect.bottom, kFrom.bottom);
  // The first idle frame takes up the ramps, the next ones move them.
  s = Step(100);
  EXPECT_EQ(s.rect.left, kFrom.left);
  for (int i = 0; i < 5; ++i) s = Step(100);
  EXPECT_NEAR(s.rect.left, (kFrom.left + kTo.left) / 2, 1);
  for (int i = 0; i < 5; ++i) s = Step(100);
  EXPECT_EQ(s.rect.left, kTo.left);
  EXPECT_EQ(s.rect.top, kTo.top);
  EXPECT_EQ(s.rect.right, kTo.right);
  EXPECT_EQ(s.rect.bottom, kTo.bottom);
  EXPECT_FALSE(IsQuizScaleObjectFinished(task));
  // Halfway through the fade-out, then finished at its end.
  ASSERT_EQ(StartQuizScaleObjectFadeOut(task), S_OK);
  Step(100);
  s = Step(100);
  EXPECT_NEAR(double(s.alpha), 127.5, 2);
  EXPECT_FALSE(IsQuizScaleObjectFinished(task));
  Step(100);
  s = Step(100);
  EXPECT_EQ(s.alpha, 0u);
  EXPECT_TRUE(IsQuizScaleObjectFinished(task));
}

TEST_F(QuizScaleObject, WithAnimationOffTheFadesEndAtOnceButNotTheRamps) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  CTaskInfo* task = Start(1000, 400);
  Step(0);
  Square s = Step(100);
  EXPECT_EQ(s.alpha, 255u);
  EXPECT_LT(s.rect.left, kTo.left / 2);
  ASSERT_EQ(StartQuizScaleObjectFadeOut(task), S_OK);
  s = Step(10);
  EXPECT_EQ(s.alpha, 0u);
  EXPECT_TRUE(IsQuizScaleObjectFinished(task));
}

TEST_F(QuizScaleObject, TheCreatorRefusesBadInput) {
  struct Case {
    const char* archive;
    const char* picture;
    INT rampMs, fadeMs;
  } cases[] = {
      {"quiz.vpak", nullptr, 100, 100}, {"quiz.vpak", "", 100, 100},
      {nullptr, "q.png", 100, 100},     {"quiz.vpak", "q.png", -1, 100},
      {"quiz.vpak", "q.png", 100, -1},
  };
  for (const Case& c : cases) {
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateQuizScaleObjectTask(&task, parent, 10, 10, c.archive, c.picture, kFrom, kTo,
                                        c.rampMs, c.fadeMs),
              E_INVALIDARG);
    EXPECT_EQ(task, nullptr);
  }
}

}  // namespace
