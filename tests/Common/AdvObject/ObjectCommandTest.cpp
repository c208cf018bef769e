// The scene-object commands run from compiled scenarios on an interpreter
// with the test command table, over a running scene on the recording device
// (pictures from gaf4 containers loaded by the real worker), and the helpers
// the adventure part shares with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectCommand.h"
#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Module/FilterColor.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/ScenarioControl/ScenarioTestSupport.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ScriptFlags.h"
#include "SceneTestSupport.h"

namespace {

using namespace scenetest;
using AdvObject::g_AdvObjectManager;

// Start appends a command that leaves this mark after the tested commands, so finding it means
// that everything before it ran without failing or still waiting.
constexpr LONG kDone = 99;

// Fixture that gives each test a running scene, fresh scenario variables, two picture containers
// and a started object manager. A test hands command text to Start or RunInOneFrame, moves time on
// with Frame and then inspects the objects in the manager. The marks, the system flags and the
// manager are global, so SetUp resets or saves them and TearDown puts them back.
class ObjectCommandTest : public RecordingScene {
 protected:
  void SetUp() override {
    RecordingScene::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the setup would go on over a half-built scene.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SetDataFolder(folder.enginePath().c_str()));
    ASSERT_EQ(GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->Create(kLocalScenarioVariableCount), S_OK);
    ASSERT_EQ(GetLocalScenarioVariables()->AddName("rv", 0), S_OK);
    scenariotest::Marks().clear();
    scenariotest::ResetScriptState();
    // These flags outlive the test; TearDown writes the saved values back.
    savedEffects = g_GameSystemInf.GetScreenEffectFlags(true);
    savedAnimation = g_GameSystemInf.GetAnimationFlags();
    g_GameSystemInf.SetScreenEffectFlags(1);
    g_GameSystemInf.SetAnimationFlag(2, true);
    // The pictures differ in size so that a width shows which one was loaded: picture 1 here is 64
    // wide against 32, and the fifth one of bu0000 is 40 wide against 16.
    ASSERT_NO_FATAL_FAILURE(
        MakeContainer("bg0000.4ag", {Flat(32, 16, 0xFF101010u), Flat(64, 32, 0xFF202020u)}));
    ASSERT_NO_FATAL_FAILURE(MakeContainer(
        "bu0000.4ag",
        {Flat(16, 16, 0xFF000001u), Flat(16, 16, 0xFF000002u), Flat(16, 16, 0xFF000003u),
         Flat(16, 16, 0xFF000004u), Flat(40, 20, 0xFF000005u)}));
    ASSERT_EQ(StartManager(&g_AdvObjectManager, &secondBuffer), S_OK);
  }
  void TearDown() override {
    // The manager is finalized while the scene its objects were created in still stands; the base
    // TearDown comes later.
    g_AdvObjectManager.Finalize();
    g_GameSystemInf.SetScreenEffectFlags(savedEffects);
    // The setter takes one bit index at a time, so the saved word is unpacked: a saved value of 4
    // turns bit 2 on and bits 0, 1 and 3 off.
    for (DWORD bit = 0; bit < 4; ++bit)
      g_GameSystemInf.SetAnimationFlag(bit, ((savedAnimation >> bit) & 1u) != 0);
    RecordingScene::TearDown();
    GetGlobalScenarioVariables()->Destroy();
    GetLocalScenarioVariables()->Destroy();
    scenariotest::ResetScriptState();
    SetDataFolder("");
  }

