// The quiz cube object: its shapes, its world matrix, and on the recording
// device its spins, its end animations and the textures of its faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/SystemOption/GameSystemInf.h"
#include "Game/Quiz/QuizCubeObject.h"
#include "Game/hobotanutility/ModelTestSupport.h"

namespace {

using namespace scenetest;

TEST(QuizCubeShapes, CountsAndFaceEdges) {
  // Indexed by shape, three vertices to a triangle: 12, 6, 8 and 12 triangles. The draw counts in
  // the texture tests below add up to these numbers.
  const UINT counts[kQuizCubeShapeCount] = {36, 18, 24, 36};
  for (DWORD shape = 0; shape < kQuizCubeShapeCount; ++shape) {
    // The sizes are full edge lengths and the shape is centred on the origin, so 40, 20 and 10
    // bound the coordinates at 20, 10 and 5.
    const auto v = BuildQuizCubeShape(shape, 40, 20, 10);
    ASSERT_EQ(v.size(), counts[shape]) << shape;
    for (const SQuizCubeVertex& p : v) {
      EXPECT_GT(p.u, 0.0f) << shape;  // 0.001 at face edges
      EXPECT_GT(p.v, 0.0f) << shape;
      EXPECT_LE(std::abs(p.x), 20.0f);
      EXPECT_LE(std::abs(p.y), 10.0f);
      EXPECT_LE(std::abs(p.z), 5.0f);
      EXPECT_EQ(p.colour, 0xFFFFFFFFu);
    }
  }
  const auto box = BuildQuizCubeShape(0, 2, 2, 2);
  EXPECT_FLOAT_EQ(box[0].u, 0.001f);
  EXPECT_FLOAT_EQ(box[1].u, 1.0f);
  const auto halves = BuildQuizCubeShape(3, 2, 2, 2);
  // A face takes six vertices, so index 6 is the first vertex of the second face; its u runs from
  // 0.5 to 1.
  EXPECT_FLOAT_EQ(halves[6 + 1].u, 1.0f);  // the second face takes the right half
  EXPECT_FLOAT_EQ(halves[6].u, 0.5f);
  // Shape 4 is one past the last and gives an empty list.
  EXPECT_TRUE(BuildQuizCubeShape(4, 1, 1, 1).empty());
}

TEST(QuizCubeShapes, WorldMatrixTurnsAboutZThenYThenXAndMovesByThePositionLessTheOffset) {
  const float rotation[3] = {20, 35, 50}, position[3] = {5, -1, 5}, offset[2] = {2, 3};
  D3DXMATRIX x, y, z, t;
  D3DXMatrixRotationX(&x, D3DXToRadian(20));
  D3DXMatrixRotationY(&y, D3DXToRadian(35));
  D3DXMatrixRotationZ(&z, D3DXToRadian(50));
  // 5 - 2 = 3 and -1 - 3 = -4; the offset has only x and y, so z stays 5.
  D3DXMatrixTranslation(&t, 3, -4, 5);
  // D3DX multiplies row vectors, so the leftmost matrix acts first and the translation must come
  // last, or the rotations would turn it too.
  const D3DXMATRIX want = z * y * x * t;
  const D3DXMATRIX got = QuizCubeWorld(rotation, position, offset);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << r << c;
}

class QuizCubeObject : public modeltest::DataSceneFixture<true> {
 protected:
  void SetUp() override {
    DataSceneFixture::SetUp();
    // A skip or fatal failure in the base SetUp only leaves that function, so it has to be checked
    // here before the fixture is used.
    if (IsSkipped() || HasFatalFailure()) return;
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
    WriteArchive("quiz.vpak", modeltest::ThreePictures(20, 10));
  }

  // Gives the task back even when a check fails, since ASSERT cannot be used in a function that
  // returns a value.
  CTaskInfo* Start(SQuiz3DObjectCreateInfo info) {
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateQuiz3DObjectTask(&task, parent, info), S_OK);
    bool drawn = false;
    for (int i = 0; i < 200 && !drawn; ++i) {
      g_ThreadWorker.Resume();
      Sleep(5);  // the worker decodes
      // Frames of 0 ms let the pictures arrive without moving the animations on, so the tests
      // count their time from zero.
      drawn = !DrawsOfAFrame(0).empty();
    }
    EXPECT_TRUE(drawn);
    return task;
  }
  std::vector<D3D9RecordedCall> Draws() { return recorder->CallsOf(D3D9CallKind::DrawPrimitive); }
  // Clears the recording first, so the result holds the draws of this one frame only.
  std::vector<D3D9RecordedCall> DrawsOfAFrame(DWORD ms = 16) {
    recorder->ClearCalls();
    EXPECT_TRUE(Frame(ms));
    return Draws();
  }
  CQuiz3DObjectWork* Work(CTaskInfo* task) {
    CQuiz3DObjectWork* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }
  static SQuiz3DObjectCreateInfo Pictures(DWORD shape, DWORD kind) {
    SQuiz3DObjectCreateInfo info;
    info.movePriority = info.drawPriority = 10;
    info.shapeKind = shape;
    info.textureKind = kind;
    info.archive = "quiz.vpak";
    info.pictures = {"p0.png", "p1.png", "p2.png"};
    return info;
  }
};

