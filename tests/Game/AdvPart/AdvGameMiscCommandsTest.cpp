// The small game-level commands on the adventure fixture: the halt, the
// variable fill and its refusals, the per-play values, the register of viewed
// pictures (the reserved code is with the others, AdvReservedCodesTest).
#include <gtest/gtest.h>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Game/AdvPart/AdvGameMiscCommands.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "tests/Game/AdvPart/AdvLoadTestSupport.h"

namespace {

// Each test writes a small script of labelled commands, starts an adventure on it, runs labels by
// name and compares what the commands left behind. Results are read from the local and global
// scenario variables, the slot header and the global save. X() at 1 means that the label ran to
// its end, so the tests wait for that value before they check anything. In variable operands
// 0x8005 is local variable 5, while a plain 1 is global variable 1.
class AdvGameMiscCommandsTest : public advtest::AdvCommandFixture {
 protected:
  LONG& Local(DWORD index) { return GetLocalScenarioVariables()->GetValues()[index]; }
  LONG& Global(DWORD index) { return GetGlobalScenarioVariables()->GetValues()[index]; }
};

TEST_F(AdvGameMiscCommandsTest, HaltStaysOnItsCommandUntilASaveIsLoaded) {
  advtest::LabelledScenario s;
  s.Add("halt", "cmd 335 ()\n");
  StartAdventure(s.str());
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);  // on the start's endless wait
  ASSERT_TRUE(Run("halt"));
  // The halt's own position is kept for two checks: ten frames must not move it, and the load must
  // leave it.
  const LONG halted = scenario->GetPosition();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Frame());
  EXPECT_EQ(X(), 0);
  EXPECT_EQ(scenario->GetPosition(), halted);
  EXPECT_EQ(scenario->GetStep(), &KymHalt);

  // The load starts a new adventure with its own scenario task, so both pointers are fetched again
  // before anything is read through them.
  adventure = advtest::LoadSlotOne(
      controller, [&] { return Frame(); }, &AdvPart::AdventureProcedures::Main);
  ASSERT_NE(adventure, nullptr);
  ASSERT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenario), S_OK);
  ASSERT_TRUE(Frame());
  EXPECT_NE(scenario->GetPosition(), halted);
  EXPECT_NE(scenario->GetStep(), &KymHalt);
}

TEST_F(AdvGameMiscCommandsTest, VarFillFillsARangeOfOneStoreAndNothingElse) {
  advtest::LabelledScenario s;
  s.Add("one", "cmd 339 (var 0x8005, var 0x8005, int 9)\n");
  s.Add("range", "cmd 339 (var 0x8006, var 0x8008, int 4)\n");
  s.Add("reversed", "cmd 339 (var 0x800C, var 0x800A, int 3)\n");
  s.Add("stores", "cmd 339 (var 1, var 0x8009, int 2)\n");
  s.Add("immediates", "cmd 339 (int 0, int 1, int 6)\n");
  StartAdventure(s.str());
  // No fill below uses -1, so a variable that still holds it was not written.
  for (DWORD i = 5; i <= 12; ++i) Local(i) = -1;
  Global(1) = -1;
  for (const char* label : {"one", "range", "reversed", "stores", "immediates"}) {
    SCOPED_TRACE(label);
    ClearLog();
    ASSERT_TRUE(Run(label));
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
    // A range across both stores and one given as plain numbers must each log an error, yet the
    // script still goes on to x = 1.
    if (std::string(label) == "stores" || std::string(label) == "immediates") {
      EXPECT_TRUE(LogHas("error"));
    }
  }
  // Locals 5 to 12 in order: 9 from the single fill, 4 in 6 to 8, then 9 kept from the mixed
  // stores and 10 to 12 from the reversed range.
  const LONG expected[] = {9, 4, 4, 4, -1, -1, -1, -1};
  for (DWORD i = 5; i <= 12; ++i) EXPECT_EQ(Local(i), expected[i - 5]) << i;
  EXPECT_EQ(Global(1), -1);
  // The plain numbers 0 and 1 must not be taken for global variables 0 and 1, which would then
  // hold 6.
  EXPECT_EQ(Global(0), 0);
}

