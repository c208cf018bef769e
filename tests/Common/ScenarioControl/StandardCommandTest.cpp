// The standard commands run in scenarios: branches, switch, compound
// conditions, jumps, calls and returns across files, the timed wait, the
// yield; and the skip and auto state they update.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/ScenarioControl/ScenarioTestSupport.h"

namespace {

using scenariotest::Marks;
using scenariotest::ScenarioFixture;

// Writes small scenarios, runs them frame by frame and judges them by their marks: command 200
// records its number in Marks(), and command 201 holds the scenario so that nothing after it runs.
class StandardCommandTest : public ScenarioFixture {
 protected:
  // Starts name at "start" and runs frames until the first mark (at most 3).
  CTaskInfo* Run(const std::string& name) {
    CTaskInfo* task = Start(name);
    // The first frame only links the task, so a mark needs at least a second one. Without any mark
    // the task is still returned and Marks() stays empty.
    for (int i = 0; i < 3 && Marks().empty(); ++i) RunFrame();
    return task;
  }

  // A branch command at "start"; the command after it marks 0. Its targets
  // mark 1: "yes" then waits, "yesc" returns (a call marks 1, then 0).
  std::vector<LONG> Branch(const std::string& command) {
    // Numbers the scenarios so that each call within a test writes a file of its own.
    const std::string name = std::string("b").append(std::to_string(++scenarios));
    Write(name, R"(
      label start
      return back
      )" + command + R"(
      cmd 200 (int 0)
      cmd 201 (int 1000)
      label yes
      cmd 200 (int 1)
      cmd 201 (int 1000)
      label yesc
      cmd 200 (int 1)
      cmd 10 ()
    )");
    // Marks of an earlier call in the same test must not count for this one.
    Marks().clear();
    CTaskInfo* task = Run(name);
    // Ends the waiting task and runs one more frame, so the next call starts without it.
    EndTask(task);
    RunFrame();
    return Marks();
  }

  // Counts the scenarios written by Branch and gives them their names.
  int scenarios = 0;
  // The three outcomes of Branch: a jump marks 1 and stays there, a call marks 1 and comes back to
  // mark 0, and a branch not taken falls through to mark 0.
  const std::vector<LONG> jumped{1};
  const std::vector<LONG> called{1, 0};
  const std::vector<LONG> passed{0};
};

TEST_F(StandardCommandTest, CompareBranchesCompareSignedValues) {
  struct Case {
    int code;
    LONG a, b;
    bool taken;
  };
  // The negative operands would compare the other way round as unsigned numbers. INT32_MIN against
  // INT32_MAX also rules out comparing by subtraction: the difference wraps to 1 in 32 bits and
  // would look greater than 0.
  const Case cases[] = {
      {15, 3, 3, true},   {15, 3, 4, false},
      {16, 3, 4, true},   {16, 4, 4, false},
      {17, -1, 0, true},  {17, 0, -1, false},
      {18, 0, -1, true},  {18, -1, -1, false},
      {19, 5, 5, true},   {19, 6, 5, false},
      {20, -2, -2, true}, {20, -3, -2, false},
      {25, 3, 3, true},   {27, INT32_MIN, INT32_MAX, true},
      {30, 1, 2, false},
  };
  for (const Case& c : cases) {
    // Mode 1 jumps, mode 2 calls.
    for (int mode : {1, 2}) {
      SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.a) + " " + std::to_string(c.b) +
                   " mode " + std::to_string(mode));
      // The int 0 after the label means the current file. A call needs one operand more than a
      // jump, the label to return to.
      const std::string command = "cmd " + std::to_string(c.code) + " op=" + std::to_string(mode) +
                                  " (int " + std::to_string(c.a) + ", int " + std::to_string(c.b) +
                                  (mode == 1 ? ", str \"yes\"" : ", str \"yesc\"") + ", int 0" +
                                  (mode == 2 ? ", str \"back\")" : ")");
      EXPECT_EQ(Branch(command), !c.taken ? passed : mode == 1 ? jumped : called);
    }
  }
}