TEST_F(QuizCubeObject, SpinsRunTheirOwnTimesAndRestart) {
  CQuiz3DObjectWork* work = Work(Start(Pictures(0, 0)));
  // 1000 ms in steps of 100: half of a 2000 ms turn is 180 degrees, while the middle spin takes
  // 3500 ms and is at about 103.
  for (int i = 0; i < 10; ++i) Frame(100);
  EXPECT_NEAR(work->spins[0].GetValue(), 180, 2);
  EXPECT_NEAR(work->spins[1].GetValue(), 360 * 1000 / 3500, 2);
  EXPECT_NEAR(work->spins[2].GetValue(), 180, 2);
  for (int i = 0; i < 12; ++i) Frame(100);  // 2200 ms: the first and last restarted
  // At most 200 ms into the second turn, that is 36 degrees.
  EXPECT_LT(work->spins[0].GetValue(), 40);
  EXPECT_NEAR(work->spins[1].GetValue(), 360 * 2200 / 3500, 2);
  EXPECT_LT(work->spins[2].GetValue(), 40);
  EXPECT_TRUE(work->spins[1].IsRunning());
}

TEST_F(QuizCubeObject, FlagBitZeroGrowsItAndBitOneShrinksItAwayEndingTheTask) {
  CTaskInfo* task = Start(Pictures(2, 1));
  CQuiz3DObjectWork* work = Work(task);
  ASSERT_EQ(SetQuiz3DObjectFlags(task, kQuizCubeGrow), S_OK);
  Frame(0);
  EXPECT_FLOAT_EQ(work->currentScale[0], 0.0f);
  Frame(100);
  Frame(100);
  Frame(50);
  // 250 ms have run and the scale is at half, so growing takes 500 ms; the four frames after this
  // go past its end.
  EXPECT_NEAR(work->currentScale[1], 0.5f, 0.01f);
  for (int i = 0; i < 4; ++i) Frame(100);
  EXPECT_FLOAT_EQ(work->currentScale[2], 1.0f);
  // The grow bit clears itself once full size is reached.
  EXPECT_EQ(work->flags, 0u);
  EXPECT_FALSE(DrawsOfAFrame().empty());  // still running
  ASSERT_EQ(SetQuiz3DObjectFlags(task, kQuizCubeShrink), S_OK);
  for (int i = 0; i < 8; ++i) Frame(100);
  EXPECT_TRUE(DrawsOfAFrame().empty());  // the task has ended
}

TEST_F(QuizCubeObject, KindsOneToThreeTakeAPictureATriangleTheLastRepeating) {
  for (DWORD kind = 1; kind < kQuizCubeTextureKindCount; ++kind) {
    CTaskInfo* task = Start(Pictures(2, kind));
    const auto draws = DrawsOfAFrame();
    // Triangles 0, 1 and 2 get the three pictures, the other five the last.
    ASSERT_EQ(draws.size(), 3u) << kind;
    EXPECT_EQ(draws[0].a1, 1u);
    EXPECT_EQ(draws[1].a1, 1u);
    // a1 is the number of triangles in the draw; neighbours with the same texture share one draw,
    // so 1 + 1 + 6 makes the eight of shape 2.
    EXPECT_EQ(draws[2].a1, 6u);
    EXPECT_NE(draws[0].texture0, nullptr);
    EXPECT_NE(draws[0].texture0, draws[1].texture0);
    // The object has to be gone before the next kind starts, or its draws would be counted there
    // as well.
    EndTask(task);
    Frame(0);
  }
}

TEST_F(QuizCubeObject, KindZeroTakesATextsCharactersAPairOfTrianglesEach) {
  SQuiz3DObjectCreateInfo info;
  info.movePriority = info.drawPriority = 10;
  info.text = "AB";
  Start(info);
  const auto draws = DrawsOfAFrame();
  // Faces 0 ("A") then 1 to 5 ("B", the last repeating).
  ASSERT_EQ(draws.size(), 2u);
  // Two triangles for one face, then ten for the other five.
  EXPECT_EQ(draws[0].a1, 2u);
  EXPECT_EQ(draws[1].a1, 10u);
  EXPECT_NE(draws[0].texture0, nullptr);
  EXPECT_NE(draws[0].texture0, draws[1].texture0);
}

TEST_F(QuizCubeObject, TheCreatorRefusesBadInput) {
  SQuiz3DObjectCreateInfo bad[5];
  // Each case starts from valid input and spoils one field, so a refusal can have only that cause.
  for (SQuiz3DObjectCreateInfo& info : bad) info = Pictures(0, 0);
  bad[0].shapeKind = 4;
  bad[1].textureKind = 4;
  bad[2].size[1] = 0.5f;
  bad[3].pictures.clear();
  bad[4].archive = nullptr;
  for (const SQuiz3DObjectCreateInfo& info : bad) {
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateQuiz3DObjectTask(&task, parent, info), E_INVALIDARG);
    EXPECT_EQ(task, nullptr);
  }
}

}  // namespace
