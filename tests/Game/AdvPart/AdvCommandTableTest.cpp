// The adventure command table: every slot bound or empty as the command list
// says, empty and out-of-range codes end the application through the box,
// and the interpreter's per-frame rules hold with this table.
#include <gtest/gtest.h>

#include <set>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioTestSupport.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/AdvPart/GameCommandRunner.h"

namespace {

class AdvCommandTableTest : public scenariotest::ScenarioFixture {
 protected:
  // Creates a scenario task on the adventure's table and sends it to the label "start" of the
  // given script. The script does not run yet: the first RunFrame links the task, the second runs
  // its commands. The checks are EXPECTs, so a failed creation is reported but does not stop the
  // test here.
  CTaskInfo* StartAdv(const std::string& file) {
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalScenarioVariables(),
                                 GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                                 GetAdvScriptCommandTable(), GetAdvScriptCommandCount(),
                                 &ScriptStd_Skip, nullptr, &adventure),
              S_OK);
    EXPECT_EQ(ScenarioTaskJumpToLabel(task, file.c_str(), "start", false), S_OK);
    EXPECT_EQ(ScenarioTaskDispatch(task), S_OK);
    return task;
  }
  // The tasks get a pointer to this object as their context, so it has to live as long as they do.
  AdvPart::CTWork_Adventure adventure;
};

// Both ends are included: Range(0, 54) gives 55 codes.
std::set<int> Range(int first, int last) {
  std::set<int> codes;
  for (int c = first; c <= last; ++c) codes.insert(c);
  return codes;
}

// Builds the set of codes that must have a handler, group by group, and compares it with the
// table. A newly bound code has to be added to a group here, or the loop at the end fails for it.
TEST_F(AdvCommandTableTest, EverySlotIsBoundOrEmptyAsListed) {
  ASSERT_EQ(GetAdvScriptCommandCount(), 409u);
  const ScenarioStepFunc* table = GetAdvScriptCommandTable();
  std::set<int> bound = Range(0, 54);
  // Code 1 is taken out of the basic range but comes back with the text and window codes below, so
  // it is expected to be bound.
  bound.erase(1);
  for (int c : {102, 103, 365, 366, 334, 148, 149, 150, 380, 381, 407, 402}) bound.insert(c);
  for (int c = 132; c <= 145; ++c) bound.insert(c);
  for (int c :
       {85,  86,  87,  88,  89, 90, 91, 92, 93, 94,  95,  96,  105, 106, 286, 382, 383, 384, 385,
        403, 404, 405, 406, 55, 56, 57, 58, 59, 107, 168, 169, 170, 171, 317, 313, 97,  98,  99})
    bound.insert(c);
  // Choices, pictures, transitions, multi-screen.
  for (int c :
       {100, 101, 124, 125, 126, 127, 128, 129, 130, 131, 146, 151, 152, 153, 398, 399, 400, 401})
    bound.insert(c);
  // Text, windows, dialogs.
  for (int c : Range(60, 84)) bound.insert(c);
  for (int c : {1, 104, 167, 293, 294, 295, 306, 331, 340}) bound.insert(c);
  // Screen effects, with 114, 121 and 122 reserved.
  for (int c : Range(108, 123)) bound.insert(c);
  for (int c : Range(268, 271)) bound.insert(c);
  // Game-level fades and moment effects.
  for (int c : {336, 337, 338, 347, 348, 371, 372, 373}) bound.insert(c);
  // The extra effect.
  for (int c : {342, 343, 344, 345, 346, 355, 356, 357, 358, 359, 360, 361, 363, 364})
    bound.insert(c);
  // The overlay animation, the leaves, the full-screen sequence and the scroll.
  for (int c : {349, 350, 351, 352, 353, 354, 362, 370}) bound.insert(c);
  // The battle.
  bound.insert(341);
  // The staff roll.
  bound.insert(166);
  // Movies and movie textures.
  for (int c : {172, 392, 393, 394, 395, 396, 397}) bound.insert(c);
  // Sprite sequences, the small game-level commands and the sound-effect streams.
  for (int c : Range(386, 391)) bound.insert(c);
  for (int c : {335, 339, 367, 368, 369, 375, 408, 374, 376, 377, 378, 379}) bound.insert(c);
  // The wed object's 3D-object commands.
  for (int c : Range(154, 165)) bound.insert(c);
  // Compares in both directions: a listed code without a handler fails, and so does a handler
  // nobody listed. Code 147 is in no group, so its slot must be null.
  for (int code = 0; code < 409; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(table[code] != nullptr, bound.count(code) == 1);
  }
  for (int c : {2, 3, 4, 5, 6, 7, 8, 9, 11}) EXPECT_EQ(table[c], &ScriptStd_Skip);
  EXPECT_EQ(table[0], &ScriptStd_Nop);
  EXPECT_EQ(table[33], &ScriptMath_Assign);
  EXPECT_EQ(table[53], &ScriptMath_Random);
  EXPECT_EQ(table[334], &BootExample);
  // Two codes may share one handler; 14 is the one named "IfRv".
  EXPECT_EQ(table[14], table[24]);
}