TEST_F(AdvGameMiscCommandsTest, VarFillFollowsCallArgumentsToTheCallersVariables) {
  advtest::LabelledScenario s;
  s.Add("args",
        "return back\ncmd 12 (str \"fn\", str \"sub\", var 0x8006, var 0x8008, str \"back\")\n");
  // Arguments are counted from the call's first operand: "fn" is 0 and "sub" is 1, so arg 2 is
  // local 6 and arg 3 is local 8.
  WriteScenario("sub",
                "call fn\ncmd 339 (arg 2, arg 3, int 7)\ncmd 34 (arg 2, int 100)\ncmd 10 ()\n");
  StartAdventure(s.str());
  for (DWORD i = 6; i <= 8; ++i) Local(i) = -1;
  ASSERT_TRUE(Run("args"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  // The fill writes 7 and cmd 34 then adds 100 through the same argument, which gives 107 in the
  // caller's variable.
  EXPECT_EQ(Local(6), 107);
  EXPECT_EQ(Local(7), 7);
  EXPECT_EQ(Local(8), 7);
}

TEST_F(AdvGameMiscCommandsTest, PerPlayValuesAreSetAndReadBack) {
  advtest::LabelledScenario s;
  s.Add("level7", "cmd 367 (int 2, int 7)\ncmd 368 (int 2, var 0x8005)\n");
  s.Add("levelm1", "cmd 367 (int 2, int -1)\ncmd 368 (int 2, var 0x8005)\n");
  s.Add("level1", "cmd 367 (int 2, int 1)\ncmd 368 (int 2, var 0x8005)\n");
  s.Add("colour",
        "cmd 367 (int 1, int 0x336699)\ncmd 368 (int 1, var 0x8006)\n"
        "cmd 367 (int 3, int 5)\ncmd 368 (int 3, var 0x8007)\n");
  StartAdventure(s.str());
  EXPECT_EQ(GetSlotHeader()->labelColor, 0xFFFFFFu);  // a new game
  EXPECT_EQ(GetDifficulty(), 0);
  // A level outside the range is stored as 2, on either side of it: 7 and -1 both read back as 2,
  // while 1 is kept.
  const std::pair<const char*, LONG> levels[] = {{"level7", 2}, {"levelm1", 2}, {"level1", 1}};
  for (const auto& [label, level] : levels) {
    ASSERT_TRUE(Run(label));
    ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
    EXPECT_EQ(GetDifficulty(), level) << label;
    EXPECT_EQ(Local(5), level) << label;
  }
  // With 42 set beforehand, a query that wrote the 5 just passed, or a zero, would show.
  Local(7) = 42;
  ASSERT_TRUE(Run("colour"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_EQ(GetSlotHeader()->labelColor, 0x336699u);
  EXPECT_EQ(Local(6), 0x336699);
  EXPECT_EQ(Local(7), 42);  // another selector reads nothing
}

TEST_F(AdvGameMiscCommandsTest, RegExtraCgStopsAtAValueOutOfRange) {
  advtest::LabelledScenario s;
  // Picture numbers count from one and the flags from zero, so 3 marks index 2. The list is given
  // up before 5 is reached, so index 4 stays clear.
  s.Add("reg", "cmd 369 (int 3, int 0, int 90, int 5)\n");
  s.Add("none", "cmd 369 ()\n");
  StartAdventure(s.str());
  // Viewed flags set earlier would hide the result, so the global save is cleared before the
  // command runs.
  ResetGlobalSave();
  ASSERT_TRUE(Run("reg"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_TRUE(IsCgViewed(2));
  EXPECT_FALSE(IsCgViewed(4));
  EXPECT_FALSE(IsCgViewed(89));
  // An empty list is accepted and the script goes on.
  ASSERT_TRUE(Run("none"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
}

}  // namespace