TEST_F(StandardCommandTest, BranchOnResultComparesRv) {
  // Set before the scenario starts and still in place when its command compares it.
  Rv() = 4;
  EXPECT_EQ(Branch(R"(cmd 14 op=1 (int 4, str "yes", int 0))"), jumped);
  EXPECT_EQ(Branch(R"(cmd 24 op=2 (int 4, str "yesc", int 0, str "back"))"), called);
  EXPECT_EQ(Branch(R"(cmd 14 op=1 (int 5, str "yes", int 0))"), passed);
  // The result variable may also be read as a variable parameter.
  EXPECT_EQ(Branch(R"(cmd 14 op=1 (var 0x8000, str "yes", int 0))"), jumped);
}

TEST_F(StandardCommandTest, AModeOtherThanJumpOrCallEndsTheApplication) {
  // Modes 3 and 0 belong to no branch, and command 23 refuses mode 1 although the branches accept
  // it.
  for (const char* command : {R"(cmd 15 op=3 (int 1, int 1, str "yes", int 0))",
                              R"(cmd 14 op=0 (int 0, str "yes", int 0))",
                              R"(cmd 23 op=1 (str "back", str "yes", int 0))"}) {
    SCOPED_TRACE(command);
    Write("m", std::string("label start\n") + command + "\n");
    CTaskInfo* task = Start("m");
    RunFrame();
    // The command runs in this second frame, after the first has linked the task.
    RunFrame(false);
    EXPECT_TRUE(HasExitError());
    // Clears up after the round: the error is shown, the recorded boxes are taken and the task is
    // ended before the next command is tried.
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    EndTask(task);
    RunFrame();
  }
}

TEST_F(StandardCommandTest, SwitchTakesTheFirstMatchingCaseOrTheDefault) {
  // The operands are the selector, the default label and its file, then a value, label and file
  // for each case. The value 1 appears twice, so selector 1 must reach "yes" and not "two".
  const std::string cases =
      R"(var 0x8000, str "dflt", int 0, int 1, str "yes", int 0, int 1, str "two", int 0,
         int 2, str "two", int 0)";
  for (LONG selector : {1, 2, 7}) {
    SCOPED_TRACE(selector);
    Rv() = selector;
    const std::string name = std::string("s").append(std::to_string(selector));
    Write(name, R"(
      label start
      return back
      cmd 22 op=2 ()" +
                    cases + R"(, str "back")
      cmd 200 (int 0)
      cmd 201 (int 1000)
      label yes
      cmd 200 (int 1)
      cmd 10 ()
      label two
      cmd 200 (int 2)
      cmd 10 ()
      label dflt
      cmd 200 (int 3)
      cmd 10 ()
    )");
    Marks().clear();
    CTaskInfo* task = Run(name);
    // Selector 7 matches no case and ends at the default, which marks 3. The 0 after each target
    // shows that the call returned.
    const LONG target = selector == 1 ? 1 : selector == 2 ? 2 : 3;
    EXPECT_EQ(Marks(), (std::vector<LONG>{target, 0}));
    EndTask(task);
    RunFrame();
  }
  // The label "nowhere" is not in the scenario that Branch writes, so this also shows that a
  // target not taken is not looked up.
  Rv() = 9;
  EXPECT_EQ(Branch(R"(cmd 32 op=1 (int 9, str "yes", int 0, int 3, str "nowhere", int 0))"),
            jumped);
}