// 147 lies inside the table but has no handler, while 409 is the first code past its end. Both
// must show the same box, but just the second is checked for the log line about an invalid ID.
TEST_F(AdvCommandTableTest, EmptyAndOutOfRangeCodesEndTheApplicationThroughTheBox) {
  for (int code : {147, 409}) {
    SCOPED_TRACE(code);
    tasktest::LogLines().clear();
    const std::string name = "bad" + std::to_string(code);
    Write(name, "label start\ncmd " + std::to_string(code) + " ()\n");
    CTaskInfo* task = StartAdv(name);
    RunFrame();
    RunFrame(false);
    if (code == 409) {
      EXPECT_TRUE(tasktest::LogHas("スクリプトのコマンドＩＤが不正です。"));
    }
    const auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("無効な、または利用禁止されているコマンドが使用されました。"),
              std::string::npos);
    // Flushes an exit error that may still be pending and drops its box, so the count for the next
    // code starts from zero.
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    EndTask(task);
    RunFrame();
  }
}

// Code 34 adds to the variable, and 0x8001 is the one Local(1) reads. The second frame makes the
// 50 additions and stops at code 103, giving 50; the third goes on behind it, adds 100 and stops
// at the next 103, giving 150.
TEST_F(AdvCommandTableTest, FiftyAssignmentsRunInOneFrameAndAWaitingStepRunsAgainNextFrame) {
  std::string source = "label start\n";
  for (int i = 1; i <= 50; ++i) source += "cmd 34 (var 0x8001, int 1)\n";
  source += "cmd 103 ()\ncmd 34 (var 0x8001, int 100)\ncmd 103 ()\ncmd 103 ()\n";
  Write("many", source);
  StartAdv("many");
  RunFrame();  // linked this frame
  RunFrame();
  EXPECT_EQ(Local(1), 50);
  RunFrame();
  EXPECT_EQ(Local(1), 150);
}

// A command written by its name.
std::string Cmd(const char* name) {
  // An unknown name gives -1. The EXPECT reports it, but the text is still built, with that number
  // in it.
  const LONG code = FindAdvScriptCommand(name);
  EXPECT_GE(code, 0) << name;
  return "cmd " + std::to_string(code);
}

TEST_F(AdvCommandTableTest, BindingRefusesACodeBoundTwiceOrNamedOtherwise) {
  CAdvCommandTable table;
  // A row with a null handler lists a code and its name without building it.
  const SAdvCommandBinding first[] = {{100, &ScriptStd_Nop, "Choice"}, {108, nullptr, "Vibrate"}};
  ASSERT_EQ(table.Bind(first), S_OK);
  struct Case {
    const char* what;
    SAdvCommandBinding row;
    HRESULT expected;
  };
  // The cases run in order on one table, so each meets what the earlier ones left. The refused
  // rows must not change it: 108 is still unbuilt when its handler arrives in the fourth case.
  for (const Case& c : {Case{"bound twice", {100, &ScriptStd_Skip, "Choice"}, E_INVALIDARG},
                        Case{"other name", {108, &ScriptStd_Skip, "Flash"}, E_INVALIDARG},
                        Case{"outside", {409, &ScriptStd_Skip, "Outside"}, E_INVALIDARG},
                        Case{"listed, now built", {108, &ScriptStd_Skip, "Vibrate"}, S_OK},
                        Case{"listed again", {100, nullptr, "Choice"}, S_OK}}) {
    SCOPED_TRACE(c.what);
    const SAdvCommandBinding rows[] = {c.row};
    EXPECT_EQ(table.Bind(rows), c.expected);
  }
  // Neither the refused second handler nor the later null row has replaced the first handler.
  EXPECT_EQ(table.Handlers()[100], &ScriptStd_Nop);
  EXPECT_EQ(table.Handlers()[108], &ScriptStd_Skip);
  EXPECT_STREQ(table.Name(108), "Vibrate");
  // The refused row has not left its name behind either.
  EXPECT_EQ(table.Find("Flash"), -1);
}

TEST_F(AdvCommandTableTest, CommandsHaveTheirNamesAndAnUnbuiltOneIsLoggedByItsCode) {
  EXPECT_EQ(FindAdvScriptCommand("VarAdd"), 34);
  EXPECT_EQ(FindAdvScriptCommand("IfRv"), 14);
  EXPECT_STREQ(GetAdvCommandTable().Name(399), "ScreenSwap2");
  EXPECT_EQ(GetAdvCommandTable().Name(147), nullptr);
  tasktest::LogLines().clear();
  // Every listed command is built now: an unbuilt code is one without a name.
  Write("named", "label start\n" + Cmd("VarAdd") + " (var 0x8001, int 5)\ncmd 147 ()\n");
  CTaskInfo* task = StartAdv("named");
  RunFrame();
  RunFrame(false);
  // The addition before the bad command has taken effect, so the name led to a working code and
  // the failure came from 147.
  EXPECT_EQ(Local(1), 5);
  EXPECT_TRUE(tasktest::LogHas("指定されたコマンドは利用できません。\nID=147"));
  EXPECT_TRUE(tasktest::LogHas("command 147 (no name)"));
  kp::platform::TakeRecordedMessageBoxes();
  ShowExitErrorBox(nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  EndTask(task);
  RunFrame();
}

}  // namespace