  // Starts the commands (cd3 text) followed by mark 99 and a long wait; the
  // interpreter's first move is in the next frame.
  CTaskInfo* Start(const std::string& commands, void* host) {
    // One scenario runs at a time. A leftover one could still act on the objects of the next run.
    if (current != nullptr) EndTask(current);  // the previous scenario ends
    current = nullptr;
    // The script has to be on disk before the task jumps to its start label below. The mark is
    // reached once the commands are through, and the long wait after it keeps the script from
    // running off its end.
    folder.write("CDFiles/main.cd3",
                 scenariotest::CompileScenario("label start\n" + commands +
                                               "\ncmd 200 (int 99)\ncmd 201 (int 100000)\n"));
    CTaskInfo* task = nullptr;
    // EXPECT is used throughout because the ASSERT macros need a function that returns void.
    EXPECT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalScenarioVariables(),
                                 GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                                 scenariotest::ObjectCommandTable(), scenariotest::kTableSize,
                                 &ScriptStd_Skip, nullptr, host),
              S_OK);
    EXPECT_EQ(ScenarioTaskJumpToLabel(task, "main", "start", false), S_OK);
    EXPECT_EQ(ScenarioTaskDispatch(task), S_OK);
    EXPECT_TRUE(Frame());  // linked in this frame
    current = task;
    return task;
  }
  // Runs the commands in the next frame; true when they all ran in it.
  bool RunInOneFrame(const std::string& commands, void* host = nullptr) {
    // A null host is replaced by the fixture's adventure, so a test that wants a task without one
    // has to call Start itself.
    Start(commands, host ? host : &adventure);
    // The frame's result is dropped on purpose: a failing command also makes the frame fail, and
    // the missing mark already reports that.
    Frame();
    return Done();
  }
  // Marks pile up over a test, so clear them before a second run, or the 99 of the first run makes
  // this true at once.
  static bool Done() {
    const auto& marks = scenariotest::Marks();
    return std::find(marks.begin(), marks.end(), kDone) != marks.end();
  }
  static CObject* Find(DWORD id) { return g_AdvObjectManager.FindObject(id); }
  // A missing object reads as (-1, -1), a position that none of the tests expects.
  static POINT PositionOf(DWORD id) {
    POINT p{-1, -1};
    if (Find(id)) Find(id)->GetPosition(&p);
    return p;
  }

  // Passed to the scenario task as its host by pointer, so it is a member and outlives the frames
  // that use it.
  AdvPart::CTWork_Adventure adventure;
  CTaskInfo* current = nullptr;  // the running scenario
  DWORD savedEffects = 0;
  DWORD savedAnimation = 0;
};

// kind 2, local id 3 at (100, 100), 16 x 16, opacity 200, shown.
const char kCreate3[] =
    "cmd 132 (int 2, int 3, int 0, int 5, int 100, int 100, int 16, int 16, int 0, int 200, "
    "int 0xFFFFFF, int 1)\n";
// An object of the kind and local id at (0, 0).
std::string CreateAt(int kind, int local) {
  // Same argument order as kCreate3. The fourth number, 5 there and 0 here, is added to the
  // layer's draw priority.
  return "cmd 132 (int " + std::to_string(kind) + ", int " + std::to_string(local) +
         ", int 0, int 0, int 0, int 0, int 8, int 8, int 0, int 255, int 0xFFFFFF, int 1)\n";
}