TEST_F(StandardCommandTest, CompoundConditionsGiveAndPrecedenceAndStopEarly) {
  // An operand that logs when it is read: a variable outside the stores.
  const std::string unread = "var 0x9000";
  // A condition is a left value, an operator and a right value. From the second one on a connector
  // stands in front, 1 for and, 2 for or. Operators 0 to 3 are equal, not equal, less, and greater
  // or equal.
  struct Case {
    std::string conditions;  // flag, first condition, then groups of four
    bool taken;
    bool readsUnread;
  };
  const Case cases[] = {
      {"int 0, int 1, int 0, int 2", true, false},  // flag 0: true whatever follows
      {"int 1, int 1, int 0, int 1", true, false},
      {"int 1, int 1, int 0, int 2", false, false},
      {"int 1, int 1, int 1, int 2", true, false},
      {"int 1, int -1, int 2, int 0", true, false},  // signed <
      {"int 1, int 0, int 2, int -1", false, false},
      {"int 1, int 5, int 3, int 5", true, false},  // >=
      {"int 1, int 5, int 9, int 6", true, false},  // unknown operator: true
      // P or Q with P true: Q is not evaluated.
      {"int 1, int 1, int 0, int 1, int 2, " + unread + ", int 0, int 0", true, false},
      // P and Q or R with P false: R alone decides.
      {"int 1, int 0, int 0, int 1, int 1, " + unread +
           ", int 0, int 0, int 2, int 3, int 0, "
           "int 3",
       true, false},
      // P and Q with P true: Q is evaluated.
      {"int 1, int 1, int 0, int 1, int 1, " + unread + ", int 0, int 1", false, true},
      // (P and Q) or (R and S) with P, Q false and R, S true.
      {"int 1, int 0, int 0, int 1, int 1, int 0, int 0, int 1, int 2, int 2, int 0, int 2, "
       "int 1, int 3, int 0, int 3",
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    // The log check below must see only the reads of this case.
    tasktest::LogLines().clear();
    // Command 365 jumps and takes the target first. Command 366 calls and takes the return label
    // in front of the target; both get the same conditions.
    EXPECT_EQ(Branch("cmd 365 op=1 (str \"yes\", int 0, " + c.conditions + ")"),
              c.taken ? jumped : passed);
    EXPECT_EQ(tasktest::LogHas("variable index"), c.readsUnread);
    EXPECT_EQ(Branch("cmd 366 op=2 (str \"back\", str \"yesc\", int 0, " + c.conditions + ")"),
              c.taken ? called : passed);
  }
}

TEST_F(StandardCommandTest, CallsAcrossFilesReturnToTheCallerWithItsFileAndDigest) {
  const std::string mainBytes = Write("main", R"(
    label start
    cmd 200 (int 1)
    return back
    cmd 23 op=2 (str "back", str "entry", str "sub")
    cmd 200 (int 3)
    cmd 201 (int 1000)
  )");
  Write("sub", R"(
    cmd 0 ()
    label entry
    cmd 200 (int 2)
    cmd 201 (int 2)
    cmd 10 ()
  )");
  // One frame is enough for both marks: commands run on until one waits, also across the change of
  // file.
  CTaskInfo* task = Run("main");
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2}));
  // While the called file runs, the one frame on the stack holds the way back, and both file name
  // and digest already belong to "sub".
  EXPECT_EQ(g_LocalSceneParam.GetCallStackSize(), 1u);
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "sub");
  EXPECT_FALSE(ScenarioTaskDigestDiffers(task, g_LocalSceneParam.GetScenarioDigest()));
  // The wait in "sub" lasts two frames; in the second the return and the next mark of "main"
  // follow at once.
  RunFrame();
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(g_LocalSceneParam.GetCallStackSize(), 0u);
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "main");
  // The task keeps a file name of its own beside the one in the scene parameters, and the return
  // has to restore both.
  EXPECT_STREQ(Work(task)->GetFileName(), "main");
  EXPECT_FALSE(ScenarioTaskDigestDiffers(task, g_LocalSceneParam.GetScenarioDigest()));
  EXPECT_EQ(g_LocalSceneParam.GetScenarioPosition(), 64u);  // the wait after the mark
  (void)mainBytes;
}

