// Motion scripts: commands handing on the rest of a step, step commands,
// speed modes, texture-coordinate sets, and scripts that would never end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Game/ovantaUtility/MotionScript.h"
#include "Game/ovantaUtility/RenderObjectScene.h"
#include "Game/ovantaUtility/RenderScene.h"

namespace {

// The command index is the row of name in ObjectCommandTable. A name not in the table gets 99, a
// row past its end, which the last object test uses on purpose. x, y and z land in p2, p3 and p4;
// p0 holds the speed mode or, for a step command, the interval in milliseconds.
SMotionCommand Command(const char* name, float durationMs, INT32 p0 = 0, float x = 0, float y = 0,
                       float z = 0) {
  SMotionCommand c{};
  const INT row = FindMotionCommand(ObjectCommandTable, name);
  c.command = row >= 0 ? static_cast<DWORD>(row) : 99u;
  c.duration = durationMs;
  c.p0 = p0;
  c.p2 = x;
  c.p3 = y;
  c.p4 = z;
  return c;
}

// An object with file scale 1 and one script in slot 0. The vector is gone once construction is
// over, so later steps cannot lean on it.
struct Scripted {
  explicit Scripted(std::vector<SMotionCommand> commands) {
    object.fileScale[0] = object.fileScale[1] = object.fileScale[2] = 1;
    object.SetScript(0, static_cast<DWORD>(commands.size()), commands.data());
  }
  void Step(float seconds) { object.StepScripts(seconds); }
  SRenderObject object;
};

TEST(MotionScript, AZeroDurationCommandPassesTheWholeStepOn) {
  Scripted s({Command("wait", 0), Command("move", 1000, 0, 0, 10, 0)});
  // The wait uses up nothing, so the move gets the full 0.5 s of its 1 s: 10 * 0.5 = 5.
  s.Step(0.5f);
  EXPECT_NEAR(s.object.positionOffset[1], 5.0f, 1e-4f);
}

TEST(MotionScript, AStepCommandAddsOncePerFrame) {
  Scripted s({Command("moveStep", 1000, 30, 1, 0, 0)});
  // The interval is 30 ms. The first step of 100 ms adds 1 once, not three times; 10 ms later
  // nothing is due; after 30 ms more, 40 ms have passed and 1 is added again.
  s.Step(0.1f);
  EXPECT_FLOAT_EQ(s.object.positionOffset[0], 1.0f);
  s.Step(0.01f);
  EXPECT_FLOAT_EQ(s.object.positionOffset[0], 1.0f);
  s.Step(0.03f);
  EXPECT_FLOAT_EQ(s.object.positionOffset[0], 2.0f);
}

TEST(MotionScript, MoveThenRecoverRepeatsEverySecond) {
  Scripted s({Command("move", 1000, 0, 0, 10, 0), Command("recoverPos", 0)});
  s.object.basePosition[1] = 3;  // recovered to the file's 0
  s.Step(0.5f);
  EXPECT_NEAR(s.object.positionOffset[1], 5.0f, 1e-4f);
  // At 1 s the move reaches 10 and recoverPos, taking no time, resets it within the same step. The
  // script then starts over, so 0.25 s later the offset is 2.5.
  s.Step(0.5f);
  EXPECT_NEAR(s.object.positionOffset[1], 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(s.object.basePosition[1], 0.0f);
  s.Step(0.25f);
  EXPECT_NEAR(s.object.positionOffset[1], 2.5f, 1e-4f);
}

TEST(MotionScript, SpeedModesShapeTheMove) {
  struct Case {
    INT32 mode;
    float half;
  };
  // Half way through a move of 10, mode 0 gives 10 * 0.5 = 5, mode 1 gives 10 * 0.5 * 0.5 = 2.5
  // and mode 2 gives 10 * (1 - 0.25) = 7.5. Mode 9 behaves like mode 0.
  for (const Case& c : {Case{0, 5.0f}, Case{1, 2.5f}, Case{2, 7.5f}, Case{9, 5.0f}}) {
    // The long wait keeps the script from starting over in the second step, so the offset can be
    // checked at rest.
    Scripted s({Command("move", 1000, c.mode, 10, 0, 0), Command("wait", 5000)});
    s.Step(0.5f);
    EXPECT_NEAR(s.object.positionOffset[0], c.half, 1e-3f) << c.mode;
    s.Step(0.75f);  // ends the move; the wait takes the rest
    EXPECT_NEAR(s.object.positionOffset[0], 10.0f, 1e-3f) << c.mode;
  }
}

TEST(MotionScript, RotateRunsFromTheCurrentAngle) {
  Scripted s({Command("rotate", 1000, 0, 0, 90, 0)});
  s.object.rotationOffset[1] = 30;
  s.Step(0.5f);
  // 90 is a turn added to the starting angle, not an angle to reach: 30 + 90 * 0.5 = 75, where a
  // target would give 60.
  EXPECT_NEAR(s.object.rotationOffset[1], 75.0f, 1e-3f);
}

TEST(MotionScript, ScriptsThatTakeNoTimeEndTheirStep) {
  // An index past the table runs as "skip"; one pass per step at most.
  Scripted s({Command("unknown", 0), Command("recoverPos", 0), Command("recoverScale", 0)});
  s.Step(0.1f);
  s.Step(0.1f);
  EXPECT_TRUE(s.object.HasActiveScript());
  SRenderObject empty;
  empty.SetScript(0, 0, nullptr);
  empty.StepScripts(0.1f);
  EXPECT_FALSE(empty.HasActiveScript());
  EXPECT_FALSE(empty.SetScript(3, 0, nullptr));
}

TEST(MotionScript, TextureScriptsScrollTheirCoordinateSet) {
  // Position, then set 0, then set 1.
  CRenderElementEx element;
  ASSERT_TRUE(element.CreateSubsets(1, D3DFVF_XYZ | D3DFVF_TEX2));
  std::vector<float> vertices(7 * 3, 0.0f);
  ASSERT_EQ(element.SetVertices(nullptr, 3, reinterpret_cast<const BYTE*>(vertices.data())), S_OK);
  const WORD indices[3] = {0, 1, 1};  // vertex 2 unused
  ASSERT_EQ(element.SetSubset(nullptr, 0, 1, indices, nullptr), S_OK);
  // One list per subset of the vertices its indices use. Vertex 2 is left out, so the scripts must
  // not touch it.
  element.distinctVertices = {{0, 1}};
  SMotionCommand move{};
  move.command = static_cast<DWORD>(FindMotionCommand(TextureCommandTable, "texMove"));
  move.duration = 1000;
  move.p2 = 0.5f;
  SMotionCommand step{};
  step.command = static_cast<DWORD>(FindMotionCommand(TextureCommandTable, "texStep"));
  step.duration = 1000;
  step.p0 = 100;
  step.p3 = 0.25f;
  ASSERT_TRUE(element.SetScript(0, 0, 1, &move));
  ASSERT_TRUE(element.SetScript(0, 1, 1, &step));
  // The format has two coordinate sets, 0 and 1, so a script for set 2 is refused.
  EXPECT_FALSE(element.SetScript(0, 2, 1, &step));
  element.StepScripts(0.5f);
  auto uv = [&](int vertex, int i) {
    float value;
    // A vertex is 28 bytes: 12 of position, then u and v of set 0 (i = 0, 1) and of set 1 (i = 2,
    // 3).
    std::memcpy(&value, element.vertices.data() + vertex * 28 + 12 + i * 4, 4);
    return value;
  };
  EXPECT_NEAR(uv(0, 0), 0.25f, 1e-5f);  // set 0: u
  EXPECT_FLOAT_EQ(uv(0, 3), 0.25f);     // set 1: v, one step
  EXPECT_NEAR(uv(1, 0), 0.25f, 1e-5f);
  EXPECT_FLOAT_EQ(uv(2, 0), 0.0f);
  EXPECT_FLOAT_EQ(uv(0, 1), 0.0f);
}

// A camera script moves the eye and turns the looking angles, the look-at
// point kept 100 units ahead; "default" looks straight ahead again.
TEST(CameraScript, MovesTheEyeAndTurnsTheLookAhead) {
  auto command = [](const char* name, float durationMs, float x, float y, float z) {
    SMotionCommand c{};
    c.command = static_cast<DWORD>(FindMotionCommand(CameraCommandTable, name));
    c.duration = durationMs;
    c.p2 = x;
    c.p3 = y;
    c.p4 = z;
    return c;
  };
  const SMotionCommand script[] = {command("move", 1000, 10, 0, 4),
                                   command("rotate", 1000, 0, 90, 0),
                                   command("default", 0, 0, 0, 0)};
  CRenderCamera camera;
  EXPECT_FALSE(camera.SetScript(2, 3, script));
  ASSERT_TRUE(camera.SetScript(0, 3, script));
  camera.scripts[0].Step(0.5f);
  EXPECT_NEAR(camera.target.eye[0], 5.0f, 1e-4f);
  EXPECT_NEAR(camera.target.eye[2], 2.0f, 1e-4f);
  EXPECT_NEAR(camera.target.lookAt[2], 102.0f, 1e-3f);  // straight ahead along z
  // The move needs 0.5 s of this step, which leaves 0.5 s for the turn: 90 * 0.5 = 45 degrees. At
  // that angle the 100 units ahead split into 70.7107 along x and along z, added to the eye at 10
  // and 4.
  camera.scripts[0].Step(1.0f);  // the move ends; the turn takes the rest of the step
  EXPECT_NEAR(camera.target.eye[0], 10.0f, 1e-4f);
  EXPECT_NEAR(camera.target.yaw, 45.0f, 1e-3f);
  EXPECT_NEAR(camera.target.lookAt[0], 10.0f + 70.7107f, 1e-2f);
  EXPECT_NEAR(camera.target.lookAt[2], 4.0f + 70.7107f, 1e-2f);
  camera.scripts[0].Step(0.5f);  // the turn ends, and "default" follows at once
  EXPECT_FLOAT_EQ(camera.target.yaw, 0.0f);
  // Only the angles go back; the eye stays at z = 4, so the look-at point is 4 + 100.
  EXPECT_NEAR(camera.target.lookAt[2], 104.0f, 1e-3f);
}

}  // namespace