// Each row runs on a new object 13, which is kind 2 with local id 3: that kind starts at id 11, so
// 11 + 3 - 1 = 13. The checks run right after the single frame, so a command that put off its
// effect would fail here.
TEST_F(ObjectCommandTest, PropertyCommandsActInTheSameFrame) {
  struct Row {
    const char* name;
    std::string commands;
    std::function<void()> check;
  };
  // Some results come from limits. Rotation wraps at 3600: 3500 + 200 = 3700 gives 100. Opacity is
  // clamped to 0..255: 200 - 300 gives 0 and 300 gives 255. An opacity mode of 2 changes nothing,
  // so the created 200 stays.
  const std::vector<Row> rows = {
      {"position rel", "cmd 137 (int 2, int 3, int 1, int 5, int -3)",
       [] {
         // Mode 1 adds to the created position: 100 + 5 = 105 and 100 - 3 = 97.
         EXPECT_EQ(PositionOf(13).x, 105);
         EXPECT_EQ(PositionOf(13).y, 97);
       }},
      {"position abs", "cmd 137 (int 2, int 3, int 0, int 5, int -3)",
       [] {
         // Mode 0 replaces the position, and a negative coordinate is kept as it is.
         EXPECT_EQ(PositionOf(13).x, 5);
         EXPECT_EQ(PositionOf(13).y, -3);
       }},
      {"rotate", "cmd 139 (int 2, int 3, int 0, int 3500)\ncmd 139 (int 2, int 3, int 1, int 200)",
       [] { EXPECT_EQ(Find(13)->GetRotation(), 100); }},
      {"opacity relative", "cmd 140 (int 2, int 3, int 1, int -300)",
       [] { EXPECT_EQ(Find(13)->GetOpacity(), 0); }},
      {"opacity absolute", "cmd 140 (int 2, int 3, int 0, int 300)",
       [] { EXPECT_EQ(Find(13)->GetOpacity(), 255); }},
      {"opacity mode 2", "cmd 140 (int 2, int 3, int 2, int 10)",
       [] { EXPECT_EQ(Find(13)->GetOpacity(), 200); }},
      {"offset and scale",
       "cmd 136 (int 2, int 3, int 0, int 4, int 6)\n"
       "cmd 138 (int 2, int 3, int 1, int 50, int -10)",
       [] {
         // The offset is set absolutely, the scale relatively. Scale starts at 100 on both axes,
         // so +50 and -10 give 150 and 90.
         POINT offset{0, 0}, scale{0, 0};
         Find(13)->GetOffset(&offset);
         Find(13)->GetScale(&scale);
         EXPECT_EQ(offset.x, 4);
         EXPECT_EQ(offset.y, 6);
         EXPECT_EQ(scale.x, 150);
         EXPECT_EQ(scale.y, 90);
       }},
      {"align, colour, blend, cell",
       "cmd 135 (int 2, int 3, int 1, int 2)\ncmd 141 (int 2, int 3, int 0x123456)\n"
       "cmd 142 (int 2, int 3, int 20)\ncmd 144 (int 2, int 3, int 4)",
       [] {
         // The alignment sits in the low four mode bits and the repeat mode of the later rows in
         // bits 14 and 15, so each check masks out its own part.
         EXPECT_EQ(Find(13)->GetMode() & 0xF, 0x9u);
         EXPECT_EQ(Find(13)->GetColour(), 0x123456u);
         EXPECT_EQ(Find(13)->GetBlendMode(), 20);
         EXPECT_EQ(Find(13)->GetCell(), 4u);
       }},
      {"repeat", "cmd 380 (int 2, int 3, int 1)",
       [] { EXPECT_EQ(Find(13)->GetMode() & 0xC000, 0x4000u); }},
      {"repeat mode 3 counts as 0", "cmd 380 (int 2, int 3, int 2)\ncmd 380 (int 2, int 3, int 3)",
       [] { EXPECT_EQ(Find(13)->GetMode() & 0xC000, 0u); }},
      {"image bank 2", "cmd 143 (int 2, int 3, int 2, int 5, int 1)",
       [] {
         // The image id is bank * 10000000 plus the index less one, as the command counts from 1:
         // 2 * 10000000 + 5 - 1 = 20000004. The last argument picks the cell.
         EXPECT_EQ(Find(13)->GetImageId(), 20000004);
         EXPECT_EQ(Find(13)->GetCell(), 1u);
       }},
      {"image index 0", "cmd 143 (int 2, int 3, int 1, int 0, int 0)",
       [] {
         // Index 0 has no picture. It is logged and the id becomes -1, yet the scenario goes on to
         // its mark.
         EXPECT_EQ(Find(13)->GetImageId(), -1);
         EXPECT_TRUE(Logged("画像インデックスに 0 を指定することはできません。"));
       }},
      {"missing objects",
       "cmd 137 (int 2, int 9, int 0, int 1, int 1)\n"
       "cmd 380 (int 2, int 9, int 1)\ncmd 133 (int 2, int 9)",
       [] {
         // Local id 9 maps to 11 + 9 - 1 = 19. A missing object is logged but is no failure: the
         // mark is still reached and object 13 stays where it was.
         EXPECT_TRUE(Logged("AdvObject 19 ( type=bustup, id=9 ) は存在していません。"));
         EXPECT_EQ(PositionOf(13).x, 100);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // The lock covers the clear alone, so it is free again before the commands run and log.
      std::lock_guard<std::mutex> guard(Lock());
      LogLines().clear();
    }
    scenariotest::Marks().clear();
    // Without this, the create command would take over the object of the previous row instead of
    // making a new one.
    g_AdvObjectManager.DeleteAllObjects();
    EXPECT_TRUE(RunInOneFrame(kCreate3 + row.commands));
    // Fatal, because the checks dereference the object without testing it.
    ASSERT_NE(Find(13), nullptr);
    row.check();
  }
}

TEST_F(ObjectCommandTest, OpacityOutOfRangeLogsOnce) {
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) + "cmd 140 (int 2, int 3, int 0, int 300)"));
  std::lock_guard<std::mutex> guard(Lock());
  int count = 0;
  for (const std::string& line : LogLines())
    if (line.find("不透明度の指定が不正です。") != std::string::npos) ++count;
  EXPECT_EQ(count, 1);
}