TEST_F(StandardCommandTest, CallWithArgumentsPassesValuesAndVariables) {
  Write("main", R"(
    label start
    return back
    cmd 12 (str "fn", str "sub", int 5, var 0x8001, str "back")
    cmd 200 (int 1)
    cmd 201 (int 1000)
  )");
  // The arg numbers fit the operands of command 12 counted from 0, label and file included: arg 2
  // is the 5 and arg 3 the variable.
  Write("sub", R"(
    call fn
    cmd 33 (var 0x8002, arg 2)
    cmd 34 (arg 3, int 10)
    cmd 10 ()
  )");
  // The variable is passed itself and not its value: the 10 added to arg 3 in "sub" turns this 7
  // into 17 in the caller's slot.
  Local(1) = 7;
  CTaskInfo* task = Run("main");
  EXPECT_EQ(Local(2), 5);
  EXPECT_EQ(Local(1), 17);
  // The return takes the arguments off as well as the call frame.
  EXPECT_EQ(Work(task)->GetReader()->GetArgStackCount(), 0u);
  EXPECT_EQ(g_LocalSceneParam.GetCallStackSize(), 0u);
  EXPECT_STREQ(Work(task)->GetFileName(), "main");
}

TEST_F(StandardCommandTest, JumpsWithinAndAcrossFiles) {
  // The first jump stays in the file and passes over the mark of 0; the second names another file.
  Write("main", R"(
    label start
    cmd 13 (str "here", int 0)
    cmd 200 (int 0)
    label here
    cmd 200 (int 1)
    cmd 13 (str "entry", str "sub")
  )");
  Write("sub", "cmd 0 ()\nlabel entry\ncmd 200 (int 2)\ncmd 201 (int 1000)\n");
  Run("main");
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2}));
  EXPECT_STREQ(g_LocalSceneParam.GetScenarioFileName(), "sub");
}

TEST_F(StandardCommandTest, AJumpToAMissingLabelNamesTheFile) {
  Write("main", "label start\ncmd 13 (str \"nowhere\", int 0)\n");
  // Start and not Run, since this scenario never makes a mark to wait for.
  Start("main");
  RunFrame();
  RunFrame(false);
  EXPECT_TRUE(
      tasktest::LogHas("シナリオファイル \"main\" 内にラベル \"nowhere\" が存在していません。"));
}

TEST_F(StandardCommandTest, ReturnWithAnEmptyCallStackEndsTheApplication) {
  Write("main", "label start\ncmd 10 ()\n");
  CTaskInfo* task = Start("main");
  RunFrame();
  RunFrame(false);
  EXPECT_TRUE(
      tasktest::LogHas("コールスタックが空です。これ以上 return/ret を実行することはできません。"));
  EXPECT_TRUE(HasExitError());
  // Called directly, the return fails with a code and logs a message of its own, different from
  // the one the command logs.
  EXPECT_EQ(ScenarioReturn(task), MAKE_HRESULT_VALUE(0x80070103));
  EXPECT_TRUE(tasktest::LogHas("コールスタックが空です。これ以上戻ることはできません。"));
}

TEST_F(StandardCommandTest, AReturnFrameFromASaveCannotLeaveTheDataFolder) {
  Write("main", "label start\ncmd 201 (int 1000)\n");
  // The file exists and has the label "back", so a return that followed the path would find its
  // target. The refusal therefore comes from the path alone.
  dir.write("outside.cd3", scenariotest::CompileScenario(
                               "return back\ncmd 23 op=2 (str \"back\", str \"x\", int 0)\n"));
  CTaskInfo* task = Start("main");
  // Zeroed first, so the fields not set below are 0.
  SCallStackEntry frame = {};
  std::strcpy(frame.fileName, "..\\..\\outside");
  std::strcpy(frame.label, "back");
  ASSERT_EQ(g_LocalSceneParam.PushCallStack(&frame), S_OK);
  EXPECT_EQ(ScenarioReturn(task), E_ACCESSDENIED);
  // The refused return leaves the task in the file it was running.
  EXPECT_STREQ(Work(task)->GetFileName(), "main");
}