// The ids made are 13, 11, 110, 1 and 111. Local id 100 gives 110, the last id of kind 2, and 111
// is the first of kind 3, so the delete of kind 2 is tested right at its upper border.
TEST_F(ObjectCommandTest, CreateTakesOverAndDeleteOfAKindSparesTheOthers) {
  ASSERT_TRUE(RunInOneFrame(kCreate3 + CreateAt(2, 1) + CreateAt(2, 100) + CreateAt(1, 1) +
                            CreateAt(3, 1) +
                            "cmd 148 (int 2, int 3, int 1, int 500, int 0, "
                            "int 1, int 1)"));
  CObject* object = Find(13);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetObjectName(), "bustup-3");
  // The layer base of kind 2, 0x4000000, plus the 5 given in kCreate3.
  EXPECT_EQ(object->GetTask()->GetDrawNode()->GetPriority(), 0x4000005u);
  EXPECT_EQ(object->GetModuleCount(), 1u);

  scenariotest::Marks().clear();
  // Local id 0 in the delete command stands for the whole kind: 13, 11 and 110 go, while 1 and 111
  // remain.
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) + "cmd 133 (int 2, int 0)"));
  EXPECT_EQ(g_AdvObjectManager.GetObjectCount(), 2u);
  EXPECT_NE(Find(1), nullptr);
  EXPECT_NE(Find(111), nullptr);
}

TEST_F(ObjectCommandTest, RecreatingClearsTheModules) {
  ASSERT_TRUE(RunInOneFrame(
      kCreate3 + std::string("cmd 148 (int 2, int 3, int 1, int 500, int 0, int 1, int 1)\n") +
      kCreate3));
  ASSERT_NE(Find(13), nullptr);
  // The motion added between the two creates is gone, while the count of 1 below shows that the id
  // was reused and not doubled.
  EXPECT_EQ(Find(13)->GetModuleCount(), 0u);
  EXPECT_EQ(g_AdvObjectManager.GetObjectCount(), 1u);
}

// Unlike a missing object, these errors stop the scenario before its mark and log E_FAIL,
// 0x80004005. The values lie just past the accepted range: blend 20 passes in the property test
// and 21 fails here, and kinds end at 4.
TEST_F(ObjectCommandTest, CommandsThatFail) {
  const struct {
    const char* commands;
    const char* logged;
  } rows[] = {
      {"cmd 132 (int 2, int 0, int 0, int 0, int 0, int 0, int 8, int 8, int 0, int 255, int 0, "
       "int 1)",
       "id=0 を指定してオブジェクトを作成することはできません。"},
      {"cmd 142 (int 2, int 3, int 21)", "error : blend=21"},
      {"cmd 135 (int 2, int 3, int 3, int 0)", "error : align=(3, 0)"},
      {"cmd 133 (int 5, int 0)", "error : kind=5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.commands);
    {
      std::lock_guard<std::mutex> guard(Lock());
      LogLines().clear();
    }
    g_AdvObjectManager.DeleteAllObjects();
    EXPECT_FALSE(RunInOneFrame(kCreate3 + std::string(row.commands)));
    EXPECT_TRUE(Logged(row.logged));
    EXPECT_TRUE(Logged("code=0x80004005"));
  }
}

// A motion goes to module slot 10 + its motion id: 1 fills slot 11, 10 fills slot 20 and 5 fills
// slot 15. Motion id 11 is out of range, so the last command is logged and adds nothing, which
// leaves three modules.
TEST_F(ObjectCommandTest, MotionCommandsFillTheirSlots) {
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) +
                            "cmd 148 (int 2, int 3, int 1, int 0, int 0, int 40, int 30)\n"
                            "cmd 149 (int 2, int 3, int 10, int 1000, int 0, int 0)\n"
                            "cmd 381 (int 2, int 3, int 5, int 1000, int 1, int 10, int 20, "
                            "int 30, int 40)\n"
                            "cmd 148 (int 2, int 3, int 11, int 10, int 0, int 1, int 1)"));
  CObject* object = Find(13);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->FindModule(11), nullptr);
  EXPECT_NE(object->FindModule(20), nullptr);
  // The cast is unchecked; it holds because command 381 is what filled slot 15.
  auto* transform =
      static_cast<AdvObject::CModule_Animation_KeyFrameMotion*>(object->FindModule(15));
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->GetOption(), 0x380u | 0x2000 | 0x1000);
  EXPECT_EQ(object->GetModuleCount(), 3u);
  EXPECT_TRUE(Logged("MotionID の指定が不正です。"));
  ASSERT_TRUE(Frame(16));
  // Duration 0 became 1 ms: the move is over after one step.
  EXPECT_EQ(PositionOf(13).x, 40);
  EXPECT_EQ(PositionOf(13).y, 30);
  // A finished motion gives up its slot, which is what a move wait on that slot relies on.
  EXPECT_EQ(object->FindModule(11), nullptr);
}

TEST_F(ObjectCommandTest, MoveWaitEndsWithTheMotion) {
  // An empty slot: at once.
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) + "cmd 150 (int 2, int 3, int 2, int 0)"));

  // A running motion: frame by frame until it ends.
  scenariotest::Marks().clear();
  // The move takes 100 ms, so the wait must still hold after the first 16 ms frame.
  Start(std::string(kCreate3) +
            "cmd 148 (int 2, int 3, int 1, int 100, int 0, int 0, int 0)\n"
            "cmd 150 (int 2, int 3, int 1, int 0)",
        &adventure);
  ASSERT_TRUE(Frame(16));
  EXPECT_FALSE(Done());
  // At most 400 ms more, four times the motion's length, so a wait that never ends fails the test
  // instead of hanging it.
  for (int i = 0; i < 10 && !Done(); ++i) ASSERT_TRUE(Frame(40));
  EXPECT_TRUE(Done());
  EXPECT_EQ(PositionOf(13).x, 0);
}

TEST_F(ObjectCommandTest, MoveWaitEndsAtOnceWithScreenEffectsOff) {
  // SetUp turned the effects on; TearDown restores the saved flags whatever is set here.
  g_GameSystemInf.SetScreenEffectFlags(0);
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) +
                            "cmd 148 (int 2, int 3, int 1, int 1000, int 0, int 0, int 0)\n"
                            "cmd 150 (int 2, int 3, int 1, int 0)"));
  // The 1000 ms move is already at its target in the same frame: the time is dropped, not the
  // result.
  EXPECT_EQ(PositionOf(13).x, 0);
  EXPECT_EQ(PositionOf(13).y, 0);
}