TEST_F(StandardCommandTest, TheTimedWaitCountsTheClampedStepAndMayBeCut) {
  // The first operand of command 102 is the time in milliseconds, the second says whether input
  // may cut the wait.
  Write("main", R"(
    label start
    cmd 102 (int 250, int 0)
    cmd 200 (int 1)
    cmd 102 (int 1000, int 1)
    cmd 200 (int 2)
    cmd 102 (int 0, int 1)
    cmd 200 (int 3)
    cmd 201 (int 1000)
  )");
  Start("main");
  // Not skippable: skip input changes nothing; 250 ms are three steps of 100.
  g_InputPlus.SetActionWords(0, 0x1, 0x1, 0);
  SetFrameStep(100);
  RunFrame();  // the task is linked
  SetFrameStep(100);
  RunFrame();  // the wait starts; the skip-wait flag is cleared
  EXPECT_EQ(GetScriptWaitRemaining(), 250u);
  // The starting frame takes nothing off; the next two leave 250 - 100 = 150 and then 50. The
  // third step would pass 0 and ends the wait.
  for (DWORD left : {150u, 50u}) {
    SetFrameStep(100);
    RunFrame();
    EXPECT_EQ(GetScriptWaitRemaining(), left);
    EXPECT_TRUE(Marks().empty());
  }
  // Input and flag are cleared before the first wait ends, because the skippable wait starts in
  // that same frame and could be cut by them.
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  SetSkipWaitFlag(0);
  SetFrameStep(100);
  RunFrame();  // ends: rv 0; the next wait (skippable) starts in the same frame
  EXPECT_EQ(Marks(), (std::vector<LONG>{1}));
  EXPECT_EQ(Rv(), 0);
  SetFrameStep(100);
  RunFrame();
  EXPECT_EQ(GetScriptWaitRemaining(), 900u);
  // A click cuts the skippable wait in the same step: rv 1. The wait of 0 ms
  // that follows ends at its first step, one frame later.
  g_InputPlus.SetActionWords(0, 0x1, 0x1, 0);
  // The step of 16 ms alone would leave 884 ms, so the mark of 2 can only come from the click.
  SetFrameStep(16);
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(Rv(), 1);
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  SetFrameStep(16);
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2, 3}));
}

TEST_F(StandardCommandTest, ANonSkippableWaitClearsTheSkipWaitFlag) {
  Write("main", "label start\ncmd 102 (int 1000, int 0)\n");
  Start("main");
  // Set after the start but before the first frame, so the flag is up when the wait begins.
  SetSkipWaitFlag(1);
  RunFrame();
  RunFrame();
  EXPECT_EQ(GetSkipWaitFlag(), 0);
  EXPECT_EQ(GetScriptWaitRemaining(), 1000u);
}

TEST_F(StandardCommandTest, YieldLeavesTheNextCommandForTheNextFrame) {
  // Without command 103 both marks would come in the same frame, as neither command 200 waits.
  Write("main", R"(
    label start
    cmd 200 (int 1)
    cmd 103 ()
    cmd 200 (int 2)
    cmd 201 (int 1000)
  )");
  Run("main");
  EXPECT_EQ(Marks(), (std::vector<LONG>{1}));
  RunFrame();
  EXPECT_EQ(Marks(), (std::vector<LONG>{1, 2}));
}

TEST_F(StandardCommandTest, NoOperationsStepOn) {
  // Command 54 carries operands, which have to be stepped over as well for the mark behind it to
  // be reached.
  Write("main", R"(
    label start
    cmd 0 ()
    cmd 5 ()
    cmd 54 (int 3, str "x")
    cmd 200 (int 1)
    cmd 201 (int 1000)
  )");
  Run("main");
  EXPECT_EQ(Marks(), (std::vector<LONG>{1}));
}

// --- skip and auto state --------------------------------------------------------------