// The last argument of command 150 makes the wait skippable. Two frames without input come first,
// to show that the wait holds by itself.
TEST_F(ObjectCommandTest, SkippableMoveWaitEndsOnASkipInput) {
  Start(std::string(kCreate3) +
            "cmd 148 (int 2, int 3, int 1, int 1000, int 0, int 0, int 0)\n"
            "cmd 150 (int 2, int 3, int 1, int 1)",
        &adventure);
  ASSERT_TRUE(Frame(16));
  ASSERT_TRUE(Frame(16));
  EXPECT_FALSE(Done());
  g_InputPlus.SetActionWords(0, 0x1, 0, 0);  // a click this frame
  ASSERT_TRUE(Frame(16));
  // The input words are global, so the click is taken back before it can reach another frame or
  // test.
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_TRUE(Done());
  // The skip carries the move to its target rather than leaving the object halfway.
  EXPECT_EQ(PositionOf(13).x, 0);
  // The click ends this one wait and does not switch on skipping for later ones.
  EXPECT_EQ(GetSkipWaitFlag(), 0);
}

TEST_F(ObjectCommandTest, ImageLoadWaitSpansFramesUntilTheLoadIsDone) {
  Start(std::string(kCreate3) +
            "cmd 143 (int 2, int 3, int 2, int 5, int 0)\n"
            "cmd 145 (int 2, int 0, int 0)",
        &adventure);
  // Start has only linked the task, so the load is requested in the next frame. With the worker
  // paused before that, the picture cannot arrive early and the loading checks do not depend on
  // timing.
  g_ThreadWorker.Pause();
  ASSERT_TRUE(Frame(16));
  ASSERT_TRUE(Find(13)->IsLoading());
  ASSERT_TRUE(Frame(16));
  EXPECT_FALSE(Done());
  WaitForLoad(Find(13));
  ASSERT_TRUE(Frame(16));
  EXPECT_TRUE(Done());
  // The object was created 16 wide and takes the size of the loaded picture.
  EXPECT_EQ(Find(13)->GetWidth(), 40);

  // Forced by its wait flag, or by the skip-wait flag: within the frame.
  for (const char* wait : {"int 1", "int 0"}) {
    scenariotest::Marks().clear();
    g_AdvObjectManager.DeleteAllObjects();
    // With a wait flag of 0 the command would normally span frames; the global skip-wait flag
    // forces it instead.
    if (std::string(wait) == "int 0") SetSkipWaitFlag(1);
    ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) +
                              "cmd 143 (int 2, int 3, int 2, int 4, int 0)\n"
                              "cmd 145 (int 2, int 3, " +
                              wait + ")"));
    EXPECT_FALSE(Find(13)->IsLoading());
    // Global as well, so it is taken back before anything else runs.
    SetSkipWaitFlag(0);
  }
}

// Command 134 finishes a pending load before it acts, even when its argument of 0 hides the
// object: width 40 is there in the same frame without a separate load wait.
TEST_F(ObjectCommandTest, ShowWaitsForThePicture) {
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) + "cmd 143 (int 2, int 3, int 2, int 5, int 0)\n"
                                                    "cmd 134 (int 2, int 3, int 0)"));
  CObject* object = Find(13);
  EXPECT_FALSE(object->IsLoading());
  EXPECT_EQ(object->GetWidth(), 40);
  EXPECT_FALSE(object->IsShown());
  EXPECT_FALSE(object->GetTask()->IsVisible());
}

TEST_F(ObjectCommandTest, ClearAreaTakesZeroToTwoParametersAndNeedsTheAdventure) {
  ASSERT_TRUE(RunInOneFrame(std::string(kCreate3) +
                            "cmd 407 ()\ncmd 407 (int 2)\ncmd 407 (int 2, int 3)\n"
                            "cmd 407 (int 2, int 9)"));
  // The last call names local id 9, which does not exist, and this command passes over it without
  // a log line.
  EXPECT_FALSE(Logged("は存在していません"));

  // The same scenario on a task without the adventure work fails.
  scenariotest::Marks().clear();
  // Start is called directly because RunInOneFrame would put the adventure in place of the null
  // host.
  Start("cmd 407 (int 2, int 3)", nullptr);
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(Done());
  EXPECT_TRUE(Logged("code=0x80004005"));
}

// The example scenario of the data tools' documentation plays through.
TEST_F(ObjectCommandTest, DocumentedExamplePlays) {
  // The example is read from the documentation itself, so a change to either the text or the
  // commands that breaks it shows up here.
  std::ifstream readme(golden::SourceRoot() / "tools/README.md");
  ASSERT_TRUE(readme) << "tools/README.md";
  std::stringstream text;
  text << readme.rdbuf();
  const std::string doc = text.str();
  const size_t intro = doc.find("A scenario that places and animates scene objects");
  ASSERT_NE(intro, std::string::npos);
  // The 4 skips the opening fence, three backquotes and a line break, so the example starts at its
  // first script line.
  const size_t open = doc.find("```\n", intro) + 4;
  const std::string example = doc.substr(open, doc.find("```\n", open) - open);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  ASSERT_EQ(example.rfind("label start\n", 0), 0u);
  // Start writes its own start label, so the one in the example is cut off to avoid a second.
  Start(example.substr(std::string("label start\n").size()), &adventure);
  ASSERT_TRUE(Frame(16));
  ASSERT_NE(Find(13), nullptr);
  EXPECT_TRUE(Find(13)->IsShown());
  EXPECT_EQ(Find(13)->GetWidth(), 16);
  for (int i = 0; i < 40 && !Done(); ++i) ASSERT_TRUE(Frame(100));
  EXPECT_TRUE(Done());
  // The example deletes its object before it ends.
  EXPECT_EQ(Find(13), nullptr);
}

// --- helpers --------------------------------------------------------------------------------------

TEST_F(ObjectCommandTest, IdsLayersAndAnchors) {
  EXPECT_EQ(MakeAdvObjectId(2, 3), 13u);
  // An unknown kind yields all bits set instead of an id.
  EXPECT_EQ(MakeAdvObjectId(5, 3), 0xFFFFFFFFu);
  EXPECT_EQ(MakeBustupObjectId(1), 11u);
  EXPECT_STREQ(GetAdvObjectTypeName(4), "environment");
  EXPECT_STREQ(GetAdvObjectTypeName(9), "unknown");
  // Each pair is the first id and the one past the last: kind 1 holds 1 to 10 and kind 2 holds 11
  // to 110. Kind 0 spans the ranges of the other four.
  const DWORD ranges[5][2] = {{1, 0xFFFFFFF1u}, {1, 11}, {11, 111}, {111, 121}, {121, 131}};
  for (BYTE kind = 0; kind < 5; ++kind) {
    DWORD first = 0, end = 0;
    ASSERT_TRUE(GetAdvObjectIdRange(kind, &first, &end));
    EXPECT_EQ(first, ranges[kind][0]);
    EXPECT_EQ(end, ranges[kind][1]);
  }
  DWORD first = 0;
  EXPECT_FALSE(GetAdvObjectIdRange(5, &first, &first));
  EXPECT_FALSE(GetAdvObjectIdRange(1, nullptr, &first));

  // Layer 0 means the default given second: default 3 gives 3 * 0x2000000 = 0x6000000.
  EXPECT_EQ(GetAdvObjectLayerPriority(0, 3), 0x6000000u);
  EXPECT_EQ(GetAdvObjectLayerPriority(4, 2), 0xF7000000u);
  EXPECT_EQ(GetAdvObjectLayerBits(0, 2), 0x10u);
  // This has to stand before the bad calls below, since the log keeps their lines.
  EXPECT_FALSE(Logged("error : layer="));
  // With neither a layer nor a usable default, the call logs and falls back to 0x2000000.
  EXPECT_EQ(GetAdvObjectLayerPriority(0, 0), 0x2000000u);
  EXPECT_TRUE(Logged("error : layer=0, default=0"));
  EXPECT_EQ(GetAdvObjectLayerPriority(7, 1), 0x2000000u);
  EXPECT_TRUE(Logged("error : layer=7, default=1"));
  EXPECT_EQ(GetHorizontalAlignBits(2) | GetVerticalAlignBits(1), 0x6u);
  // An alignment of 3 gives no bits here, whereas the align command refuses it as an error.
  EXPECT_EQ(GetHorizontalAlignBits(3) | GetVerticalAlignBits(3), 0u);
}