TEST_F(StandardCommandTest, AClickEndsAutoModeAndLatchesTheSkipWaitFlag) {
  // Both modes are on, but only the setting for auto mode is, so the click may end just one of
  // them.
  SetAutoMode(true);
  SetSkipMode(true);
  g_GameSystemInf.SetAutoCancelOnClick(true);
  g_InputPlus.SetActionWords(0, 0x1, 0x1, 0);
  UpdateSkipState();
  EXPECT_FALSE(IsAutoMode());
  EXPECT_TRUE(IsSkipMode());  // its setting is off
  EXPECT_EQ(GetSkipWaitFlag(), 1);

  // Lowered again so that the check further down can see the flag being raised a second time.
  SetSkipWaitFlag(0);
  g_GameSystemInf.SetSkipCancelOnChoice(true);
  EXPECT_TRUE(CancelAutoSkipAtChoice());
  EXPECT_FALSE(IsSkipMode());
  // The click is still in the input words; with false the check does not report it.
  EXPECT_FALSE(CheckTextSkipInput(false));
  EXPECT_TRUE(CheckTextSkipInput(true));
  EXPECT_EQ(GetSkipWaitFlag(), 1);
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_FALSE(CheckTextSkipInput(true));
}

TEST_F(StandardCommandTest, TheWheelCountsOnlyWhenTheSettingSaysSo) {
  // The high word holds the signed wheel movement, 120 for each notch. The cast to WORD keeps the
  // sign of -120 from spreading into the bits above it.
  OnMouseWheel(static_cast<WPARAM>(static_cast<WORD>(-120)) << 16);  // towards the player
  ASSERT_EQ(GetMouseWheelNotches(), -1);
  EXPECT_FALSE(IsSkipInput());
  EXPECT_FALSE(IsTextAdvanceInput());
  EXPECT_FALSE(IsAnyUserInput());
  g_GameSystemInf.SetWheelAdvancesText(true);
  EXPECT_TRUE(IsSkipInput());
  EXPECT_TRUE(IsTextAdvanceInput());
  EXPECT_TRUE(IsAnyUserInput());
  // The end of the frame uses up the notch. If it stayed, the next one in the other direction
  // would bring the sum to 0 and the skip check below would fail.
  EndFrameWheel(16);
  OnMouseWheel(static_cast<WPARAM>(120) << 16);  // away: no advance
  EXPECT_TRUE(IsSkipInput());
  EXPECT_FALSE(IsTextAdvanceInput());
  EndFrameWheel(16);
  EXPECT_FALSE(IsSkipInput());
  g_InputPlus.SetActionWords(kActionFastForwardHeld, 0, 0, 0);
  EXPECT_TRUE(IsSkipInput());
  EXPECT_TRUE(IsTextAdvanceInput());
  // A press of another action counts as user input but neither skips nor advances the text.
  g_InputPlus.SetActionWords(0, kActionSettings, 0, 0);
  EXPECT_FALSE(IsSkipInput());
  EXPECT_TRUE(IsAnyUserInput());
}

TEST(KymString, KeepsACopyOfAtMost1024Bytes) {
  CKymString s;
  EXPECT_EQ(s.GetText(), nullptr);
  EXPECT_TRUE(s.Set("abcdef", 3));
  EXPECT_STREQ(s.GetText(), "abc");
  // The source lies inside the text being replaced, so the copy has to be made before the old text
  // is given up.
  EXPECT_TRUE(s.Set(s.GetText() + 1, 2));  // from its own text
  EXPECT_STREQ(s.GetText(), "bc");
  const std::string longest(1024, 'x');
  EXPECT_TRUE(s.SetString(longest.c_str()));
  EXPECT_EQ(s.GetLength(), 1024u);
  EXPECT_FALSE(s.SetString((longest + "x").c_str()));
  EXPECT_FALSE(s.Set(nullptr, 0));
  EXPECT_FALSE(s.Set("a", -1));
  // A refused text leaves the old one in place: after 1025 bytes, a null pointer and a negative
  // length, the 1024 bytes are still there.
  EXPECT_EQ(s.GetLength(), 1024u);
  s.Clear();
  EXPECT_EQ(s.GetText(), nullptr);
}

}  // namespace