TEST_F(ObjectCommandTest, BackgroundContentKinds) {
  CManager* m = &g_AdvObjectManager;
  // Refused in turn: no manager, local ids 0 and 11 outside 1..10, and content kind 3 outside
  // 0..2. The count of 0 afterwards shows that no refused call leaves an object behind.
  EXPECT_EQ(CreateBgObject(nullptr, 1, 0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(CreateBgObject(m, 0, 0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(CreateBgObject(m, 11, 0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(CreateBgObject(m, 1, 0, 0, 3, 0), E_INVALIDARG);
  EXPECT_EQ(g_AdvObjectManager.GetObjectCount(), 0u);

  ASSERT_EQ(CreateBgObject(m, 1, 0, 0, 0, 1), S_OK);  // picture 1 of bg0000
  // The meaning of the last argument follows the content kind before it: a picture index for 0, a
  // colour for 1, and a size for 2 with the height in the high word and the width in the low word.
  ASSERT_EQ(CreateBgObject(m, 2, 0, 3, 1, 0x000000FFu), S_OK);
  ASSERT_EQ(CreateBgObject(m, 3, 4, 0, 2, (20u << 16) | 30u), S_OK);
  CObject* picture = Find(1);
  ASSERT_NE(picture, nullptr);
  // Bank 1 plus the index as given: unlike command 143, this helper counts pictures from 0.
  EXPECT_EQ(picture->GetImageId(), 10000001);
  WaitForLoad(picture);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(picture->GetWidth(), 64);

  CObject* colour = Find(2);
  EXPECT_EQ(colour->GetObjectName(), "bg-2");
  EXPECT_EQ(colour->GetWidth(), 1024);
  EXPECT_EQ(colour->GetHeight(), 576);
  EXPECT_EQ(colour->GetImageId(), 60000000);
  EXPECT_EQ(colour->GetModuleCount(), 1u);
  // Layer 0 falls to the background default, 0x2000000, plus the 3 passed in.
  EXPECT_EQ(colour->GetTask()->GetDrawNode()->GetPriority(), 0x2000003u);

  CObject* area = Find(3);
  EXPECT_EQ(area->GetImageId(), 0);
  EXPECT_EQ(area->GetWidth(), 30);
  EXPECT_EQ(area->GetHeight(), 20);
  EXPECT_EQ(area->GetMode() & 0x30, 0x30u);

  // Taken over: a picture again, the colour module gone.
  ASSERT_EQ(CreateBgObject(m, 2, 0, 3, 0, 0), S_OK);
  // The object is reused in place, so pointers to it stay valid; its content and modules are what
  // change.
  EXPECT_EQ(Find(2), colour);
  EXPECT_EQ(colour->GetModuleCount(), 0u);
  EXPECT_TRUE(DeleteBgObject(m, 3));
  // Id 11 already belongs to kind 2, so the background helper refuses it.
  EXPECT_FALSE(DeleteBgObject(m, 11));
  EXPECT_TRUE(DeleteBgObjects(m));
  EXPECT_FALSE(DeleteBgObjects(nullptr));
  EXPECT_EQ(g_AdvObjectManager.GetObjectCount(), 0u);
}

}  // namespace
